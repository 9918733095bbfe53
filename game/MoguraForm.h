#pragma once

#include "app/Form.h"

// The game window: the new-mail count beside a 3 x 3 whack-a-mole game.
class MoguraForm : public Form {
    Q_OBJECT

public:
    MoguraForm();
};
