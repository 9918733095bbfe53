// Runs one stored-password operation with the desktop's keyring in a process of
// its own, so that a test can point it at a private session bus and keyring
// (and a desktop name) through the environment; QtKeychain settles its choice of
// keyring once per process. Prints, one line each:
//
//   password HEX     what readStoredPassword gave (read only; empty hex when nothing)
//   saved 1|0        what writeStoredPassword gave (save only)
//   elapsed MS       the operation's time
//
//   keyring_probe PROGRAM_FOLDER save PASSWORD [ANSWER_MS PROMPT_MS]
//   keyring_probe PROGRAM_FOLDER read [ANSWER_MS PROMPT_MS]
#include "platform/Keyring.h"
#include "platform/ProgramFolder.h"
#include "platform/Services.h"
#include "settings/Profile.h"
#include "system/SystemKeyring.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    platform::setProgramFolderForTesting(args.at(1));
    const QString operation = args.at(2);
    const bool save = operation == QLatin1String("save");
    if (!save && operation != QLatin1String("read"))
        return 2;
    const qsizetype boundsAt = save ? 4 : 3;
    platform::KeyringBounds bounds;
    if (args.size() >= boundsAt + 2) {
        bounds.answer = std::chrono::milliseconds(args.at(boundsAt).toInt());
        bounds.prompt = std::chrono::milliseconds(args.at(boundsAt + 1).toInt());
    }
    const std::unique_ptr<platform::Keyring> keyring = platform::makeSystemKeyring(bounds);
    platform::install<platform::Keyring>(*keyring);

    QElapsedTimer clock;
    clock.start();
    if (save) {
        const bool saved = writeStoredPassword(args.value(3));
        std::printf("saved %d\n", saved ? 1 : 0);
    } else {
        const QString password = readStoredPassword();
        std::printf("password %s\n", password.toUtf8().toHex().constData());
    }
    std::printf("elapsed %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    return 0;
}
