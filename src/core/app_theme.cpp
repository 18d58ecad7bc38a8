#include "app_theme.h"

#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QString css(const QColor& c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb)
                            : QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The application style: Fusion with the check box and radio button indicators drawn in the
// theme's named colours (a frame that stands out from the page in both themes, a brand fill
// with a white tick once checked), and "•" as the password character.
class AppStyle : public QProxyStyle {
public:
    AppStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Password fields hide typing behind a small bullet.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* answer) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        // Buttons show their focus by the ring the style sheet draws; the dotted rectangle the
        // base style adds inside them is left out.
        if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton*>(widget))
            return;
        // The current cell of a list or table that has the focus: a ring of two pixels in the
        // focus colour (on a selected row, in the colour that stands out from the selection),
        // where the base style's faint dotted frame hardly shows.
        if (element == PE_FrameFocusRect && (option->state & State_Item) && qobject_cast<const QAbstractItemView*>(widget)) {
            const style::Colours& c = style::colours();
            painter->save();
            painter->setPen(QPen(option->state & State_Selected ? c.focusOnFill : c.focus, 2.0));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
            painter->restore();
            return;
        }
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton && element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const style::Colours& c = style::colours();
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const QColor frame = enabled ? (on ? c.brandStrong : c.fieldBorder) : c.disabledText;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->setPen(QPen(frame, 2.0));
        painter->setBrush(on ? frame : c.fieldBackground);
        if (element == PE_IndicatorRadioButton) {
            painter->setBrush(c.fieldBackground);
            painter->drawEllipse(box);
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(frame);
                painter->drawEllipse(box.center(), box.width() / 4.0, box.height() / 4.0);
            }
        } else {
            painter->drawRoundedRect(box, 3, 3);
            painter->setPen(QPen(c.onFill, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                                  QPointF(box.right() - box.width() * 0.25, box.center().y()));
            } else if (on) {
                painter->drawPolyline(QPolygonF({QPointF(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52),
                                                 QPointF(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72),
                                                 QPointF(box.left() + box.width() * 0.78, box.top() + box.height() * 0.3)}));
            }
        }
        painter->restore();
    }
};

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
        // Selections carry white text: the filled brand shade keeps it at 4.5:1 or more.
        p.setColor(group, QPalette::Highlight, (t.dark ? style::darkColours() : style::lightColours()).brandStrong);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, t.schemePrimary);
        p.setColor(group, QPalette::ToolTipBase, t.dark ? t.card : QColor(0x61, 0x61, 0x61));
        p.setColor(group, QPalette::ToolTipText, Qt::white);
        p.setColor(group, QPalette::Mid, t.divider.isValid() ? t.divider : QColor(0xD0, 0xD4, 0xDA));
        p.setColor(group, QPalette::Dark, t.dark ? QColor(0x0E, 0x14, 0x20) : QColor(0xA0, 0xA4, 0xAA));
        p.setColor(group, QPalette::Light, t.dark ? QColor(0x2A, 0x35, 0x48) : QColor(Qt::white));
    }
    const QColor disabledText = (t.dark ? style::darkColours() : style::lightColours()).disabledText;
    p.setColor(QPalette::Disabled, QPalette::Window, t.pageBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, t.surface);
    p.setColor(QPalette::Disabled, QPalette::Button, t.dark ? t.card : QColor(0xF0, 0xF2, 0xF5));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString buildStyleSheet(const AppTheme& t)
{
    const style::Colours& c = t.dark ? style::darkColours() : style::lightColours();
    // Named colours of the theme, by the name the rules below use.
    const QHash<QString, QString> colour{
        {QStringLiteral("brand"), css(c.brand)},
        {QStringLiteral("brandStrong"), css(c.brandStrong)},
        // Hovered fills keep white at 4.5:1 and, in the dark theme, the fill at 3:1 against a card.
        {QStringLiteral("brandStrongHover"), css(t.dark ? c.brandStrong.darker(104) : c.brandStrong.lighter(112))},
        {QStringLiteral("brandStrongPressed"), css(c.brandStrong.darker(115))},
        {QStringLiteral("brandText"), css(c.brandText)},
        {QStringLiteral("onFill"), css(c.onFill)},
        {QStringLiteral("focus"), css(c.focus)},
        {QStringLiteral("focusOnFill"), css(c.focusOnFill)},
        {QStringLiteral("fieldBorder"), css(c.fieldBorder)},
        {QStringLiteral("fieldBackground"), css(c.fieldBackground)},
        {QStringLiteral("danger"), css(c.danger)},
        {QStringLiteral("dangerHover"), css(t.dark ? c.danger.darker(104) : c.danger.lighter(112))},
        {QStringLiteral("error"), css(c.error)},
        {QStringLiteral("success"), css(c.success)},
        {QStringLiteral("successFill"), css(c.successFill)},
        {QStringLiteral("warning"), css(c.warning)},
        {QStringLiteral("text"), css(c.text)},
        {QStringLiteral("muted"), css(c.mutedText)},
        {QStringLiteral("disabledText"), css(c.disabledText)},
        {QStringLiteral("disabledOnFill"), css(c.disabledOnFill)},
        {QStringLiteral("dialogEdge"), css(c.dialogEdge)},
        {QStringLiteral("disabledFill"), css(t.dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31))},
        {QStringLiteral("page"), css(c.page)},
        {QStringLiteral("card"), css(t.card)},
        {QStringLiteral("divider"), css(c.divider)},
        {QStringLiteral("chipBackground"), css(c.chipBackground)},
        {QStringLiteral("chipText"), css(c.chipText)},
        {QStringLiteral("hover"), css(t.dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 14))},
        {QStringLiteral("brandHover"), css(QColor(c.brand.red(), c.brand.green(), c.brand.blue(), 30))},
        {QStringLiteral("appBar"), css(t.appBarBackground)},
        {QStringLiteral("appBarText"), css(t.appBarForeground)},
        {QStringLiteral("notice"), css(t.noticeBackground)},
        {QStringLiteral("noticeBorder"), css(t.noticeBorder)},
        {QStringLiteral("outline"), css(t.outline)},
        {QStringLiteral("surface"), css(t.surface)},
        {QStringLiteral("onSurface"), css(t.onSurface)},
        {QStringLiteral("dialogBorder"), css(t.dark ? QColor(0x3A, 0x46, 0x58) : QColor(0xE3, 0xE6, 0xEA))},
        {QStringLiteral("dialogText"), css(t.dark ? QColor(255, 255, 255, 179) : QColor(0x37, 0x41, 0x51))},
        // Scroll bars: a groove a shade off what it lies on, a handle that stands out from it.
        {QStringLiteral("scrollGroove"), css(t.dark ? QColor(0x26, 0x30, 0x42) : QColor(0xE9, 0xEC, 0xF1))},
        {QStringLiteral("scrollHandle"), css(t.dark ? QColor(0x8A, 0x9B, 0xB0) : QColor(0x6E, 0x75, 0x80))},
        {QStringLiteral("scrollHandleActive"), css(t.dark ? QColor(0xA9, 0xB7, 0xC8) : QColor(0x50, 0x57, 0x61))},
        // The message bar's edge (its dark fills alone hardly stand out from the dark page).
        {QStringLiteral("snackEdge"), css(t.dark ? QColor(0x8A, 0x9B, 0xB0) : c.fieldBorder)},
        {QStringLiteral("drawer"), t.drawerBackground.isValid() ? css(t.drawerBackground) : css(t.pageBackground)},
    };
    // Rules name colours as @name; each is replaced by the theme's value.
    auto rules = [&colour](QString text) {
        for (auto it = colour.cbegin(); it != colour.cend(); ++it)
            text.replace(QLatin1Char('@') + it.key() + QLatin1Char(';'), it.value() + QLatin1Char(';'));
        return text;
    };

    QString s;
    // Text fields, pickers and spin boxes: a visible border, a thicker brand ring while focused.
    s += rules(QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {"
        " background: @fieldBackground; border: 1px solid @fieldBorder; border-radius: 6px; padding: 5px 8px; }"
        "QTextEdit, QPlainTextEdit { padding: 2px 4px; }"
        "QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border: 2px solid @focus; padding: 4px 7px; }"
        "QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid @focus; padding: 1px 3px; }"
        "QLineEdit[readOnly=\"true\"] { background: @page; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none; }"
        "QComboBox::down-arrow { image: url(:/assets/chevron_down_THEME.png); width: 12px; height: 12px; }"
        // The drop-down list is a plain list (not a menu, whose rows ignore the selection colours
        // and whose height the style sheet's padding throws off): it opens tall enough for its
        // items (up to the box's visible-item count) and fills the highlighted row in the brand
        // shade with white text, framed in the focus colour (the fill alone is too close to the
        // dark theme's list). The highlighted row is the one Enter picks: the list's current
        // row, which a box with no choice yet makes its first without selecting it.
        "QComboBox { combobox-popup: 0; }"
        "QComboBox QAbstractItemView { background: @surface; color: @onSurface; border: 1px solid @fieldBorder;"
        " selection-background-color: @brandStrong; selection-color: @onFill; outline: none; }"
        "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 6px; border: 2px solid transparent; }"
        "QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:focus {"
        " background: @brandStrong; color: @onFill; border: 2px solid @focus; }"
        "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 18px; border: none; }"));
    // The sign-in screen paints its fields' panels itself; the rule above would fill and frame
    // them.
    s += QStringLiteral("QWidget#loginPage QLineEdit { background: transparent; border: none; border-radius: 0; padding: 0; }");
    // Lists and tables: a light frame of two pixels that the focus ring replaces, so the ring
    // stands out from it by 3:1 in both themes (a style sheet's border keeps the width it had
    // when the list was polished; a wider one while focused would be drawn one pixel wide).
    s += rules(QStringLiteral(
        "QAbstractItemView { background: @surface; color: @onSurface; selection-background-color: @brandStrong;"
        " selection-color: @onFill; border: 2px solid @dialogBorder; }"
        "QAbstractScrollArea#transparentList, QListView[transparent=\"true\"] { background: transparent; border: none; }"
        "QAbstractItemView:focus { border: 2px solid @focus; }"
        "QHeaderView { border: none; }"
        // The date picker: its month bar in the filled brand shade, its day grid ringed while
        // it has the focus.
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: @brandStrong; }"
        "QCalendarWidget QToolButton { color: @onFill; background: transparent; border: 2px solid transparent;"
        " border-radius: 6px; padding: 2px 6px; font-weight: 600; }"
        "QCalendarWidget QToolButton:focus { border: 2px solid @onFill; }"
        "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
        "QCalendarWidget QSpinBox { background: @surface; color: @onSurface; }"
        "QCalendarWidget QAbstractItemView { border: 2px solid transparent; }"
        "QCalendarWidget QAbstractItemView:focus { border: 2px solid @focus; }"));
    // A scrolled view that takes the focus itself (a record read with the arrow and page keys):
    // a frame of two pixels that shows only while it has the focus.
    s += rules(QStringLiteral(
        "QScrollArea[keyScrolled=\"true\"] { border: 2px solid transparent; border-radius: 6px; }"
        "QScrollArea[keyScrolled=\"true\"]:focus { border: 2px solid @focus; }"));
    // Scroll bars: the handle in a solid shade that stands out from the groove by 3:1 (darker
    // while hovered or dragged), no arrow buttons; the empty groove stays a flat strip.
    s += rules(QStringLiteral(
        "QScrollBar:vertical { background: @scrollGroove; width: 14px; margin: 0; border: none; }"
        "QScrollBar:horizontal { background: @scrollGroove; height: 14px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: @scrollHandle; min-height: 32px; margin: 2px 3px; border-radius: 4px; }"
        "QScrollBar::handle:horizontal { background: @scrollHandle; min-width: 32px; margin: 3px 2px; border-radius: 4px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: @scrollHandleActive; }"
        "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    // Plain push buttons: outlined, with the brand ring while focused.
    s += rules(QStringLiteral(
        "QPushButton { background: @surface; color: @text; border: 1px solid @fieldBorder; border-radius: 8px;"
        " padding: 6px 14px; }"
        "QPushButton:hover { background: @hover; }"
        "QPushButton:focus { border: 2px solid @focus; padding: 5px 13px; }"
        "QPushButton:disabled { color: @disabledText; }"
        "QPushButton[variant=\"field\"] { text-align: left; padding: 6px 10px; border-radius: 6px; }"
        "QPushButton[variant=\"field\"]:focus { padding: 5px 9px; }"));
    // Filled buttons: brand (primary), red (danger) and green (success), white labels; the ring
    // of a focused filled button is drawn in a colour that stands out from the fill and the page.
    s += rules(QStringLiteral(
        "QPushButton[primary=\"true\"], QPushButton[variant=\"primary\"] { background: @brandStrong; color: @onFill;"
        " border: 2px solid @brandStrong; border-radius: 8px; padding: 7px 17px; font-weight: 600; }"
        "QPushButton[primary=\"true\"]:hover, QPushButton[variant=\"primary\"]:hover { background: @brandStrongHover; }"
        "QPushButton[primary=\"true\"]:pressed, QPushButton[variant=\"primary\"]:pressed { background: @brandStrongPressed; }"
        "QPushButton[variant=\"danger\"] { background: @danger; color: @onFill; border: 2px solid @danger; border-radius: 8px;"
        " padding: 7px 17px; font-weight: 600; }"
        "QPushButton[variant=\"danger\"]:hover { background: @dangerHover; }"
        "QPushButton[variant=\"success\"] { background: @successFill; color: @onFill; border: 2px solid @successFill;"
        " border-radius: 8px; padding: 7px 17px; font-weight: 600; }"
        "QPushButton[primary=\"true\"]:focus, QPushButton[variant=\"primary\"]:focus, QPushButton[variant=\"danger\"]:focus,"
        " QPushButton[variant=\"success\"]:focus { border: 2px solid @focusOnFill; padding: 7px 17px; }"
        "QPushButton[primary=\"true\"]:disabled, QPushButton[variant=\"primary\"]:disabled, QPushButton[variant=\"danger\"]:disabled,"
        " QPushButton[variant=\"success\"]:disabled { background: @disabledFill; color: @disabledText; border-color: transparent; }"));
    // A busy button is disabled (it takes no press) and keeps the keyboard focus: it keeps its
    // look (its circle turns in its label's colour, on its own fill and within its own edge) and
    // its ring, which the disabled look would otherwise drop.
    s += rules(QStringLiteral(
        "QPushButton[busyButton=\"true\"][busy=\"true\"]:disabled { color: @text; }"
        "QPushButton[busyButton=\"true\"][busy=\"true\"][primary=\"true\"]:disabled,"
        " QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"primary\"]:disabled {"
        " background: @brandStrong; color: @onFill; border: 2px solid @brandStrong; }"
        "QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"danger\"]:disabled {"
        " background: @danger; color: @onFill; border: 2px solid @danger; }"
        "QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"success\"]:disabled {"
        " background: @successFill; color: @onFill; border: 2px solid @successFill; }"
        "QPushButton[busyButton=\"true\"][busy=\"true\"][flat=\"true\"]:disabled,"
        " QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"flat\"]:disabled,"
        " QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"link\"]:disabled { color: @brandText; }"
        "QPushButton[busyButton=\"true\"][busy=\"true\"][variant=\"dangerText\"]:disabled { color: @error; }"));
    s += rules(QStringLiteral(
        "QPushButton[busyButton=\"true\"]:disabled:focus { border: 2px solid @focus; }"
        "QPushButton[busyButton=\"true\"][primary=\"true\"]:disabled:focus,"
        " QPushButton[busyButton=\"true\"][variant=\"primary\"]:disabled:focus,"
        " QPushButton[busyButton=\"true\"][variant=\"danger\"]:disabled:focus,"
        " QPushButton[busyButton=\"true\"][variant=\"success\"]:disabled:focus { border: 2px solid @focusOnFill; }"));
    // Text buttons: flat (brand text), link (brand text, no padding), dangerText (error text).
    s += rules(QStringLiteral(
        "QPushButton[flat=\"true\"], QPushButton[variant=\"flat\"] { color: @brandText; background: transparent;"
        " border: 2px solid transparent; border-radius: 8px; padding: 6px 12px; font-weight: 600; }"
        "QPushButton[variant=\"link\"] { color: @brandText; background: transparent; border: 2px solid transparent;"
        " border-radius: 6px; padding: 2px 4px; font-weight: 600; text-align: left; }"
        "QPushButton[variant=\"dangerText\"] { color: @error; background: transparent; border: 2px solid transparent;"
        " border-radius: 8px; padding: 6px 12px; font-weight: 600; }"
        "QPushButton[flat=\"true\"]:hover, QPushButton[variant=\"flat\"]:hover, QPushButton[variant=\"link\"]:hover,"
        " QPushButton[variant=\"dangerText\"]:hover { background: @brandHover; }"
        "QPushButton[flat=\"true\"]:focus, QPushButton[variant=\"flat\"]:focus, QPushButton[variant=\"link\"]:focus,"
        " QPushButton[variant=\"dangerText\"]:focus { border: 2px solid @focus; }"
        "QPushButton[flat=\"true\"]:disabled, QPushButton[variant=\"flat\"]:disabled, QPushButton[variant=\"link\"]:disabled,"
        " QPushButton[variant=\"dangerText\"]:disabled { color: @disabledText; }"));
    // Menus (a button's choices): the list's colours, and the highlighted row filled and framed
    // as a drop-down's.
    s += rules(QStringLiteral(
        "QMenu { background: @surface; color: @onSurface; border: 1px solid @fieldBorder; padding: 4px 0; }"
        "QMenu::item { padding: 6px 24px 6px 12px; border: 2px solid transparent; background: transparent; }"
        "QMenu::item:selected { background: @brandStrong; color: @onFill; border: 2px solid @focus; }"
        "QMenu::item:disabled { color: @disabledText; }"
        "QMenu::separator { height: 1px; background: @divider; margin: 4px 8px; }"));
    // The focus frame of a web view (see platform/web_view.h): a ring in the focus colour and
    // one in the surface colour inside it, over the edge of content of any colour.
    s += rules(QStringLiteral(
        "QFrame#webViewFocusFrame { background: transparent; border: 2px solid @focus; }"
        "QFrame#webViewFocusFrameInner { background: transparent; border: 2px solid @surface; }"));
    // Tool buttons (icon buttons): a ring while focused.
    s += rules(QStringLiteral(
        "QToolButton:focus { border: 2px solid @focus; border-radius: 6px; }"));
    // Chips: outlined and checkable (filters, choices), or filled and read-only (labels).
    s += rules(QStringLiteral(
        "QPushButton[chip=\"true\"], QToolButton[chip=\"true\"] { background: transparent; color: @text;"
        " border: 1px solid @fieldBorder; border-radius: 12px; padding: 4px 12px; }"
        "QPushButton[chip=\"true\"]:hover, QToolButton[chip=\"true\"]:hover { background: @hover; }"
        "QPushButton[chip=\"true\"]:checked, QToolButton[chip=\"true\"]:checked { background: @brandStrong; color: @onFill;"
        " border: 1px solid @brandText; }"
        "QPushButton[chip=\"true\"]:focus, QToolButton[chip=\"true\"]:focus { border: 2px solid @focus; padding: 3px 11px; }"
        "QPushButton[chip=\"true\"]:checked:focus, QToolButton[chip=\"true\"]:checked:focus { border: 2px solid @focusOnFill; }"
        "QLabel[chip=\"true\"] { background: @chipBackground; color: @chipText; border-radius: 10px; padding: 4px 10px; }"
        "QLabel[badge=\"true\"] { background: @brandStrong; color: @onFill; border-radius: 10px; padding: 0 6px;"
        " font-weight: bold; }"));
    // Text tones of labels.
    s += rules(QStringLiteral(
        "QLabel[tone=\"muted\"], QLabel[muted=\"true\"], QPushButton[placeholder=\"true\"] { color: @muted; }"
        "QLabel[tone=\"caption\"] { color: @muted; font-size: 11px; }"
        "QLabel[tone=\"error\"] { color: @error; }"
        "QLabel[tone=\"success\"] { color: @success; }"
        "QLabel[tone=\"warning\"] { color: @warning; }"
        "QLabel[tone=\"brand\"] { color: @brandText; font-weight: bold; }"
        "QLabel[tone=\"onFill\"] { color: @onFill; }"
        "QFrame[divider=\"true\"] { background: @divider; border: none; }"));
    // Check boxes and radio buttons: the indicator is drawn by the application style (AppStyle);
    // the ring while focused is drawn here around the whole control.
    s += rules(QStringLiteral(
        "QCheckBox, QRadioButton { spacing: 8px; border: 2px solid transparent; border-radius: 6px; padding: 1px 2px; }"
        "QCheckBox:focus, QRadioButton:focus { border: 2px solid @focus; }"));
    // App bars: the bar itself and everything written on it.
    s += rules(QStringLiteral(
        "QFrame[appBar=\"true\"] { background: @appBar; border: none; }"
        "QFrame[appBar=\"true\"] QLabel, QFrame[appBar=\"true\"] QToolButton, QFrame[appBar=\"true\"] QPushButton {"
        " color: @appBarText; background: transparent; }"
        "QFrame[appBar=\"true\"] QToolButton { border: 2px solid transparent; border-radius: 6px; padding: 2px; }"
        "QFrame[appBar=\"true\"] QToolButton:hover, QFrame[appBar=\"true\"] QPushButton:hover { background: rgba(255, 255, 255, 40); border-radius: 6px; }"
        "QFrame[appBar=\"true\"] QToolButton:focus, QFrame[appBar=\"true\"] QPushButton:focus {"
        " border: 2px solid @appBarText; border-radius: 6px; }"
        "QFrame[appBar=\"true\"] QPushButton { border: 2px solid transparent; border-radius: 6px; padding: 4px 8px; font-weight: bold; }"
        // A disabled button of the bar is dimmed (its icon too, see ui::icon), as one elsewhere is.
        "QFrame[appBar=\"true\"] QPushButton:disabled, QFrame[appBar=\"true\"] QToolButton:disabled { color: @disabledOnFill; }"
        "QFrame[appBar=\"true\"] QPushButton[busyButton=\"true\"][busy=\"true\"]:disabled { color: @appBarText; }"
        "QFrame[appBar=\"true\"] QPushButton[busyButton=\"true\"]:disabled:focus { border: 2px solid @appBarText; }"));
    // The light app bar is the brand colour, on which white reaches 3.9:1: enough for the large
    // title and for icons, not for the small text of its buttons and labels. Those sit on a
    // darker shade of the bar (white on it reaches 5.7:1); the navy dark bar needs none.
    if (!t.dark)
        s += QStringLiteral("QFrame[appBar=\"true\"] QToolButton, QFrame[appBar=\"true\"] QPushButton,"
                            " QFrame[appBar=\"true\"] QLabel[appBarNote=\"true\"] { background: rgba(0, 0, 0, 56); border-radius: 6px; }"
                            "QFrame[appBar=\"true\"] QToolButton:hover, QFrame[appBar=\"true\"] QPushButton:hover {"
                            " background: rgba(0, 0, 0, 90); }");
    s += t.dark ? QStringLiteral("QFrame[appBar=\"true\"] QLabel#appBarTitle { color: white; font-size: 20px; font-weight: 700; }")
                : QStringLiteral("QFrame[appBar=\"true\"] QLabel#appBarTitle { font-size: 20px; font-weight: 700; }");
    // The transient message bar: a fill per kind (see SnackBar::colorOf), white text, a bold action.
    for (SnackBar::Kind kind : {SnackBar::Kind::Default, SnackBar::Kind::Error, SnackBar::Kind::Warning, SnackBar::Kind::Success,
                                SnackBar::Kind::Info}) {
        const bool dark = style::darkTheme();
        style::darkTheme() = t.dark;
        const QColor fill = SnackBar::colorOf(kind);
        style::darkTheme() = dark;
        static const char* const names[] = {"default", "error", "warning", "success", "info"};
        s += QStringLiteral("QFrame#snackBar[snackKind=\"%1\"] { background: %2; border-radius: 6px; border: 1px solid %3; }")
                 .arg(QLatin1String(names[int(kind)]), css(fill), colour.value(QStringLiteral("snackEdge")));
    }
    s += QStringLiteral("QFrame#snackBar QLabel { color: white; background: transparent; }"
                        "QFrame#snackBar QPushButton { color: white; background: transparent; border: 2px solid transparent;"
                        " font-weight: bold; text-decoration: underline; padding: 4px 8px; }"
                        "QFrame#snackBar QPushButton:focus { border: 2px solid white; }");
    // Cards.
    s += rules(QStringLiteral("QFrame[card=\"true\"] { background: @card; border-radius: 12px; }"));
    // Notice cards (a warm tint with an amber border), the tiles inside them and outlined cards.
    s += rules(QStringLiteral(
        "QFrame[noticeCard=\"true\"] { background: @notice; border: 1px solid @noticeBorder; border-radius: 12px; }"
        "QFrame[tile=\"true\"] { background: @card; border: 1px solid @outline; border-radius: 8px; }"
        "QFrame[outlinedCard=\"true\"] { background: @card; border: 1px solid @outline; border-radius: 12px; }"
        "QFrame[outlinedCard=\"true\"]:focus, QFrame[card=\"true\"]:focus { border: 2px solid @focus; }"));
    // In-window dialogs and sheets.
    s += rules(QStringLiteral(
        "QFrame[dialogFrame=\"true\"] { background: @surface; border: 1px solid @dialogEdge; border-radius: 16px; }"
        "QFrame[dialogFrame=\"true\"] QLabel { background: transparent; }"
        "QFrame[dialogFrame=\"true\"] QLabel#dialogText { color: @dialogText; }"
        "QFrame[sheet=\"true\"] { background: @surface; border: 1px solid @dialogEdge; border-top-left-radius: 16px;"
        " border-top-right-radius: 16px; }"));
    // The side drawer.
    if (t.drawerBackground.isValid())
        s += rules(QStringLiteral("QWidget[sideDrawer=\"true\"] { background: @drawer; }"));
    // Tabs.
    s += rules(QStringLiteral(
        "QTabBar::tab { padding: 8px 16px; color: @muted; border: 2px solid transparent; }"
        "QTabBar::tab:selected { color: @brandText; border-bottom: 2px solid @brandText; font-weight: 600; }"
        "QTabBar::tab:focus { border: 2px solid @focus; }"
        "QTabWidget::pane { border: none; }"));
    // Pictures drawn for each theme (the combo box arrow).
    s.replace(QStringLiteral("_THEME."), t.dark ? QStringLiteral("_dark.") : QStringLiteral("_light."));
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
    style::darkTheme() = theme.dark;
    static bool styleSet = false;
    if (!styleSet) {
        styleSet = true;
        QApplication::setStyle(new AppStyle);
    }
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
