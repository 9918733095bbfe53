#pragma once

// Which keyring answers here: the session bus rule, the desktop's choice of keyring, and whether it is on the bus.
#include <QString>

#include <chrono>

class QDBusConnection;

namespace platform {

// The rule by which the program uses D-Bus at all: an address that is not
// "disabled:", or a bus in the runtime folder. No bus is ever started for the keyring.
bool sessionBusThere();

// The keyring that QtKeychain asks: KWallet 4 on a KDE 4 desktop, KWallet 5 on
// a KDE 5 desktop where it is there, else the Secret Service (libsecret).
struct KeyringBackend {
    QString name; // on the session bus
    QString path; // of KWallet's object
    bool kwallet() const { return !path.isEmpty(); }
};
KeyringBackend keyringBackend(QDBusConnection& bus);

// Whether a name on the bus has an owner or can be started.
bool nameOnBus(QDBusConnection& bus, const QString& name);

// Whether KWallet answers a ping within the bound. It answers even while its
// password dialog shows, which cannot be seen from outside.
bool kwalletAnswers(QDBusConnection& bus, const KeyringBackend& kwallet, std::chrono::milliseconds bound);

} // namespace platform
