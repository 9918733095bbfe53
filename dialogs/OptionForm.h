#pragma once

#include "ui/Form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The server settings dialog: edits ServerSettings and saves the server
// settings file. Topmost while it exists.
class OptionForm : public Form {
    Q_OBJECT

public:
    OptionForm();

    QLineEdit* smtpText() const { return m_smtpText; }
    QLineEdit* pop3Text() const { return m_pop3Text; }
    QLineEdit* mailText() const { return m_mailText; }
    QCheckBox* apopCheck() const { return m_apopCheck; }
    QPushButton* okCommand() const { return m_okCommand; }
    QPushButton* cancelCommand() const { return m_cancelCommand; }

protected:
    void load() override;

private:
    void okClicked();

    QLabel* m_label1;
    QLineEdit* m_smtpText;
    QLabel* m_label2;
    QLineEdit* m_pop3Text;
    QLabel* m_label3;
    QLineEdit* m_mailText;
    QCheckBox* m_apopCheck;
    QPushButton* m_okCommand;
    QPushButton* m_cancelCommand;
};
