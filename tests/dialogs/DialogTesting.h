#pragma once

// Small helpers shared by the dialog tests.

#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TempDir.h"
#include "ui/Form.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <functional>

namespace dialogtest {

inline void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Fake platform services and private folders for one test; every window is
// destroyed before the folders and the fakes go.
struct DialogFixture {
    FakeServices fakes;
    TestFolders folders;
    ~DialogFixture() { destroyAllWindows(); }
};

// What the user does to a shown window of kind T.
template <class T> using FormAction = std::function<void(T*)>;

// Shows the window and waits until it is the active one, so keys reach it.
template <class T> T* showActive()
{
    T* w = showForm<T>();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        qWarning("window did not become active");
    return w;
}

inline QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// Presses Tab (or Shift+Tab) n times and names the control that has the focus after each press.
inline QStringList tabWalk(int n, bool backwards = false)
{
    QStringList names;
    for (int i = 0; i < n; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            break;
        QTest::keyClick(f, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        names << focusName();
    }
    return names;
}

// Sends Alt+letter to whatever has the focus.
inline void altKey(Qt::Key key)
{
    QWidget* f = QApplication::focusWidget();
    QVERIFY(f);
    QTest::keyClick(f, key, Qt::AltModifier);
}

// The window is gone: forgotten at once, destroyed once deferred deletes have run.
template <class T> bool destroyedAfterClose(const QPointer<T>& window)
{
    if (existing<T>())
        return false;
    flushDeletes();
    return window.isNull();
}

// Frame checks shared by every window: fixed size, no maximise button, the given minimise button.
inline void verifyFrame(QWidget* w, const QString& caption, QSize clientTwipsInPixels, bool minimizeButton)
{
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), clientTwipsInPixels);
    QCOMPARE(w->minimumSize(), clientTwipsInPixels);
    QCOMPARE(w->maximumSize(), clientTwipsInPixels);
    const Qt::WindowFlags f = w->windowFlags();
    QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.testFlag(Qt::WindowMinimizeButtonHint), minimizeButton);
    QVERIFY(w->isWindow());
    QVERIFY(!w->parentWidget());
    QVERIFY(!w->windowIcon().isNull());
}

} // namespace dialogtest
