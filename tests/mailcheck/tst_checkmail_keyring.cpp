// The mail check with the real keyring: a gnome-keyring-daemon on a private
// session bus, both started here, holds the key of the stored password. The
// check asks it on the session's thread, not on the windows' thread.
#include "app/CheckMail.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "platform/Keyring.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "strip/MainForm.h"
#include "system/SystemKeyring.h"
#include "tests/settings/KeyringSession.h"
#include "tests/support/FakeDialUps.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <QThread>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The real keyring, with the threads that asked it for a secret.
class ThreadsAsking final : public platform::Keyring {
public:
    // Keeps a reference only, so the wrapped keyring has to outlive this object.
    explicit ThreadsAsking(platform::Keyring& real)
        : m_real(real)
    {
    }
    QList<QThread*> loads() const
    {
        // The check appends from its session thread while the test reads from its own, so the list
        // is copied out under the lock.
        const std::lock_guard lock(m_mutex);
        return m_loads;
    }
    platform::KeyringLoad load(const QString& name) override
    {
        {
            // The inner block ends the lock before the real keyring is asked, so a slow answer
            // from the daemon never blocks loads().
            const std::lock_guard lock(m_mutex);
            m_loads.append(QThread::currentThread());
        }
        return m_real.load(name);
    }
    platform::KeyringAnswer store(const QString& name, QByteArrayView secret) override
    {
        return m_real.store(name, secret);
    }
    platform::KeyringAnswer remove(const QString& name) override { return m_real.remove(name); }

private:
    platform::Keyring& m_real;
    mutable std::mutex m_mutex;
    QList<QThread*> m_loads;
};

} // namespace

class TestCheckMailKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test function, so a machine without the daemon
        // gets this message instead of a later, less clear failure.
        QVERIFY2(
            !QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty(), "gnome-keyring-daemon is needed");
        wireWindows();
    }

    void theCheckAsksTheKeyringOnTheSessionThread()
    {
        // Declared first and so destroyed last: the bus and the daemon are still there while the
        // keyring and the seams below go away.
        keyringtest::Session session;
        QVERIFY(session.ready());
        QVERIFY(session.startKeyring());
        // This process's keyring is the private one: nothing here has used a session bus before.
        const QProcessEnvironment env = session.environment(session.busAddress());
        for (const char* name : { "XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID" })
            qunsetenv(name);
        // Has to come before makeSystemKeyring() and the first stored password, which would
        // otherwise work with the user's own bus and home.
        for (const QString& name : { u"DBUS_SESSION_BUS_ADDRESS"_s, u"HOME"_s, u"XDG_RUNTIME_DIR"_s })
            qputenv(name.toLatin1().constData(), env.value(name).toUtf8());

        TestFolders folders;
        FakeServices fakes;
        FakeDialUps dialUps;
        RecordingMailClient mail;
        const platform::ScopedSeam<mail::MailClient> mailInUse(mail);
        const platform::ScopedSeam<platform::DialUps> dialUpsInUse(dialUps);
        const std::unique_ptr<platform::Keyring> keyring = platform::makeSystemKeyring();
        ThreadsAsking asking(*keyring);
        // Locals are destroyed in reverse order: this seam goes first, then the recorder, then the
        // real keyring the recorder refers to.
        const platform::ScopedSeam<platform::Keyring> keyringInUse(asking);

        writeProfileText(profile::idFile, profile::userIdKey, u"user"_s);
        writeStoredPassword(u"secret"_s);
        // One secret in the private daemon shows that storing the password reached it and no other
        // keyring.
        QCOMPARE(session.programSecrets(), 1);
        serverSettings().pop3Server = u"h"_s;
        use<MainForm>();
        delete existing<IdPassForm>();
        // Loads made during the setup are left out: after two of them, mid(2) below would start at
        // the third.
        const qsizetype before = asking.loads().size();

        checkMail();

        // The session closes on its own thread, so "close" is sure to be in the recorded calls
        // only after this wait.
        waitForSessionThreadsForTesting();
        QCOMPARE(mail.calls(), (QStringList { u"connect(h)"_s, u"logIn(user,secret,0)"_s, u"close"_s }));
        const QList<QThread*> loads = asking.loads().mid(before);
        QCOMPARE(loads.size(), 1);
        // The session thread may be gone by now, so its pointer is only compared, never followed.
        QVERIFY(loads.first() != QCoreApplication::instance()->thread());
        destroyAllWindows();
    }
};

QTEST_MAIN(TestCheckMailKeyring)
#include "tst_checkmail_keyring.moc"
