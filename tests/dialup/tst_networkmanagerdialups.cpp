// The dial-up layer against a NetworkManager peer (python-dbusmock's template)
// on a private bus that each case starts and stops. The layer runs in the
// probe process, the only process that sees the private bus as its system
// bus; the peer reports which calls reached it and with which type.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <optional>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

// What one disconnectDialUp in the probe came to.
struct DisconnectRun {
    QStringList listing; // answer and count
    QStringList hangUps; // "ANSWER KIND NAME", in order
    qint64 elapsedMs = -1;
};

// Everything the probe printed, run by run.
struct ProbeOutput {
    bool finished = false;
    qint64 wallMs = 0;
    QStringList lines;
    QList<DisconnectRun> runs;
};

QProcessEnvironment probeEnvironment(const QString& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    return env;
}

QList<DisconnectRun> runsOf(const QStringList& lines)
{
    QList<DisconnectRun> runs;
    DisconnectRun run;
    for (const QString& line : lines) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString kind = line.left(blank);
        const QString rest = line.mid(blank + 1);
        if (kind == QLatin1String("listing")) {
            run.listing = rest.split(QLatin1Char(' '));
        } else if (kind == QLatin1String("hangup")) {
            run.hangUps.append(rest);
        } else if (kind == QLatin1String("elapsed")) {
            run.elapsedMs = rest.toLongLong();
            runs.append(run);
            run = {};
        }
    }
    return runs;
}

// Waits for the probe to end, cleanly, within a bound.
ProbeOutput finish(QProcess& probe, const QElapsedTimer& clock)
{
    ProbeOutput out;
    out.finished = probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    out.wallMs = clock.elapsed();
    if (!out.finished)
        probe.kill();
    probe.waitForFinished(2000);
    out.lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.runs = runsOf(out.lines);
    return out;
}

ProbeOutput runProbe(const QString& busAddress)
{
    QProcess probe;
    probe.setProcessEnvironment(probeEnvironment(busAddress));
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(PEMTAK_DIALUP_PROBE), { QStringLiteral("disconnect") });
    return finish(probe, clock);
}

// A private bus playing the system bus, with or without the peer on it.
class PrivateBus {
public:
    // The peer runs; or nothing owns its name; or nothing does, but the bus
    // would start a stand-in (one that only leaves a mark) when asked to.
    enum class Peer { NetworkManager, None, StartableOnly };

    // socket: where the bus listens; a file of the bus's own folder unless given.
    explicit PrivateBus(Peer peer = Peer::NetworkManager, const QString& socket = QString())
        : m_socket(socket.isEmpty() ? m_dir.filePath(QStringLiteral("bus")) : socket)
    {
        m_address = QStringLiteral("unix:path=") + m_socket;
        if (peer == Peer::StartableOnly && !writeStartableService())
            return;
        if (!writeConfig(QString()))
            return;

        m_bus.setStandardOutputFile(m_dir.filePath(QStringLiteral("bus.log")));
        m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")), QIODevice::Append);
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + configFile(), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile") });
        if (!m_bus.waitForStarted(5000) || !waitForSocket())
            return;
        if (peer != Peer::NetworkManager) {
            m_ready = true;
            return;
        }

        m_peer.setProcessEnvironment(probeEnvironment(m_address));
        m_peer.setStandardOutputFile(m_dir.filePath(QStringLiteral("peer.log")));
        m_peer.setStandardErrorFile(m_dir.filePath(QStringLiteral("peer.log")), QIODevice::Append);
        m_peer.start(python,
            { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                QStringLiteral("--template"), QStringLiteral("networkmanager") });
        m_ready = m_peer.waitForStarted(5000) && helper({ QStringLiteral("wait") })
            && helper({ QStringLiteral("behave"), QStringLiteral("strict") });
    }

