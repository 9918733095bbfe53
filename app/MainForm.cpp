/*
 * Builds the strip's window with a dark red background and one text box, runs the startup on load
 * and ends the process on unload.
 */
#include "app/MainForm.h"

#include "app/Lifecycle.h"
#include "app/Startup.h"
#include "app/Twips.h"

MainForm::MainForm()
    : Form(QStringLiteral("ツバリコなチェッカー"), twips::size(3105, 330), TitleButtons::MinimizeAndClose)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(64, 0, 0));
    setPalette(pal);
    m_text1 = new QLineEdit(this);
}

void MainForm::load() { runStartup(); }

void MainForm::unload() { lifecycle::shutdown(); }
