#pragma once

#include "settings/ProcessState.h"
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
    QLineEdit* idBox() const { return m_idBox; }
    QLineEdit* passwordBox() const { return m_passwordBox; }
    // "IDパスワードを保存する": OK stores the ID and password when it is ticked.
    QCheckBox* saveBox() const { return m_saveBox; }
    QLabel* saveLabel() const { return m_saveLabel; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // The dialog, its boxes holding the stored pair that the caller has just
    // read from the ID file (a mail check does at every check). A dialog that
    // this creates fills its boxes in its Load from that same read instead of
    // reading the file again: one keyring request, one unlock prompt.
    static IdPassForm* holdStoredPair(const Credentials& stored);

protected:
    void load() override;

private:
    void okClicked();

    QLabel* m_idLabel;
    QLineEdit* m_idBox;
    QLabel* m_passwordLabel;
    QLineEdit* m_passwordBox;
    QCheckBox* m_saveBox;
    QLabel* m_saveLabel;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};
