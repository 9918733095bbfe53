#include "dialogs/IdPassForm.h"

#include "app/Twips.h"

IdPassForm::IdPassForm()
    : Form(QStringLiteral("ID,PASS"), twips::size(2880, 1785), TitleButtons::CloseOnly)
{
    m_idText = new QLineEdit(this);
    m_passText = new QLineEdit(this);
}
