// What the running program does with a later start's request: the strip, or a
// message box that waits for an answer, is brought to the front with the
// request's startup ID and time; a request that comes before the strip is
// shown waits for it.
#include "app/SingleInstance.h"
#include "app/StripActivation.h"
#include "strip/MainForm.h"
#include "tests/support/FakeServices.h"

#include <QDialog>
#include <QTest>

class TestStripActivation : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fakes = std::make_unique<FakeServices>(); }
    void cleanup()
    {
        delete existing<MainForm>();
        m_fakes.reset();
    }

    void stripComesToTheFront()
    {
        MainForm* strip = use<MainForm>();
        strip->show();
        bringStripToFront({ "launch-1_TIME42", 42 });
        QCOMPARE(m_fakes->placement.broughtToFront.size(), 1);
        QCOMPARE(m_fakes->placement.broughtToFront[0].window, strip);
        QCOMPARE(m_fakes->placement.broughtToFront[0].startupId, QByteArray("launch-1_TIME42"));
        QCOMPARE(m_fakes->placement.broughtToFront[0].timestamp, quint32(42));
    }

    void requestBeforeTheStripWaitsForIt()
    {
        bringStripToFront({ "early_TIME1", 1 });
        MainForm* strip = use<MainForm>();
        bringStripToFront({ "later_TIME2", 2 });
        QVERIFY(m_fakes->placement.broughtToFront.isEmpty());
        strip->show();
        stripShown();
        // The latest request counts, once.
        QCOMPARE(m_fakes->placement.broughtToFront.size(), 1);
        QCOMPARE(m_fakes->placement.broughtToFront[0].window, strip);
        QCOMPARE(m_fakes->placement.broughtToFront[0].startupId, QByteArray("later_TIME2"));
        stripShown();
        QCOMPARE(m_fakes->placement.broughtToFront.size(), 1);
    }

    void waitingMessageBoxComesFirst()
    {
        use<MainForm>()->show();
        QDialog box;
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        bringStripToFront({ QByteArray(), 7 });
        QCOMPARE(m_fakes->placement.broughtToFront.size(), 1);
        QCOMPARE(m_fakes->placement.broughtToFront[0].window, &box);
        QCOMPARE(m_fakes->placement.broughtToFront[0].timestamp, quint32(7));
    }

private:
    std::unique_ptr<FakeServices> m_fakes;
};

QTEST_MAIN(TestStripActivation)
#include "tst_stripactivation.moc"
