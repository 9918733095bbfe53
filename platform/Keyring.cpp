// The keyring of a machine that has none: it never holds anything.
#include "platform/Keyring.h"

namespace platform {

namespace {

class NoKeyring final : public Keyring {
public:
    KeyringLoad load(const QString&) override { return {}; }
    KeyringAnswer store(const QString&, QByteArrayView) override { return KeyringAnswer::NoKeyring; }
    KeyringAnswer remove(const QString&) override { return KeyringAnswer::NoKeyring; }
};

} // namespace

Keyring& noKeyring()
{
    static NoKeyring none;
    return none;
}

} // namespace platform
