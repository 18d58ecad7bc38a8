#pragma once
// Legibility checks of the theme tests: the contrast ratio of two colours (1 for the same colour,
// 21 for black on white; 3 is the least for large text and icons, 4.5 for body text), and what a
// grabbed region holds: its most common colour (the background) and how strongly any pixel there
// stands out from it (the core of a text's or an icon's strokes).
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace testing_support {

inline double relativeLuminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Ink {
    QColor background;
    double contrast = 1.0;
};

inline Ink inkIn(const QImage& image, const QRect& region)
{
    QHash<QRgb, int> counts;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    Ink ink{QColor::fromRgb(most), 1.0};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ink.contrast = std::max(ink.contrast, contrastRatio(ink.background, QColor::fromRgb(it.key())));
    return ink;
}

} // namespace testing_support
