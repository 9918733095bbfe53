#pragma once

#include <QString>

#include <thread>

// The windows name the fonts of a Japanese Windows desktop; map them to fonts
// that Debian ships when they are not installed.
void installFontSubstitutes();

// The family to ask for: the one named when it is installed, else its first
// installed substitute (as Qt would pick it, but without first searching all
// of fontconfig's fallbacks for the missing family).
QString installedFamily(const QString& family);

// Reads the system's font configuration on a thread of its own while the
// application connects to the display, so that the first text box finds it
// loaded. wait() (or the destructor) joins the thread.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;
    void wait();

private:
    std::thread m_thread;
};
