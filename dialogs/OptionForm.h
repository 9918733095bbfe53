/*
 * Edits happen in the boxes alone: load() fills them from the shared ServerSettings, and
 * okClicked() copies them back, saves and closes. Cancel closes without touching the settings.
 */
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

    QLineEdit* smtpBox() const { return m_smtpBox; }
    QLineEdit* pop3Box() const { return m_pop3Box; }
    QLineEdit* mailAddressBox() const { return m_mailAddressBox; }
    QCheckBox* apopBox() const { return m_apopBox; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void load() override;

private:
    // Stores APOP as 1 or 0, so a loaded value of 2 shows as ticked and is saved as 1.
    void okClicked();

    QLabel* m_smtpLabel;
    QLineEdit* m_smtpBox;
    QLabel* m_pop3Label;
    QLineEdit* m_pop3Box;
    QLabel* m_mailLabel;
    QLineEdit* m_mailAddressBox;
    QCheckBox* m_apopBox;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};
