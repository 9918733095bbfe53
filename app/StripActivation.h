#pragma once

struct ActivationRequest;

// What the running program does for a later start in its program folder:
// brings its strip to the front, or the message box that waits for an answer
// if one does. A request that comes before the strip is shown is kept until
// stripShown().
void bringStripToFront(const ActivationRequest& request);

// The strip is shown for the first time: a request kept meanwhile is done now.
void stripShown();
