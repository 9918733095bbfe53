#include "dialogs/MsgForm.h"

#include "app/Twips.h"

MsgForm::MsgForm()
    : Form(QStringLiteral(""), twips::size(4575, 270), TitleButtons::MinimizeAndClose)
{
}
