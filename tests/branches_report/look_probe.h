#pragma once
// Legibility probes of the branch screens, in the theme a test has put on: how strongly a
// label's text stands out from what it is drawn on, and how strongly a widget's frame stands
// out from what surrounds it, both read from a grab of an ancestor (the card the widget lies
// on), as a user sees them.
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "support/colour_contrast.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>

namespace branch_tests {

// Puts the light or dark theme on, as the shell does.
inline void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// Back to the light theme without the application style sheet (as the other tests run).
inline void dropTheme()
{
    ThemeProvider::instance().toggleTheme(false);
    applyAppPalette(lightTheme());
    qApp->setStyleSheet(QString());
}

inline QRect rectIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// The contrast of the text of `label` against its background.
inline double textContrast(const QWidget* label, QWidget* ancestor)
{
    const QImage image = ancestor->grab().toImage();
    return testing_support::inkIn(image, rectIn(label, ancestor)).contrast;
}

// The strongest contrast of the first pixels inside the left edge of `w` (at its middle
// height) against the colour a few pixels outside it.
inline double frameContrast(const QWidget* w, QWidget* ancestor)
{
    const QImage image = ancestor->grab().toImage();
    const QRect r = rectIn(w, ancestor);
    const int y = r.center().y();
    const QColor outside = image.pixelColor(r.left() - 3, y);
    double best = 1.0;
    for (int x = r.left(); x < r.left() + 3; ++x)
        best = std::max(best, testing_support::contrastRatio(outside, image.pixelColor(x, y)));
    return best;
}

} // namespace branch_tests
