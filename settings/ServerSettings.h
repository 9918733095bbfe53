#pragma once

#include <QString>
#include <QtGlobal>

// The server settings of the whole process, kept between runs in "zemlot.ini"
// in the current working directory.
struct ServerSettingsRecord {
    QString SmtpServer;
    QString Pop3Server;
    QString MailAddress;
    qint16 UseApop = 0;
};

extern ServerSettingsRecord ServerSettings;

// Reads "zemlot.ini" into ServerSettings when it is present; keys missing from
// the file leave their fields as they are.
void LoadServerSettings();

// Replaces "zemlot.ini" with the four lines of ServerSettings.
void SaveServerSettings();
