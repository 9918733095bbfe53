#pragma once

#include "app/Form.h"

class IdPassForm : public Form {
    Q_OBJECT

public:
    IdPassForm();
};
