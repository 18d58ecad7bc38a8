#pragma once
// The two looks of the application: the light theme (brand blue on a pale page) and the dark
// theme (navy surfaces, white text). Each is a palette plus a style sheet for the shared
// widgets: app bars (property appBar), cards (property card), in-window dialogs (property
// dialogFrame), the side drawer (property sideDrawer), primary buttons (property primary),
// notice cards (noticeCard), tiles (tile), outlined cards (outlinedCard) and muted labels (muted).
// Both are built once and applied to the whole application.
#include <QColor>
#include <QPalette>
#include <QString>

struct AppTheme {
    bool dark = false;

    QColor primary;          // primary colour of the theme
    QColor pageBackground;   // background of every page
    QColor appBarBackground;
    QColor appBarForeground;
    QColor drawerBackground; // invalid: the toolkit's default
    QColor card;
    QColor noticeBackground; // notice cards (property noticeCard), such as the duplicate groups
    QColor noticeBorder;
    QColor outline;          // borders of tiles (property tile) and outlined cards
    QColor mutedText;        // secondary text (property muted on a label)
    QColor icon;             // invalid: the toolkit's default
    QColor divider;          // invalid: the toolkit's default

    // Colour scheme.
    QColor schemePrimary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor background, onBackground;

    QPalette palette;
    QString styleSheet;
};

const AppTheme& lightTheme();
const AppTheme& darkTheme();

// Sets the theme's palette and style sheet on the whole application.
void applyAppTheme(const AppTheme& theme);
// The two halves of it: the first window sets the palette at once and the style sheet after
// its first frame (the sign-in screen needs no style sheet).
void applyAppPalette(const AppTheme& theme);
void applyAppStyleSheet(const AppTheme& theme);
