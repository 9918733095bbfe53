#pragma once

#include "app/Form.h"

class SetForm : public Form {
    Q_OBJECT

public:
    SetForm();
};
