#include "dialogs/SetForm.h"

#include "app/Twips.h"

SetForm::SetForm()
    : Form(QStringLiteral("設定"), twips::size(3135, 1530), TitleButtons::CloseOnly)
{
    m_check1 = new QCheckBox(this);
}
