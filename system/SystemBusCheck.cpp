// The system bus asked for its authentication mechanisms on its own socket, within a deadline.
#include "system/SystemBusCheck.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QString>
#include <QUrl>

#include <optional>

namespace platform {
namespace {

// Where libdbus looks when the environment names no system bus.
const char defaultSystemBus[] = "unix:path=/var/run/dbus/system_bus_socket";

struct UnixSocket {
    QString name;
    bool abstract = false;
};

// The socket of one address entry ("unix:path=/run/x,guid=..."), if it is
// one this check can open.
std::optional<UnixSocket> unixSocketOf(const QString& entry)
{
    if (!entry.startsWith(QLatin1String("unix:")))
        return std::nullopt;
    for (const QString& pair : entry.mid(5).split(QLatin1Char(','))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        // Address values escape bytes as %xx, as in a URL.
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        if (key == QLatin1String("path"))
            return UnixSocket { value, false };
        if (key == QLatin1String("abstract"))
            return UnixSocket { value, true };
    }
    return std::nullopt;
}

// Any line from the daemon proves it is serving; "AUTH" without a mechanism
// is answered at once with the list of mechanisms.
bool answersAuthentication(const UnixSocket& where, QDeadlineTimer deadline)
{
    QLocalSocket socket;
    if (where.abstract)
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(where.name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(QByteArray("\0AUTH\r\n", 7));
    QByteArray answer;
    while (!answer.contains("\r\n")) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        answer += socket.readAll();
    }
    socket.abort();
    return true;
}

} // namespace

bool systemBusAnswers(int timeoutMs)
{
    QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = QString::fromLatin1(defaultSystemBus);
    const QDeadlineTimer deadline(timeoutMs);
    // Entries are tried in order, as the bus library does; the first one that
    // can be opened decides.
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const auto where = unixSocketOf(entry);
        if (!where)
            return true;
        if (answersAuthentication(*where, deadline))
            return true;
        if (deadline.hasExpired())
            return false;
    }
    return false;
}

} // namespace platform
