#pragma once

#include <QString>

// The user ID and password used for the login; never written to a file as such.
struct CredentialsRecord {
    QString UserId;
    QString Password;
};

extern CredentialsRecord Credentials;
