#pragma once
// The label for every text that comes from a server or a user (names, server messages, titles
// from the settings, zone and retreat names): it always shows its text as plain text, so
// markup in a name such as "JOHN <B>DOE</B>" is shown as typed and never rendered.
#include <QLabel>

class PlainLabel : public QLabel {
public:
    explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
    }
    explicit PlainLabel(QWidget* parent)
        : PlainLabel(QString(), parent) {}
};

// A tool tip that shows `text` as typed: tool tips guess rich text from their content, so the
// text is escaped inside a rich-text wrapper.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
