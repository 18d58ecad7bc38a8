// The yardstick: an empty Qt Widgets window of the client's size, ended after its first frame.
#include "first_frame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuitAfterFirstFrame quit;
    QWidget window;
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
