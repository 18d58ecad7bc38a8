/*
 * Draws a scrolling list of cards from a row count and a callback, and turns clicks and keys into
 * two signals. The screen calls reset() on the model with its callback; the delegate and the
 * view's event handlers then read each card through data() roles, so no card is stored here. The
 * delegate and CardListView compute the end button's place with the same constants, which ties
 * what is drawn to what is hit. ListingBody wraps the list and picks which of its pages is on
 * show: loading, error, empty or the list.
 */
#include "card_list.h"

#include "core/theme_provider.h"
#include "ui/app_icons.h"
#include "ui/menu_placement.h"
#include "ui/labels.h"
#include "ui/plain_label.h"
#include "ui/style.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace card_list {

namespace {

// Shared by sizeHint(), paint() and buttonRect(): a change here moves the drawn button and its
// click area together.
constexpr int kPad = 12;
constexpr int kBadge = 40;
constexpr int kButton = 34;
constexpr int kGap = 4;  // half the space between two cards

class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(int lines, QObject* parent) : QStyledItemDelegate(parent), m_lines(lines) {}

    // The height comes from the fonts and m_lines alone, not from the row, which is what lets the
    // view use uniform item sizes. With both fonts 17 pixels high and two lines: 24 + 17 + 4 + 2 *
    // 19 = 83 for the card, plus 8 for the gaps, so 91.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics fm(option.font);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bm(bold);
        const int height = kPad * 2 + bm.height() + 4 + m_lines * (fm.height() + 2);
        return {200, height + 2 * kGap};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The theme's colours, read as each card is drawn.
        const style::Colours& c = style::colours();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Each row gives up 4 pixels above and below, so two neighbouring cards stand 8 pixels
        // apart without any spacing set on the view.
        const QRect card = option.rect.adjusted(0, kGap, 0, -kGap);
        QPainterPath path;
        // The path lies one pixel inside the card because a pen is centred on its path: half of
        // the 2 pixel focus ring falls outside it and would otherwise be cut off at the row's
        // sides.
        path.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 12, 12);
        p->fillPath(path, c.card);
        // The current card carries the focus ring; the others a quiet outline.
        const bool current = option.state.testFlag(QStyle::State_HasFocus) || option.state.testFlag(QStyle::State_Selected);
        p->setPen(QPen(current ? c.focus : c.divider, current ? 2 : 1));
        p->drawPath(path);

        QRect content = card.adjusted(kPad, kPad, -kPad, -kPad);
        const QString badge = index.data(BadgeRole).toString();
        if (!badge.isEmpty()) {
            // The circle is centred on the whole card, not on the text, so it stays in the middle
            // however many lines the card has.
            const QRect circle(content.left(), card.center().y() - kBadge / 2, kBadge, kBadge);
            p->setPen(Qt::NoPen);
            p->setBrush(c.brandStrong);
            p->drawEllipse(circle);
            QFont f = option.font;
            f.setBold(true);
            p->setFont(f);
            p->setPen(c.onFill);
            p->drawText(circle, Qt::AlignCenter, badge);
            // QRect::right() is left + width - 1, so the text starts 39 + 12 = 51 pixels to the
            // right of where it would without a badge.
            content.setLeft(circle.right() + kPad);
        }
        // The end item's room is taken off before any text is measured, so long titles and lines
        // are elided before they reach it. An arrow and a button reserve the same 46 pixels.
        const int end = index.data(EndRole).toInt();
        if (end != int(Card::End::None))
            content.setRight(content.right() - kButton - kPad);

        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bm(bold);
        const QFontMetrics fm(option.font);
        p->setFont(bold);
        p->setPen(c.text);
        // y is the top of the next text row. It advances by the same steps that sizeHint() adds
        // up, so a change to one spacing needs the same change in the other.
        int y = content.top();
        p->drawText(QRect(content.left(), y, content.width(), bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    bm.elidedText(index.data(TitleRole).toString(), Qt::ElideRight, content.width()));
        y += bm.height() + 4;
        p->setFont(option.font);
        p->setPen(c.mutedText);
        for (const QString& line : index.data(LinesRole).toStringList()) {
            p->drawText(QRect(content.left(), y, content.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(line, Qt::ElideRight, content.width()));
            y += fm.height() + 2;
        }
        // The note uses the slot after the last line drawn, so a card with a note has room for
        // m_lines - 1 lines above it.
        const QString note = index.data(NoteRole).toString();
        if (!note.isEmpty()) {
            QFont small = option.font;
            small.setPointSizeF(small.pointSizeF() * 0.88);
            p->setFont(small);
            p->setPen(c.success);
            p->drawText(QRect(content.left(), y, content.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, note);
        }

        if (end != int(Card::End::None)) {
            // The same arithmetic as CardListView::buttonRect(). If the two differ, clicks and
            // tool tips no longer match the circle on screen.
            const QRect button(card.right() - kPad - kButton, card.center().y() - kButton / 2, kButton, kButton);
            if (end == int(Card::End::Arrow)) {
                ui::icon(ui::Icon::ChevronRight, c.mutedText).paint(p, button.adjusted(5, 5, -5, -5));
            } else {
                const bool edit = index.data(LookRole).toInt() == int(Card::ButtonLook::Edit);
                const QColor colour = edit ? c.warning : c.brandText;
                // The disc behind the icon is the icon's own colour at alpha 40 of 255, about 16
                // percent, so it follows the theme without a colour of its own.
                QColor tint = colour;
                tint.setAlpha(40);
                p->setPen(Qt::NoPen);
                p->setBrush(tint);
                p->drawEllipse(button);
                ui::icon(edit ? ui::Icon::Edit : ui::Icon::IdCard, colour).paint(p, button.adjusted(8, 8, -8, -8));
            }
        }
        p->restore();
    }

private:
    int m_lines;
};

} // namespace

