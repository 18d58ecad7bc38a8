#include "app_theme.h"

#include "ui/style.h"

#include <QApplication>

namespace {

QString css(const QColor& c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb)
                            : QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette buildPalette(const AppTheme& t)
{
    QPalette p;
    const QColor text = t.dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor mutedText = t.dark ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, t.pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, t.surface);
        p.setColor(group, QPalette::AlternateBase, t.dark ? t.card.lighter(115) : QColor(0xF5, 0xF7, 0xFA));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, mutedText);
        p.setColor(group, QPalette::Button, t.dark ? t.card : QColor(0xF0, 0xF2, 0xF5));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, t.dark ? QColor(Qt::black) : QColor(Qt::white));
        p.setColor(group, QPalette::Highlight, t.schemePrimary);
        p.setColor(group, QPalette::HighlightedText, t.onPrimary);
        p.setColor(group, QPalette::Link, t.schemePrimary);
        p.setColor(group, QPalette::ToolTipBase, t.dark ? t.card : QColor(0x61, 0x61, 0x61));
        p.setColor(group, QPalette::ToolTipText, Qt::white);
        p.setColor(group, QPalette::Mid, t.divider.isValid() ? t.divider : QColor(0xD0, 0xD4, 0xDA));
        p.setColor(group, QPalette::Dark, t.dark ? QColor(0x0E, 0x14, 0x20) : QColor(0xA0, 0xA4, 0xAA));
        p.setColor(group, QPalette::Light, t.dark ? QColor(0x2A, 0x35, 0x48) : QColor(Qt::white));
    }
    const QColor disabledText = t.dark ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97);
    p.setColor(QPalette::Disabled, QPalette::Window, t.pageBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, t.surface);
    p.setColor(QPalette::Disabled, QPalette::Button, t.dark ? t.card : QColor(0xF0, 0xF2, 0xF5));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString buildStyleSheet(const AppTheme& t)
{
    QString s;
    // The sign-in screen paints its fields' panels itself; the style sheet engine would fill
    // them with the theme's base colour.
    s += QStringLiteral("QWidget#loginPage QLineEdit { background: transparent; border: none; }");
    // App bars: the bar itself and everything written on it.
    s += QStringLiteral("QFrame[appBar=\"true\"] { background: %1; border: none; }"
                        "QFrame[appBar=\"true\"] QLabel, QFrame[appBar=\"true\"] QToolButton { color: %2; background: transparent; }")
             .arg(css(t.appBarBackground), css(t.appBarForeground));
    s += t.dark ? QStringLiteral("QFrame[appBar=\"true\"] QLabel#appBarTitle { color: white; font-size: 20px; font-weight: 700; }")
                : QStringLiteral("QFrame[appBar=\"true\"] QLabel#appBarTitle { font-weight: 700; }");
    s += QStringLiteral("QFrame[appBar=\"true\"] QToolButton:hover { background: rgba(255, 255, 255, 40); border-radius: 6px; }");
    // Cards.
    s += QStringLiteral("QFrame[card=\"true\"] { background: %1; border-radius: 12px; }").arg(css(t.card));
    // Notice cards (a warm tint with an amber border), the tiles inside them and other cards,
    // and muted text: the same roles in both themes, in colours that keep text legible.
    s += QStringLiteral("QFrame[noticeCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 12px; }"
                        "QFrame[tile=\"true\"] { background: %3; border: 1px solid %4; border-radius: 8px; }"
                        "QFrame[outlinedCard=\"true\"] { background: %3; border: 1px solid %4; border-radius: 12px; }"
                        "QLabel[muted=\"true\"], QPushButton[placeholder=\"true\"] { color: %5; }")
             .arg(css(t.noticeBackground), css(t.noticeBorder), css(t.card), css(t.outline), css(t.mutedText));
    // An outlined card that takes the keyboard focus shows it, so Tab shows where Enter goes.
    s += QStringLiteral("QFrame[outlinedCard=\"true\"]:focus { border: 2px solid %1; }").arg(css(t.schemePrimary));
    // In-window dialogs.
    s += QStringLiteral("QFrame[dialogFrame=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px; }"
                        "QFrame[dialogFrame=\"true\"] QLabel { color: %3; background: transparent; }"
                        "QFrame[dialogFrame=\"true\"] QLabel#dialogText { color: %4; }")
             .arg(css(t.surface), css(t.dark ? QColor(0x23, 0x2D, 0x3A) : QColor(0xE3, 0xE6, 0xEA)), css(t.onSurface),
                  css(t.dark ? QColor(255, 255, 255, 179) : QColor(0x37, 0x41, 0x51)));
    // The side drawer.
    if (t.drawerBackground.isValid())
        s += QStringLiteral("QWidget[sideDrawer=\"true\"] { background: %1; }").arg(css(t.drawerBackground));
    // Buttons: raised primary buttons and flat text buttons.
    s += QStringLiteral("QPushButton[primary=\"true\"] { background: %1; color: %2; border: none; border-radius: 8px;"
                        " padding: 8px 18px; font-weight: 600; }"
                        "QPushButton[primary=\"true\"]:hover { background: %3; }"
                        "QPushButton[primary=\"true\"]:pressed { background: %4; }"
                        "QPushButton[primary=\"true\"]:disabled { background: %5; color: %6; }"
                        "QPushButton[flat=\"true\"] { color: %1; background: transparent; border: none; border-radius: 8px;"
                        " padding: 8px 14px; font-weight: 600; }"
                        "QPushButton[flat=\"true\"]:hover { background: %7; }")
             .arg(css(t.schemePrimary), css(t.onPrimary), css(t.schemePrimary.lighter(110)), css(t.schemePrimary.darker(115)),
                  css(t.dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31)),
                  css(t.dark ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97)),
                  css(QColor(t.schemePrimary.red(), t.schemePrimary.green(), t.schemePrimary.blue(), 30)));
    return s;
}

