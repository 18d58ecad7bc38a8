#pragma once
// Small widgets of the members report: the grid that lays member cards out and the retreat
// picker's pop-up.
#include <QLayout>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Cards in equal columns: as many columns as fit cards at most `maxExtent` wide, each card
// `aspect` times as wide as it is high, `spacing` apart.
class MemberGridLayout : public QLayout {
public:
    explicit MemberGridLayout(QWidget* parent = nullptr, int maxExtent = 260, double aspect = 0.72, int spacing = 12);
    ~MemberGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    int columnsFor(int width) const;
    // Removes and deletes every card.
    void clearCards();

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_maxExtent;
    double m_aspect;
    int m_gap;
};

// The retreat selector's pop-up: a search box over a list. The list is `fixedFirst` followed
// by what `fetch` returns for the typed text; it is asked for when the pop-up opens and again
// after each pause of `pauseMs` in typing, and only items containing the typed text (any
// letter case) are shown. A `fetch` that throws is said above the list ("Kuna tatizo: " and the
// error's text) with "Jaribu tena", which asks again for the typed text; the list keeps what it
// held. The result is the chosen item, or nothing when the pop-up is closed.
namespace retreat_picker {

using Fetch = std::function<QCoro::Task<QStringList>(QString)>;

QCoro::Task<std::optional<QString>> pick(QWidget* anchor, QString fixedFirst, Fetch fetch, int pauseMs = 1000);

// The items of `items` that contain `typed`, ignoring letter case (all of them for blank text).
QStringList filterItems(const QStringList& items, const QString& typed);

} // namespace retreat_picker
