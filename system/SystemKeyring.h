#pragma once

// The desktop's keyring, through QtKeychain, as the program's Keyring.
#include "platform/Keyring.h"

#include <chrono>
#include <memory>

namespace platform {

// How long a keyring may take: without an answer, and while it shows an unlock prompt.
struct KeyringBounds {
    std::chrono::milliseconds answer { 3000 };
    std::chrono::milliseconds prompt { 60000 };
};

// The desktop's keyring through QtKeychain. Asked only when a session bus is
// there (an address that is not "disabled:", or $XDG_RUNTIME_DIR/bus).
std::unique_ptr<Keyring> makeSystemKeyring(KeyringBounds bounds = {});

// The program's one system keyring, made on first use.
Keyring& systemKeyring();

} // namespace platform
