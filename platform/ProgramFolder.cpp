#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

static QString& overrideFolder()
{
    static QString folder;
    return folder;
}

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    // applicationDirPath() resolves /proc/self/exe: the real executable, links followed.
    return QCoreApplication::applicationDirPath();
}

void setProgramFolderForTesting(const QString& folder) { overrideFolder() = folder; }

} // namespace platform
