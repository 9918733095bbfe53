#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

// The base of the system's six windows.
//
// A window comes into being the first time anything of it is used: use<T>()
// creates it hidden and runs its Load handler inside that use. Closing it in any
// way destroys it with its controls, and the next use creates it afresh. There
// is never more than one window of a kind. Every window is top-level without a
// parent or owner, is shown modeless and centres on the screen when it is shown
// for the first time after its creation.
class Form : public QWidget {
    Q_OBJECT

public:
    // Window-frame buttons besides the close button.
    enum class TitleButtons { CloseOnly, MinimizeAndClose };

    ~Form() override;

protected:
    Form(const QString& caption, QSize clientSize, TitleButtons buttons);

    // Load: runs once per creation, before the use that created the window completes.
    virtual void load() { }
    // Unload: runs when the window is closed; the close always goes ahead.
    virtual void unload() { }

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Sets the caption; an empty one stays empty on screen too.
    void setCaption(const QString& caption);

    // The cancel button: Esc presses it. Windows without one ignore Esc.
    void setCancelButton(QAbstractButton* button) { m_cancel = button; }
    // The default button: Enter presses it, also from a one-line text box.
    void setDefaultButton(QAbstractButton* button) { m_default = button; }

    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class T> friend T* use();
    std::function<void()> m_forget;
    QPointer<QAbstractButton> m_cancel;
    QPointer<QAbstractButton> m_default;
    bool m_placed = false;
};

namespace forms_detail {
template <class T> QPointer<T>& slot()
{
    static QPointer<T> instance;
    return instance;
}
template <class T> std::function<void(T&)>& createdHook()
{
    static std::function<void(T&)> hook;
    return hook;
}
} // namespace forms_detail

// Runs hook on every window of kind T as soon as it is created, before its
// Load: how the program connects a window's requests to what answers them.
template <class T> void whenCreated(std::function<void(T&)> hook) { forms_detail::createdHook<T>() = std::move(hook); }

// The window of kind T, created hidden (and loaded) if it does not exist.
template <class T> T* use()
{
    auto& s = forms_detail::slot<T>();
    if (!s) {
        T* w = new T();
        s = w;
        static_cast<Form*>(w)->m_forget = [] { forms_detail::slot<T>() = nullptr; };
        if (const auto& hook = forms_detail::createdHook<T>())
            hook(*w);
        // The slot is filled first: a Load handler that uses its own window gets this one.
        static_cast<Form*>(w)->load();
    }
    return s.data();
}

// The window of kind T if it exists, else null; never creates it.
template <class T> T* existing() { return forms_detail::slot<T>().data(); }

// Shows the window of kind T modeless, creating it first if need be.
template <class T> T* showForm()
{
    T* w = use<T>();
    // A minimised window comes back: showing means the user sees it.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}
