#pragma once

// Small helpers of the tests that look at real windows through the X11 tools
// (xprop, xdotool, xwininfo) under the test X server.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace x11test {

// Standard output of a tool, waited for at most 10 s; empty when it did not end.
inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The window's id as the tools print and take it.
inline QString hexId(QWidget* w) { return QStringLiteral("0x%1").arg(w->winId(), 0, 16); }

} // namespace x11test
