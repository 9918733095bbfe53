#pragma once

#include "app/Form.h"

#include <QCheckBox>

class SetForm : public Form {
    Q_OBJECT

public:
    SetForm();
    // The disconnect option: checked means on.
    QCheckBox* check1() const { return m_check1; }

private:
    QCheckBox* m_check1;
};