    ~PrivateBus()
    {
        for (QProcess* p : { &m_peer, &m_bus }) {
            if (p->state() == QProcess::NotRunning)
                continue;
            if (m_frozen.contains(p))
                p->kill();
            else
                p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        // The next bus on the same socket must not find this one's file.
        QFile::remove(m_socket);
    }

    bool ready() const { return m_ready; }
    QString address() const { return m_address; }
    // Whether the bus ever started the stand-in for NetworkManager.
    bool standInStarted() const { return QFileInfo::exists(standInMark()); }

    // Runs the peer's shaping helper; its output lines, or nothing on failure.
    std::optional<QStringList> helper(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(python, QStringList { QStringLiteral(PEMTAK_NM_PEER), m_address } + args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(2000);
            return std::nullopt;
        }
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    enum class Freeze { Peer, BusDaemon };
    // The peer stays on the bus but answers nothing any more; or the bus
    // daemon itself stops, with its socket still there.
    bool freeze(Freeze what)
    {
        QProcess& p = what == Freeze::Peer ? m_peer : m_bus;
        m_frozen.append(&p);
        return ::kill(pid_t(p.processId()), SIGSTOP) == 0;
    }

    // From now on the bus refuses every call to NetworkManager, as a system
    // bus does whose policy does not let this user in.
    bool refuseNetworkManager()
    {
        if (!writeConfig(QStringLiteral("    <deny send_destination=\"org.freedesktop.NetworkManager\"/>\n")))
            return false;
        const QString name = QStringLiteral("reload");
        bool reloaded = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
            const QDBusMessage reply
                = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                               QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                               QStringLiteral("ReloadConfig")),
                    QDBus::Block, 5000);
            reloaded = reply.type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(name);
        return reloaded;
    }

private:
    QString configFile() const { return m_dir.filePath(QStringLiteral("bus.conf")); }
    QString serviceFolder() const { return m_dir.filePath(QStringLiteral("services")); }
    QString standInMark() const { return m_dir.filePath(QStringLiteral("stand-in-started")); }

    // A service file through which the bus could start "NetworkManager": a
    // program that leaves a mark and ends without taking the name.
    bool writeStartableService()
    {
        if (!QDir().mkpath(serviceFolder()))
            return false;
        QFile service(serviceFolder() + QStringLiteral("/org.freedesktop.NetworkManager.service"));
        const QString text = QStringLiteral("[D-BUS Service]\nName=org.freedesktop.NetworkManager\n"
                                            "Exec=/usr/bin/touch %1\n")
                                 .arg(standInMark());
        return service.open(QIODevice::WriteOnly | QIODevice::Truncate) && service.write(text.toUtf8()) > 0;
    }

    // No policy files and no polkit: everyone may call and own anything,
    // except what extraRules take away.
    bool writeConfig(const QString& extraRules)
    {
        const char* config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>%1</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "%3"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_type=\"method_call\"/>\n"
                             "    <allow send_type=\"signal\"/>\n"
                             "    <allow send_type=\"method_return\"/>\n"
                             "    <allow send_type=\"error\"/>\n"
                             "    <allow receive_type=\"method_call\"/>\n"
                             "    <allow receive_type=\"method_return\"/>\n"
                             "    <allow receive_type=\"error\"/>\n"
                             "    <allow receive_type=\"signal\"/>\n"
                             "%2"
                             "  </policy>\n"
                             "</busconfig>\n";
        const QString services = QDir(serviceFolder()).exists()
            ? QStringLiteral("  <servicedir>%1</servicedir>\n").arg(serviceFolder())
            : QString();
        QFile conf(configFile());
        return conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && conf.write(QString::fromLatin1(config).arg(m_address, extraRules, services).toUtf8()) > 0;
    }

