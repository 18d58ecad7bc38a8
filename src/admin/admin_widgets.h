#pragma once
// Pieces shared by the account, update-record and settings screens: cards, headings and the save
// button with its busy state. Their colours come from the theme.
#include "ui/app_icons.h"
#include "ui/busy_button.h"

#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <functional>

class AppBar;
class PageScaffold;
class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace admin_ui {

// The set-up every admin page shares: the desktop's pull-to-reload, the bar's reload button
// (named `reloadButtonName`) or F5, both running `reload`.
void setUpPage(PageScaffold* page, const QString& reloadButtonName, std::function<void()> reload);
// A card: an outlined frame in the theme's card colour.
QFrame* card(const QString& objectName, QVBoxLayout*& layout);
QLabel* heading(const QString& text, const QString& objectName);

} // namespace admin_ui

// A primary button that starts a request: the shared busy button (while busy a turning circle
// and its busy text, no press, and the focus kept), filled in the theme's primary colour.
class AdminBusyButton : public ui::BusyButton {
    Q_OBJECT
public:
    AdminBusyButton(const QString& text, const QString& busyText, ui::Icon icon, QWidget* parent = nullptr);
    void setTexts(const QString& text, const QString& busyText);
};
