// The remote-access layer against a NetworkManager peer (python-dbusmock's
// template) on a private bus that each case starts and stops. The layer runs
// in the probe process, the only process that sees the private bus as its
// system bus; the peer reports which calls reached it and with which type.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>

namespace {

// Drives a separate probe process against a private D-Bus daemon and compares the probe's printed
// lines with what the peer recorded. A case builds a bus, shapes the peer through a helper script,
// runs the probe with the bus address in its environment, and then asks the helper which calls
// arrived and which connections are still active. Both views are needed, because the probe's
// result codes alone cannot show that a connection stayed up or that a call carried the right
// type. Shaping has to come before the probe run, and a bus has to report ready before it is used.
const QString python = QStringLiteral("/usr/bin/python3");

// Everything the probe printed, by kind of line.
struct ProbeRun {
    // True only when the probe exited normally with code zero within 20 seconds. A crash, a
    // non-zero code, a timeout or a failed start leaves it false, so cases check it before they
    // look at the other fields.
    bool finished = false;
    // Measured by the test around the whole process, so it includes start-up and exit, unlike
    // elapsedMs, which the probe reports about itself.
    qint64 wallMs = 0;
    QStringList lines;
    QStringList enumeration; // fields of the "enum" line
    // Field 0 is the handle and field 1 the result, with "0" for success; for example "hangup 7 0"
    // is stored as { "7", "0" }.
    QList<QStringList> hangUps; // fields of each "hangup" line
    // Stays at -1 when the probe printed no elapsed line.
    qint64 elapsedMs = -1;
};

// Starts the probe with the private bus standing in for the system bus, waits for it to end and
// sorts its output by the first word of each line. Hang-up lines accumulate in the order printed,
// while a repeated "enum" or "elapsed" line replaces the earlier one.
ProbeRun runProbe(const QString& busAddress, const QStringList& args)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the child's environment, so the test process keeps its own
    // system bus and each probe run can be pointed at a different address.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    probe.setProcessEnvironment(env);
    // Diagnostics go straight to the test's own stderr, which keeps stdout to the lines parsed
    // below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    probe.start(QStringLiteral(PEMTAK_RAS_PROBE), args);
    ProbeRun run;
    run.finished = probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
    run.wallMs = clock.elapsed();
    if (!run.finished)
        probe.kill();
    // Collects the process after a kill, before its output is read; after a normal end it returns
    // at once.
    probe.waitForFinished(2000);
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : std::as_const(run.lines)) {
        // Empty lines were dropped by the split above, and splitting a string gives at least one
        // element, so first() is valid here. A line "enum 0 2" leaves { "0", "2" } after mid(1).
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.first() == QLatin1String("enum"))
            run.enumeration = fields.mid(1);
        else if (fields.first() == QLatin1String("hangup"))
            run.hangUps.append(fields.mid(1));
        else if (fields.first() == QLatin1String("elapsed"))
            run.elapsedMs = fields.value(1).toLongLong();
    }
    return run;
}

// A private bus playing the system bus, with or without the peer on it.
class PrivateBus {
public:
    enum class Peer { NetworkManager, None };