// Count and callback change together between the begin and end calls, so the view never asks the
// new source for an old row. The reset also clears the view's current card and selection, and
// closes an open card menu through modelReset.
void CardModel::reset(int count, Source source)
{
    beginResetModel();
    m_count = count;
    m_source = std::move(source);
    endResetModel();
}

// Every role asked for calls the source again and builds a whole Card: painting one card reads at
// least five roles, so the source should be cheap. It is called just for rows below m_count, and
// without a source the result is an empty QVariant.
QVariant CardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || !m_source)
        return {};
    const Card c = m_source(index.row());
    switch (role) {
    case TitleRole:
        return c.title;
    case LinesRole:
        return c.lines;
    case NoteRole:
        return c.note;
    case BadgeRole:
        return c.badge;
    case EndRole:
        return int(c.end);
    case ButtonTipRole:
        return c.buttonTip;
    case LookRole:
        return int(c.look);
    case Qt::AccessibleTextRole:
        // What a screen reader speaks for the card, as one sentence-like text: title "A", lines
        // "b" and "c" and note "d" give "A. b, c. d".
        return QStringList{c.title, c.lines.join(QStringLiteral(", ")), c.note}.join(QStringLiteral(". "));
    default:
        return {};
    }
}

CardListView::CardListView(int lines, QWidget* parent)
    : QListView(parent)
    , m_model(new CardModel(this))
{
    setModel(m_model);
    setItemDelegate(new CardDelegate(lines, this));
    // Valid because CardDelegate::sizeHint() ignores the index. If card heights ever came to
    // depend on the row, this would have to go.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a mouse button is held, and the cursor would
    // not change on hovering.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The cards stand on the page itself.
    setProperty("transparent", true);
    // A repaint is enough for a theme change, since paint() reads the colours afresh. The viewport
    // is the connection's context, so the connection ends with it.
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, viewport(), [this] { viewport()->update(); });
}

// Gives a rectangle for a card with no button too, so the callers here test EndRole for Button
// before they use it.
QRect CardListView::buttonRect(int row) const
{
    const QRect r = visualRect(m_model->index(row));
    const QRect card = r.adjusted(0, kGap, 0, -kGap);
    return {card.right() - kPad - kButton, card.center().y() - kButton / 2, kButton, kButton};
}

// The base class runs first, so its own release handling is done before a slot of ours can reload
// the list. An arrow is no button: a click on it activates the card like a click anywhere else on
// it.
void CardListView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    if (index.data(EndRole).toInt() == int(Card::End::Button) && buttonRect(index.row()).contains(event->position().toPoint()))
        emit buttonClicked(index.row());
    else
        emit cardActivated(index.row());
}

void CardListView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool overButton = index.isValid() && index.data(EndRole).toInt() == int(Card::End::Button)
                            && buttonRect(index.row()).contains(event->position().toPoint());
    viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Q_UNUSED(overButton);
}

