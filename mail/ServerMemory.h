#pragma once

// What the program remembers about servers from one check to the next.

#include <QString>

namespace mail {

// What the program remembers about servers from one check to the next, by
// host as the server name gives it: that a server spoke TLS, so that it never
// gets a plain session again, and that the user allowed a clear-text login to
// it. The memory decides which spellings of a host are one address.
class ServerMemory {
public:
    virtual ~ServerMemory() = default;

    // Whether host spoke TLS at an earlier check; false when nothing is known
    // about it or the memory cannot be read.
    virtual bool spokeTls(const QString& host) = 0;
    // Remembers that host spoke TLS; false when it could not be stored.
    virtual bool rememberTls(const QString& host) = 0;
    // Whether the user allowed a login that sends the password unencrypted to
    // host; false when not, or when the memory cannot be read.
    virtual bool clearLoginAllowed(const QString& host) = 0;
    // Remembers the user's permission; false when it could not be stored.
    virtual bool allowClearLogin(const QString& host) = 0;
};

} // namespace mail
