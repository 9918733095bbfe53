#pragma once

#include "app/Form.h"

class MsgForm : public Form {
    Q_OBJECT

public:
    MsgForm();
};