    // Brings things up in order: configuration, daemon, socket, then peer and its helper commands.
    // Any step that fails returns early or leaves m_ready false, so callers must check ready()
    // before going on.
    explicit PrivateBus(Peer peer = Peer::NetworkManager)
    {
        m_address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
        if (!writeConfig(QString()))
            return;

        m_bus.setStandardOutputFile(m_dir.filePath(QStringLiteral("bus.log")));
        // Both streams share one log file, and Append keeps the error stream from truncating what
        // standard output has written. Writing to a file also means a chatty process cannot block
        // on a pipe that nobody is reading.
        m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")), QIODevice::Append);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    { QStringLiteral("--config-file=") + configFile(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile") });
        // A started process is not yet a listening one, so the socket file is awaited as well
        // before anything tries to connect.
        if (!m_bus.waitForStarted(5000) || !waitForSocket())
            return;
        if (peer == Peer::None) {
            m_ready = true;
            return;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_peer.setProcessEnvironment(env);
        m_peer.setStandardOutputFile(m_dir.filePath(QStringLiteral("peer.log")));
        m_peer.setStandardErrorFile(m_dir.filePath(QStringLiteral("peer.log")), QIODevice::Append);
        m_peer.start(python, { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                               QStringLiteral("--template"), QStringLiteral("networkmanager") });
        // The && chain fixes the order: the process must have launched, then the helper's "wait"
        // must succeed, and only then is the "strict" behaviour set that cases start from.
        m_ready = m_peer.waitForStarted(5000) && helper({ QStringLiteral("wait") })
            && helper({ QStringLiteral("behave"), QStringLiteral("strict") });
    }

    // Stops the peer before the bus it is connected to. The temporary directory is the first
    // member and so is destroyed last, after both processes have ended and no longer need the
    // socket, configuration or logs.
    ~PrivateBus()
    {
        for (QProcess* p : { &m_peer, &m_bus }) {
            if (p->state() == QProcess::NotRunning)
                continue;
            // A stopped process does not act on SIGTERM until it is continued, so terminate()
            // would only use up the three-second wait. SIGKILL works on a stopped process too.
            if (m_frozen.contains(p))
                p->kill();
            else
                p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    bool ready() const { return m_ready; }
    QString address() const { return m_address; }

    // Runs the peer's shaping helper; its output lines, or nothing on failure.
    std::optional<QStringList> helper(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(python, QStringList { QStringLiteral(PEMTAK_NM_PEER), m_address } + args);
        // Covers a failed start, a timeout, a crash and a non-zero exit alike. An empty list is
        // therefore a real answer, such as no recorded calls, and is distinct from nullopt.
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
        // Recorded so that the destructor knows to kill this process instead of asking it to
        // terminate.
        m_frozen.append(&p);
        // SIGSTOP cannot be caught or ignored, and the stopped process keeps its connections open.
        // Callers see silence, not a disconnect, which is what makes their timeouts run.
        return ::kill(pid_t(p.processId()), SIGSTOP) == 0;
    }

    // From now on the bus refuses every call to NetworkManager, as a system
    // bus does whose policy does not let this user in.
    bool refuseNetworkManager()
    {
        // The deny rule lands after the allow rules in the policy, and in a D-Bus policy the last
        // matching rule wins, so it overrides the general permission to send method calls.
        if (!writeConfig(QStringLiteral("    <deny send_destination=\"org.freedesktop.NetworkManager\"/>\n")))
            return false;
        const QString name = QStringLiteral("reload");
        bool reloaded = false;
        {
            // The inner scope matters: a named connection is only closed once no QDBusConnection
            // object refers to it, so this one has to be gone before disconnectFromBus.
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
            const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")), QDBus::Block, 5000);
            reloaded = reply.type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(name);
        return reloaded;
    }

private:
    QString configFile() const { return m_dir.filePath(QStringLiteral("bus.conf")); }

    // No policy files and no polkit: everyone may call and own anything,
    // except what extraRules take away.
    bool writeConfig(const QString& extraRules)
    {
        const char* config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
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
        QFile conf(configFile());
        // The two-argument form of arg() fills %1 and %2 in a single pass, so a percent sequence
        // inside the address is not taken for a placeholder. Truncate makes a rewrite replace the
        // earlier rules instead of adding to them.
        return conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && conf.write(QString::fromLatin1(config).arg(m_address, extraRules).toUtf8()) > 0;
    }

    bool waitForSocket()
    {
        // 250 rounds of 20 ms give the daemon about five seconds to create its socket.
        for (int i = 0; i < 250; ++i) {
            if (QFileInfo::exists(m_dir.filePath(QStringLiteral("bus"))))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_bus;
    QProcess m_peer;
    bool m_ready = false;
    QList<QProcess*> m_frozen;
};

// Builds the expected call log. Each entry is a D-Bus type code and the path: "o" for an object
// path, where a plain string would show as "s".
QStringList objectPathCalls(const QStringList& paths)
{
    QStringList calls;
    for (const QString& path : paths)
        calls.append(QStringLiteral("o ") + path);
    return calls;
}

} // namespace

// Qt Test runs the private slots in declared order and calls a slot's _data partner first, then
// the slot once per row. Each case that needs a bus builds its own, so recorded calls and
// connections do not carry over between rows.
class TestNetworkManagerRas : public QObject {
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
    void moreConnectionsThanRoom_data();
    void moreConnectionsThanRoom();
    void recordsCarryHandlesAndNames();
    void handlesLiveForOneRun();
};

// A failure here makes Qt Test skip the remaining cases, so a missing Python module gives one
// clear message instead of a failure in each case.
void TestNetworkManagerRas::initTestCase()
{
    QProcess check;
    check.start(python, { QStringLiteral("-c"), QStringLiteral("import dbus, dbusmock") });
    QVERIFY2(check.waitForFinished(10000) && check.exitCode() == 0,
             "Debian's /usr/bin/python3 with python3-dbus and python3-dbusmock is needed");
}

// The peer itself takes a string path silently; its record of the wire type
// is what lets the other cases catch a caller that sends one.
void TestNetworkManagerRas::peerTellsPathFromString()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper({ QStringLiteral("add"), QStringLiteral("gsm") });
    QVERIFY(active && active->size() == 1);
    QVERIFY(bus.helper({ QStringLiteral("send-string"), active->first() }));
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), QStringList { QStringLiteral("s ") + active->first() });
    // The deactivation sent with a string has to leave the connection in the list; only the
    // recorded type shows what the caller did.
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), *active);
}

