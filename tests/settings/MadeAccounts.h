#pragma once

#include "tests/settings/TwoUsers.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// System accounts that a test makes as root with useradd and groupadd, for checks
// that hang on how the account database ties users and groups together, removed
// when the object goes. Their names begin "pemtak-t" and the process id, so that a
// run that was killed leaves nothing for long: the next one removes its accounts.
// System ids (below 1000) keep them out of the way of tests that look for people.
class MadeAccounts {
public:
    MadeAccounts()
        : m_prefix(QStringLiteral("pemtak-t%1-").arg(::getpid()))
    {
        if (::geteuid() == 0)
            removeLeftovers();
    }
    ~MadeAccounts()
    {
        for (auto user = m_users.crbegin(); user != m_users.crend(); ++user)
            run("userdel", { *user });
        for (auto group = m_groups.crbegin(); group != m_groups.crend(); ++group)
            run("groupdel", { *group });
    }
    MadeAccounts(const MadeAccounts&) = delete;
    MadeAccounts& operator=(const MadeAccounts&) = delete;

    // The full name of an account or group made here under a short one.
    QString nameOf(const QString& shortName) const { return m_prefix + shortName; }

    // A group; nothing without root or when groupadd fails.
    std::optional<gid_t> makeGroup(const QString& shortName)
    {
        const QString name = nameOf(shortName);
        if (::geteuid() != 0 || !run("groupadd", { QStringLiteral("--system"), name }))
            return std::nullopt;
        m_groups << name;
        const group* gr = ::getgrnam(name.toLocal8Bit().constData());
        return gr ? std::optional<gid_t>(gr->gr_gid) : std::nullopt;
    }

    // A user whose primary group is the named group (a full name, as of nameOf or
    // "users"), or a group of its own named after it when primaryGroup is empty (which
    // userdel removes with the user), and who is listed as a member of the groups in alsoIn.
    std::optional<TestUser> makeUser(
        const QString& shortName, const QString& primaryGroup = {}, const QStringList& alsoIn = {})
    {
        if (::geteuid() != 0)
            return std::nullopt;
        const QString name = nameOf(shortName);
        QStringList args { QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
            QStringLiteral("/nonexistent"), QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin") };
        if (primaryGroup.isEmpty())
            args << QStringLiteral("--user-group");
        else
            args << QStringLiteral("--gid") << primaryGroup;
        if (!alsoIn.isEmpty())
            args << QStringLiteral("--groups") << alsoIn.join(QLatin1Char(','));
        if (!run("useradd", args << name))
            return std::nullopt;
        m_users << name;
        const passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
        return pw ? std::optional<TestUser>(TestUser { pw->pw_uid, pw->pw_gid }) : std::nullopt;
    }

private:
    // useradd and its kin wait for no lock another one holds: they are tried again.
    static bool run(const char* program, const QStringList& args)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QString::fromLatin1(program), args);
            if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return true;
            // 1 and 10: the account files were locked by another process.
            if (p.exitCode() != 1 && p.exitCode() != 10) {
                qWarning("%s %s: %s", program, qPrintable(args.join(QLatin1Char(' '))), p.readAll().constData());
                return false;
            }
            QThread::msleep(50);
        }
        return false;
    }

    // Accounts of earlier runs whose process is gone.
    void removeLeftovers()
    {
        const auto stale = [](const char* name) {
            const QString n = QString::fromLocal8Bit(name);
            if (!n.startsWith(QStringLiteral("pemtak-t")))
                return false;
            bool number = false;
            const pid_t pid = n.mid(8).section(QLatin1Char('-'), 0, 0).toInt(&number);
            return number && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        };
        QStringList users, groups;
        ::setpwent();
        while (const passwd* pw = ::getpwent())
            if (stale(pw->pw_name))
                users << QString::fromLocal8Bit(pw->pw_name);
        ::endpwent();
        for (const QString& user : users)
            run("userdel", { user });
        ::setgrent();
        while (const group* gr = ::getgrent())
            if (stale(gr->gr_name))
                groups << QString::fromLocal8Bit(gr->gr_name);
        ::endgrent();
        for (const QString& g : groups)
            run("groupdel", { g });
    }

    QString m_prefix;
    QStringList m_users;
    QStringList m_groups;
};
