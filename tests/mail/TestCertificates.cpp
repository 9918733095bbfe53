/*
 * Drives the openssl command line to build a small certificate authority and the certificates it
 * signs, then reads the PEM files back into Qt objects. make() must come first: it prepares the
 * files that the signing commands read, creates the CA, and then has issue() sign with it. Each
 * openssl call goes through run() and each server pair through load(), which leave the reason for
 * a failure in m_error.
 */
#include "tests/mail/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {
// The -nodes option leaves the private key unencrypted, so openssl never asks for a passphrase and
// load() needs none.
const QStringList ecKey { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
}

// The working directory is the temporary folder, so the arguments can use bare names such as
// ca.pem.
bool TestCertificates::run(const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", arguments);
    // Also true when openssl could not be started; the error text then ends after the command,
    // with no output.
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = "openssl " + arguments.join(' ') + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// Sets the two paths before reading, so they are filled in even when the result is false.
bool TestCertificates::load(const QString& name, Pair& out)
{
    out.certFile = m_dir.filePath(name + ".pem");
    out.keyFile = m_dir.filePath(name + ".key");
    QFile c(out.certFile), k(out.keyFile);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
        m_error = "cannot read " + name;
        return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(c.readAll());
    // The algorithm must match ecKey, as Qt does not detect it from the data.
    out.key = QSslKey(k.readAll(), QSsl::Ec);
    if (certs.isEmpty() || out.key.isNull()) {
        m_error = "cannot parse " + name;
        return false;
    }
    out.certificate = certs.first();
    return true;
}

bool TestCertificates::issue(const QString& name, const QString& san, bool expired, Pair& out)
{
    QFile ext(m_dir.filePath(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // The host names go in at signing: for "wrongname" the subject is CN=wrongname, while the only
    // name covered is DNS:other.example.
    ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n").toUtf8());
    ext.close();
    if (!run(QStringList { "req" } + ecKey
            + QStringList { "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name }))
        return false;
    if (expired) {
        // openssl ca is the tool that accepts dates in the past.
        if (!run({ "ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", name + ".csr",
                "-out", name + ".pem", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z", "-extfile",
                name + ".ext", "-notext" }))
            return false;
    } else if (!run({ "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                   "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext" })) {
        return false;
    }
    return load(name, out);
}

bool TestCertificates::make()
{
    if (!m_dir.isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    QDir(m_dir.path()).mkpath("newcerts");
    QFile index(m_dir.filePath("index.txt")), serial(m_dir.filePath("serial")), cnf(m_dir.filePath("ca.cnf"));
    if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly) || !cnf.open(QIODevice::WriteOnly))
        return false;
    // The openssl ca command, used for the expired certificate, needs an existing index, here
    // empty, and a next serial number in hexadecimal.
    serial.write("1000\n");
    cnf.write("[ca]\ndefault_ca = test\n[test]\ndir = .\ndatabase = index.txt\nnew_certs_dir = newcerts\n"
              "serial = serial\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
              "[anything]\ncommonName = supplied\n");
    // Closing writes out Qt's buffers before openssl reads the files.
    index.close();
    serial.close();
    cnf.close();

    if (!run(QStringList { "req", "-x509" } + ecKey
            + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Pemtak Test CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" }))
        return false;
    caFile = m_dir.filePath("ca.pem");
    ca = QSslCertificate::fromPath(caFile);
    if (ca.isEmpty()) {
        m_error = "cannot read the CA";
        return false;
    }
    if (!issue("good", "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:mail.test", false, good)
        || !issue("expired", "IP:127.0.0.1,DNS:mail.test", true, expired)
        || !issue("wrongname", "DNS:other.example", false, wrongName))
        return false;
    // Signed with its own key instead of through issue(), so trusting ca.pem does not cover it.
    if (!run(QStringList { "req", "-x509" } + ecKey
            + QStringList { "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2", "-subj", "/CN=untrusted",
                "-addext", "subjectAltName=IP:127.0.0.1,DNS:mail.test" }))
        return false;
    return load("untrusted", untrusted);
}
