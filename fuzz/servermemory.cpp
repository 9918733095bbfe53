// The remembered-servers file: a host name and the file's bytes, cut at the
// first byte 0xFF. Whatever the file holds, remembering a host makes it known,
// keeps every line that was there and adds one line; the two kinds of fact
// stay apart.
#include "fuzz/FuzzSupport.h"

#include "settings/ServerMemoryFile.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts
        = fuzz::splitInput(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), 2);
    const QString host = QString::fromUtf8(parts[0]);
    // A host name is never empty: the server name's reader refuses that.
    if (host.isEmpty())
        return 0;
    const QByteArray& before = parts[1];

    settings::ServerMemoryFile memory(fuzz::workFolder());
    const QString path = memory.path();
    fuzz::check(fuzz::writeFile(path, before), "cannot write the file");
    fuzz::check(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner), "cannot make the file private");

    const bool tlsBefore = memory.spokeTls(host);
    const bool clearBefore = memory.clearLoginAllowed(host);
    QString asciiUpper = host;
    for (QChar& c : asciiUpper)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    fuzz::check(memory.spokeTls(asciiUpper) == tlsBefore, "host names compared with regard to case", host.toUtf8());

    fuzz::check(memory.rememberTls(host), "cannot remember a host", host.toUtf8());
    const QByteArray after = fuzz::readFile(path);
    fuzz::check(memory.spokeTls(host), "a host remembered is not known", host.toUtf8());
    fuzz::check(memory.clearLoginAllowed(host) == clearBefore, "remembering TLS changed the clear-login fact", after);
    if (tlsBefore) {
        fuzz::check(after == before, "a host known already was written again", after);
    } else {
        // The old content, a line end if it lacked one, one new line.
        fuzz::check(after.startsWith(before), "the lines that were there were changed", after);
        QByteArray added = after.mid(before.size());
        if (!before.isEmpty() && !before.endsWith('\n')) {
            fuzz::check(added.startsWith('\n'), "no line end before the new line", after);
            added = added.mid(1);
        }
        fuzz::check(added.endsWith('\n') && added.count('\n') == 1 && !added.contains('\r'), "not one new line", after);
        fuzz::check(added.startsWith("tls "), "the new line is not a tls line", after);
    }

    fuzz::check(memory.allowClearLogin(host), "cannot remember a permission", host.toUtf8());
    fuzz::check(memory.clearLoginAllowed(host) && memory.spokeTls(host), "a fact was lost", fuzz::readFile(path));
    return 0;
}
