#include "font_preparation.h"

#include <QFontDatabase>
#include <QThreadPool>

void font_preparation::prepareInBackground()
{
    QThreadPool::globalInstance()->start([] { (void)QFontDatabase::families(); });
}
