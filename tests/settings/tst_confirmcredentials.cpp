// OK in the ID and password dialog, without the window: what it stores, and
// which pair the checks of the run log in with afterwards, also when the
// password cannot be protected and the save therefore stores nothing.
#include "settings/ConfirmCredentials.h"

#include "settings/DataProtection.h"
#include "settings/Profile.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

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

// An OK in the ID and password dialog: with the save box ticked or not, and
// whether the password's key can be made at that moment.
struct Ok {
    bool save = true;
    bool keyUsable = true;
};

// One or two OKs in a run, and what they leave stored and log in with.
struct OkRun {
    QByteArray file = oldFile; // the ID file before; empty: none
    Ok first;
    QString typedId = QStringLiteral("typed"); // typed for the first OK, with "typedpw"
    std::optional<Ok> then {}; // with "second" and "secondpw" typed
    QByteArray fileAfter {}; // empty: not compared, NAME2 newly protected
    bool noFileAfter = false; // no ID file at all afterwards
    QString storedId {};
    QString storedPassword {};
    QString login {}; // "id,password"; empty: the check asks
};

} // namespace

Q_DECLARE_METATYPE(OkRun)

class TestConfirmCredentials : public QObject {
    Q_OBJECT
private slots:
    void init() { resetProcessState(); }

    // Two OKs in a row, or one.
    void okInARun_data()
    {
        QTest::addColumn<OkRun>("run");
        const Ok save;
        const Ok saveFails { .keyUsable = false };
        const Ok noSave { .save = false };
        const QByteArray unsaved = "[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=0\r\n";
        QTest::newRow("save") << OkRun {
            .first = save, .storedId = u"typed"_s, .storedPassword = u"typedpw"_s, .login = u"typed,typedpw"_s
        };
        QTest::newRow("no save: the stored pair goes ahead") << OkRun { .first = noSave,
            .fileAfter = unsaved,
            .storedId = u"olduser"_s,
            .storedPassword = u"oldpass"_s,
            .login = u"olduser,oldpass"_s };
        // The file as it was, the stored pair intact; the typed pair goes ahead of it.
        QTest::newRow("save fails") << OkRun { .first = saveFails,
            .fileAfter = oldFile,
            .storedId = u"olduser"_s,
            .storedPassword = u"oldpass"_s,
            .login = u"typed,typedpw"_s };
        QTest::newRow("save fails, no file")
            << OkRun { .file = {}, .first = saveFails, .noFileAfter = true, .login = u"typed,typedpw"_s };
        // As a save of an empty ID would: the check asks.
        QTest::newRow("save fails with an empty ID") << OkRun { .first = saveFails,
            .typedId = {},
            .fileAfter = oldFile,
            .storedId = u"olduser"_s,
            .storedPassword = u"oldpass"_s,
            .login = {} };
        // The failed save's pair stands for the stored one, which an OK without save keeps.
        QTest::newRow("save fails, then no save") << OkRun { .first = saveFails,
            .then = noSave,
            .fileAfter = unsaved,
            .storedId = u"olduser"_s,
            .storedPassword = u"oldpass"_s,
            .login = u"typed,typedpw"_s };
        QTest::newRow("save fails, then a save") << OkRun { .first = saveFails,
            .then = save,
            .storedId = u"second"_s,
            .storedPassword = u"secondpw"_s,
            .login = u"second,secondpw"_s };
    }
    void okInARun()
    {
        QFETCH(OkRun, run);
        TestFolders folders;
        if (!run.file.isEmpty())
            QVERIFY(folders.write(idFile, run.file));
        QVERIFY(folders.write(QStringLiteral("plain-file"), "x"));
        const auto ok = [&](const Ok& how, const Credentials& typed) {
            // No key can be made below a plain file.
            settings::setProtectionKeyFolderForTesting(
                how.keyUsable ? folders.keyDir() : folders.root() + QStringLiteral("/plain-file/keys"));
            confirmCredentials(typed, how.save);
            settings::setProtectionKeyFolderForTesting(folders.keyDir());
            QCOMPARE(credentials().userId, typed.userId);
            QCOMPARE(credentials().password, typed.password);
            QCOMPARE(processState().enteredCredentials.userId, typed.userId);
        };
        ok(run.first, { run.typedId, QStringLiteral("typedpw") });
        if (run.then)
            ok(*run.then, { QStringLiteral("second"), QStringLiteral("secondpw") });

        if (run.noFileAfter) {
            QVERIFY(!QFileInfo::exists(folders.root() + QLatin1Char('/') + idFile));
        } else if (run.fileAfter.isEmpty()) {
            // No keyring here: the key file's form.
            QVERIFY(readProfileText(profile::idFile, profile::passwordKey).startsWith(QLatin1String("{pemtak1}")));
            QCOMPARE(readProfileText(profile::idFile, profile::storedKey), QStringLiteral("1"));
        } else {
            QCOMPARE(folders.read(idFile), run.fileAfter);
        }
        QCOMPARE(readProfileText(profile::idFile, profile::userIdKey), run.storedId);
        QCOMPARE(readStoredPassword(), run.storedPassword);
        // Twice: choosing the pair changes nothing.
        QCOMPARE(loginPair(), run.login);
        QCOMPARE(loginPair(), run.login);
    }
};

QTEST_GUILESS_MAIN(TestConfirmCredentials)
#include "tst_confirmcredentials.moc"
