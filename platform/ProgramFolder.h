#pragma once

#include <QString>

namespace platform {

// The folder that holds the program's executable.
QString programFolder();

// Tests point the program folder elsewhere; an empty text restores the real one.
void setProgramFolderForTesting(const QString& folder);

} // namespace platform
