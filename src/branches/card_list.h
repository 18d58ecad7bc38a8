#pragma once
// A long list of cards drawn by one delegate (model/view): each card has a title in bold, a
// few lines of text, an optional small green note, an optional round badge at its start and
// an optional item at its end (an arrow, or a button with a tool tip). Thousands of cards cost
// one row each in a model whose texts the screen gives on demand; every card has the same
// height, so the view never measures them all.
//
// Mouse: a click on the card emits cardActivated, a click on its end button buttonClicked.
// Keyboard: Enter or Space activates the current card, Shift+Enter presses its end button; the
// button's tool tip names that key, and the menu key, Shift+F10 or a right click opens a menu
// with the button (its key beside it).
#include "ui/state_stack.h"

#include <QAbstractListModel>
#include <QKeySequence>
#include <QListView>
#include <QStringList>
#include <functional>

class QLabel;

namespace card_list {

struct Card {
    enum class End { None, Arrow, Button };
    QString title;
    QStringList lines;
    QString note;       // small green text under the lines ("" for none)
    QString badge;      // a short text in a round badge at the start ("" for none)
    End end = End::None;
    QString buttonTip;  // the end button's tool tip
    enum class ButtonLook { Edit, IdCard } look = ButtonLook::Edit;
};

enum Role { TitleRole = Qt::DisplayRole, LinesRole = Qt::UserRole + 1, NoteRole, BadgeRole, EndRole, ButtonTipRole, LookRole };

class CardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Source = std::function<Card(int row)>;
    explicit CardModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    // Shows `count` cards, asking `source` for each one as it is drawn.
    void reset(int count, Source source);
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override;
    Card card(int row) const { return m_source ? m_source(row) : Card(); }

private:
    int m_count = 0;
    Source m_source;
};

class CardListView : public QListView {
    Q_OBJECT
public:
    // `lines` is the number of text lines every card has room for (the note counts as one).
    explicit CardListView(int lines, QWidget* parent = nullptr);
    CardModel* cards() const { return m_model; }
    // The end button's area of a card (in viewport coordinates).
    QRect buttonRect(int row) const;
    // The key that presses the current card's end button, and a tip with that key in it.
    static QKeySequence buttonKey();
    static QString buttonTipWithKey(const QString& tip);

signals:
    void cardActivated(int row);
    void buttonClicked(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    CardModel* m_model;
};

// The body of a listing screen, one page at a time: the busy bar (`loadingSpinner`), the error
// (`errorText`, plain text), the empty text (`emptyText`) or the list. With a retry action the
// error page also has an error sign and a "Jaribu tena" button (`retryButton`).
class ListingBody : public ui::StateStack {
    Q_OBJECT
public:
    explicit ListingBody(CardListView* list, std::function<void()> retry = {}, QWidget* parent = nullptr);
    QLabel* errorText() const { return m_errorText; }
    QLabel* emptyText() const { return m_emptyText; }
    // Loading first, then the error, then the empty text when there is nothing to list, else the list.
    void showState(bool loading, const QString& error, bool empty, const QString& emptyText);

private:
    QLabel* m_errorText;
    QLabel* m_emptyText;
};

} // namespace card_list
