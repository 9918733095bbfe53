#pragma once

// The user's keyring (the desktop's Secret Service or KWallet), holding small
// named secrets of this program for the user's login.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

// What the keyring did with one named secret.
enum class KeyringAnswer {
    Done, // found (a load) or stored or removed
    Absent, // a keyring answered, unlocked, and holds nothing of that name
    NoKeyring, // no keyring answers here: no session bus, or none on it
    Failed, // a keyring is there but locked, refused, failed or gave no answer in time
};

struct KeyringLoad {
    KeyringAnswer answer = KeyringAnswer::NoKeyring;
    QByteArray secret; // only with Done
};

class Keyring {
public:
    virtual ~Keyring() = default;
    // The secret stored under name; the answer says why there is none.
    virtual KeyringLoad load(const QString& name) = 0;
    // Stores secret under name, replacing an older one; Done when it was stored.
    virtual KeyringAnswer store(const QString& name, QByteArrayView secret) = 0;
    // Removes the secret of that name; Done when removed, Absent when there was none.
    virtual KeyringAnswer remove(const QString& name) = 0;
};

// The keyring of a machine that has none: every answer is NoKeyring.
Keyring& noKeyring();

} // namespace platform
