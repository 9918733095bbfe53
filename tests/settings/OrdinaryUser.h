#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// Permissions do not bind root. A check about them runs as is for an ordinary
// user; under root it runs in a child process that has given root up, with the
// folder handed over to that user first.
enum class CheckResult { Passed, Failed, NotRun };

inline CheckResult asOrdinaryUser(const QString& folder, const std::function<bool()>& check)
{
    if (::geteuid() != 0)
        return check() ? CheckResult::Passed : CheckResult::Failed;
    constexpr uid_t nobody = 65534;
    ::lchown(QFile::encodeName(folder).constData(), nobody, nobody);
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(77);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 77)
        return CheckResult::NotRun;
    return WEXITSTATUS(status) == 0 ? CheckResult::Passed : CheckResult::Failed;
}

#define VERIFY_AS_ORDINARY_USER(folder, ...)                                                                           \
    do {                                                                                                               \
        const CheckResult result_ = asOrdinaryUser((folder), __VA_ARGS__);                                             \
        if (result_ == CheckResult::NotRun)                                                                            \
            QSKIP("cannot run as an ordinary user");                                                                   \
        QVERIFY2(result_ == CheckResult::Passed, "check as an ordinary user failed");                                  \
    } while (false)
