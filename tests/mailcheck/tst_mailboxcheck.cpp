// The mail check on data, without a window: what it asks of the mail client
// and of its prompts, in which order, and the result it hands back.
#include "mail/Texts.h"
#include "mailcheck/CheckPrompts.h"
#include "mailcheck/MailboxCheck.h"
#include "mailcheck/SessionThread.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"

#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Prompts that answer the clear-text question as told and note every call
// with the number of mail client calls made by then, so that the two read as
// one timeline.
class ScriptedPrompts final : public CheckPrompts {
public:
    explicit ScriptedPrompts(const RecordingMailClient& mail, bool agree)
        : m_mail(mail)
        , m_agree(agree)
    {
    }

    void contacting() override { note(u"contacting"_s); }
    void storedPairRead(const Credentials& stored) override
    {
        note(u"storedPair(%1,%2)"_s.arg(stored.userId, stored.password));
    }
    void askForCredentials() override { note(u"askForCredentials"_s); }
    bool clearLoginAgreed(const QString& question) override
    {
        note(u"question(%1)"_s.arg(question));
        return m_agree;
    }
    void showError(const QString& text) override { note(u"error(%1)"_s.arg(text)); }

    // The mail client's calls, with the prompts' calls where they came.
    QStringList timeline() const
    {
        const QStringList calls = m_mail.calls();
        QStringList merged;
        qsizetype next = 0;
        for (const auto& [callsBefore, what] : m_notes) {
            while (next < callsBefore)
                merged << calls.at(next++);
            merged << what;
        }
        while (next < calls.size())
            merged << calls.at(next++);
        return merged;
    }

private:
    void note(const QString& what) { m_notes.append({ m_mail.calls().size(), what }); }

    const RecordingMailClient& m_mail;
    bool m_agree;
    QList<std::pair<qsizetype, QString>> m_notes;
};

// What is stored and set, what the client answers, and what the check does.
struct MailboxCase {
    QString server = u"h"_s;
    bool stored = true; // "u" and "p" are stored
    bool connects = true;
    bool askFirst = false; // the session asks before a login in clear
    bool agree = false; // the answer to that question
    qint16 useApop = 0;
    int login = 0; // the count a login gives; below 0 the login is refused
    QStringList timeline {};
    CheckOutcome outcome = CheckOutcome::Counted;
    qint32 count = 0;
    QString error {};
};

} // namespace

Q_DECLARE_METATYPE(MailboxCase)

class TestMailboxCheck : public QObject {
    Q_OBJECT

private slots:
    void init() { resetProcessState(); }

    void check_data()
    {
        QTest::addColumn<MailboxCase>("row");
        const QString noServer = u"POP3サーバーが設定されていません。"_s;
        const QStringList connected { u"contacting"_s, u"connect(h)"_s, u"storedPair(u,p)"_s };
        const QStringList counted = connected + QStringList { u"logIn(u,p,0)"_s, u"close"_s };
        const QString question = u"question(%1)"_s.arg(mail::texts::clearLoginQuestion(u"h"_s));
        const QString notSent = mail::texts::clearLoginNotSent();

        QTest::newRow("no server: nothing contacted") << MailboxCase { .server = {},
            .timeline = { u"error(%1)"_s.arg(noServer) },
            .outcome = CheckOutcome::NoServer,
            .error = noServer };
        QTest::newRow("no connection") << MailboxCase { .connects = false,
            .timeline = { u"contacting"_s, u"connect(h)"_s, u"error(no connection)"_s },
            .outcome = CheckOutcome::NotConnected,
            .error = u"no connection"_s };
        QTest::newRow("nothing stored: the dialog asks, no login") << MailboxCase { .stored = false,
            .timeline = { u"contacting"_s, u"connect(h)"_s, u"storedPair(,)"_s, u"askForCredentials"_s, u"close"_s },
            .outcome = CheckOutcome::NoCredentials };
        QTest::newRow("empty mailbox") << MailboxCase { .timeline = counted };
        QTest::newRow("three messages") << MailboxCase { .login = 3, .timeline = counted, .count = 3 };
        // The box comes before the session closes.
        QTest::newRow("login refused") << MailboxCase { .login = -1,
            .timeline = connected + QStringList { u"logIn(u,p,0)"_s, u"error(-ERR no)"_s, u"close"_s },
            .outcome = CheckOutcome::LoginFailed,
            .error = u"-ERR no"_s };
        QTest::newRow("login in clear agreed") << MailboxCase { .askFirst = true,
            .agree = true,
            .login = 2,
            .timeline = connected + QStringList { question, u"allowClearLogin"_s, u"logIn(u,p,0)"_s, u"close"_s },
            .count = 2 };
        QTest::newRow("login in clear declined: nothing sent") << MailboxCase { .askFirst = true,
            .login = 2,
            .timeline = connected + QStringList { question, u"error(%1)"_s.arg(notSent), u"close"_s },
            .outcome = CheckOutcome::ClearLoginDeclined,
            .error = notSent };
        QTest::newRow("APOP sends no password: nothing asked") << MailboxCase { .askFirst = true,
            .useApop = 1,
            .login = 2,
            .timeline = connected + QStringList { u"logIn(u,p,1)"_s, u"close"_s },
            .count = 2 };
    }
    void check()
    {
        QFETCH(MailboxCase, row);
        TestFolders folders;
        RecordingMailClient mail;
        const platform::ScopedSeam<mail::MailClient> mailInUse(mail);
        if (!row.connects)
            mail.connectResult = mail::Status::failure(u"no connection\0after"_s);
        if (row.login < 0)
            mail.logInResult = mail::Status::failure(u"-ERR no\0after"_s);
        mail.count = qMax(row.login, 0);
        mail.askBeforeClearLogin = row.askFirst;
        if (row.stored) {
            writeProfileText(profile::idFile, profile::userIdKey, u"u"_s);
            writeStoredPassword(u"p"_s);
        }
        serverSettings().pop3Server = row.server;
        serverSettings().useApop = row.useApop;
        ScriptedPrompts prompts(mail, row.agree);

        const CheckResult result = checkMailbox(prompts);
        waitForSessionThreadsForTesting();

        QCOMPARE(prompts.timeline(), row.timeline);
        QCOMPARE(result.outcome, row.outcome);
        QCOMPARE(result.count, row.count);
        QCOMPARE(result.error, row.error);
        // Credentials hold the pair of the login, or the stored one when there was none.
        const bool readPair = row.connects && !row.server.isEmpty() && row.stored;
        QCOMPARE(credentials().userId, readPair ? u"u"_s : QString());
        QCOMPARE(credentials().password, readPair ? u"p"_s : QString());
    }
};

QTEST_GUILESS_MAIN(TestMailboxCheck)
#include "tst_mailboxcheck.moc"