void TestNetworkManagerRas::hangsUpDialUpsOnly_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QList<int>>("dialUps"); // indices into kinds, in hang-up order

    QTest::newRow("two dial-ups and Wi-Fi")
        << QStringList { "gsm", "wifi", "pppoe" } << QList<int> { 0, 2 };
    QTest::newRow("every dial-up kind")
        << QStringList { "adsl", "cdma", "bluetooth-dun", "pppoe", "gsm" } << QList<int> { 0, 1, 2, 3, 4 };
    // Both entries are Bluetooth, and only index 1 is expected to be hung up, so the device type
    // alone is not enough to tell them apart.
    QTest::newRow("Bluetooth PAN beside DUN")
        << QStringList { "bluetooth-pan", "bluetooth-dun" } << QList<int> { 1 };
    QTest::newRow("VPN, wired and Wi-Fi stay up")
        << QStringList { "vpn", "ethernet", "wifi", "bluetooth-pan" } << QList<int> {};
    QTest::newRow("none active") << QStringList {} << QList<int> {};
}

void TestNetworkManagerRas::hangsUpDialUpsOnly()
{
    QFETCH(QStringList, kinds);
    QFETCH(QList<int>, dialUps);

    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper(QStringList { QStringLiteral("add") } + kinds);
    QVERIFY(active);
    QCOMPARE(active->size(), kinds.size());

    const ProbeRun run = runProbe(bus.address(), { QStringLiteral("disconnect") });
    QVERIFY2(run.finished, qPrintable(run.lines.join(QLatin1Char('\n'))));
    QCOMPARE(run.enumeration, (QStringList { QStringLiteral("0"), QString::number(dialUps.size()) }));
    QCOMPARE(run.hangUps.size(), dialUps.size());
    for (const QStringList& hangUp : run.hangUps)
        QCOMPARE(hangUp.value(1), QStringLiteral("0"));

    // For gsm, wifi, pppoe with dialUps { 0, 2 }, the expected calls are the first and third paths
    // in that order, and the second path is all that remains active.
    QStringList expectedPaths;
    QStringList untouched = *active;
    for (int i : dialUps) {
        expectedPaths.append(active->at(i));
        untouched.removeOne(active->at(i));
    }
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(expectedPaths));
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), untouched);
    QVERIFY(run.elapsedMs < 1000);
}

void TestNetworkManagerRas::refusedHangUpsAreAllTried()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper({ QStringLiteral("add"), QStringLiteral("gsm"), QStringLiteral("cdma") });
    QVERIFY(active);
    QVERIFY(bus.helper({ QStringLiteral("behave"), QStringLiteral("deny") }));

    const ProbeRun run = runProbe(bus.address(), { QStringLiteral("disconnect") });
    QVERIFY(run.finished);
    QCOMPARE(run.enumeration, (QStringList { "0", "2" }));
    QCOMPARE(run.hangUps.size(), 2);
    for (const QStringList& hangUp : run.hangUps)
        QVERIFY2(hangUp.value(1) != QLatin1String("0"), qPrintable(hangUp.join(QLatin1Char(' '))));
    // Both paths must be in the log although the first hang-up was already refused, which shows
    // that one error does not end the loop.
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(*active));
    QCOMPARE(*bus.helper({ QStringLiteral("active") }), *active);
}

