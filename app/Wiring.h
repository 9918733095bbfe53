#pragma once

// Connects what the windows ask for to what answers it: the strip's Load and
// Unload to start-up and shutdown, its icons to the mail check, the settings
// window and the dial-up disconnect, and the settings window's buttons to the
// windows they open. Holds for every window created after the call.
void wireWindows();
