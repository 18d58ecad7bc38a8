#pragma once
// The named colours of the two themes. Screens take every colour from here (or from a role
// property that the application style sheet draws, see ui/labels.h), never a literal, so
// both themes stay legible: text reaches 4.5:1 against what it is drawn on, field borders,
// check box frames and focus rings 3:1.
#include <QColor>

namespace style {
// Whether the dark theme is on; the theme provider keeps it up to date, so colours that differ
// between the themes are read when a widget is painted or built.
inline bool& darkTheme()
{
    static bool dark = false;
    return dark;
}

// The colours of one theme.
struct Colours {
    QColor brand;        // the brand colour: the light app bar, icons, section accents
    QColor brandStrong;  // filled buttons, badges and checked chips that carry white text
    QColor brandText;    // text in the brand colour on pages and cards
    QColor onFill;       // text and icons on brandStrong, danger and successFill
    QColor focus;        // focus ring of fields, plain buttons, chips, cards and check boxes
    QColor focusOnFill;  // focus ring of filled buttons (against the fill and the page)
    QColor fieldBorder;  // borders of fields and check box frames
    QColor fieldBackground;
    QColor danger;       // red of delete buttons (filled)
    QColor error;        // error text and red icons
    QColor success;      // success text and green icons
    QColor successFill;  // filled green (white text on it)
    QColor warning;      // warning text and amber icons
    QColor text;
    QColor mutedText;
    QColor disabledText; // dimmed, yet 3:1 on the page, cards and disabled fills
    QColor disabledOnFill; // dimmed text and icons on a fill or bar that carries onFill (the app bar), 3:1 on it
    QColor page;
    QColor card;
    QColor divider;
    QColor chipBackground; // filled (read-only) chips
    QColor chipText;
    QColor indigo;       // accents of report cards
    QColor amber;
    QColor syncFill;     // the floating sync button's disc (white icon on it), 3:1 against the page
    QColor dialogEdge;   // the edge of dialogs and sheets, 3:1 against the dimmed page
};

inline const Colours& lightColours()
{
    static const Colours c{
        QColor(0x0D, 0x8A, 0xBC), QColor(0x0A, 0x6F, 0x97), QColor(0x0A, 0x6F, 0x97), QColor(Qt::white),
        QColor(0x0D, 0x8A, 0xBC), QColor(0x0B, 0x11, 0x1A), QColor(0x7A, 0x80, 0x8A), QColor(Qt::white),
        QColor(0xC6, 0x28, 0x28), QColor(0xB0, 0x00, 0x20), QColor(0x2E, 0x7D, 0x32), QColor(0x2E, 0x7D, 0x32),
        QColor(0xB4, 0x53, 0x09), QColor(Qt::black), QColor(0x61, 0x61, 0x61), QColor(0, 0, 0, 115),
        QColor(255, 255, 255, 158), QColor(0xF4, 0xF7, 0xFE), QColor(Qt::white), QColor(0xD0, 0xD4, 0xDA),
        QColor(0xDC, 0xEF, 0xFA), QColor(0x0B, 0x5C, 0x7E), QColor(0x3F, 0x51, 0xB5), QColor(0xB4, 0x53, 0x09),
        QColor(0x00, 0x69, 0x5C), QColor(0xE3, 0xE6, 0xEA)};
    return c;
}

// The dark theme's fills that carry white text (brandStrong, danger, successFill) are lighter
// than the light theme's: white still reads on them by 4.5:1, and each stands out from the dark
// cards, dialogs, notice cards and pages beneath it by 3:1. So is the sync button's teal, and
// the edge of a dialog stands out from the dimmed dark page.
inline const Colours& darkColours()
{
    static const Colours c{
        QColor(0x0D, 0x8A, 0xBC), QColor(0x0B, 0x7C, 0xA8), QColor(0x4F, 0xC3, 0xF7), QColor(Qt::white),
        QColor(0x4F, 0xC3, 0xF7), QColor(Qt::white), QColor(0x6B, 0x7A, 0x90), QColor(0x1C, 0x25, 0x36),
        QColor(0xD6, 0x36, 0x36), QColor(0xE5, 0x7C, 0x8D), QColor(0x81, 0xC7, 0x84), QColor(0x30, 0x84, 0x35),
        QColor(0xFF, 0xB7, 0x4D), QColor(Qt::white), QColor(255, 255, 255, 0xB3), QColor(255, 255, 255, 97),
        QColor(255, 255, 255, 97), QColor(0x13, 0x1B, 0x2B), QColor(0x1C, 0x25, 0x36), QColor(0x3A, 0x46, 0x58),
        QColor(0x1F, 0x3B, 0x4F), QColor(0xB3, 0xE5, 0xFC), QColor(0x9F, 0xA8, 0xDA), QColor(0xFF, 0xB7, 0x4D),
        QColor(0x00, 0x80, 0x6F), QColor(0x8A, 0x9B, 0xB0)};
    return c;
}

// The colours of the theme that is on.
inline const Colours& colours() { return darkTheme() ? darkColours() : lightColours(); }

// The brand colour: app bars, section badges, primary buttons and icons.
inline QColor brand() { return QColor(0x0D, 0x8A, 0xBC); }
// Text colours of the current theme (the dark theme's are lighter, to stay legible on it).
inline QColor error() { return colours().error; }
inline QColor success() { return colours().success; }
inline QColor warning() { return colours().warning; }
// Accents of report cards.
inline QColor indigo() { return colours().indigo; }
inline QColor amber() { return colours().amber; }
} // namespace style
