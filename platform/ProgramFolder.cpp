// The program folder from the running executable, or the one a test named.
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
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

QString executableFolder()
{
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return executable.isEmpty() ? QString() : QFileInfo(executable).canonicalPath();
}

void setProgramFolderForTesting(const QString& folder) { overrideFolder() = folder; }

} // namespace platform
