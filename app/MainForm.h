#pragma once

#include "app/Form.h"

// The main window: a one-line strip with a clock and four picture icons.
// Closing it ends the process.
class MainForm : public Form {
    Q_OBJECT

public:
    MainForm();

protected:
    void load() override;
    void unload() override;
};
