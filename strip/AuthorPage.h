#pragma once

#include <QString>
#include <QUrl>

// The address opened by the author-page icon. The build sets it
// (PEMTAK_AUTHOR_PAGE); a relative file name resolves against the folder of the
// executable at run time, so the page travels with the program folder.
QUrl authorPageAddress();

// The address for a given setting: a URL with a scheme as it is, an absolute
// path as a file, anything else as a file in the program folder.
QUrl authorPageAddressFor(const QString& setting);
