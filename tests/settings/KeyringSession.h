#pragma once

// A user's session for keyring tests, in a temporary folder: HOME and the XDG
// folders, two program folders, a private session bus, a real
// gnome-keyring-daemon on it and, where a test asks, stand-ins for the password
// prompt, for KWallet and for a Secret Service that misbehaves. keyring_probe
// runs each stored-password operation in a process of its own.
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

namespace keyringtest {

const QString python = QStringLiteral("/usr/bin/python3");
// The desktop's password prompt, which gnome-keyring asks for on the session bus.
const QString gcrPrompter = QStringLiteral("/usr/libexec/gcr-prompter");
const QString keyringPassword = QStringLiteral("login-password");

struct ProbeResult {
    bool finished = false;
    QString password; // read only
    bool saved = false; // save only
    qint64 elapsedMs = -1;
};

inline bool waitUntil(const std::function<bool()>& condition, int ms)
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
    // prompterService: the bus may start the desktop's real password prompt (gcr-prompter).
    explicit Session(bool prompterService = false)
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        for (const char* folder : { "home", "data", "run", "program/★MailData", "other/★MailData" })
            QDir(m_dir.path()).mkpath(QString::fromUtf8(folder));
        ::chmod(QFile::encodeName(runDir()).constData(), 0700);
        // Without the prompt's service nothing on this bus is started on demand.
        QByteArray services;
        if (prompterService) {
            QDir(m_dir.path()).mkpath(QStringLiteral("services"));
            QFile service(m_dir.filePath(QStringLiteral("services/org.gnome.keyring.SystemPrompter.service")));
            if (!service.open(QIODevice::WriteOnly)
                || service.write("[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec="
                       + QFile::encodeName(gcrPrompter) + "\n")
                    <= 0)
                return;
            services = "<servicedir>" + QFile::encodeName(m_dir.filePath(QStringLiteral("services"))) + "</servicedir>";
        }
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        m_ready = config.open(QIODevice::WriteOnly)
            && config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>session</type><listen>unix:path="
                   + QFile::encodeName(busSocket()) + "</listen><auth>EXTERNAL</auth>" + services
                   + "<policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                > 0;
        config.close();
        // What the bus starts runs in this session too, with its HOME.
        m_bus.setProcessEnvironment(environment(QString()));
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.setStandardOutputFile(QProcess::nullDevice());
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile") });
        // Generous waits: on a loaded two-core machine under the sanitizers a bus
        // can take seconds to listen and to take its first connection.
        m_ready = m_ready && m_bus.waitForStarted(15000)
            && waitUntil([this] { return QFileInfo::exists(busSocket()); }, 15000)
            && waitUntil(
                [this] {
                    const QString name = QStringLiteral("keyring-test-%1").arg(++connections);
                    m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress(), name));
                    if (m_connection->isConnected())
                        return true;
                    m_connection.reset();
                    QDBusConnection::disconnectFromBus(name);
                    return false;
                },
                15000);
    }

    ~Session()
    {
        for (QProcess* peer : { m_kwallet.get(), m_standIn.get() }) {
            if (peer) {
                peer->kill();
                peer->waitForFinished(3000);
            }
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
    // A second program folder of the same user, with an ID file of its own.
    QString otherProgramDir() const { return root() + QStringLiteral("/other"); }
    QString idFile(const QString& program = QString()) const
    {
        return (program.isEmpty() ? programDir() : program) + QStringLiteral("/★MailData/iniIdPass.ini");
    }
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
        return lockCollection(QStringLiteral("/org/freedesktop/secrets/aliases/default"))
            && collectionLocked() == std::optional<bool>(true);
    }

    // Locks one collection of the Secret Service ("/org/freedesktop/secrets/collection/login").
    bool lockCollection(const QString& path) const
    {
        return callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
            { QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(path) }) });
    }

    // Points the default alias, where new secrets go, at another collection.
    bool setDefaultCollection(const QString& path) const
    {
        return callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"),
            { QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath(path)) });
    }

    // A call on the Secret Service's root object; true when it was answered.
    bool callSecrets(const QString& interface, const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"), interface, method);
        call.setArguments(arguments);
        return m_connection->call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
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

    // A KWallet 5 stand-in (python-dbusmock) that keeps its entries in memory;
    // gone: it answers a ping, then fails as a KWallet that left the bus.
    bool startKWallet(bool gone = false)
    {
        m_kwallet = std::make_unique<QProcess>();
        m_kwallet->setProcessEnvironment(environment(busAddress()));
        m_kwallet->setStandardOutputFile(m_dir.filePath(QStringLiteral("kwallet.log")));
        m_kwallet->setStandardErrorFile(m_dir.filePath(QStringLiteral("kwallet.log")));
        QStringList arguments { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
            QStringLiteral(PEMTAK_KWALLET_PEER) };
        if (gone)
            arguments << QStringLiteral("-p") << QStringLiteral("{\"gone\": true}");
        m_kwallet->start(python, arguments);
        return m_kwallet->waitForStarted(5000)
            && waitUntil([this] { return owned(QStringLiteral("org.kde.kwalletd5")); }, 10000);
    }

    // The Secret Service stand-in (secret_service_peer.py) in place of gnome-keyring.
    bool startStandIn()
    {
        m_standIn = std::make_unique<QProcess>();
        m_standIn->setProcessEnvironment(environment(busAddress()));
        m_standIn->setStandardOutputFile(m_dir.filePath(QStringLiteral("stand-in.log")));
        m_standIn->setStandardErrorFile(m_dir.filePath(QStringLiteral("stand-in.log")));
        m_standIn->start(python, { QStringLiteral(PEMTAK_SECRET_SERVICE_PEER) });
        return m_standIn->waitForStarted(5000)
            && waitUntil([this] { return owned(QStringLiteral("org.freedesktop.secrets")); }, 10000);
    }

    // Every secret the stand-in holds, locked or not; nothing when it does not answer.
    std::optional<QList<QByteArray>> standInSecrets() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("test.SecretService"),
            QStringLiteral("Secrets"));
        const QDBusMessage reply = m_connection->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return qdbus_cast<QList<QByteArray>>(reply.arguments().constFirst());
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
    // program: the program folder, programDir() when empty.
    std::unique_ptr<QProcess> startProbe(
        const QStringList& operation, const QProcessEnvironment& env, const QString& program = QString()) const
    {
        auto probe = std::make_unique<QProcess>();
        probe->setProcessEnvironment(env);
        probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe->start(QStringLiteral(PEMTAK_KEYRING_PROBE),
            QStringList { program.isEmpty() ? programDir() : program } + operation);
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
            else if (line.startsWith("saved "))
                result.saved = line.mid(6) == "1";
            else if (line.startsWith("elapsed "))
                result.elapsedMs = line.mid(8).toLongLong();
        }
        return result;
    }

    ProbeResult run(
        const QStringList& operation, const QProcessEnvironment& env, const QString& program = QString()) const
    {
        auto probe = startProbe(operation, env, program);
        return finish(*probe);
    }
    ProbeResult save(const QString& password, const QProcessEnvironment& env, const QString& program = QString()) const
    {
        return run({ QStringLiteral("save"), password }, env, program);
    }
    ProbeResult read(const QProcessEnvironment& env, const QString& program = QString()) const
    {
        return run({ QStringLiteral("read") }, env, program);
    }

    QByteArray storedValue(const QString& program = QString()) const
    {
        QFile f(idFile(program));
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
    std::unique_ptr<QProcess> m_standIn;
};

inline mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

} // namespace keyringtest
