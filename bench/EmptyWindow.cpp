// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// that shows a window of the strip's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.setFixedSize(207, 22);
    window.show();
    return app.exec();
}
