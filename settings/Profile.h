#pragma once

#include <QString>
#include <QtGlobal>

// The folder "★MailData" beside the program's executable. Never created by the program.
QString DataFolder();

// The profile operations on "ini.ini" and "iniIdPass.ini" in DataFolder, all in
// section "EXEINI". None reports a failure: missing things read as empty or 0,
// failed writes go unnoticed.
QString ReadProfileText(const QString& fileName, const QString& key);
qint32 ReadProfileNumber(const QString& fileName, const QString& key);
void WriteProfileText(const QString& fileName, const QString& key, const QString& text);

// "NAME2" of "iniIdPass.ini": the password, recovered from its protected form.
QString ReadStoredPassword();
// Protects the password and stores it as "NAME2" of "iniIdPass.ini".
void WriteStoredPassword(const QString& password);
