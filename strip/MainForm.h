#pragma once

#include "ui/Form.h"
#include "platform/Clock.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

class PictureBox;

// Uses of the always-on-top icon in this run; its parity chooses the next action
// (even sets always-on-top, odd clears it). Not stored.
extern qint16 TopmostToggleCount;

// The main window: a one-line strip with a clock and four picture icons.
// Closing it ends the process.
class MainForm : public Form {
    Q_OBJECT

public:
    MainForm();

    // The clock box; the mail check writes its status text here.
    QLineEdit* text1() const { return m_text1; }

    PictureBox* picture8() const { return m_picture8; } // always on top
    PictureBox* picture7() const { return m_picture7; } // check mail
    PictureBox* picture1() const { return m_picture1; } // settings
    PictureBox* picture10() const { return m_picture10; } // author page
    QPushButton* command5() const { return m_command5; } // dial-up disconnect, below the client area
    QTimer* timer1() const { return m_timer1; }

    // The current time of day into the clock box, replacing whatever it held.
    void UpdateClock();
    // What the clock box leaves for its text: from the window's left edge to
    // where its right-aligned text ends, measured in the box's font.
    platform::TextRoom clockRoom() const;
    // Message first, then the window changes between always-on-top and ordinary.
    void ToggleTopmost();
    // Asks, and on Yes opens AuthorPageAddress in the browser.
    void OpenAuthorPage();

signals:
    // The Load and Unload handlers: start-up and shutdown listen to them.
    void loading();
    void unloading();
    // The check-mail icon, the settings icon and the disconnect button.
    void checkMailRequested();
    void settingsRequested();
    void disconnectRequested();

protected:
    void load() override;
    void unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PictureBox* m_picture8;
    PictureBox* m_picture1;
    PictureBox* m_picture7;
    PictureBox* m_picture10;
    QPushButton* m_command5;
    QLineEdit* m_text1;
    QTimer* m_timer1;
};
