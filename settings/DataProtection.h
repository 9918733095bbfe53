#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Per-user protection of a secret: authenticated encryption (XChaCha20-Poly1305)
// under a random 256-bit key of this user. The key lives in the user's keyring
// whenever one answers (an older key file moves there), and in a file of the
// user's data folder only where none does. The protected form is printable: a
// version prefix and base64.
namespace settings {

// The prefix that marks the protected form. A typed password is not expected to begin with it.
inline constexpr QByteArrayView protectedFormPrefix = "{pemtak1}";

// True when text begins with the protected-form prefix.
bool isProtectedForm(QByteArrayView text);

// The protected form of secret. Creates the key on first use. Empty when no key
// could be read or made (a locked or silent keyring, no data folder, damaged key file).
QByteArray protectSecret(QByteArrayView secret);

// The secret recovered from its protected form. Nothing when the text is not in
// the protected form or does not decrypt with this user's key (another user's or
// machine's value, a damaged value, no key, a locked or silent keyring). Never
// creates a key; a key file moves into an answering keyring, and is removed once
// the keyring's copy has opened the value.
std::optional<QByteArray> recoverSecret(QByteArrayView printable);

// The folder that holds the key file: "pemtak" in the XDG data home.
QString protectionKeyFolder();

// Tests keep their keys in a folder of their own; an empty text restores the real one.
void setProtectionKeyFolderForTesting(const QString& folder);

} // namespace settings