AppTheme makeLight()
{
    AppTheme t;
    t.dark = false;
    t.primary = style::brand();
    t.pageBackground = QColor(0xF4, 0xF7, 0xFE);
    t.appBarBackground = style::brand();
    t.appBarForeground = Qt::white;
    t.card = Qt::white;
    t.noticeBackground = QColor(0xFF, 0xF8, 0xEE);
    t.noticeBorder = QColor(0xF3, 0xC5, 0x8A);
    t.outline = QColor(0xDA, 0xDA, 0xDA);
    t.mutedText = QColor(0x61, 0x61, 0x61);
    t.schemePrimary = style::brand();
    t.onPrimary = Qt::white;
    t.secondary = QColor(0x44, 0x8A, 0xFF);
    t.onSecondary = Qt::black;
    t.error = QColor(0xB0, 0x00, 0x20);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = Qt::black;
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.palette = buildPalette(t);
    t.styleSheet = buildStyleSheet(t);
    return t;
}

AppTheme makeDark()
{
    AppTheme t;
    t.dark = true;
    t.primary = QColor(0x17, 0x21, 0x33);
    t.pageBackground = QColor(0x13, 0x1B, 0x2B);
    t.appBarBackground = QColor(0x17, 0x21, 0x33);
    t.appBarForeground = Qt::white;
    t.drawerBackground = QColor(0x17, 0x21, 0x33);
    t.card = QColor(0x1C, 0x25, 0x36);
    t.noticeBackground = QColor(0x2B, 0x26, 0x22);
    t.noticeBorder = QColor(0x8A, 0x5E, 0x26);
    t.outline = QColor(0x34, 0x40, 0x52);
    t.mutedText = QColor(255, 255, 255, 0xB3);
    t.icon = QColor(255, 255, 255, 0xB3);
    t.divider = QColor(0x23, 0x2D, 0x3A);
    t.schemePrimary = QColor(0x17, 0x93, 0xC6);
    t.onPrimary = Qt::white;
    t.secondary = QColor(0x44, 0x8A, 0xFF);
    t.onSecondary = Qt::black;
    t.error = QColor(0xCF, 0x66, 0x79);
    t.onError = Qt::black;
    t.surface = QColor(0x1C, 0x25, 0x36);
    t.onSurface = Qt::white;
    t.background = QColor(0x12, 0x12, 0x12);
    t.onBackground = Qt::white;
    t.palette = buildPalette(t);
    t.styleSheet = buildStyleSheet(t);
    return t;
}

} // namespace

const AppTheme& lightTheme()
{
    static const AppTheme theme = makeLight();
    return theme;
}

const AppTheme& darkTheme()
{
    static const AppTheme theme = makeDark();
    return theme;
}

void applyAppPalette(const AppTheme& theme)
{
    QApplication::setPalette(theme.palette);
}

void applyAppStyleSheet(const AppTheme& theme)
{
    qApp->setStyleSheet(theme.styleSheet);
}

void applyAppTheme(const AppTheme& theme)
{
    applyAppPalette(theme);
    applyAppStyleSheet(theme);
}