    bool waitForSocket()
    {
        for (int i = 0; i < 250; ++i) {
            if (QFileInfo::exists(m_socket))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_socket;
    QString m_address;
    QProcess m_bus;
    QProcess m_peer;
    bool m_ready = false;
    QList<QProcess*> m_frozen;
};

QStringList objectPathCalls(const QStringList& paths)
{
    QStringList calls;
    for (const QString& path : paths)
        calls.append(QStringLiteral("o ") + path);
    return calls;
}

// The probe's line for a connection that the peer's helper added as the
// index-th of its "add" call: NetworkManager's type, then the name it gave.
QString hangUpLine(const QString& answer, const QString& helperKind, int index)
{
    const QString type = helperKind.startsWith(QLatin1String("bluetooth-")) ? QStringLiteral("bluetooth") : helperKind;
    return QStringLiteral("%1 %2 %3 %4").arg(answer, type, helperKind).arg(index);
}

// Makes the bus or the peer stick; false when that could not be done.
using BusFault = std::function<bool(PrivateBus&)>;

// What there is of NetworkManager where the program looks for it.
struct MissingService {
    bool bus = true; // a system bus at the address
    PrivateBus::Peer peer = PrivateBus::Peer::NetworkManager; // what is on it
    bool refused = false; // the bus's policy refuses the calls to NetworkManager
};

} // namespace

Q_DECLARE_METATYPE(BusFault)
Q_DECLARE_METATYPE(MissingService)

class TestNetworkManagerDialUps : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void peerTellsPathFromString();
    void hangsUpDialUpsOnly_data();
    void hangsUpDialUpsOnly();
    void refusedHangUpsAreAllTried();
    void stuckPeerCostsOneBoundedRun_data();
    void stuckPeerCostsOneBoundedRun();
    void noServiceHangsUpNothing_data();
    void noServiceHangsUpNothing();
    void manyConnectionsAreAllHungUp();
    void slowPeerIsWaitedFor();
    void eachRunFindsTheBusAgain();
};

void TestNetworkManagerDialUps::initTestCase()
{
    QProcess check;
    check.start(python, { QStringLiteral("-c"), QStringLiteral("import dbus, dbusmock") });
    QVERIFY2(check.waitForFinished(10000) && check.exitCode() == 0,
        "Debian's /usr/bin/python3 with python3-dbus and python3-dbusmock is needed");
}

// The peer itself takes a string path silently; its record of the wire type
// is what lets the other cases catch a caller that sends one.
void TestNetworkManagerDialUps::peerTellsPathFromString()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper({ QStringLiteral("add"), QStringLiteral("gsm") });
    QVERIFY(active && active->size() == 1);
    QVERIFY(bus.helper({ QStringLiteral("send-string"), active->first() }));
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), QStringList { QStringLiteral("s ") + active->first() });
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), *active);
}

void TestNetworkManagerDialUps::hangsUpDialUpsOnly_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QList<int>>("dialUps"); // indices into kinds, in hang-up order

    QTest::newRow("two dial-ups and Wi-Fi") << QStringList { "gsm", "wifi", "pppoe" } << QList<int> { 0, 2 };
    QTest::newRow("every dial-up kind") << QStringList { "adsl", "cdma", "bluetooth-dun", "pppoe", "gsm" }
                                        << QList<int> { 0, 1, 2, 3, 4 };
    QTest::newRow("Bluetooth PAN beside DUN") << QStringList { "bluetooth-pan", "bluetooth-dun" } << QList<int> { 1 };
    QTest::newRow("VPN, wired and Wi-Fi stay up")
        << QStringList { "vpn", "ethernet", "wifi", "bluetooth-pan" } << QList<int> {};
    QTest::newRow("none active") << QStringList {} << QList<int> {};
}

void TestNetworkManagerDialUps::hangsUpDialUpsOnly()
{
    QFETCH(QStringList, kinds);
    QFETCH(QList<int>, dialUps);

    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper(QStringList { QStringLiteral("add") } + kinds);
    QVERIFY(active);
    QCOMPARE(active->size(), kinds.size());

    const ProbeOutput out = runProbe(bus.address());
    QVERIFY2(out.finished, qPrintable(out.lines.join(QLatin1Char('\n'))));
    QCOMPARE(out.runs.size(), 1);
    const DisconnectRun& run = out.runs.first();
    QCOMPARE(run.listing, (QStringList { QStringLiteral("accepted"), QString::number(dialUps.size()) }));

    QStringList expectedPaths;
    QStringList expectedLines;
    QStringList untouched = *active;
    for (int i : dialUps) {
        expectedPaths.append(active->at(i));
        expectedLines.append(hangUpLine(QStringLiteral("accepted"), kinds.at(i), i));
        untouched.removeOne(active->at(i));
    }
    QCOMPARE(run.hangUps, expectedLines);
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(expectedPaths));
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), untouched);
    QVERIFY(run.elapsedMs < 1000);
}

