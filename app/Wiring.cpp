/*
 * Registers callbacks that connect a strip's or settings window's signals to free functions as it
 * is created, so the window classes need not know what answers them. main() calls this before its
 * first use<MainForm>(), or the strip would miss its connections.
 */
#include "app/Wiring.h"

#include "app/CheckMail.h"
#include "app/Lifecycle.h"
#include "app/Startup.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mailcheck/DisconnectDialUp.h"
#include "strip/MainForm.h"

void wireWindows()
{
    // The window is both sender and context, so Qt drops these connections when it is destroyed.
    whenCreated<MainForm>([](MainForm& strip) {
        QObject::connect(&strip, &MainForm::loading, &strip, &runStartup);
        QObject::connect(&strip, &MainForm::unloading, &strip, &lifecycle::shutdown);
        QObject::connect(&strip, &MainForm::checkMailRequested, &strip, &checkMail);
        QObject::connect(&strip, &MainForm::settingsRequested, &strip, &showForm<SetForm>);
        QObject::connect(&strip, &MainForm::disconnectRequested, &strip, &disconnectDialUp);
    });
    whenCreated<SetForm>([](SetForm& settings) {
        QObject::connect(&settings, &SetForm::idPassRequested, &settings, &showForm<IdPassForm>);
        QObject::connect(&settings, &SetForm::serverSettingsRequested, &settings, &showForm<OptionForm>);
        QObject::connect(&settings, &SetForm::gameRequested, &settings, &showForm<MoguraForm>);
    });
}
