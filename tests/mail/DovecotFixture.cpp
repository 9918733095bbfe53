/*
 * Runs a dovecot server for the mail tests by calling a Python control script, one blocking child
 * process per command. A successful start prints KEY=value lines, which are kept in a map; the
 * ports, the folder and the log path are looked up there, so the other calls need a successful
 * start first. Mail, flags and the log are read straight from the server's files, without the
 * script. Stopping empties the map, which also marks the fixture as not running.
 */
#include "tests/mail/DovecotFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <algorithm>

DovecotFixture::DovecotFixture(Tls tls)
    : m_tls(tls)
{
}

DovecotFixture::~DovecotFixture() { stop(); }

QString DovecotFixture::script()
{
    return qEnvironmentVariable("PEMTAK_SOURCE_DIR", QStringLiteral(PEMTAK_FIXTURE_SOURCE_DIR))
        + QStringLiteral("/tests/fixtures/dovecot/dovecotctl.py");
}

// Fills output on success; otherwise leaves it alone and sets m_error. The first wait is also
// false when python3 could not be started, so that case is reported as no answer too.
bool DovecotFixture::run(const QStringList& arguments, QByteArray* output)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList { script() } + arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        m_error = QStringLiteral("dovecotctl.py %1: no answer").arg(arguments.join(' '));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("dovecotctl.py %1: %2")
                      .arg(arguments.join(' '), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

bool DovecotFixture::start(const QStringList& extraArguments)
{
    QStringList args { QStringLiteral("start"), QStringLiteral("--owner"),
        QString::number(QCoreApplication::applicationPid()), QStringLiteral("--lifetime"), QStringLiteral("600") };
    if (m_tls == Tls::Off)
        args << QStringLiteral("--no-tls");
    QByteArray out;
    if (!run(args + extraArguments, &out))
        return false;
    // Splits at the first '=', so a value may contain more of them; lines without a key, such as
    // the empty one after the last newline, are skipped.
    for (const QByteArray& line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    if (port() == 0 || (m_tls == Tls::On && tlsPort() == 0)) {
        m_error = QStringLiteral("dovecotctl.py start: no ports in ") + QString::fromUtf8(out);
        return false;
    }
    return true;
}

void DovecotFixture::stop()
{
    if (folder().isEmpty())
        return;
    run({ QStringLiteral("stop"), folder(), QStringLiteral("--remove") });
    m_env.clear();
}

bool DovecotFixture::addUser(const QString& user, const QString& password)
{
    return run({ QStringLiteral("adduser"), folder(), user, password });
}

bool DovecotFixture::fill(const QString& user, int count, int bytes, const QStringList& options)
{
    return run(QStringList { QStringLiteral("fill"), folder(), user, QString::number(count), QString::number(bytes) }
        + options);
}

QList<QByteArray> DovecotFixture::messages(const QString& user) const
{
    // Names begin with a time that orders the messages; dovecot moves them from
    // new/ to cur/ and appends flags, so both folders count.
    QList<QPair<qint64, QString>> files;
    for (const char* sub : { "new", "cur" }) {
        QDir dir(folder() + QStringLiteral("/home/") + user + QStringLiteral("/Maildir/") + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files))
            files.append({ name.section(QLatin1Char('.'), 0, 0).toLongLong(), dir.filePath(name) });
    }
    // Sorts by the part before the first dot, compared as a number, so 999 comes before 1000;
    // equal numbers fall back to the path.
    std::sort(files.begin(), files.end());
    QList<QByteArray> result;
    for (const auto& [order, path] : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = f.readAll();
        bytes.replace("\n", "\r\n");
        result.append(bytes);
    }
    return result;
}

QMap<QString, QString> DovecotFixture::flags(const QString& user) const
{
    QMap<QString, QString> result;
    for (const char* sub : { "new", "cur" }) {
        QDir dir(folder() + QStringLiteral("/home/") + user + QStringLiteral("/Maildir/") + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            // A name such as 17.a:2,S gives key 17.a and value S; one without the marker is used
            // whole, with no flags. If a message moves during the scan and turns up twice, the
            // entry from cur/ replaces the earlier one.
            const qsizetype info = name.indexOf(QStringLiteral(":2,"));
            result.insert(info < 0 ? name : name.left(info), info < 0 ? QString() : name.mid(info + 3));
        }
    }
    return result;
}

QByteArray DovecotFixture::log() const
{
    QFile f(m_env.value(QStringLiteral("LOG_FILE")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool DovecotFixture::waitForLog(const QByteArray& text, qsizetype from, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The log is read before the deadline is checked, so even a timeout of 0 looks once. Taking
    // the log size before an action and passing it as from keeps older matches out.
    while (!log().mid(from).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray DovecotFixture::address(const QByteArray& scheme) const
{
    return scheme + "127.0.0.1:" + QByteArray::number(port());
}

QByteArray DovecotFixture::tlsAddress(const QByteArray& scheme) const
{
    return scheme + "127.0.0.1:" + QByteArray::number(tlsPort());
}
