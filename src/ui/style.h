#pragma once
// Colours shared by every screen.
#include <QColor>

namespace style {
// Whether the dark theme is on; the theme provider keeps it up to date, so colours that differ
// between the themes are read when a widget is painted or built.
inline bool& darkTheme()
{
    static bool dark = false;
    return dark;
}

// The brand colour: app bars, section badges, primary buttons and icons.
inline QColor brand() { return QColor(0x0D, 0x8A, 0xBC); }
// The error colour of the current theme (the dark theme's is lighter, to stay legible on it).
inline QColor error() { return darkTheme() ? QColor(0xCF, 0x66, 0x79) : QColor(0xB0, 0x00, 0x20); }
inline QColor success() { return QColor(0x38, 0x8E, 0x3C); }
inline QColor warning() { return QColor(0xF5, 0x7C, 0x00); }
// Accents of report cards.
inline QColor indigo() { return QColor(0x3F, 0x51, 0xB5); }
inline QColor amber() { return QColor(0xFF, 0xA0, 0x00); }
} // namespace style
