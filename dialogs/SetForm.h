#pragma once

#include "ui/Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

// The settings window: the disconnect option and the buttons that open the ID
// and password dialog, the server settings dialog and the game window.
class SetForm : public Form {
    Q_OBJECT

public:
    SetForm();
    // The disconnect option: checked means on. The only copy of the option while the process runs.
    QCheckBox* check1() const { return m_check1; }

    QPushButton* command1() const { return m_command1; }
    QPushButton* command2() const { return m_command2; }
    QPushButton* command4() const { return m_command4; }
    QLabel* label1() const { return m_label1; }

signals:
    // Its three buttons: the ID and password dialog, the server settings dialog and the game window.
    void idPassRequested();
    void serverSettingsRequested();
    void gameRequested();

protected:
    void load() override;
    void unload() override;

private:
    QPushButton* m_command1;
    QPushButton* m_command2;
    QCheckBox* m_check1;
    QLabel* m_label1;
    QWidget* m_line1;
    QPushButton* m_command4;
};
