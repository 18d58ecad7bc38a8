#pragma once
// Lays its items out left to right and wraps them onto further lines when the width runs out
// (chips, action buttons, quick filters). Its height follows its width.
#include <QLayout>
#include <QList>

namespace ui {

class FlowLayout : public QLayout {
public:
    // `spacing` is the gap between items and between lines; the margins start at zero.
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // Removes and deletes every item and the widgets they hold.
    void clear();

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_gap;
};

} // namespace ui
