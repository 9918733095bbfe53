#pragma once

// A server's text made fit to be shown in a message.

#include <QString>

namespace mail {

// Text from a server made fit to be shown in a message: control characters (C0, DEL,
// C1) other than line feed and tab are removed, and so are the bidi formatting
// characters, which could reorder what the message around them says. Never fails.
QString shownText(const QString& text);

} // namespace mail
