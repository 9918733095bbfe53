#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Per-user protection of a secret: authenticated encryption (XChaCha20-Poly1305)
// under a random 256-bit key of this user. The key lives in the user's keyring
// whenever one answers (an older key file moves there), and in a file of the
// user's data folder only where none does. The protected form is printable: a
// prefix that says which key sealed it, and base64.
namespace settings {

// The prefixes that mark the protected form; a typed password is not expected to
// begin with either. Values sealed with the keyring's key carry a prefix of their
// own; the older one marks the key file's values and those sealed before the
// keyring's got their own, with either key. The prefix is bound to the value.
inline constexpr QByteArrayView fileSealedPrefix = "{pemtak1}";
inline constexpr QByteArrayView keyringSealedPrefix = "{pemtak2}";

// True when text begins with a protected-form prefix.
bool isProtectedForm(QByteArrayView text);
// True when text is a value that the keyring's key sealed.
bool isKeyringSealed(QByteArrayView text);

// The protected form of secret, which is to replace the value replaced (empty when
// there is none). Creates the key on first use. Empty when no key could be read or
// made (a locked or silent keyring, no data folder, damaged key file), and when no
// keyring answers but replaced was sealed with the keyring's key: the keyring is
// then only away, and a key file made now would open the secret to a copy of the
// home folder.
QByteArray protectSecret(QByteArrayView secret, QByteArrayView replaced = {});

// The secret recovered from its protected form. Nothing when the text is not in
// the protected form or does not decrypt with this user's key (another user's or
// machine's value, a damaged value, no key, a locked or silent keyring); a value of
// the keyring's key never opens with a key file. Never creates a key; a key file
// moves into an answering keyring, and is removed once the keyring's copy has
// opened a value, if it holds the same key.
std::optional<QByteArray> recoverSecret(QByteArrayView printable);

// The folder that holds the key file: "pemtak" in the XDG data home.
QString protectionKeyFolder();

// Tests keep their keys in a folder of their own; an empty text restores the real one.
void setProtectionKeyFolderForTesting(const QString& folder);

} // namespace settings
