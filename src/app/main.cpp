#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "ui/navigator.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelmo"));
    QMainWindow window;
    auto* navigator = new Navigator(&window);
    navigator->push(new QLabel(QStringLiteral("KELMO")));
    window.setCentralWidget(navigator);
    window.resize(1100, 760);
    window.show();
    return app.exec();
}
