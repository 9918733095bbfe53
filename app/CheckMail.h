// The strip's mail check: the check on data with the windows for its prompts and its result.
#pragma once

// The strip's mail check: the check of mailcheck/ with the program's windows
// asking and showing what it needs (the status text in the clock box, the
// stored pair in the ID and password dialog's boxes, the clear-text question,
// the "エラー" box), then its result in the windows: the notice, or the game
// window with the count; then the dial-up disconnect when the settings
// window's tick box holds the option. The windows paint, move and close
// meanwhile, and take no input, until it ends. A call while a check runs
// returns at once.
void checkMail();