void TestNetworkManagerDialUps::refusedHangUpsAreAllTried()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper({ QStringLiteral("add"), QStringLiteral("gsm"), QStringLiteral("cdma") });
    QVERIFY(active);
    QVERIFY(bus.helper({ QStringLiteral("behave"), QStringLiteral("deny") }));

    const ProbeOutput out = runProbe(bus.address());
    QVERIFY(out.finished);
    QCOMPARE(out.runs.size(), 1);
    QCOMPARE(out.runs[0].listing, (QStringList { "accepted", "2" }));
    QCOMPARE(out.runs[0].hangUps, (QStringList { "refused gsm gsm 0", "refused cdma cdma 1" }));
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(*active));
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), *active);
}

void TestNetworkManagerDialUps::stuckPeerCostsOneBoundedRun_data()
{
    QTest::addColumn<BusFault>("stick");
    QTest::addColumn<QStringList>("listing");

    QTest::newRow("peer answers nothing")
        << BusFault([](PrivateBus& bus) { return bus.freeze(PrivateBus::Freeze::Peer); })
        << QStringList { "no-answer", "0" };
    QTest::newRow("deactivation never answered") << BusFault([](PrivateBus& bus) {
        return bus.helper({ QStringLiteral("behave"), QStringLiteral("stall") }).has_value();
    }) << QStringList { "accepted", "4" };
    QTest::newRow("bus daemon answers nothing")
        << BusFault([](PrivateBus& bus) { return bus.freeze(PrivateBus::Freeze::BusDaemon); })
        << QStringList { "no-answer", "0" };
}

// Every call has its own short timeout and the run a budget of a few seconds
// in all, however many connections are waiting.
void TestNetworkManagerDialUps::stuckPeerCostsOneBoundedRun()
{
    QFETCH(BusFault, stick);
    QFETCH(QStringList, listing);

    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ "add", "gsm", "pppoe", "cdma", "adsl" }));
    QVERIFY(stick(bus));

    const ProbeOutput out = runProbe(bus.address());
    QVERIFY(out.finished);
    QCOMPARE(out.runs.size(), 1);
    const DisconnectRun& run = out.runs.first();
    QCOMPARE(run.listing, listing);
    QCOMPARE(run.hangUps.size(), listing.value(1).toInt());
    for (const QString& hangUp : run.hangUps)
        QVERIFY2(hangUp.startsWith(QLatin1String("no-answer ")), qPrintable(hangUp));
    QVERIFY2(run.elapsedMs >= 900 && run.elapsedMs <= 3500, qPrintable(QString::number(run.elapsedMs)));
    QVERIFY2(out.wallMs < 6000, qPrintable(QString::number(out.wallMs)));
}

void TestNetworkManagerDialUps::noServiceHangsUpNothing_data()
{
    QTest::addColumn<MissingService>("missing");
    QTest::addColumn<QStringList>("listing");

    QTest::newRow("no NetworkManager on the bus")
        << MissingService { .peer = PrivateBus::Peer::None } << QStringList { "no-answer", "0" };
    QTest::newRow("NetworkManager only startable")
        << MissingService { .peer = PrivateBus::Peer::StartableOnly } << QStringList { "no-answer", "0" };
    QTest::newRow("no bus at all") << MissingService { .bus = false } << QStringList { "no-answer", "0" };
    QTest::newRow("bus refuses the calls") << MissingService { .refused = true } << QStringList { "refused", "0" };
}

// Nothing is hung up and nothing is started: a NetworkManager that is not
// running stays that way.
void TestNetworkManagerDialUps::noServiceHangsUpNothing()
{
    QFETCH(MissingService, missing);
    QFETCH(QStringList, listing);

    QTemporaryDir nowhere;
    std::optional<PrivateBus> bus;
    QString address = QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus"));
    if (missing.bus) {
        bus.emplace(missing.peer);
        QVERIFY(bus->ready());
        address = bus->address();
    }
    if (missing.refused) {
        QVERIFY(bus->helper({ QStringLiteral("add"), QStringLiteral("gsm") }));
        QVERIFY(bus->refuseNetworkManager());
    }

    const ProbeOutput out = runProbe(address);
    QVERIFY(out.finished);
    if (bus)
        QVERIFY(!bus->standInStarted());
    QCOMPARE(out.runs.size(), 1);
    QCOMPARE(out.runs[0].listing, listing);
    QVERIFY(out.runs[0].hangUps.isEmpty());
    QVERIFY2(out.runs[0].elapsedMs < 500, qPrintable(QString::number(out.runs[0].elapsedMs)));
}

