// What the settings files read and write leaves in freed memory: no secret. Each
// case runs in the probe, a process of its own whose heap is searched after one
// operation (see wipe_probe.cpp).
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A secret no other part of the probe holds: letters and digits drawn for this run.
QByteArray newSecret(int length)
{
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray secret;
    for (int i = 0; i < length; ++i)
        secret += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
    return secret;
}

// What the probe's operation reads: a profile holding the secret, a key folder
// whose key file is the secret, or an empty key folder.
enum class Fixture { Profile, KeyFile, EmptyKeyFolder };

} // namespace

Q_DECLARE_METATYPE(Fixture)

class TestFreedMemory : public QObject {
    Q_OBJECT

private slots:
    void noSecretLeftBehind_data()
    {
        QTest::addColumn<QString>("operation"); // the probe's
        QTest::addColumn<QString>("sealedBy"); // the probe's operation that seals what this one opens
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<int>("secretBytes");
        const QString none;
        QTest::newRow("a file that grows as it is read") << "read-growing" << none << Fixture::Profile << 40;
        QTest::newRow("a profile changed beside a clear password") << "profile-set" << none << Fixture::Profile << 40;
        QTest::newRow("a clear password read from a profile") << "profile-read" << none << Fixture::Profile << 40;
        // The protection key is as long as XChaCha20-Poly1305 wants it. An open
        // opens what a seal in an earlier run of the probe made.
        QTest::newRow("sealing with the key file's key") << "key-file-seal" << none << Fixture::KeyFile << 32;
        QTest::newRow("opening with the key file's key") << "key-file-open"
                                                         << "key-file-seal" << Fixture::KeyFile << 32;
        QTest::newRow("sealing with the key a keyring hands over")
            << "keyring-seal" << none << Fixture::EmptyKeyFolder << 32;
        QTest::newRow("opening with the key a keyring hands over") << "keyring-open"
                                                                   << "keyring-seal" << Fixture::EmptyKeyFolder << 32;
    }

    void noSecretLeftBehind()
    {
        QFETCH(QString, operation);
        QFETCH(QString, sealedBy);
        QFETCH(Fixture, fixture);
        QFETCH(int, secretBytes);
        const QByteArray secret = newSecret(secretBytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList arguments { QString::fromLatin1(secret.toHex()), dir.path() };
        if (fixture == Fixture::Profile) {
            // A profile of an earlier version: the password in clear, among other keys.
            arguments[1] = dir.filePath("iniIdPass.ini");
            QVERIFY(writeOwnerOnly(arguments[1],
                "[EXEINI]\r\nNAME=user\r\nNAME2=" + secret + "\r\nNAME4=" + QByteArray(200, 'z') + "\r\n"));
        } else if (fixture == Fixture::KeyFile) {
            QVERIFY(writeOwnerOnly(dir.filePath("protection.key"), secret));
        }
        if (!sealedBy.isEmpty()) {
            // What the seal leaves behind is its own row's fault: here only its value counts.
            const Probe sealed = runProbe(sealedBy, arguments, secret);
            if (sealed.exitCode == 77)
                QSKIP("AddressSanitizer keeps freed memory in a heap of its own");
            const QByteArray value
                = sealed.output.startsWith("sealed ") ? sealed.output.split('\n').constFirst().sliced(7) : QByteArray();
            QVERIFY2(!value.isEmpty(), sealed.output.constData());
            arguments << QString::fromLatin1(value);
        }

        const Probe probe = runProbe(operation, arguments, secret);
        if (probe.exitCode == 77)
            QSKIP("AddressSanitizer keeps freed memory in a heap of its own");
        QVERIFY2(probe.exitCode != 2, "the operation did not do its work");
        QVERIFY2(probe.exitCode == 0, probe.output.constData());
    }

private:
    struct Probe {
        int exitCode = -1;
        QByteArray output;
    };

    static Probe runProbe(const QString& operation, const QStringList& arguments, const QByteArray& secret)
    {
        QProcess probe;
        // For the growing file: the secret after the first bytes, and enough after it
        // that the buffer grows past it several times.
        QProcessEnvironment environment;
        environment.insert("A_BEFORE", QString(300, QLatin1Char('x')));
        environment.insert("B_SECRET", QString::fromLatin1(secret));
        environment.insert("C_AFTER", QString(3000, QLatin1Char('y')));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(PEMTAK_WIPE_PROBE), QStringList { operation } + arguments);
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit)
            return { -1, "the probe did not end by itself" };
        return { probe.exitCode(), probe.readAll() };
    }

    static bool writeOwnerOnly(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
