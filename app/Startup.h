#pragma once

// The start-up sequence, run by the main window's Load handler before the
// window is shown. Results of the calls are not examined.
void runStartup();
