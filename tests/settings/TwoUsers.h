#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Two users on one machine: the one the program runs as, and another who may plant
// files and links where both can write. Files of the other user can only be made by
// root, so these checks need root; each runs in a child that has become the user.
struct TestUser {
    uid_t uid;
    gid_t gid;
};

// A user whose primary group is private to them (named after them, no other member),
// as Debian makes for every user; nothing when the machine has none.
inline std::optional<TestUser> userWithPrivateGroup()
{
    std::optional<TestUser> found;
    ::setpwent();
    while (passwd* pw = ::getpwent()) {
        if (pw->pw_uid < 1000 || pw->pw_uid == 65534)
            continue;
        const group* gr = ::getgrgid(pw->pw_gid);
        if (gr == nullptr || std::string(gr->gr_name) != pw->pw_name)
            continue;
        bool alone = true;
        for (char** member = gr->gr_mem; *member != nullptr; ++member)
            alone = alone && std::string(*member) == pw->pw_name;
        if (alone) {
            found = TestUser { pw->pw_uid, pw->pw_gid };
            break;
        }
    }
    ::endpwent();
    return found;
}

// The user the program runs as.
inline TestUser programUser() { return userWithPrivateGroup().value_or(TestUser { 65534, 65534 }); }
// The other user: an id no account uses, with a group of its own.
inline TestUser otherUser() { return { 4243, 4243 }; }

inline bool giveTo(const QString& path, const TestUser& user)
{
    return ::lchown(QFile::encodeName(path).constData(), user.uid, user.gid) == 0;
}

// Hands a folder and everything in it to user.
inline void giveTreeTo(const QString& folder, const TestUser& user)
{
    giveTo(folder, user);
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        giveTo(it.next(), user);
}

enum class RunResult { Passed, Failed, NotRun };

// Runs check in a child process as user, in folder; a check that hangs fails after
// a few seconds.
inline RunResult runAs(const TestUser& user, const QString& folder, const std::function<bool()>& check)
{
    if (::geteuid() != 0)
        return RunResult::NotRun;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            ::_exit(77);
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            ::_exit(3);
        ::alarm(10);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return RunResult::NotRun;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return RunResult::NotRun;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunResult::Passed : RunResult::Failed;
}

#define VERIFY_AS(user, folder, ...)                                                                                   \
    do {                                                                                                               \
        const RunResult result_ = runAs((user), (folder), __VA_ARGS__);                                                \
        if (result_ == RunResult::NotRun)                                                                              \
            QSKIP("needs root, to make files of two users");                                                           \
        QVERIFY2(result_ == RunResult::Passed, "the check as the program's user failed");                              \
    } while (false)
