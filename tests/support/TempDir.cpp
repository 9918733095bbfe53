/*
 * Gives a test its own folder tree and points the current directory, the program folder and the
 * key folder into it. The current directory belongs to the whole process, so the destructor puts
 * the old one back.
 */
#include "tests/support/TempDir.h"

#include "platform/ProgramFolder.h"
#include "settings/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestFolders::TestFolders()
    : m_savedCwd(QDir::currentPath())
{
    QDir(root()).mkpath(QStringLiteral("work"));
    QDir(root()).mkpath(QStringLiteral("program/★MailData"));
    QDir::setCurrent(workDir());
    platform::setProgramFolderForTesting(programDir());
    // Stored passwords are protected under a key of this test, never the user's real one.
    settings::setProtectionKeyFolderForTesting(keyDir());
}

TestFolders::~TestFolders()
{
    // Leaves the folder first: m_dir is a member, so it is removed only after this body.
    QDir::setCurrent(m_savedCwd);
    platform::setProgramFolderForTesting(QString());
    settings::setProtectionKeyFolderForTesting(QString());
}

bool TestFolders::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = root() + QLatin1Char('/') + relative;
    // QFile creates no missing folders when it opens a file.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray TestFolders::read(const QString& relative) const
{
    QFile f(root() + QLatin1Char('/') + relative);
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
