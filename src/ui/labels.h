#pragma once
// The labels every screen builds, and the roles that the application style sheet draws from
// the theme's named colours (see core/app_theme.cpp). A screen gives a widget a role and never
// a colour or a style sheet of its own, so both themes draw it the same way.
//
// Roles (dynamic properties the style sheet matches):
//   tone    on a label: "muted", "caption" (small muted), "error", "success", "warning",
//           "brand" (bold brand text), "onFill" (white text on a filled surface)
//   badge   on a label: a round filled badge with white text (section numbers, initials)
//   chip    on a label: a filled read-only chip; on a push or tool button: a rounded outlined
//           chip, filled while checked
//   variant on a push button: "primary" (filled brand), "danger" (filled red), "success"
//           (filled green), "flat" (text only), "link" (text button in the brand colour),
//           "dangerText" (text button in the error colour), "field" (a picker that looks
//           like a text field, its text left-aligned)
//   divider on a frame: a one-pixel rule in the theme's divider colour
#include "ui/plain_label.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace ui {

// Sets a role property and lets the style sheet draw the widget again.
inline void setRole(QWidget* widget, const char* property, const QString& value)
{
    if (widget->property(property).toString() == value)
        return;
    widget->setProperty(property, value.isEmpty() ? QVariant() : QVariant(value));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

inline void setTone(QWidget* label, const QString& tone) { setRole(label, "tone", tone); }
inline void setVariant(QWidget* button, const QString& variant) { setRole(button, "variant", variant); }

// A word-wrapped label that shows its text as typed.
inline QLabel* plainLabel(const QString& text, QWidget* parent = nullptr, const QString& objectName = {})
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// The same in bold, its font `scale` times the default size.
inline QLabel* boldLabel(const QString& text, QWidget* parent = nullptr, const QString& objectName = {}, double scale = 1.0)
{
    QLabel* label = plainLabel(text, parent, objectName);
    QFont f = label->font();
    f.setBold(true);
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    return label;
}

// A plain label drawn in one of the tones above.
inline QLabel* toneLabel(const QString& text, const QString& tone, QWidget* parent = nullptr, const QString& objectName = {})
{
    QLabel* label = plainLabel(text, parent, objectName);
    setTone(label, tone);
    return label;
}

// A horizontal one-pixel rule.
inline QFrame* divider(QWidget* parent = nullptr)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setProperty("divider", true);
    return line;
}

} // namespace ui
