#include "ui/Accessible.h"

#include "ui/Busy.h"
#include "ui/PictureBox.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

namespace ui {

namespace {

// Where the "&" of the access key stands in a caption, or -1; "&&" is a plain "&".
qsizetype accessKeyIndex(const QString& caption)
{
    for (qsizetype i = caption.indexOf(u'&'); i >= 0 && i + 1 < caption.size(); i = caption.indexOf(u'&', i + 2)) {
        if (caption.at(i + 1) != u'&')
            return i;
    }
    return -1;
}

// The caption without the "&" of its access key, "&&" as "&": how Qt names a button.
QString strippedCaption(const QString& caption)
{
    QString text = caption;
    if (const qsizetype i = accessKeyIndex(text); i >= 0)
        text.remove(i, 1);
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// "Alt+S" for a caption whose access key is S, as Qt tells it.
QString accessKeyText(const QString& caption)
{
    const qsizetype i = accessKeyIndex(caption);
    if (i < 0)
        return {};
    return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + caption.at(i + 1);
}

// A screen reader's action goes through only where a click would.
bool mayAct(const QWidget* widget) { return widget->isEnabled() && acceptsInput(widget); }

// One of our windows. Qt takes a plain top-level widget for a filler.
class FormAccessible final : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form)
        : QAccessibleWidget(form, QAccessible::Window)
    {
    }

    void doAction(const QString& action) override
    {
        if (acceptsInput(widget()))
            QAccessibleWidget::doAction(action);
    }
};

// A picture box is a button without a caption: the window names it.
class PictureBoxAccessible final : public QAccessibleWidget {
public:
    explicit PictureBoxAccessible(PictureBox* box)
        : QAccessibleWidget(box, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked()"));
        // The click comes after the screen reader has its answer: what it starts
        // (a check, a message box) may take long, and the screen reader must not
        // wait for it.
        m_click.setSingleShot(true);
        m_click.setInterval(0);
        QObject::connect(&m_click, &QTimer::timeout, box, [box] {
            if (mayAct(box))
                box->click();
        });
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!mayAct(widget()))
            return;
        if (action == pressAction())
            m_click.start();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QTimer m_click;
};

// A push button or check box, as Qt's own interface shows it, except that a
// press or a toggle waits, like a click, while the windows are busy. Qt's own
// would click at once, bypassing the filter that holds back the clicks.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button)
    {
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
        // As Qt presses a button: it shows pressed for a moment, then it is
        // clicked, after the screen reader has its answer; but not if the
        // windows became busy meanwhile.
        m_click.setSingleShot(true);
        m_click.setInterval(100);
        QObject::connect(&m_click, &QTimer::timeout, button, [button] {
            button->setDown(false);
            if (mayAct(button))
                button->click();
        });
    }

    QAccessible::Role role() const override
    {
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Accelerator) {
            const auto* push = qobject_cast<const QPushButton*>(button());
            if (push && push->isDefault())
                text = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            if (text.isEmpty())
                text = accessKeyText(button()->text());
        } else if (t == QAccessible::Name) {
            text = widget()->accessibleName();
            if (text.isEmpty())
                text = strippedCaption(button()->text());
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        const auto* box = qobject_cast<const QCheckBox*>(b);
        if (b->isCheckable())
            state.checkable = true;
        if (b->isChecked())
            state.checked = true;
        if (box && box->checkState() == Qt::PartiallyChecked)
            state.checkStateMixed = true;
        if (b->isDown())
            state.pressed = true;
        if (const auto* push = qobject_cast<const QPushButton*>(b); push && push->isDefault())
            state.defaultButton = true;
        return state;
    }

    QRect rect() const override
    {
        QAbstractButton* b = button();
        if (!b->isVisible())
            return {};
        // A check box is where a click toggles it: its box and caption.
        if (auto* box = qobject_cast<QCheckBox*>(b)) {
            QStyleOptionButton option;
            option.initFrom(box);
            if (box->isDown())
                option.state |= QStyle::State_Sunken;
            if (box->checkState() == Qt::PartiallyChecked)
                option.state |= QStyle::State_NoChange;
            else
                option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
            option.text = box->text();
            option.icon = box->icon();
            option.iconSize = box->iconSize();
            return box->style()
                ->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box)
                .translated(box->mapToGlobal(QPoint(0, 0)));
        }
        return QAccessibleWidget::rect();
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!mayAct(widget()))
            return;
        if (action == pressAction())
            press();
        else if (action == toggleAction())
            button()->toggle();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction())
            return { button()->shortcut().toString() };
        return {};
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    void press()
    {
        if (m_click.isActive())
            return;
        button()->setDown(true);
        button()->repaint();
        m_click.start();
    }

    QTimer m_click;
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Asked for the most derived class first, then for each base in turn.
    if (className == QLatin1String("Form"))
        return new FormAccessible(widget);
    if (className == QLatin1String("PictureBox"))
        return new PictureBoxAccessible(static_cast<PictureBox*>(widget));
    if (className == QLatin1String("Line"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    // A button with a menu keeps Qt's interface; no window has one.
    if (className == QLatin1String("QPushButton") && !static_cast<QPushButton*>(widget)->menu())
        return new ButtonAccessible(static_cast<QAbstractButton*>(widget));
    if (className == QLatin1String("QCheckBox"))
        return new ButtonAccessible(static_cast<QAbstractButton*>(widget));
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Installed after the application's own, so ours are asked first.
    QAccessible::installFactory(&interfaceFor);
}

QString withoutAccessKey(const QString& caption)
{
    QString text = caption;
    const qsizetype i = accessKeyIndex(text);
    if (i >= 1 && i + 2 < text.size() && text.at(i - 1) == u'(' && text.at(i + 2) == u')') {
        // A key that the text does not hold follows it in brackets, "名前(&N)":
        // the brackets go with it, and a blank before them.
        qsizetype from = i - 1;
        if (from > 0 && text.at(from - 1) == u' ')
            --from;
        text.remove(from, i + 3 - from);
    } else if (i >= 0) {
        text.remove(i, 1);
    }
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace ui
