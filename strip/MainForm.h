#pragma once

#include "platform/Clock.h"
#include "ui/Form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

class PictureBox;

// The main window: a one-line strip with a clock and four picture icons.
// Closing it ends the process.
class MainForm : public Form {
    Q_OBJECT

public:
    MainForm();

    // The clock box; the mail check writes its status text here. A screen
    // reader knows it as the clock, and by that text while a check runs.
    QLineEdit* clockBox() const { return m_clockBox; }

    PictureBox* alwaysOnTopIcon() const { return m_alwaysOnTopIcon; }
    PictureBox* checkMailIcon() const { return m_checkMailIcon; }
    PictureBox* settingsIcon() const { return m_settingsIcon; }
    PictureBox* authorPageIcon() const { return m_authorPageIcon; }
    // The dial-up disconnect "切断", below the client area: reached only from the keyboard.
    QPushButton* disconnectButton() const { return m_disconnectButton; }
    QTimer* clockTimer() const { return m_clockTimer; }

    // The current time of day into the clock box, replacing whatever it held.
    void updateClock();
    // What the clock box leaves for its text: from the always-on-top icon's
    // right edge to where its right-aligned text ends, measured in the box's font.
    platform::TextRoom clockRoom() const;
    // Message first, then the window changes between always-on-top and ordinary.
    void toggleTopmost();
    // Asks, and on Yes opens authorPageAddress() in the browser.
    void openAuthorPage();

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
    void nameClockBox();

    PictureBox* m_alwaysOnTopIcon;
    PictureBox* m_settingsIcon;
    PictureBox* m_checkMailIcon;
    PictureBox* m_authorPageIcon;
    QPushButton* m_disconnectButton;
    QLineEdit* m_clockBox;
    QTimer* m_clockTimer;
    // The time the clock wrote last.
    QString m_clockText;
};
