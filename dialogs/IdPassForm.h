#pragma once

#include "app/Form.h"

#include <QLineEdit>

class IdPassForm : public Form {
    Q_OBJECT

public:
    IdPassForm();
    QLineEdit* idText() const { return m_idText; }
    QLineEdit* passText() const { return m_passText; }

private:
    QLineEdit* m_idText;
    QLineEdit* m_passText;
};
