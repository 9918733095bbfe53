#pragma once

// The windows name the fonts of a Japanese Windows desktop; map them to fonts
// that Debian ships when they are not installed.
void installFontSubstitutes();
