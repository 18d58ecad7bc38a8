#pragma once
// A drop-down field whose list opens as a dialog with a search box. It shows the chosen text
// (or nothing) and emits `picked` when the user picks an entry.
#include <QFrame>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

class SearchablePicker : public QFrame {
    Q_OBJECT
public:
    explicit SearchablePicker(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setItems(const QStringList& items);
    QStringList items() const { return m_items; }
    // Shows `value` when it is one of the items, else nothing.
    void setValue(const std::optional<QString>& value);
    std::optional<QString> value() const { return m_value; }

signals:
    void picked(const QString& value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> openList();
    void updateText();
    void updateArrow();

    QLabel* m_caption;
    QLabel* m_text;
    QLabel* m_arrow;
    QString m_label;
    QStringList m_items;
    std::optional<QString> m_value;
    bool m_open = false;
};
