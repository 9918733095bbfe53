// The protection key in the user's keyring: a real gnome-keyring-daemon on a
// private session bus, both started here, with HOME and the XDG folders in a
// temporary folder, so that the user's own keyring is never reached. The stored
// password is saved and read by keyring_probe, a process of its own for each
// operation, whose environment names the bus and the desktop.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
const QString keyringPassword = QStringLiteral("login-password");

struct ProbeResult {
    bool finished = false;
    QString password; // read only
    qint64 elapsedMs = -1;
};

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A user's session in a temporary folder: home, data and runtime folders, a
// private session bus and, when started, a keyring daemon on it.
class Session {
public:
    Session()
    {
        for (const char* folder : { "home", "data", "run", "program/★MailData" })
            QDir(m_dir.path()).mkpath(QString::fromUtf8(folder));
        ::chmod(QFile::encodeName(runDir()).constData(), 0700);
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        // No service folders: nothing on this bus is started on demand.
        m_ready = config.open(QIODevice::WriteOnly)
            && config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>session</type><listen>unix:path="
                   + QFile::encodeName(busSocket())
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                > 0;
        config.close();
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.setStandardOutputFile(QProcess::nullDevice());
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile") });
        m_ready = m_ready && m_bus.waitForStarted(5000)
            && waitUntil([this] { return QFileInfo::exists(busSocket()); }, 5000);
        if (m_ready) {
            m_connection = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(busAddress(), QStringLiteral("keyring-test-%1").arg(++connections)));
            m_ready = m_connection->isConnected();
        }
    }

    ~Session()
    {
        if (m_kwallet) {
            m_kwallet->kill();
            m_kwallet->waitForFinished(3000);
        }
        stopPrompter();
        stopKeyring();
        if (m_connection) {
            const QString name = m_connection->name();
            m_connection.reset();
            QDBusConnection::disconnectFromBus(name);
        }
        m_bus.terminate();
        if (!m_bus.waitForFinished(3000))
            m_bus.kill();
        m_bus.waitForFinished(3000);
    }

    bool ready() const { return m_ready; }
    QString root() const { return m_dir.path(); }
    QString runDir() const { return root() + QStringLiteral("/run"); }
    QString busSocket() const { return runDir() + QStringLiteral("/bus"); }
    QString busAddress() const { return QStringLiteral("unix:path=") + busSocket(); }
    QString programDir() const { return root() + QStringLiteral("/program"); }
    QString idFile() const { return programDir() + QStringLiteral("/★MailData/iniIdPass.ini"); }
    QString keyFile() const { return root() + QStringLiteral("/data/pemtak/protection.key"); }

    // The environment of a process of this session; address empty: the variable is unset.
    QProcessEnvironment environment(const QString& address) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION",
                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), root() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/home/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runDir());
        if (!address.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        return env;
    }

    // The keyring daemon, unlocked with the login password as at a desktop login.
    bool startKeyring()
    {
        m_keyring = std::make_unique<QProcess>();
        m_keyring->setProcessEnvironment(environment(busAddress()));
        m_keyring->setStandardOutputFile(m_dir.filePath(QStringLiteral("keyring.log")), QIODevice::Append);
        m_keyring->setStandardErrorFile(m_dir.filePath(QStringLiteral("keyring.log")), QIODevice::Append);
        m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets") });
        if (!m_keyring->waitForStarted(5000))
            return false;
        m_keyring->write(keyringPassword.toUtf8());
        m_keyring->waitForBytesWritten(5000);
        m_keyring->closeWriteChannel();
        const bool up = waitUntil([this] { return owned(QStringLiteral("org.freedesktop.secrets")); }, 10000)
            && collectionLocked() == std::optional<bool>(false);
        if (!up) {
            QFile log(m_dir.filePath(QStringLiteral("keyring.log")));
            if (log.open(QIODevice::ReadOnly))
                qWarning("keyring daemon: %s", log.readAll().constData());
        }
        return up;
    }

    void stopKeyring()
    {
        if (!m_keyring || m_keyring->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_keyring->processId()), SIGCONT);
        m_keyring->kill();
        m_keyring->waitForFinished(5000);
        waitUntil([this] { return !owned(QStringLiteral("org.freedesktop.secrets")); }, 5000);
    }

    // A keyring that takes requests but never answers them.
    void freezeKeyring() { ::kill(pid_t(m_keyring->processId()), SIGSTOP); }
    void killKeyring() { ::kill(pid_t(m_keyring->processId()), SIGKILL); }

    bool lockKeyring()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath> { QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default")) });
        return m_connection->call(lock, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage
            && collectionLocked() == std::optional<bool>(true);
    }

    std::optional<bool> collectionLocked() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage reply = m_connection->call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }

    // How many of the program's secrets the keyring holds, locked or not; -1 when it does not answer.
    int programSecrets() const
    {
        QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("SearchItems"));
        search << QVariant::fromValue(
            QMap<QString, QString> { { QStringLiteral("server"), QStringLiteral("pemtak") } });
        const QDBusMessage reply = m_connection->call(search, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& paths : reply.arguments())
            count += int(qdbus_cast<QList<QDBusObjectPath>>(paths).size());
        return count;
    }

    // A stand-in for the desktop's password prompt that takes the prompt and
    // never answers: the user has not typed yet.
    bool startSilentPrompter()
    {
        m_prompter = std::make_unique<QProcess>();
        m_prompter->setProcessEnvironment(environment(busAddress()));
        m_prompter->setStandardOutputFile(m_dir.filePath(QStringLiteral("prompter.log")));
        m_prompter->setStandardErrorFile(m_dir.filePath(QStringLiteral("prompter.log")));
        m_prompter->start(python,
            { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("org.gnome.keyring.SystemPrompter"),
                QStringLiteral("/org/gnome/keyring/Prompter"), QStringLiteral("org.gnome.keyring.internal.Prompter") });
        if (!m_prompter->waitForStarted(5000)
            || !waitUntil([this] { return owned(QStringLiteral("org.gnome.keyring.SystemPrompter")); }, 10000))
            return false;
        QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.keyring.SystemPrompter"),
            QStringLiteral("/org/gnome/keyring/Prompter"), QStringLiteral("org.freedesktop.DBus.Mock"),
            QStringLiteral("AddMethod"));
        add << QStringLiteral("org.gnome.keyring.internal.Prompter") << QStringLiteral("BeginPrompting")
            << QStringLiteral("o") << QString() << QString();
        return m_connection->call(add, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // A KWallet 5 stand-in (python-dbusmock) that keeps its entries in memory.
    bool startKWallet()
    {
        m_kwallet = std::make_unique<QProcess>();
        m_kwallet->setProcessEnvironment(environment(busAddress()));
        m_kwallet->setStandardOutputFile(m_dir.filePath(QStringLiteral("kwallet.log")));
        m_kwallet->setStandardErrorFile(m_dir.filePath(QStringLiteral("kwallet.log")));
        m_kwallet->start(python,
            { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                QStringLiteral(PEMTAK_KWALLET_PEER) });
        return m_kwallet->waitForStarted(5000)
            && waitUntil([this] { return owned(QStringLiteral("org.kde.kwalletd5")); }, 10000);
    }

    // Whether the KWallet stand-in holds the program's key.
    bool kwalletHoldsKey() const
    {
        QDBusMessage has = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kwalletd5"),
            QStringLiteral("/modules/kwalletd5"), QStringLiteral("org.kde.KWallet"), QStringLiteral("entryType"));
        has << 7 << QStringLiteral("pemtak") << QStringLiteral("protection key") << QStringLiteral("pemtak");
        const QDBusMessage reply = m_connection->call(has, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toInt() == 2;
    }

    // Whether the prompter was asked to show a prompt.
    bool promptShown() const
    {
        QFile log(m_dir.filePath(QStringLiteral("prompter.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("BeginPrompting");
    }

    void stopPrompter()
    {
        if (!m_prompter || m_prompter->state() == QProcess::NotRunning)
            return;
        m_prompter->terminate();
        if (!m_prompter->waitForFinished(3000))
            m_prompter->kill();
        m_prompter->waitForFinished(3000);
    }

    // Starts the probe; finish() collects what it printed.
    std::unique_ptr<QProcess> startProbe(const QStringList& operation, const QProcessEnvironment& env) const
    {
        auto probe = std::make_unique<QProcess>();
        probe->setProcessEnvironment(env);
        probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe->start(QStringLiteral(PEMTAK_KEYRING_PROBE), QStringList { programDir() } + operation);
        return probe;
    }

    static ProbeResult finish(QProcess& probe)
    {
        ProbeResult result;
        result.finished
            = probe.waitForFinished(90000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        if (!result.finished) {
            probe.kill();
            probe.waitForFinished(3000);
        }
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            if (line.startsWith("password "))
                result.password = QString::fromUtf8(QByteArray::fromHex(line.mid(9)));
            else if (line.startsWith("elapsed "))
                result.elapsedMs = line.mid(8).toLongLong();
        }
        return result;
    }

    ProbeResult run(const QStringList& operation, const QProcessEnvironment& env) const
    {
        auto probe = startProbe(operation, env);
        return finish(*probe);
    }
    ProbeResult save(const QString& password, const QProcessEnvironment& env) const
    {
        return run({ QStringLiteral("save"), password }, env);
    }
    ProbeResult read(const QProcessEnvironment& env) const { return run({ QStringLiteral("read") }, env); }

    QByteArray storedValue() const
    {
        QFile f(idFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("NAME2="))
                return line.mid(6).trimmed();
        }
        return {};
    }

private:
    bool owned(const QString& name) const
    {
        return m_connection && m_connection->interface()->isServiceRegistered(name).value();
    }

    static inline int connections = 0;
    QTemporaryDir m_dir;
    bool m_ready = false;
    QProcess m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<QProcess> m_prompter;
    std::unique_ptr<QProcess> m_kwallet;
};

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        QProcess check;
        check.start(python, { QStringLiteral("-c"), QStringLiteral("import dbus, dbusmock") });
        QVERIFY2(check.waitForFinished(10000) && check.exitCode() == 0,
            "Debian's /usr/bin/python3 with python3-dbus and python3-dbusmock is needed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty(),
            "gnome-keyring-daemon is needed");
    }

    // Which store serves, by desktop: QtKeychain takes the Secret Service, or
    // KWallet on a KDE desktop; without a KWallet there, KDE 5 falls back to
    // the Secret Service and KDE 4 to the key file.
    void keyLivesWhereTheDesktopKeepsSecrets_data()
    {
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<bool>("inKeyring");
        QTest::addColumn<bool>("kwallet"); // a KWallet 5 runs beside the Secret Service
        QTest::addColumn<bool>("secretService"); // gnome-keyring-daemon runs
        QTest::newRow("no desktop named") << QStringList() << true << false << true;
        // Only KDE takes KWallet, even where one runs.
        QTest::newRow("no desktop named, KWallet running") << QStringList() << true << true << true;
        QTest::newRow("KDE 5 with KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << false << true << true;
        QTest::newRow("KDE 5 with KWallet, no Secret Service")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << false << true << false;
        QTest::newRow("GNOME") << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") } << true << false << true;
        QTest::newRow("XFCE") << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=XFCE") } << true << false << true;
        QTest::newRow("KDE 5, no KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=5") }
            << true << false << true;
        QTest::newRow("KDE 4, no KWallet")
            << QStringList { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_SESSION_VERSION=4") }
            << false << false << true;
    }
    void keyLivesWhereTheDesktopKeepsSecrets()
    {
        QFETCH(QStringList, desktop);
        QFETCH(bool, inKeyring);
        QFETCH(bool, kwallet);
        QFETCH(bool, secretService);
        Session session;
        QVERIFY(session.ready());
        if (secretService)
            QVERIFY(session.startKeyring());
        if (kwallet)
            QVERIFY(session.startKWallet());
        QProcessEnvironment env = session.environment(session.busAddress());
        for (const QString& pair : desktop)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

        const ProbeResult saved = session.save(QStringLiteral("pässword"), env);
        QVERIFY(saved.finished);
        QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        if (secretService)
            QCOMPARE(session.programSecrets(), inKeyring ? 1 : 0);
        const bool inKWallet = kwallet && !inKeyring;
        if (kwallet)
            QCOMPARE(session.kwalletHoldsKey(), inKWallet);
        QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring && !inKWallet);
        if (!inKeyring && !inKWallet)
            QCOMPARE(modeOf(session.keyFile()), mode_t(0600));

        const ProbeResult read = session.read(env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QStringLiteral("pässword"));
    }

    // Where no keyring answers the key stays in its file, and no bus is
    // started to look for one.
    void keyFileWithoutKeyring_data()
    {
        QTest::addColumn<QString>("address"); // "private", "disabled:" or "" (unset)
        QTest::addColumn<bool>("runtimeBus"); // whether $XDG_RUNTIME_DIR/bus is there
        QTest::addColumn<bool>("daemon"); // whether a keyring daemon is on the bus
        QTest::addColumn<bool>("inKeyring");
        QTest::newRow("remote shell: no address, no runtime bus") << QString() << false << true << false;
        QTest::newRow("bus turned off") << QStringLiteral("disabled:") << true << true << false;
        QTest::newRow("desktop without a keyring") << QStringLiteral("private") << true << false << false;
        QTest::newRow("runtime bus only, keyring on it") << QString() << true << true << true;
    }
    void keyFileWithoutKeyring()
    {
        QFETCH(QString, address);
        QFETCH(bool, runtimeBus);
        QFETCH(bool, daemon);
        QFETCH(bool, inKeyring);
        Session session;
        QVERIFY(session.ready());
        if (daemon)
            QVERIFY(session.startKeyring());
        QProcessEnvironment env
            = session.environment(address == QLatin1String("private") ? session.busAddress() : address);
        if (!runtimeBus)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.root() + QStringLiteral("/home"));

        const ProbeResult saved = session.save(QStringLiteral("secret"), env);
        QVERIFY(saved.finished);
        QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        QCOMPARE(QFileInfo::exists(session.keyFile()), !inKeyring);
        if (daemon)
            QCOMPARE(session.programSecrets(), inKeyring ? 1 : 0);
        QCOMPARE(session.read(env).password, QStringLiteral("secret"));
        // An autolaunched bus would leave its address under HOME.
        QVERIFY(!QFileInfo::exists(session.root() + QStringLiteral("/home/.dbus")));
    }

    // A keyring that is there but cannot be used makes the key unusable: the
    // password reads as empty (the dialog asks again), a save stores nothing, in
    // clear least of all, and the key file is never used in its place.
    void unusableKeyring_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<int>("promptMs");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("below");
        // A locked keyring whose prompt cannot be shown gives up at once.
        QTest::newRow("locked, no prompt") << QStringLiteral("locked") << 3000 << 60000 << 0 << 2500;
        // While the prompt shows, the longer bound holds (both bounds shortened here).
        QTest::newRow("locked, prompt unanswered") << QStringLiteral("prompt") << 1000 << 4000 << 3000 << 8000;
        // No answer at all: about 3 s, the program's own bounds.
        QTest::newRow("not answering") << QStringLiteral("frozen") << 0 << 0 << 2500 << 6000;
    }
    void unusableKeyring()
    {
        QFETCH(QString, state);
        QFETCH(int, answerMs);
        QFETCH(int, promptMs);
        QFETCH(int, atLeastMs);
        QFETCH(int, below);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("first"), env).finished);
        const QByteArray first = session.storedValue();
        QVERIFY(first.startsWith("{pemtak1}"));
        QCOMPARE(session.programSecrets(), 1);

        if (state == QLatin1String("prompt"))
            QVERIFY(session.startSilentPrompter());
        if (state == QLatin1String("frozen"))
            session.freezeKeyring();
        else
            QVERIFY(session.lockKeyring());
        QStringList bounds;
        if (answerMs > 0)
            bounds = QStringList { QString::number(answerMs), QString::number(promptMs) };

        const ProbeResult read = session.run(QStringList { QStringLiteral("read") } + bounds, env);
        QVERIFY(read.finished);
        QCOMPARE(read.password, QString());
        QVERIFY2(read.elapsedMs >= atLeastMs && read.elapsedMs < below, qPrintable(QString::number(read.elapsedMs)));
        if (state == QLatin1String("prompt"))
            QVERIFY(session.promptShown());

        const ProbeResult saved
            = session.run(QStringList { QStringLiteral("save"), QStringLiteral("second") } + bounds, env);
        QVERIFY(saved.finished);
        QVERIFY2(saved.elapsedMs < below, qPrintable(QString::number(saved.elapsedMs)));
        QCOMPARE(session.storedValue(), QByteArray());
        QVERIFY(!QFileInfo::exists(session.keyFile()));

        // Once the keyring is usable again, the key is there as before.
        session.stopPrompter();
        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), 1);
        QVERIFY(session.save(QStringLiteral("third"), env).finished);
        QCOMPARE(session.read(env).password, QStringLiteral("third"));
        QCOMPARE(session.programSecrets(), 1);
    }

    // The keyring daemon dies while a request waits in it: the request fails at
    // once, not at the bound, and leaves nothing behind in clear.
    void keyringKilledInTheMiddle_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("read") << false;
        QTest::newRow("save") << true;
    }
    void keyringKilledInTheMiddle()
    {
        QFETCH(bool, save);
        Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        const QProcessEnvironment env = session.environment(session.busAddress());
        QVERIFY(session.save(QStringLiteral("before"), env).finished);

        session.freezeKeyring();
        auto probe = session.startProbe(save ? QStringList { QStringLiteral("save"), QStringLiteral("during") }
                                             : QStringList { QStringLiteral("read") },
            env);
        QVERIFY(probe->waitForStarted(5000));
        QTest::qWait(700);
        QCOMPARE(probe->state(), QProcess::Running);
        session.killKeyring();
        const ProbeResult result = Session::finish(*probe);
        QVERIFY(result.finished);
        QVERIFY2(result.elapsedMs < 2500, qPrintable(QString::number(result.elapsedMs)));
        QCOMPARE(result.password, QString());
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        QVERIFY(!session.storedValue().contains("during"));
        if (save)
            QCOMPARE(session.storedValue(), QByteArray());

        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), 1);
        QCOMPARE(session.read(env).password, save ? QString() : QStringLiteral("before"));
    }

    // A key file from a time without keyring moves into the keyring on first
    // use, and the file goes only once the keyring's copy has opened the stored
    // password. Whatever happens, some key still opens it.
    void keyFileMovesIntoKeyring_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("firstUse"); // read or save
        QTest::addColumn<bool>("opened"); // the first use opens the stored password
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<int>("secrets"); // the program's secrets in the keyring afterwards
        QTest::newRow("read") << QStringLiteral("unlocked") << QStringLiteral("read") << true << true << 1;
        // A save moves the key but keeps the file until a read opens with it.
        QTest::newRow("save") << QStringLiteral("unlocked") << QStringLiteral("save") << true << false << 1;
        // The file's key moves, but a value that it does not open keeps the file.
        QTest::newRow("another key's value")
            << QStringLiteral("foreign") << QStringLiteral("read") << false << false << 1;
        QTest::newRow("keyring locked") << QStringLiteral("locked") << QStringLiteral("read") << false << false << 0;
        QTest::newRow("keyring not answering")
            << QStringLiteral("frozen") << QStringLiteral("read") << false << false << 0;
        // A key file that others may read is refused, and never moved.
        QTest::newRow("refused key file") << QStringLiteral("refused") << QStringLiteral("read") << false << false << 0;
    }
    void keyFileMovesIntoKeyring()
    {
        QFETCH(QString, state);
        QFETCH(QString, firstUse);
        QFETCH(bool, opened);
        QFETCH(bool, fileGone);
        QFETCH(int, secrets);
        Session session;
        QVERIFY(session.ready());
        // The password saved where no keyring answered.
        const QProcessEnvironment noBus = session.environment(QStringLiteral("disabled:"));
        QVERIFY(session.save(QStringLiteral("from a shell"), noBus).finished);
        QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        QVERIFY(QFileInfo::exists(session.keyFile()));
        QFile keyFile(session.keyFile());
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray fileKey = keyFile.readAll();
        keyFile.close();
        if (state == QLatin1String("foreign")) {
            QFile other(session.keyFile());
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(other.write(QByteArray(int(fileKey.size()), '\x5a')), fileKey.size());
        }
        if (state == QLatin1String("refused"))
            QVERIFY(::chmod(QFile::encodeName(session.keyFile()).constData(), 0640) == 0);

        QVERIFY(session.startKeyring());
        if (state == QLatin1String("locked"))
            QVERIFY(session.lockKeyring());
        if (state == QLatin1String("frozen"))
            session.freezeKeyring();
        const QProcessEnvironment env = session.environment(session.busAddress());
        const QByteArray before = session.storedValue();
        if (firstUse == QLatin1String("save")) {
            QVERIFY(session.save(QStringLiteral("saved again"), env).finished);
            QVERIFY(session.storedValue().startsWith("{pemtak1}"));
        } else {
            const ProbeResult read = session.read(env);
            QVERIFY(read.finished);
            QCOMPARE(read.password, opened ? QStringLiteral("from a shell") : QString());
            QCOMPARE(session.storedValue(), before);
        }
        QCOMPARE(QFileInfo::exists(session.keyFile()), !fileGone);

        // The keyring usable again: the count of its secrets, and a key that opens the value.
        session.stopKeyring();
        QVERIFY(session.startKeyring());
        QCOMPARE(session.programSecrets(), secrets);
        if (state == QLatin1String("foreign"))
            return;
        if (state == QLatin1String("refused"))
            QVERIFY(::chmod(QFile::encodeName(session.keyFile()).constData(), 0600) == 0);
        const QString expected
            = firstUse == QLatin1String("save") ? QStringLiteral("saved again") : QStringLiteral("from a shell");
        QCOMPARE(session.read(env).password, expected);
        // Now the move is complete: the file is gone and the keyring alone opens the value.
        QVERIFY(!QFileInfo::exists(session.keyFile()));
        QCOMPARE(session.programSecrets(), 1);
        QCOMPARE(session.read(noBus).password, QString());
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
