#include "game/MoguraForm.h"

#include "app/Twips.h"

MoguraForm::MoguraForm()
    : Form(QStringLiteral("一匹はダミーだよ！"), twips::size(3855, 4890), TitleButtons::MinimizeAndClose)
{
    m_text2 = new QLineEdit(this);
}
