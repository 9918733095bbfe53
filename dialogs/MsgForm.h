#pragma once

#include "ui/Form.h"

#include <QLineEdit>

// The no-new-mail notice: one editable line of blue text, topmost, no caption.
class MsgForm : public Form {
    Q_OBJECT

public:
    MsgForm();
    QLineEdit* noticeText() const { return m_noticeText; }

protected:
    void load() override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_noticeText;
};
