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
QByteArray newSecret()
{
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray secret;
    for (int i = 0; i < 40; ++i)
        secret += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
    return secret;
}

} // namespace

class TestFreedMemory : public QObject {
    Q_OBJECT

private slots:
    void noSecretLeftBehind_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("a file that grows as it is read") << "read-growing";
        QTest::newRow("a profile changed beside a clear password") << "profile-set";
        QTest::newRow("a clear password read from a profile") << "profile-read";
    }

    void noSecretLeftBehind()
    {
        QFETCH(QString, operation);
        const QByteArray secret = newSecret();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A profile of an earlier version: the password in clear, among other keys.
        const QString profile = dir.filePath("iniIdPass.ini");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[EXEINI]\r\nNAME=user\r\nNAME2=" + secret + "\r\nNAME4=" + QByteArray(200, 'z') + "\r\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        QProcess probe;
        // For the growing file: the secret after the first bytes, and enough after it
        // that the buffer grows past it several times.
        QProcessEnvironment environment;
        environment.insert("A_BEFORE", QString(300, QLatin1Char('x')));
        environment.insert("B_SECRET", QString::fromLatin1(secret));
        environment.insert("C_AFTER", QString(3000, QLatin1Char('y')));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(PEMTAK_WIPE_PROBE), { operation, QString::fromLatin1(secret.toHex()), profile });
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray said = probe.readAll();
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        if (probe.exitCode() == 77)
            QSKIP("AddressSanitizer keeps freed memory in a heap of its own");
        QVERIFY2(probe.exitCode() != 2, "the operation did not do its work");
        QVERIFY2(probe.exitCode() == 0, said.constData());
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
