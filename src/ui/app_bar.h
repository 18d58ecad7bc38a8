#pragma once
// The bar at the top of a page: a back button (when the page is not the first), the title and
// optional action buttons on the right.
#include "ui/app_icons.h"

#include <QFrame>

namespace ui {
class BusyButton;
}
class QLabel;
class QHBoxLayout;
class QToolButton;

class AppBar : public QFrame {
    Q_OBJECT
public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // Adds a button on the right; the objectName lets tests and screenshots find it.
    QToolButton* addAction(const QString& text, const QString& objectName, const QString& toolTip = {});
    // Adds a busy button on the right drawing `icon` in the bar's text colour (a refresh that
    // turns while its request runs, takes no press and keeps the focus).
    ui::BusyButton* addBusyAction(ui::Icon icon, const QString& objectName, const QString& toolTip, int iconSize = 20);
    // Hides or shows the back button (shown by default).
    void setBackVisible(bool visible);
    QToolButton* backButton() const { return m_back; }
    QHBoxLayout* actionsLayout() const { return m_actions; }

signals:
    void backRequested();

private:
    QToolButton* m_back;
    QLabel* m_title;
    QHBoxLayout* m_actions;
};

// A page with an app bar above a scrollable body. The back button pops the page.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(const QString& title, QWidget* parent = nullptr);
    AppBar* appBar() const { return m_appBar; }
    // The widget inside the scroll area; lay the page's content out on it.
    QWidget* body() const { return m_body; }
    // Use a body without a scroll area (for pages that scroll their own lists).
    void setFixedBody(QWidget* body);

private:
    AppBar* m_appBar;
    QWidget* m_body;
    class QScrollArea* m_scroll;
};
