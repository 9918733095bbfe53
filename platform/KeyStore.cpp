// The store of a machine without a keyring.
#include "platform/KeyStore.h"

namespace platform {

namespace {

class NoKeyring final : public KeyStore {
public:
    KeyringLoad load(const QString&) override { return {}; }
    KeyringAnswer store(const QString&, QByteArrayView) override { return KeyringAnswer::NoKeyring; }
    KeyringAnswer remove(const QString&) override { return KeyringAnswer::NoKeyring; }
};

} // namespace

KeyStore& noKeyring()
{
    static NoKeyring store;
    return store;
}

} // namespace platform