// However many are up, every one is asked, in order.
void TestNetworkManagerDialUps::manyConnectionsAreAllHungUp()
{
    constexpr int up = 257;
    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ QStringLiteral("many"), QString::number(up), QStringLiteral("gsm") }));
    const auto active = bus.helper({ QStringLiteral("active") });
    QVERIFY(active && active->size() == up);

    const ProbeOutput out = runProbe(bus.address());
    QVERIFY(out.finished);
    QCOMPARE(out.runs.size(), 1);
    QCOMPARE(out.runs[0].listing, (QStringList { "accepted", QString::number(up) }));
    QStringList expectedLines;
    for (int i = 0; i < up; ++i)
        expectedLines.append(hangUpLine(QStringLiteral("accepted"), QStringLiteral("gsm"), i));
    QCOMPARE(out.runs[0].hangUps, expectedLines);
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(*active));
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), QStringList {});
}

// A peer that is slow but keeps answering, as NetworkManager on a busy
// machine, gets every request, however long past the run's quiet end of 3 s
// that takes.
void TestNetworkManagerDialUps::slowPeerIsWaitedFor()
{
    constexpr int up = 14;
    constexpr int answerMs = 300;
    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ QStringLiteral("many"), QString::number(up), QStringLiteral("pppoe") }));
    const auto active = bus.helper({ QStringLiteral("active") });
    QVERIFY(active && active->size() == up);
    QVERIFY(bus.helper({ QStringLiteral("behave"), QStringLiteral("slow"), QString::number(answerMs) }));

    const ProbeOutput out = runProbe(bus.address());
    QVERIFY(out.finished);
    QCOMPARE(out.runs.size(), 1);
    QStringList expectedLines;
    for (int i = 0; i < up; ++i)
        expectedLines.append(hangUpLine(QStringLiteral("accepted"), QStringLiteral("pppoe"), i));
    QCOMPARE(out.runs[0].hangUps, expectedLines);
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), QStringList {});
    QVERIFY2(out.runs[0].elapsedMs >= up * answerMs, qPrintable(QString::number(out.runs[0].elapsedMs)));
}

// Each run connects afresh: a system bus that went away and came back between
// two disconnects is found again.
void TestNetworkManagerDialUps::eachRunFindsTheBusAgain()
{
    QTemporaryDir sockets;
    const QString socket = sockets.filePath(QStringLiteral("bus"));
    std::optional<PrivateBus> bus;
    bus.emplace(PrivateBus::Peer::NetworkManager, socket);
    QVERIFY(bus->ready());
    const auto first = bus->helper({ QStringLiteral("add"), QStringLiteral("gsm") });
    QVERIFY(first);

    QProcess probe;
    probe.setProcessEnvironment(probeEnvironment(bus->address()));
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(PEMTAK_DIALUP_PROBE), { QStringLiteral("disconnect-twice") });
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine() && probe.peek(4096).contains("elapsed "), 10000);
    QCOMPARE(*bus->helper({ QStringLiteral("calls") }), objectPathCalls(*first));

    bus.reset();
    bus.emplace(PrivateBus::Peer::NetworkManager, socket);
    QVERIFY(bus->ready());
    const auto second = bus->helper({ QStringLiteral("add"), QStringLiteral("pppoe") });
    QVERIFY(second);
    probe.write("\n");

    const ProbeOutput out = finish(probe, clock);
    QVERIFY(out.finished);
    QCOMPARE(out.runs.size(), 2);
    QCOMPARE(out.runs[0].hangUps, QStringList { "accepted gsm gsm 0" });
    QCOMPARE(out.runs[1].listing, (QStringList { "accepted", "1" }));
    QCOMPARE(out.runs[1].hangUps, QStringList { "accepted pppoe pppoe 0" });
    QCOMPARE(*bus->helper({ QStringLiteral("calls") }), objectPathCalls(*second));
    QCOMPARE(*bus->helper({ QStringLiteral("active") }), QStringList {});
}

QTEST_GUILESS_MAIN(TestNetworkManagerDialUps)
#include "tst_networkmanagerdialups.moc"
