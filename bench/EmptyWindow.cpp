// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// that shows a window of the strip's size, with the strip's title buttons.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window.setWindowTitle(QStringLiteral("empty"));
    window.setFixedSize(207, 22);
    window.show();
    return app.exec();
}
