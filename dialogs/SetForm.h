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
    QCheckBox* disconnectBox() const { return m_disconnectBox; }

    QPushButton* idPassButton() const { return m_idPassButton; }
    QPushButton* serverButton() const { return m_serverButton; }
    QPushButton* gameButton() const { return m_gameButton; }
    QLabel* disconnectLabel() const { return m_disconnectLabel; }

signals:
    // Its three buttons: the ID and password dialog, the server settings dialog and the game window.
    void idPassRequested();
    void serverSettingsRequested();
    void gameRequested();

protected:
    void load() override;
    void unload() override;

private:
    QPushButton* m_idPassButton;
    QPushButton* m_serverButton;
    QCheckBox* m_disconnectBox;
    QLabel* m_disconnectLabel;
    QWidget* m_line;
    QPushButton* m_gameButton;
};
