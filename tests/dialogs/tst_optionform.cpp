// The server settings dialog: layout, topmost from its Load, filled from and
// saved to the server settings, keyboard and every close path.
#include "app/Wiring.h"
#include "dialogs/OptionForm.h"
#include "settings/ServerSettings.h"
#include "tests/dialogs/DialogTesting.h"
#include "ui/Twips.h"

using namespace dialogtest;

namespace {

// Path below the fixture's root folder; enterPressesNothing reaches the same file through
// workDir().
const QString settingsFile = QStringLiteral("work/zemlot.ini");

// Sets only the values in memory. A test that needs matching file contents writes the file itself.
void setSettings(const QString& smtp, const QString& pop3, const QString& mail, qint16 apop)
{
    serverSettings().smtpServer = smtp;
    serverSettings().pop3Server = pop3;
    serverSettings().mailAddress = mail;
    serverSettings().useApop = apop;
}

} // namespace

Q_DECLARE_METATYPE(FormAction<OptionForm>)

class TestOptionForm : public QObject {
    Q_OBJECT

    std::unique_ptr<DialogFixture> m_fx;

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init()
    {
        m_fx = std::make_unique<DialogFixture>();
        // The server settings outlive the fixture, so values from the row before must be cleared.
        // enterPressesNothing relies on an empty SMTP server here.
        setSettings({}, {}, {}, 0);
    }
    void cleanup() { m_fx.reset(); }

