// Writes the desktop's icons from the window icon's own drawing:
//   pemtak_icons OUTDIR NAME SIZE...
// gives OUTDIR/SIZExSIZE/NAME.png for each size and OUTDIR/scalable/NAME.svg.
// Exit status 1 when a file cannot be written.
#include "ui/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "usage: pemtak_icons OUTDIR NAME SIZE...\n";
        return 2;
    }
    const QDir out(args[1]);
    const QString name = args[2];
    for (const QString& s : args.mid(3)) {
        const int size = s.toInt();
        const QString dir = QStringLiteral("%1x%1").arg(size);
        if (size <= 0 || !out.mkpath(dir) || !appIconPixmap(size).save(out.filePath(dir + '/' + name + ".png"))) {
            QTextStream(stderr) << "pemtak_icons: cannot write the " << s << " px icon\n";
            return 1;
        }
    }
    QSaveFile svg(out.filePath("scalable/" + name + ".svg"));
    if (!out.mkpath("scalable") || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || svg.write(appIconSvg().toUtf8()) < 0 || !svg.commit()) {
        QTextStream(stderr) << "pemtak_icons: cannot write " << svg.fileName() << '\n';
        return 1;
    }
    return 0;
}
