#include "dialogs/OptionForm.h"

#include "app/Twips.h"

OptionForm::OptionForm()
    : Form(QStringLiteral("サーバー設定"), twips::size(2895, 3015), TitleButtons::CloseOnly)
{
}
