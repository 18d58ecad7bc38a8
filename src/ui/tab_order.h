#pragma once
// Tab order that follows what is drawn, and the focus on rebuilt controls. Qt's Tab chain follows the order in which widgets were
// made, so controls made again later (cards rebuilt after a reload) fall to the end of the
// chain, below everything drawn after them. After such a rebuild a screen puts the controls of
// the rebuilt part back in order here.
class QWidget;

namespace ui {

// Orders the Tab stops inside `container` as they stand in the widget tree (each parent's
// children in order, depth first: top to bottom for a column of widgets), and places them in
// the chain right after the last Tab stop that comes before `container` in its window's tree.
void followDrawnOrder(QWidget* container);

// Gives `w` the focus now, and again once the event loop has run: a widget just added to a shown
// layout is shown from there, and a hidden widget cannot hold the focus.
void focusWhenShown(QWidget* w);

} // namespace ui
