#pragma once

#include "app/Form.h"

class OptionForm : public Form {
    Q_OBJECT

public:
    OptionForm();
};
