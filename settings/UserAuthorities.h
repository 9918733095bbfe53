#pragma once

#include "mail/Authorities.h"

#include <QString>

namespace settings {

// The most bytes of the user's authorities file: a bundle of a few hundred
// authorities fits, and it is read under the rules of every settings file.
inline constexpr qsizetype authoritiesSizeLimit = qsizetype(1) << 20;

// The user's own file of extra certificate authorities (PEM), in the XDG config
// folder: $XDG_CONFIG_HOME/pemtak/authorities.pem (default ~/.config). It need not exist.
QString userAuthoritiesPath();

// The certificates in the file at path, read now under the rules of every
// settings file (readSettingsFile) with a limit of authoritiesSizeLimit: a file
// that the rules refuse adds nothing and says why it was not used; a missing one,
// or one without certificates, adds nothing and says nothing.
mail::UserAuthorities readUserAuthorities(const QString& path = userAuthoritiesPath());

} // namespace settings
