// A floor for comparison: the empty window of the client's size with one line of text in the
// default font, ended after its first frame. Any window that shows text pays what this one
// pays more than the empty window (the font configuration, the font files, shaping).
#include "first_frame.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuitAfterFirstFrame quit;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("KELMO")));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
