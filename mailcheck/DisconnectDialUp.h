#pragma once

// Hangs up every active dial-up connection of the machine. Asks nothing,
// reports nothing and does not wait for the lines to drop; when the
// connections cannot be listed, every one stays up.
void disconnectDialUp();
