#include "dialogs/MsgForm.h"

#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "ui/BlankTitle.h"
#include "ui/DialogLook.h"
#include "ui/Twips.h"

MsgForm::MsgForm()
    : Form(QString(), twips::size(4575, 270), TitleButtons::MinimizeAndClose)
{
    setFont(ui::uiFont());
    m_noticeText = new QLineEdit(QStringLiteral("新着メールはありませんでした。"), this);
    m_noticeText->setObjectName(QStringLiteral("Text1"));
    m_noticeText->setGeometry(twips::rect(0, 0, 4575, 270));
    m_noticeText->setAlignment(Qt::AlignCenter);
    ui::setColour(m_noticeText, QPalette::Text, QColor(0, 0, 255));
    m_noticeText->setCursorPosition(0);
    // The title bar is blank: a screen reader names the notice, and its box, by what it says.
    setAccessibleName(m_noticeText->text());
    m_noticeText->setAccessibleName(m_noticeText->text());
}

void MsgForm::load()
{
    platform::placement().setAlwaysOnTop(this, true);
    show();
}

void MsgForm::showEvent(QShowEvent* event)
{
    Form::showEvent(event);
    // The native window exists but is not mapped yet: the title bar never shows the application name.
    ui::blankNativeTitle(this);
}
