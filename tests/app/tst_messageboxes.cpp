// The real message boxes: what a key or a click on a freshly shown box answers.
#include "platform/MessageBoxes.h"
#include "system/RealServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs input on the modal box once it is shown and active, on the thread that
// waits in it; closes a box that the input left open, so that the test goes on.
struct Answering {
    std::function<void(QMessageBox&)> input;
    bool boxSeen = false;
    bool leftOpen = false;
    QString focused;

    void start()
    {
        QTimer::singleShot(0, [this] { poll(); });
    }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !QTest::qWaitForWindowActive(box, 50)) {
            QTimer::singleShot(10, [this] { poll(); });
            return;
        }
        boxSeen = true;
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        if (auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            focused = box->standardButton(b) == QMessageBox::Yes ? QStringLiteral("Yes") : QStringLiteral("No");
        input(*box);
        QTimer::singleShot(1000, box, [this, box] {
            leftOpen = true;
            box->done(-1);
        });
    }
};

// What the user does to the box.
using BoxInput = std::function<void(QMessageBox&)>;

// A key pressed on the box's focused control.
BoxInput key(Qt::Key k, Qt::KeyboardModifiers modifiers = {})
{
    return [k, modifiers](QMessageBox& box) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
        QTest::keyClick(target, k, modifiers);
    };
}

} // namespace

Q_DECLARE_METATYPE(BoxInput)

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void yesNoAnswers_data()
    {
        QTest::addColumn<int>("defaultButton"); // platform::MessageAnswer
        QTest::addColumn<BoxInput>("input");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("answer");
        const int yes = int(platform::MessageAnswer::Yes);
        const int no = int(platform::MessageAnswer::No);
        // A question whose Yes is harmless (the author page).
        QTest::newRow("Yes by default, Enter") << yes << key(Qt::Key_Return) << QStringLiteral("Yes") << yes;
        QTest::newRow("Yes by default, Space") << yes << key(Qt::Key_Space) << QStringLiteral("Yes") << yes;
        // A question whose Yes sends the password unencrypted.
        QTest::newRow("No by default, Enter") << no << key(Qt::Key_Return) << QStringLiteral("No") << no;
        QTest::newRow("No by default, Space") << no << key(Qt::Key_Space) << QStringLiteral("No") << no;
        QTest::newRow("No by default, Escape") << no << key(Qt::Key_Escape) << QStringLiteral("No") << no;
        QTest::newRow("No by default, Alt+Y") << no << key(Qt::Key_Y, Qt::AltModifier) << QStringLiteral("No") << yes;
        QTest::newRow("No by default, a click on Yes")
            << no << BoxInput([](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); })
            << QStringLiteral("No") << yes;
    }
    void yesNoAnswers()
    {
        QFETCH(int, defaultButton);
        QFETCH(BoxInput, input);
        QFETCH(QString, focused);
        QFETCH(int, answer);

        platform::MessageBoxRequest request;
        request.text = QStringLiteral("本文");
        request.title = QStringLiteral("確認");
        request.icon = platform::MessageIcon::Warning;
        request.buttons = platform::MessageButtons::YesNo;
        request.defaultButton = platform::MessageAnswer(defaultButton);

        Answering answering;
        answering.input = input;
        answering.start();
        const platform::MessageAnswer got = platform::systemMessageBoxes().show(request);

        QVERIFY(answering.boxSeen);
        QVERIFY2(!answering.leftOpen, "the input did not answer the box");
        QCOMPARE(answering.focused, focused);
        QCOMPARE(int(got), answer);
    }
};

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
