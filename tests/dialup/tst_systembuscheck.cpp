// The check that a system bus answers, against small socket servers that
// answer or stay silent, reached through the address forms the bus uses.
#include "system/SystemBusCheck.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

// Listens on a socket in a thread of its own, for one client; answers the
// first line like a bus daemon, or never.
class SocketServer {
public:
    SocketServer(const QString& name, bool abstract, bool answers)
    {
        std::atomic<bool> listening { false };
        std::atomic<bool> started { false };
        m_thread.reset(QThread::create([=, &listening, &started] {
            QLocalServer server;
            if (abstract)
                server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
            listening = server.listen(name);
            started = true;
            if (!listening || !server.waitForNewConnection(5000))
                return;
            QLocalSocket* client = server.nextPendingConnection();
            QByteArray request;
            while (!request.contains("\r\n") && client->waitForReadyRead(5000))
                request += client->readAll();
            if (answers) {
                client->write("REJECTED EXTERNAL\r\n");
                client->waitForBytesWritten(2000);
            }
            // Stay until the client has gone (or long enough for it to give up).
            client->waitForDisconnected(3000);
        }));
        m_thread->start();
        while (!started)
            QThread::yieldCurrentThread();
        m_listening = listening;
    }
    ~SocketServer() { m_thread->wait(); }

    bool listening() const { return m_listening; }

private:
    std::unique_ptr<QThread> m_thread;
    bool m_listening = false;
};

} // namespace

class TestSystemBusCheck : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    void findsTheDaemon_data();
    void findsTheDaemon();
};

void TestSystemBusCheck::findsTheDaemon_data()
{
    QTest::addColumn<QString>("socketName"); // below the temporary folder; empty: no server
    QTest::addColumn<bool>("abstract");
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<QString>("address"); // %1: the escaped socket path, %2: the folder
    QTest::addColumn<bool>("expected");

    QTest::newRow("answering daemon") << "bus" << false << true << "unix:path=%1" << true;
    QTest::newRow("escaped path and more keys")
        << "★ bus" << false << true << "unix:path=%1,guid=0123456789abcdef0123456789abcdef" << true;
    QTest::newRow("first entry missing, second answers")
        << "bus" << false << true << "unix:path=%2/missing;unix:path=%1" << true;
    QTest::newRow("abstract socket") << "bus" << true << true << "unix:abstract=%1" << true;
    QTest::newRow("silent daemon") << "bus" << false << false << "unix:path=%1" << false;
    QTest::newRow("no socket") << QString() << false << false << "unix:path=%2/missing" << false;
    QTest::newRow("TCP left to the bus library") << QString() << false << false << "tcp:host=127.0.0.1,port=9" << true;
}

void TestSystemBusCheck::findsTheDaemon()
{
    QFETCH(QString, socketName);
    QFETCH(bool, abstract);
    QFETCH(bool, serverAnswers);
    QFETCH(QString, address);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(socketName);
    std::unique_ptr<SocketServer> server;
    if (!socketName.isEmpty()) {
        server = std::make_unique<SocketServer>(path, abstract, serverAnswers);
        QVERIFY(server->listening());
    }
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    address.replace(QLatin1String("%2"), dir.path()).replace(QLatin1String("%1"), escaped);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(platform::systemBusAnswers(400), expected);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestSystemBusCheck)
#include "tst_systembuscheck.moc"
