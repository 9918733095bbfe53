#pragma once

#include "ui/Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The ID and password dialog. Its two boxes also hold the stored user ID and
// password for start-up and the mail check, usually long before it is shown.
class IdPassForm : public Form {
    Q_OBJECT

public:
    IdPassForm();
    QLineEdit* idText() const { return m_idText; }
    QLineEdit* passText() const { return m_passText; }
    // The save box.
    QCheckBox* check1() const { return m_check1; }
    QLabel* saveLabel() const { return m_label2[1]; }
    QPushButton* okCommand() const { return m_okCommand; }
    QPushButton* cancelCommand() const { return m_cancelCommand; }

protected:
    void load() override;

private:
    void okClicked();

    QLabel* m_label1;
    QLineEdit* m_idText;
    QLabel* m_label2[2];
    QLineEdit* m_passText;
    QCheckBox* m_check1;
    QPushButton* m_okCommand;
    QPushButton* m_cancelCommand;
};
