#pragma once

#include "app/Form.h"

#include <QLineEdit>

// The main window: a one-line strip with a clock and four picture icons.
// Closing it ends the process.
class MainForm : public Form {
    Q_OBJECT

public:
    MainForm();

    // The clock box; the mail check writes its status text here.
    QLineEdit* text1() const { return m_text1; }

protected:
    void load() override;
    void unload() override;

private:
    QLineEdit* m_text1;
};