    void windowFrame()
    {
        OptionForm* f = use<OptionForm>();
        // At 15 twips to a pixel, 2895 by 3015 is 193 by 201 pixels.
        verifyFrame(f, QStringLiteral("サーバー設定"), twips::size(2895, 3015), false);
        QVERIFY(!f->autoFillBackground());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("where");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("blue");
        // The "&" marks the access key. text() returns it unprocessed, so the expected captions
        // contain it too.
        QTest::newRow("Label1") << "Label1" << twips::rect(120, 120, 1575, 195) << "SMTPサーバー名(&S)" << true;
        QTest::newRow("SmtpText") << "SmtpText" << twips::rect(120, 360, 2652, 264) << "" << false;
        QTest::newRow("Label2") << "Label2" << twips::rect(120, 720, 1635, 195) << "POP3サーバー名(&P)" << true;
        QTest::newRow("Pop3Text") << "Pop3Text" << twips::rect(120, 960, 2652, 264) << "" << false;
        QTest::newRow("Label3") << "Label3" << twips::rect(120, 1320, 1635, 195) << "メールアドレス(&M)" << true;
        QTest::newRow("MailText") << "MailText" << twips::rect(120, 1560, 2652, 264) << "" << false;
        QTest::newRow("ApopCheck") << "ApopCheck" << twips::rect(480, 2040, 2172, 252) << "APOP を使用する(&A)" << true;
        QTest::newRow("OkCommand") << "OkCommand" << twips::rect(660, 2520, 972, 372) << "設定" << false;
        QTest::newRow("CancelCommand") << "CancelCommand" << twips::rect(1860, 2520, 912, 372) << "中止" << false;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, where);
        QFETCH(QString, caption);
        QFETCH(bool, blue);
        OptionForm* f = use<OptionForm>();
        auto* w = f->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), where);
        // WindowText is the colour role for the labels and the check box alike, so one check
        // serves both.
        if (blue)
            QCOMPARE(w->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(b->text(), caption);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QCOMPARE(l->text(), caption);
            // All three labels have the SMTP box as buddy, also those above the other two boxes.
            // The accessKeys rows depend on this.
            QCOMPARE(l->buddy(), f->smtpBox());
        }
        if (auto* t = qobject_cast<QLineEdit*>(w)) {
            QCOMPARE(t->echoMode(), QLineEdit::Normal);
            // No length limit: a long server name goes in whole.
            const QString longText(40000, QLatin1Char('x'));
            // QLineEdit's default limit of 32767 characters would cut this text.
            t->setText(longText);
            QCOMPARE(t->text(), longText);
        }
        if (auto* p = qobject_cast<QPushButton*>(w)) {
            // In a QDialog a push button is autoDefault unless told otherwise, and Enter would
            // then press it. Both flags have to stay off for enterPressesNothing to hold.
            QVERIFY(!p->isDefault());
            QVERIFY(!p->autoDefault());
        }
    }

    void loadIsTopmostAndFills_data()
    {
        // The rows cast their numbers to qint16 because a plain int would not match the column's
        // type.
        QTest::addColumn<qint16>("apop");
        QTest::addColumn<bool>("checked");
        QTest::newRow("APOP 0") << qint16(0) << false;
        QTest::newRow("APOP 1") << qint16(1) << true;
        // Values only a hand-edited file gives: shown as the mail check treats them, APOP on.
        QTest::newRow("APOP 2") << qint16(2) << true;
        // Every value except 0 ticks the box, negative ones included.
        QTest::newRow("APOP -1") << qint16(-1) << true;
    }
    void loadIsTopmostAndFills()
    {
        QFETCH(qint16, apop);
        QFETCH(bool, checked);
        // The blanks around the SMTP name show that Load does not trim.
        setSettings(
            QStringLiteral(" smtp.example "), QStringLiteral("pop.example"), QStringLiteral("me@example"), apop);
        OptionForm* f = use<OptionForm>();
        QCOMPARE(m_fx->fakes.placement.calls.size(), 1);
        const auto call = m_fx->fakes.placement.calls.first();
        QCOMPARE(call.window, f);
        QVERIFY(call.on);
        // Only use() was called, with no separate request to show the form, so the window becomes
        // visible in the course of its Load. The ID dialog stays hidden at this point.
        QVERIFY(f->isVisible());
        QCOMPARE(f->smtpBox()->text(), QStringLiteral(" smtp.example "));
        QCOMPARE(f->pop3Box()->text(), QStringLiteral("pop.example"));
        QCOMPARE(f->mailAddressBox()->text(), QStringLiteral("me@example"));
        QCOMPARE(f->apopBox()->isChecked(), checked);

        // Shown again while open: no second Load, no refill, edits kept.
        f->pop3Box()->setText(QStringLiteral("edited"));
        // Changed behind the open dialog: a refill would put this text in place of "edited".
        serverSettings().pop3Server = QStringLiteral("changed meanwhile");
        QCOMPARE(showForm<OptionForm>(), f);
        QCOMPARE(m_fx->fakes.placement.calls.size(), 1);
        QCOMPARE(f->pop3Box()->text(), QStringLiteral("edited"));
    }

    // "設定" takes the boxes unchanged, the box as 1 or 0, and replaces the file.
    void okSaves_data()
    {
        QTest::addColumn<QString>("smtp");
        QTest::addColumn<QString>("pop3");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<bool>("apop");
        QTest::addColumn<QByteArray>("file");
        // The file has no section line, just four entries in a fixed order, each ended by CR LF.
        // Empty values keep their line.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "" << false << QByteArray("SMTP=\r\nPOP3=\r\nMAIL=\r\nAPOP=0\r\n");
        QTest::newRow("APOP ticked") << "smtp.example"
                                     << "pop.example"
                                     << "me@example" << true
                                     << QByteArray(
                                            "SMTP=smtp.example\r\nPOP3=pop.example\r\nMAIL=me@example\r\nAPOP=1\r\n");
        QTest::newRow("blanks kept") << " s "
                                     << " p"
                                     << "m " << false << QByteArray("SMTP= s \r\nPOP3= p\r\nMAIL=m \r\nAPOP=0\r\n");
        // This file is written in UTF-8, three bytes for each of the two characters, while the ID
        // file test uses Shift_JIS.
        QTest::newRow("Japanese") << "送信"
                                  << "pop"
                                  << "" << false
                                  << QByteArray("SMTP=\xe9\x80\x81\xe4\xbf\xa1\r\nPOP3=pop\r\nMAIL=\r\nAPOP=0\r\n");
    }
    void okSaves()
    {
        QFETCH(QString, smtp);
        QFETCH(QString, pop3);
        QFETCH(QString, mail);
        QFETCH(bool, apop);
        QFETCH(QByteArray, file);
        // None of the expected files contains "EXTRA=1", so the line proves that the old file is
        // replaced as a whole and not updated entry by entry.
        QVERIFY(m_fx->folders.write(settingsFile, "SMTP=old\r\nPOP3=old\r\nMAIL=old\r\nAPOP=1\r\nEXTRA=1\r\n"));
        // The settings in memory start as "old" too, so the row with empty boxes shows that empty
        // values overwrite them.
        setSettings(QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old"), 1);
        OptionForm* f = showForm<OptionForm>();
        QPointer<OptionForm> guard(f);
        f->smtpBox()->setText(smtp);
        f->pop3Box()->setText(pop3);
        f->mailAddressBox()->setText(mail);
        f->apopBox()->setChecked(apop);
        f->okButton()->click();
        QCOMPARE(serverSettings().smtpServer, smtp);
        QCOMPARE(serverSettings().pop3Server, pop3);
        QCOMPARE(serverSettings().mailAddress, mail);
        QCOMPARE(serverSettings().useApop, qint16(apop ? 1 : 0));
        // Read directly after the click, before waiting for the window to go, so the saving must
        // be done within the click.
        QCOMPARE(m_fx->folders.read(settingsFile), file);
        QVERIFY(destroyedAfterClose(guard));
    }

    void okWithHandEditedApopStoresOne()
    {
        // 7 ticks the box on Load, and OK stores the state of the box, not the number it came
        // from: 7 becomes 1 even though nobody touched the box.
        setSettings({}, QStringLiteral("pop"), {}, 7);
        showForm<OptionForm>()->okButton()->click();
        QCOMPARE(serverSettings().useApop, qint16(1));
        // No settings file existed before this, so OK also has to create it.
        QCOMPARE(m_fx->folders.read(settingsFile), QByteArray("SMTP=\r\nPOP3=pop\r\nMAIL=\r\nAPOP=1\r\n"));
    }

    // "中止", Esc and the close box close without any change.
    void closeWithoutChange_data()
    {
        using Action = FormAction<OptionForm>;
        QTest::addColumn<Action>("close");
        QTest::newRow("中止") << Action([](OptionForm* f) { f->cancelButton()->click(); });
        QTest::newRow("Esc in a text box")
            << Action([](OptionForm* f) { QTest::keyClick(f->smtpBox(), Qt::Key_Escape); });
        QTest::newRow("Esc on the check box")
            << Action([](OptionForm* f) { QTest::keyClick(f->apopBox(), Qt::Key_Escape); });
        // A failing QVERIFY leaves only the lambda; the checks in closeWithoutChange() still run.
        QTest::newRow("close box") << Action([](OptionForm* f) { QVERIFY(f->close()); });
    }
    void closeWithoutChange()
    {
        QFETCH(FormAction<OptionForm>, close);
        const QByteArray before("SMTP=s\r\nPOP3=p\r\nMAIL=m\r\nAPOP=0\r\n");
        QVERIFY(m_fx->folders.write(settingsFile, before));
        // Memory and file start with the same values, so a change to either of them shows up
        // below.
        setSettings(QStringLiteral("s"), QStringLiteral("p"), QStringLiteral("m"), 0);
        OptionForm* f = showActive<OptionForm>();
        // f must not be used after close(f); only the guard can tell whether the window is gone.
        QPointer<OptionForm> guard(f);
        f->smtpBox()->setText(QStringLiteral("typed"));
        f->pop3Box()->setText(QStringLiteral("typed"));
        f->apopBox()->setChecked(true);
        close(f);
        QVERIFY(destroyedAfterClose(guard));
        QCOMPARE(serverSettings().smtpServer, QStringLiteral("s"));
        QCOMPARE(serverSettings().pop3Server, QStringLiteral("p"));
        QCOMPARE(serverSettings().useApop, qint16(0));
        QCOMPARE(m_fx->folders.read(settingsFile), before);
        // The next opening shows the old values.
        OptionForm* again = showForm<OptionForm>();
        QCOMPARE(again->smtpBox()->text(), QStringLiteral("s"));
        QVERIFY(!again->apopBox()->isChecked());
        // One call for each of the two openings: the second dialog went through its own Load.
        QCOMPARE(m_fx->fakes.placement.calls.size(), 2);
    }

    void enterPressesNothing_data()
    {
        QTest::addColumn<QString>("focus");
        // The name serves both as the row's label and as the object name to focus.
        for (const char* name : { "SmtpText", "Pop3Text", "MailText", "ApopCheck", "OkCommand", "CancelCommand" })
            QTest::newRow(name) << name;
    }
    void enterPressesNothing()
    {
        QFETCH(QString, focus);
        OptionForm* f = showActive<OptionForm>();
        // Unsaved text makes a wrongly pressed OK visible: it would store "typed" in the settings
        // and create the file.
        f->smtpBox()->setText(QStringLiteral("typed"));
        auto* w = f->findChild<QWidget*>(focus);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        // Sent after Return to the same control, so both Enter keys are covered. This includes the
        // two buttons, which do not react even with the focus on them.
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(existing<OptionForm>(), f);
        QVERIFY(serverSettings().smtpServer.isEmpty());
        // The fixture starts without this file, so finding it would mean that something was saved.
        QVERIFY(!QFile::exists(m_fx->folders.workDir() + QStringLiteral("/zemlot.ini")));
    }

    void focusOrder()
    {
        showActive<OptionForm>();
        QCOMPARE(focusName(), QStringLiteral("SmtpText"));
        // The order differs from the layout: MailText is the third box down but comes after both
        // buttons. Six steps end at SmtpText, where the backward walk starts.
        QCOMPARE(tabWalk(6),
            (QStringList { "Pop3Text", "ApopCheck", "OkCommand", "CancelCommand", "MailText", "SmtpText" }));
        QCOMPARE(tabWalk(6, true),
            (QStringList { "MailText", "CancelCommand", "OkCommand", "ApopCheck", "Pop3Text", "SmtpText" }));
    }

    // Each label's access key leads to the first control of the focus order.
    void accessKeys_data()
    {
        QTest::addColumn<int>("key");
        // Every row starts on a control other than its target, so a key that does nothing fails
        // the test.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Alt+S") << int(Qt::Key_S) << "MailText"
                               << "SmtpText";
        QTest::newRow("Alt+P") << int(Qt::Key_P) << "MailText"
                               << "SmtpText";
        // Even from the POP3 box itself, its label's key moves the focus away to the SMTP box.
        QTest::newRow("Alt+P from Pop3Text") << int(Qt::Key_P) << "Pop3Text"
                                             << "SmtpText";
        QTest::newRow("Alt+M") << int(Qt::Key_M) << "OkCommand"
                               << "SmtpText";
        QTest::newRow("Alt+A") << int(Qt::Key_A) << "SmtpText"
                               << "ApopCheck";
    }
    void accessKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, from);
        QFETCH(QString, focus);
        OptionForm* f = showActive<OptionForm>();
        f->findChild<QWidget*>(from)->setFocus();
        // Confirms the starting point, so that a failed setFocus() is not mistaken for the work of
        // the access key.
        QCOMPARE(focusName(), from);
        altKey(Qt::Key(key));
        QCOMPARE(focusName(), focus);
        // As with any check box's access key, Alt+A also toggles it.
        QTRY_COMPARE(f->apopBox()->isChecked(), key == Qt::Key_A);
        QCOMPARE(existing<OptionForm>(), f);
    }
};

QTEST_MAIN(TestOptionForm)
#include "tst_optionform.moc"
