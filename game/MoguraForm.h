#pragma once

#include "app/Form.h"

#include <QLineEdit>

// The game window: the new-mail count beside a 3 x 3 whack-a-mole game.
class MoguraForm : public Form {
    Q_OBJECT

public:
    MoguraForm();
    // The new-mail box.
    QLineEdit* text2() const { return m_text2; }

private:
    QLineEdit* m_text2;
};
