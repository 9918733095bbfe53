#pragma once

// The folder the program runs from.
#include <QString>

namespace platform {

// The folder that holds the program's executable.
QString programFolder();

// The folder of the running executable itself, links followed; also before
// the application object exists. Empty when the system does not say.
QString executableFolder();

// Tests point the program folder elsewhere; an empty text restores the real one.
void setProgramFolderForTesting(const QString& folder);

} // namespace platform