// For display in tips and menus; keyPressEvent() tests the keys itself and also takes the keypad's
// Enter. A new shortcut has to be set in both places.
QKeySequence CardListView::buttonKey()
{
    return QKeySequence(Qt::ShiftModifier | Qt::Key_Return);
}

// The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the tip itself is
// left as it is.
QString CardListView::buttonTipWithKey(const QString& tip)
{
    return QStringLiteral("%1 (%2)").arg(tip, buttonKey().toString(QKeySequence::NativeText));
}

void CardListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex index = currentIndex();
    // Keys on the number pad carry KeypadModifier; it is dropped so that it does not count as a
    // modifier held by the user in the comparisons below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    if (index.isValid() && menuKey) {
        // The event is handed straight to contextMenuEvent(). For a card without a button the base
        // class ignores it, isAccepted() is then false, and the key goes on to the normal handling
        // below.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, visualRect(index).center(), viewport()->mapToGlobal(visualRect(index).center()));
        contextMenuEvent(&menu);
        if (menu.isAccepted())
            return;
    }
    if (index.isValid() && (enter || (event->key() == Qt::Key_Space && mods == Qt::NoModifier))) {
        // Shift+Enter on a card without a button does nothing, yet the key is still consumed: it
        // must not open the card instead. Space counts only with no modifier held.
        if (enter && mods.testFlag(Qt::ShiftModifier)) {
            if (index.data(EndRole).toInt() == int(Card::End::Button))
                emit buttonClicked(index.row());
        } else {
            emit cardActivated(index.row());
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click on a card, the menu key or Shift+F10 on the current card: a menu with the
    // card's button, its key beside it.
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || index.data(EndRole).toInt() != int(Card::End::Button)) {
        QListView::contextMenuEvent(event);
        return;
    }
    // Makes a right-clicked card the current one, so the focus ring shows which card the menu
    // belongs to.
    setCurrentIndex(index);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardActionsMenu"));
    // Each opening builds a new menu with the view as parent; without this they would pile up
    // until the view is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu shows the text after a tab in its shortcut column. It is text only: no shortcut is
    // registered, so Shift+Enter is not handled twice.
    QAction* action = menu->addAction(index.data(ButtonTipRole).toString() + QLatin1Char('\t')
                                      + buttonKey().toString(QKeySequence::NativeText));
    const int row = index.row();
    // The row is captured as a number and checked again when the action fires, so a list that has
    // become shorter emits nothing.
    connect(action, &QAction::triggered, this, [this, row] {
        if (row < m_model->rowCount())
            emit buttonClicked(row);
    });
    // The rows change under a reload: the menu closes with them.
    connect(m_model, &QAbstractItemModel::modelReset, menu, &QMenu::close);
    if (mouse)
        ui::popupAt(menu, this, event->globalPos());
    else
        ui::popupBelow(menu, viewport(), buttonRect(row));
    event->accept();
}

bool CardListView::viewportEvent(QEvent* event)
{
    // Tool tip requests are answered here in full and never reach the base class. The rectangle
    // given to showText() makes the tip vanish once the mouse leaves the button.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.data(EndRole).toInt() == int(Card::End::Button) && buttonRect(index.row()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), buttonTipWithKey(index.data(ButtonTipRole).toString()), viewport(),
                               buttonRect(index.row()));
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

ListingBody::ListingBody(CardListView* list, std::function<void()> retry, QWidget* parent)
    : ui::StateStack(parent)
{
    loadingIndicator()->setObjectName(QStringLiteral("loadingSpinner"));
    m_errorText = messageLabel();
    m_errorText->setObjectName(QStringLiteral("errorText"));
    // An empty std::function tests false, so a body built without a retry action gets no retry
    // button.
    if (retry)
        addRetry(std::move(retry));
    m_emptyText = new QLabel();
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    addWidget(m_emptyText);
    setContent(list);
}

// The order of the tests is the rule: with loading true, an old error and empty all set at once,
// the loading page wins. Callers can pass their whole state without clearing the older parts
// first.
void ListingBody::showState(bool loading, const QString& error, bool empty, const QString& emptyText)
{
    if (loading) {
        showLoading();
    } else if (!error.isEmpty()) {
        showMessage(error);
    } else if (empty) {
        m_emptyText->setText(emptyText);
        setCurrentWidget(m_emptyText);
    } else {
        showContent();
    }
}

} // namespace card_list
