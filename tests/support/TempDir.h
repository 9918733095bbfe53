#pragma once

#include "platform/Keyring.h"
#include "platform/Services.h"

#include <QString>
#include <QTemporaryDir>

// A private folder for one test: a working directory and a program folder with
// its own "★MailData", so that tests never touch a developer's settings, and a
// folder for the password protection key (keyDir, made on first use). The key
// stays in that folder: no keyring is asked while it lives.
class TestFolders {
public:
    TestFolders();
    ~TestFolders();

    QString root() const { return m_dir.path(); }
    QString workDir() const { return root() + QStringLiteral("/work"); }
    QString programDir() const { return root() + QStringLiteral("/program"); }
    QString dataDir() const { return programDir() + QStringLiteral("/★MailData"); }
    QString keyDir() const { return root() + QStringLiteral("/keys"); }

    // Writes bytes to a file below root (relative path); false on failure.
    bool write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_savedCwd;
    platform::ScopedSeam<platform::Keyring> m_noKeyring { platform::noKeyring() };
};
