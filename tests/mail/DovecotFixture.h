#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private dovecot on loopback, run by tests/fixtures/dovecot/dovecotctl.py from
// its own folder under /tmp. Started by start(), stopped (and its folder removed)
// when the object goes; if the test process dies, dovecot stops by itself.
class DovecotFixture {
public:
    enum class Tls { Off, On };

    explicit DovecotFixture(Tls tls);
    ~DovecotFixture();
    DovecotFixture(const DovecotFixture&) = delete;
    DovecotFixture& operator=(const DovecotFixture&) = delete;

    // false with errorString() when dovecot could not be started.
    bool start(const QStringList& extraArguments = {});
    void stop();
    bool addUser(const QString& user, const QString& password);
    // Replaces the user's mailbox (see dovecotctl.py fill for the options).
    bool fill(const QString& user, int count, int bytes, const QStringList& options = {});

    // The user's messages as POP3 delivers them (CRLF lines, no dot-stuffing), in
    // message-number order, read from the maildir files.
    QList<QByteArray> messages(const QString& user) const;
    // The maildir flags of each of the user's messages ("S" read, "" none), by
    // the unique part of its file name: dovecot's move of new mail from new/ to
    // cur/ changes neither.
    QMap<QString, QString> flags(const QString& user) const;
    // The dovecot log so far.
    QByteArray log() const;
    // Waits (bounded) until the log, from byte offset from on, contains text;
    // dovecot writes it asynchronously.
    bool waitForLog(const QByteArray& text, qsizetype from, int timeoutMs = 15000) const;

    QString errorString() const { return m_error; }
    QString folder() const { return m_env.value(QStringLiteral("FIXTURE_DIR")); }
    quint16 port() const { return m_env.value(QStringLiteral("POP3_PORT")).toUShort(); }
    quint16 tlsPort() const { return m_env.value(QStringLiteral("POP3S_PORT")).toUShort(); }
    QString caFile() const { return m_env.value(QStringLiteral("CA_FILE")); }
    QByteArray user() const { return m_env.value(QStringLiteral("POP3_USER")).toUtf8(); }
    QByteArray password() const { return m_env.value(QStringLiteral("POP3_PASSWORD")).toUtf8(); }
    // "127.0.0.1:port" of the plain port, with an optional scheme in front.
    QByteArray address(const QByteArray& scheme = {}) const;
    QByteArray tlsAddress(const QByteArray& scheme = {}) const;

    static QString script();

private:
    bool run(const QStringList& arguments, QByteArray* output = nullptr);

    Tls m_tls;
    QHash<QString, QString> m_env;
    QString m_error;
};
