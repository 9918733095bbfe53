#pragma once

// The user's web browser, asked to open an address.
#include <QUrl>

namespace platform {

class Browser {
public:
    virtual ~Browser() = default;
    // Opens the address in the user's browser, which stays open and is the
    // user's from then on. False when no browser could be asked.
    virtual bool open(const QUrl& address) = 0;
};

} // namespace platform
