#pragma once
// A pressable row or card whose content is laid out with child labels (so long labels wrap):
// its background comes from the style sheet, it takes the focus by Tab or click, shows hover,
// and Space, Enter or Return press it.
#include <QAbstractButton>

class CardButton : public QAbstractButton {
public:
    explicit CardButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Makes a whole card header press its small toggle button: a left click anywhere on `area`
// (its labels included; the toggle's own clicks stay its own) clicks `toggle`, and Enter or
// Return on the focused toggle click it as Space does.
void pressToggleFromArea(QWidget* area, QAbstractButton* toggle);
