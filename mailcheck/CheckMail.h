#pragma once

#include <QString>

// One mail check: connect, log in with the stored user ID and password (or,
// with none stored, the ones entered in this run) and count the messages (none
// retrieved or deleted), close; then the notice or the game window with the
// count, and the dial-up disconnect when the option is on. Without a POP3
// server, or when the connection or the login fails, an "エラー" box says why
// before the notice. Runs to its end inside its caller on the windows' thread,
// whose event loop runs meanwhile: the session waits on a thread of its own,
// the windows paint and close, and no input reaches them. A call while a check
// runs returns at once.
void CheckMail();

// The part of text before its first NUL character; the text itself when it has none.
QString TrimAtNul(const QString& text);
