#pragma once

// What a check remembers about servers, kept in memory: for tests and tools
// that must not touch the user's own file.

#include "mail/ServerMemory.h"

#include <QSet>
#include <QString>

struct ServersInMemory final : mail::ServerMemory {
    QSet<QString> tls, clearLogin;
    bool spokeTls(const QString& host) override { return tls.contains(host); }
    bool rememberTls(const QString& host) override
    {
        tls.insert(host);
        return true;
    }
    bool clearLoginAllowed(const QString& host) override { return clearLogin.contains(host); }
    bool allowClearLogin(const QString& host) override
    {
        clearLogin.insert(host);
        return true;
    }
};
