// OK in the ID and password dialog, without the window: what it stores, and
// which pair the checks of the run log in with afterwards, also when the
// password cannot be protected and the save therefore stores nothing.
#include "settings/ConfirmCredentials.h"

#include "settings/DataProtection.h"
#include "settings/Profile.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <QTest>

namespace {

const QString idFile = QStringLiteral("program/★MailData/iniIdPass.ini");
const QByteArray oldFile = "[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=1\r\n";

// The pair a check of this run logs in with, as "id,password"; empty when it asks.
QString loginPair()
{
    const Credentials chosen
        = credentialsForLogin({ readProfileText(profile::idFile, profile::userIdKey), readStoredPassword() });
    return chosen.userId.isEmpty() ? QString() : chosen.userId + QLatin1Char(',') + chosen.password;
}

} // namespace

class TestConfirmCredentials : public QObject {
    Q_OBJECT
private slots:
    void init() { resetProcessState(); }

    // Two OKs in a row, each "save", "save fails" (the password cannot be
    // protected) or "no save", or "" for none.
    void okInARun_data()
    {
        QTest::addColumn<QByteArray>("file"); // the ID file before; empty: none
        QTest::addColumn<QString>("firstOk");
        QTest::addColumn<QString>("typedId"); // typed for the first OK
        QTest::addColumn<QString>("thenOk"); // with "second" and "secondpw" typed
        QTest::addColumn<QByteArray>("fileAfter"); // null: NAME2 newly protected, not compared
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("login");
        const QString none;
        QTest::newRow("save") << oldFile << "save"
                              << "typed" << none << QByteArray() << "typed"
                              << "typedpw"
                              << "typed,typedpw";
        QTest::newRow("no save: the stored pair goes ahead")
            << oldFile << "no save"
            << "typed" << none << QByteArray("[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=0\r\n") << "olduser"
            << "oldpass"
            << "olduser,oldpass";
        // The file as it was, the stored pair intact; the typed pair goes ahead of it.
        QTest::newRow("save fails") << oldFile << "save fails"
                                    << "typed" << none << oldFile << "olduser"
                                    << "oldpass"
                                    << "typed,typedpw";
        QTest::newRow("save fails, no file") << QByteArray() << "save fails"
                                             << "typed" << none << QByteArray("") << ""
                                             << ""
                                             << "typed,typedpw";
        // As a save of an empty ID would: the check asks.
        QTest::newRow("save fails with an empty ID") << oldFile << "save fails"
                                                     << "" << none << oldFile << "olduser"
                                                     << "oldpass" << none;
        // The failed save's pair stands for the stored one, which an OK without save keeps.
        QTest::newRow("save fails, then no save")
            << oldFile << "save fails"
            << "typed"
            << "no save" << QByteArray("[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=0\r\n") << "olduser"
            << "oldpass"
            << "typed,typedpw";
        QTest::newRow("save fails, then a save") << oldFile << "save fails"
                                                 << "typed"
                                                 << "save" << QByteArray() << "second"
                                                 << "secondpw"
                                                 << "second,secondpw";
    }
    void okInARun()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, firstOk);
        QFETCH(QString, typedId);
        QFETCH(QString, thenOk);
        QFETCH(QByteArray, fileAfter);
        QFETCH(QString, storedId);
        QFETCH(QString, storedPassword);
        QFETCH(QString, login);
        TestFolders folders;
        if (!file.isEmpty())
            QVERIFY(folders.write(idFile, file));
        QVERIFY(folders.write(QStringLiteral("plain-file"), "x"));
        const auto ok = [&](const QString& how, const Credentials& typed) {
            // No key can be made below a plain file.
            settings::setProtectionKeyFolderForTesting(how == QLatin1String("save fails")
                    ? folders.root() + QStringLiteral("/plain-file/keys")
                    : folders.keyDir());
            confirmCredentials(typed, how != QLatin1String("no save"));
            settings::setProtectionKeyFolderForTesting(folders.keyDir());
            QCOMPARE(credentials().userId, typed.userId);
            QCOMPARE(credentials().password, typed.password);
            QCOMPARE(processState().enteredCredentials.userId, typed.userId);
        };
        ok(firstOk, { typedId, QStringLiteral("typedpw") });
        if (!thenOk.isEmpty())
            ok(thenOk, { QStringLiteral("second"), QStringLiteral("secondpw") });

        if (fileAfter.isNull()) {
            // No keyring here: the key file's form.
            QVERIFY(readProfileText(profile::idFile, profile::passwordKey).startsWith(QLatin1String("{pemtak1}")));
            QCOMPARE(readProfileText(profile::idFile, profile::storedKey), QStringLiteral("1"));
        } else if (fileAfter.isEmpty()) {
            QVERIFY(!QFileInfo::exists(folders.root() + QLatin1Char('/') + idFile));
        } else {
            QCOMPARE(folders.read(idFile), fileAfter);
        }
        QCOMPARE(readProfileText(profile::idFile, profile::userIdKey), storedId);
        QCOMPARE(readStoredPassword(), storedPassword);
        // Twice: choosing the pair changes nothing.
        QCOMPARE(loginPair(), login);
        QCOMPARE(loginPair(), login);
    }
};

QTEST_GUILESS_MAIN(TestConfirmCredentials)
#include "tst_confirmcredentials.moc"
