#pragma once
// Pieces shared by the three asset reports: a label that works as a link (mouse or keyboard),
// a detail line (label column beside a value), an expandable card whose details are built the
// first time it opens, a small badge icon, the brand-filled summary panel and the amber
// filled button. Everything painted here takes the theme's named colours when it is painted.
#include "ui/app_icons.h"
#include "ui/state_stack.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>

class QToolButton;
class QVBoxLayout;

namespace mali_reports {

// A value drawn as a link (the brand text colour, underlined, ringed while it has the focus);
// a click, Enter or Space runs the action.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);
signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A rounded panel filled with the strong brand colour; its labels take the "onFill" tone.
class BrandPanel : public QFrame {
public:
    explicit BrandPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A full-width button filled with the theme's amber, its label and icon in whichever of white
// or the page colour reads on it, and a focus ring around the fill.
class AmberButton : public QPushButton {
public:
    AmberButton(const QString& text, ui::Icon glyph, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::Icon m_glyph;
};

// A line of a card: the label in bold in a column of `labelWidth` beside the value; with an
// action the value is a link. objectNames: "detailLabel", "detailValue" (or "detailLink").
QWidget* detailRow(const QString& label, const QString& value, QWidget* parent, std::function<void()> onTap = {},
                   int labelWidth = 140, bool alignValueRight = false);

// A card with a header (open/close arrow, an optional badge, title, subtitle, an optional
// chip at the right) that shows its details below when opened. objectNames: the card's own,
// "cardHeader" (the toggle), "cardTitle", "cardSubtitle", "cardChip", "cardDetails".
class ExpandableCard : public QFrame {
    Q_OBJECT
public:
    using DetailsBuilder = std::function<QWidget*(QWidget* parent)>;
    ExpandableCard(const QString& objectName, const QString& title, const QString& subtitle, DetailsBuilder details,
                   QWidget* parent = nullptr);
    void setBadge(const QPixmap& badge);
    void setChip(const QString& text);
    void setSubtitle(const QString& subtitle);
    bool isOpen() const;
    void setOpen(bool open);
    // Drops the details built so far; they are built again when the card is next shown open.
    void rebuildDetails();
    QToolButton* header() const { return m_header; }

private:
    void showDetails(bool open);
    // Puts the details' controls into the Tab order right after the header.
    void orderDetailsAfterHeader();

    QToolButton* m_header;
    QLabel* m_badge;
    QLabel* m_subtitle;
    QLabel* m_chip;
    QVBoxLayout* m_layout;
    DetailsBuilder m_builder;
    QWidget* m_details = nullptr;
};

// The body of a report below its search field: the busy bar, a centred message (a load failure
// or "nothing to show"), or the scrolling list of cards. objectNames: "loadingIndicator",
// "reportMessage", "reportList".
class ReportBody : public ui::StateStack {
    Q_OBJECT
public:
    explicit ReportBody(QWidget* parent = nullptr);
    void showList() { showContent(); }
    // The column of cards (a stretch follows the last one).
    QVBoxLayout* list() const { return m_list; }
    QWidget* listHost() const { return m_listHost; }
    // Removes every card.
    void clearList();

private:
    QWidget* m_listHost;
    QVBoxLayout* m_list;
};

// A round badge with a letter or sign in the given colour.
QPixmap badgePixmap(const QColor& colour, const QString& glyph, int side = 36);

} // namespace mali_reports
