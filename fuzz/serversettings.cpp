// The server settings file: whatever a file holds, what is loaded from it is
// saved and loaded again as the same record, and saved as the same bytes.
#include "fuzz/FuzzSupport.h"

#include "settings/ProcessState.h"
#include "settings/ServerSettings.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

bool same(const ServerSettings& a, const ServerSettings& b)
{
    return a.smtpServer == b.smtpServer && a.pop3Server == b.pop3Server && a.mailAddress == b.mailAddress
        && a.useApop == b.useApop;
}

void runOnce(QByteArrayView input)
{
    const QString file = QStringLiteral("zemlot.ini");
    fuzz::check(fuzz::writeFile(file, input), "cannot write the file");

    resetProcessState();
    loadServerSettings();
    const ServerSettings loaded = serverSettings();
    // A value is at most 100 characters, a pair beyond the basic plane counting once.
    for (const QString* text : { &loaded.smtpServer, &loaded.pop3Server, &loaded.mailAddress })
        fuzz::check(text->toUcs4().size() <= 100, "a value longer than 100 characters", text->toUtf8());

    saveServerSettings();
    const QByteArray saved = fuzz::readFile(file);
    fuzz::check(!saved.isNull(), "the file was not saved");

    resetProcessState();
    loadServerSettings();
    fuzz::check(same(serverSettings(), loaded), "saved and loaded again, the record changed", saved);

    saveServerSettings();
    fuzz::check(fuzz::readFile(file) == saved, "saved twice, the bytes changed", saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file is named relative to the working folder; libFuzzer's own paths
    // may be too, so the folder is entered for the run only.
    const QString home = QDir::currentPath();
    fuzz::check(QDir::setCurrent(fuzz::workFolder()), "cannot enter the work folder");
    runOnce(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzz::check(QDir::setCurrent(home), "cannot go back to the working folder");
    return 0;
}
