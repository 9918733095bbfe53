// Stand-ins until the settings storage lands.
#include "settings/Credentials.h"
#include "settings/NumericValue.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"

#include "platform/ProgramFolder.h"

ServerSettingsRecord ServerSettings;
CredentialsRecord Credentials;

void LoadServerSettings() {}
void SaveServerSettings() {}

// The whole trimmed text must be a number in C locale form: "12abc" gives 0, not 12.
double NumericValue(const QString& text) { return text.trimmed().toDouble(); }
// At most six significant digits are kept, so 1234567 becomes "1.23457e+06".
QString NumberText(double value) { return QString::number(value); }

QString DataFolder() { return platform::programFolder() + QStringLiteral("/★MailData"); }
// Reads take no account of earlier writes: any key gives empty text or 0.
QString ReadProfileText(const QString&, const QString&) { return {}; }
qint32 ReadProfileNumber(const QString&, const QString&) { return 0; }
void WriteProfileText(const QString&, const QString&, const QString&) {}
QString ReadStoredPassword() { return {}; }
void WriteStoredPassword(const QString&) {}
