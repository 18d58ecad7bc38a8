/*
 * Builds the shared parts of the admin screens and hands them over unparented or attached to the
 * page given. `setUpPage` ties one reload callback to a page's app bar and keyboard, `card` and
 * `heading` return loose widgets for the caller to place, and `AdminBusyButton` passes its
 * captions, icon and colours to the shared busy button.
 */
#include "admin_widgets.h"

#include "ui/app_bar.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QFrame>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace admin_ui {

void setUpPage(PageScaffold* page, const QString& reloadButtonName, std::function<void()> reload)
{
    QToolButton* button = page->appBar()->addAction(QStringLiteral("Pakia upya"), reloadButtonName, QStringLiteral("Pakia upya"));
    // The app bar is a filled surface in both themes; its icons are drawn in the colour of its text.
    button->setIcon(ui::icon(ui::Icon::Refresh, style::colours().onFill));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The page is the context object of both connections, so they end with it. `reload` is copied
    // here and moved only in the F5 connection: in the other order this one would copy an emptied
    // function.
    QObject::connect(button, &QToolButton::clicked, page, reload);
    auto* f5 = new QShortcut(QKeySequence::Refresh, page);
    QObject::connect(f5, &QShortcut::activated, page, std::move(reload));
}

QFrame* card(const QString& objectName, QVBoxLayout*& layout)
{
    auto* frame = new QFrame();
    frame->setObjectName(objectName);
    frame->setProperty("outlinedCard", true);
    // The frame owns this layout; the caller receives it through the reference parameter just to
    // fill it.
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    return frame;
}

QLabel* heading(const QString& text, const QString& objectName)
{
    return ui::boldLabel(text, nullptr, objectName, 1.1);
}

} // namespace admin_ui

AdminBusyButton::AdminBusyButton(const QString& text, const QString& busyText, ui::Icon icon, QWidget* parent)
    : ui::BusyButton(text, parent)
{
    ui::setVariant(this, QStringLiteral("primary"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    setSpinnerColor(style::colours().onFill);
    setBusyText(busyText);
    setIdleIcon(ui::icon(icon, style::colours().onFill));
}

void AdminBusyButton::setTexts(const QString& text, const QString& busyText)
{
    setIdleText(text);
    setBusyText(busyText);
}