void TestNetworkManagerRas::stuckPeerCostsOneBoundedRun_data()
{
    QTest::addColumn<QString>("stuck");
    QTest::addColumn<QStringList>("enumeration");

    QTest::newRow("peer answers nothing") << "peer" << QStringList { "711", "0" };
    // Enumeration still works in this row, so all four connections are listed and each gets a
    // hang-up result; in the other two rows the run already ends at enumeration.
    QTest::newRow("deactivation never answered") << "deactivation" << QStringList { "0", "4" };
    QTest::newRow("bus daemon answers nothing") << "bus" << QStringList { "711", "0" };
}

// Every call has its own short timeout and the run a budget of a few seconds
// in all, however many connections are waiting.
void TestNetworkManagerRas::stuckPeerCostsOneBoundedRun()
{
    QFETCH(QString, stuck);
    QFETCH(QStringList, enumeration);

    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ "add", "gsm", "pppoe", "cdma", "adsl" }));
    if (stuck == QLatin1String("peer"))
        QVERIFY(bus.freeze(PrivateBus::Freeze::Peer));
    else if (stuck == QLatin1String("bus"))
        QVERIFY(bus.freeze(PrivateBus::Freeze::BusDaemon));
    else
        QVERIFY(bus.helper({ QStringLiteral("behave"), QStringLiteral("stall") }));

    const ProbeRun run = runProbe(bus.address(), { QStringLiteral("disconnect") });
    QVERIFY(run.finished);
    QCOMPARE(run.enumeration, enumeration);
    QCOMPARE(run.hangUps.size(), enumeration.value(1).toInt());
    for (const QStringList& hangUp : run.hangUps)
        QVERIFY(hangUp.value(1) != QLatin1String("0"));
    // The lower bound shows that the probe really waited on a silent partner and did not fail at
    // once; the upper bound catches waits that add up per connection.
    QVERIFY2(run.elapsedMs >= 900 && run.elapsedMs <= 3500, qPrintable(QString::number(run.elapsedMs)));
    QVERIFY2(run.wallMs < 6000, qPrintable(QString::number(run.wallMs)));
}

void TestNetworkManagerRas::noServiceHangsUpNothing_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("enumeration");

    QTest::newRow("no NetworkManager on the bus") << "no peer" << QStringList { "711", "0" };
    QTest::newRow("no bus at all") << "no bus" << QStringList { "711", "0" };
    QTest::newRow("bus refuses the calls") << "refused" << QStringList { "5", "0" };
}

void TestNetworkManagerRas::noServiceHangsUpNothing()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, enumeration);

    QTemporaryDir nowhere;
    // Optional so that the "no bus" row starts no daemon at all. Its address names a socket in an
    // empty temporary directory, so connecting fails.
    std::optional<PrivateBus> bus;
    QString address = QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus"));
    if (setting != QLatin1String("no bus")) {
        bus.emplace(setting == QLatin1String("no peer") ? PrivateBus::Peer::None : PrivateBus::Peer::NetworkManager);
        QVERIFY(bus->ready());
        address = bus->address();
    }
    if (setting == QLatin1String("refused")) {
        // The connection is added before the policy changes, so there is something to hang up and
        // the empty result is due to the refusal.
        QVERIFY(bus->helper({ QStringLiteral("add"), QStringLiteral("gsm") }));
        QVERIFY(bus->refuseNetworkManager());
    }

    const ProbeRun run = runProbe(address, { QStringLiteral("disconnect") });
    QVERIFY(run.finished);
    QCOMPARE(run.enumeration, enumeration);
    QVERIFY(run.hangUps.isEmpty());
    // Nothing here leaves a call unanswered, so the run has to end well below the 900 ms minimum
    // expected of a stuck peer.
    QVERIFY2(run.elapsedMs < 500, qPrintable(QString::number(run.elapsedMs)));
}

void TestNetworkManagerRas::moreConnectionsThanRoom_data()
{
    QTest::addColumn<int>("up");
    QTest::addColumn<QStringList>("probe");
    QTest::addColumn<QStringList>("enumeration");

    // The third field is the room needed in bytes: three records of 412 bytes make 1236, although
    // only two would fit.
    QTest::newRow("three up, room for two")
        << 3 << QStringList { "list", "2" } << QStringList { "603", "3", QString::number(3 * 412) };
    QTest::newRow("257 up, the full 256 records") << 257 << QStringList { "disconnect" }
                                                  << QStringList { "603", "257" };
}

