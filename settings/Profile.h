#pragma once

#include <QString>
#include <QtGlobal>

// The two profile files in dataFolder() and their keys.
namespace profile {
// The option file: "NUMBER" is the disconnect option, "1" on, "0" off.
inline const QString optionFile = QStringLiteral("ini.ini");
inline const QString disconnectKey = QStringLiteral("NUMBER");
// The ID file: "NAME" the user ID, "NAME2" the protected password, "NAME3" "1"
// when the last OK of the ID dialog stored them, "0" when it did not.
inline const QString idFile = QStringLiteral("iniIdPass.ini");
inline const QString userIdKey = QStringLiteral("NAME");
inline const QString passwordKey = QStringLiteral("NAME2");
inline const QString storedKey = QStringLiteral("NAME3");
} // namespace profile

// The folder "★MailData" beside the program's executable. Never created by the program.
QString dataFolder();

// The profile operations on "ini.ini" and "iniIdPass.ini" in dataFolder(), all in
// section "EXEINI". None reports a failure: missing things read as empty or 0,
// failed writes go unnoticed.
QString readProfileText(const QString& fileName, const QString& key);
qint32 readProfileNumber(const QString& fileName, const QString& key);
void writeProfileText(const QString& fileName, const QString& key, const QString& text);

// "NAME2" of "iniIdPass.ini": the password, recovered from its protected form.
QString readStoredPassword();
// Protects the password and stores it as "NAME2" of "iniIdPass.ini". A password
// that cannot be protected writes nothing. False when it was not stored.
bool writeStoredPassword(const QString& password);
// Stores the user ID as "NAME" and the protected password as "NAME2": the password
// is protected first, and when that fails neither is written. False when the pair
// was not stored whole.
bool writeStoredCredentials(const QString& userId, const QString& password);
