// Writes the settings of a configured run into a program folder, through the
// system's own operations (the password in its protected form):
//   pemtak_bench_settings <program folder>
// Run it with the environment the program will run with, so that the
// protection key lands where the program looks for it.
#include "platform/Keyring.h"
#include "platform/ProgramFolder.h"
#include "platform/Services.h"
#include "settings/Profile.h"
#include "system/SystemKeyring.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    platform::setProgramFolderForTesting(QString::fromLocal8Bit(argv[1]));
    // The keyring the program itself would ask: on the benchmark's private bus there is
    // none, so the key goes to the key file, where the program will look for it too.
    platform::install<platform::Keyring>(platform::systemKeyring());
    writeProfileText(QStringLiteral("ini.ini"), QStringLiteral("NUMBER"), QStringLiteral("0"));
    writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("user"));
    writeStoredPassword(QStringLiteral("password"));
    writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME3"), QStringLiteral("1"));
    return readStoredPassword() == QStringLiteral("password") ? 0 : 1;
}
