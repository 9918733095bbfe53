#pragma once

#include <QString>

// What a screen reader sees of the windows, through Qt's accessibility: the
// windows as windows, the picture boxes as buttons that can be pressed, the
// lines as separators, and buttons and check boxes as Qt shows them. Every
// action a screen reader asks of them is dropped, like a click, while the
// windows are busy (ui/Busy.h).
namespace ui {

// Installs the interfaces; once, after the application object exists.
void installAccessibility();

// A caption as a screen reader should say it, without its access key:
// "SMTPサーバー名(&S)" gives "SMTPサーバー名", "&Save" gives "Save", "&&" gives "&".
QString withoutAccessKey(const QString& caption);

} // namespace ui
