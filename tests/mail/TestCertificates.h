#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// Throw-away certificates made with the openssl command line in a temporary
// folder: a test CA and server certificates signed by it (good, expired,
// wrong name) plus a self-signed one nobody trusts.
class TestCertificates {
public:
    struct Pair {
        QString certFile, keyFile;
        QSslCertificate certificate;
        QSslKey key;
    };

    // False (with error()) when openssl is missing or fails.
    bool make();
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    QString caFile;
    QList<QSslCertificate> ca;
    Pair good; // 127.0.0.1, ::1, localhost, mail.test
    Pair expired; // 127.0.0.1, valid only in 2020
    Pair wrongName; // other.example
    Pair untrusted; // self-signed for 127.0.0.1

private:
    bool run(const QStringList& arguments);
    bool issue(const QString& name, const QString& san, bool expired, Pair& out);
    bool load(const QString& name, Pair& out);

    QTemporaryDir m_dir;
    QString m_error;
};
