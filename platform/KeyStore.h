#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <memory>

// The user's keyring (the desktop's Secret Service or KWallet), holding small
// named secrets of this program for the user's login.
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

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The secret stored under name; the answer says why there is none.
    virtual KeyringLoad load(const QString& name) = 0;
    // Stores secret under name, replacing an older one; Done when it was stored.
    virtual KeyringAnswer store(const QString& name, QByteArrayView secret) = 0;
    // Removes the secret of that name; Done when removed, Absent when there was none.
    virtual KeyringAnswer remove(const QString& name) = 0;
};

// How long a keyring may take: without an answer, and while it shows an unlock prompt.
struct KeyringBounds {
    std::chrono::milliseconds answer { 3000 };
    std::chrono::milliseconds prompt { 60000 };
};

// A store that never has a keyring: every answer is NoKeyring.
KeyStore& noKeyring();

// The desktop's keyring through QtKeychain. Asked only when a session bus is
// there (an address that is not "disabled:", or $XDG_RUNTIME_DIR/bus).
std::unique_ptr<KeyStore> makeSystemKeyring(KeyringBounds bounds = {});

// The program's one system keyring, made on first use.
KeyStore& systemKeyring();

} // namespace platform