// When the room is too small nothing is listed, so nothing is hung up, and
// the answer says how much room would have been needed.
void TestNetworkManagerRas::moreConnectionsThanRoom()
{
    QFETCH(int, up);
    QFETCH(QStringList, probe);
    QFETCH(QStringList, enumeration);

    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ QStringLiteral("many"), QString::number(up), QStringLiteral("gsm") }));

    const ProbeRun run = runProbe(bus.address(), probe);
    QVERIFY(run.finished);
    QCOMPARE(run.enumeration, enumeration);
    QVERIFY(run.hangUps.isEmpty());
    QVERIFY(!run.lines.join(QLatin1Char('\n')).contains(QLatin1String("record")));
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), QStringList {});
    QCOMPARE(bus.helper({ QStringLiteral("active") })->size(), up);
}

void TestNetworkManagerRas::recordsCarryHandlesAndNames()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    QVERIFY(bus.helper({ "add", "wifi", "gsm", "bluetooth-dun" }));

    const ProbeRun run = runProbe(bus.address(), { QStringLiteral("list"), QStringLiteral("256") });
    QVERIFY(run.finished);
    // Only the code and the count are compared, since a "list" run can print a further size field.
    QCOMPARE(run.enumeration.mid(0, 2), (QStringList { "0", "2" }));
    const QStringList records = run.lines.filter(QRegularExpression(QStringLiteral("^record ")));
    QCOMPARE(records.size(), 2);
    // mid(7) drops the seven characters of "record ". The rest is split at the bar because names
    // such as "gsm 1" contain a space.
    const QStringList first = records[0].mid(7).split(QLatin1Char('|'));
    const QStringList second = records[1].mid(7).split(QLatin1Char('|'));
    // toUInt() gives 0 for text that is not a number, so the check for non-zero also rejects a
    // malformed handle.
    QVERIFY(first[0].toUInt() != 0 && second[0].toUInt() != 0 && first[0] != second[0]);
    QCOMPARE(first.mid(1), (QStringList { "gsm 1", "gsm", "412" }));
    QCOMPARE(second.mid(1), (QStringList { "bluetooth-dun 2", "bluetooth", "412" }));

    // A record size other than the classic one is refused before the bus is asked.
    const ProbeRun wrongSize = runProbe(bus.address(), { "list", "256", "400" });
    QVERIFY(wrongSize.finished);
    QCOMPARE(wrongSize.enumeration.mid(0, 2), (QStringList { "632", "0" }));
}

// A handle of an earlier run is refused without a call; a new run's handles
// are new numbers.
void TestNetworkManagerRas::handlesLiveForOneRun()
{
    PrivateBus bus;
    QVERIFY(bus.ready());
    const auto active = bus.helper({ QStringLiteral("add"), QStringLiteral("pppoe"), QStringLiteral("gsm") });
    QVERIFY(active);

    const ProbeRun run = runProbe(bus.address(), { QStringLiteral("stale") });
    QVERIFY(run.finished);
    // A matching line reads "run 1" followed by two handles, which makes four fields with the
    // handles from index 2. If the line is missing, value(0) gives an empty string and the size
    // check below fails before anything is indexed.
    const QStringList firstRun = run.lines.filter(QRegularExpression(QStringLiteral("^run 1 "))).value(0).split(' ');
    const QStringList secondRun = run.lines.filter(QRegularExpression(QStringLiteral("^run 2 "))).value(0).split(' ');
    QCOMPARE(firstRun.size(), 4);
    QCOMPARE(secondRun.size(), 4);
    for (const QString& handle : secondRun.mid(2))
        QVERIFY(!firstRun.mid(2).contains(handle));

    QCOMPARE(run.hangUps.size(), 3);
    // The first attempt uses a handle from run 1 after run 2 has replaced it, and must give 6. The
    // two handles of run 2 then succeed.
    QCOMPARE(run.hangUps[0], (QStringList { firstRun[2], "6" }));
    QCOMPARE(run.hangUps[1], (QStringList { secondRun[2], "0" }));
    QCOMPARE(run.hangUps[2], (QStringList { secondRun[3], "0" }));
    // Exactly two calls, one per connection, show that the stale handle never reached the peer.
    QCOMPARE(*bus.helper({ QStringLiteral("calls") }), objectPathCalls(*active));
}

// Supplies main() with a QCoreApplication, so the test needs no display. The moc output is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestNetworkManagerRas)
#include "tst_networkmanagerras.moc"
