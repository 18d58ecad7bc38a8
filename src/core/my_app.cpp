#include "my_app.h"

#include "app_session.h"
#include "app_theme.h"
#include "dashboard_navigation.h"
#include "locale_provider.h"
#include "login_page.h"
#include "session_inactivity_controller.h"
#include "signed_in_user.h"
#include "submissions_in_flight.h"
#include "theme_provider.h"
#include "platform/first_paint.h"
#include "ui/app_icons.h"
#include "ui/busy_bar.h"
#include "ui/menu_placement.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractSlider>
#include <QCloseEvent>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {
constexpr int kSyncButtonSize = 40;
constexpr int kSyncButtonRight = 12;
constexpr int kSyncButtonBottom = 14;
// The room kept free for the button, where something pressable would otherwise sit under it.
constexpr int kSyncButtonClearance = kSyncButtonBottom + kSyncButtonSize + 6;
// The button's shadow (its fill is the theme's sync teal, style::Colours::syncFill).
const QColor kSyncButtonShadow(0, 0, 0, 90);
// Marks a scroll area's content that was given room at its end for the button.

// The floating sync button: a teal disc with the white sync icon, lighter while hovered,
// darker while pressed, and a white ring inside its edge while it has the keyboard focus.
class SyncButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = style::colours().syncFill;
        if (isDown())
            fill = fill.darker(130);
        else if (underMouse())
            fill = fill.lighter(115);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        }
        const QSize icon = iconSize();
        const QRect at(QPoint((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon);
        this->icon().paint(&p, at);
    }
};

// Whether pressing `w` does something: a button, a field, a list, a slider or scroll bar, or
// any enabled widget that takes the focus by a click.
bool isPressable(const QWidget* w)
{
    if (!w->isEnabled())
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w)
        || (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}
std::chrono::milliseconds g_closeWait{std::chrono::seconds(30)};

// The small window shown while a close waits for the submissions under way. It is a window of
// its own (the main window is hidden meanwhile), built like the main window's content: its
// widgets and its question live inside it, and nothing waits in a loop of its own. It names
// each submission and what closing it now would do to it: one in the offline queue stays there
// for the next start; one that nothing keeps would be abandoned, so closing this window asks
// first while such a one is still under way.
class ClosingWindow : public QWidget {
public:
    ClosingWindow()
        : QWidget(nullptr, Qt::Window)
    {
        setObjectName(QStringLiteral("closingWindow"));
        setWindowTitle(QStringLiteral("KELMO"));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 20);
        auto* text = new QLabel(QStringLiteral("Taarifa zinatumwa. KELMO itafungwa zikimaliza kutumwa."), this);
        text->setObjectName(QStringLiteral("closingWindowText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        column->addWidget(text);
        m_items = new QLabel(this);
        m_items->setObjectName(QStringLiteral("closingWindowItems"));
        m_items->setTextFormat(Qt::PlainText);
        m_items->setWordWrap(true);
        column->addWidget(m_items);
        auto* bar = new ui::BusyBar(6, this);
        bar->setObjectName(QStringLiteral("closingWindowProgress"));
        column->addWidget(bar);

        // The question, hidden until the window is closed while a send that nothing keeps runs.
        m_questionText = new QLabel(this);
        m_questionText->setObjectName(QStringLiteral("closingWindowQuestion"));
        m_questionText->setTextFormat(Qt::PlainText);
        m_questionText->setWordWrap(true);
        column->addSpacing(8);
        column->addWidget(m_questionText);
        m_questionButtons = new QWidget(this);
        m_questionButtons->setObjectName(QStringLiteral("closingWindowQuestionButtons"));
        auto* buttons = new QHBoxLayout(m_questionButtons);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addStretch();
        auto* abandon = new QPushButton(QStringLiteral("Funga Sasa"), m_questionButtons);
        abandon->setObjectName(QStringLiteral("closingWindowAbandonButton"));
        m_wait = new QPushButton(QStringLiteral("Subiri"), m_questionButtons);
        m_wait->setObjectName(QStringLiteral("closingWindowWaitButton"));
        m_wait->setDefault(true);
        buttons->addWidget(abandon);
        buttons->addWidget(m_wait);
        column->addWidget(m_questionButtons);
        showQuestion(false);
        connect(m_wait, &QPushButton::clicked, this, [this] { showQuestion(false); });
        connect(abandon, &QPushButton::clicked, this, &ClosingWindow::closeWithoutAsking);

        connect(&SubmissionsInFlight::instance(), &SubmissionsInFlight::changed, this, [this] {
            // Asked to close, with nothing left that the close would abandon: it closes as asked.
            if (m_questionText->isVisible() && !SubmissionsInFlight::instance().anyUnqueued()) {
                closeWithoutAsking();
                return;
            }
            refresh();
        });
        // Measured in the fonts of the application's style, also for the hidden question.
        ensurePolished();
        resize(380, height());
        refresh();
    }

    // Closes it as the end of the wait or a close called off does: nothing is asked.
    void closeWithoutAsking()
    {
        m_asking = false;
        close();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_asking && SubmissionsInFlight::instance().anyUnqueued()) {
            event->ignore();
            showQuestion(true);
            m_wait->setFocus(Qt::OtherFocusReason);
            return;
        }
        QWidget::closeEvent(event);
    }

private:
    void showQuestion(bool shown)
    {
        m_questionText->setVisible(shown);
        m_questionButtons->setVisible(shown);
        fit();
    }
    void refresh()
    {
        QStringList lines;
        QStringList unqueued;
        for (const SubmissionsInFlight::Submission& s : SubmissionsInFlight::instance().underWay()) {
            if (s.what.isEmpty())
                continue;
            if (s.queued) {
                lines << s.what + QStringLiteral(": taarifa zake zimehifadhiwa kwenye kifaa; zisipomaliza kutumwa "
                                                 "sasa, zitatumwa KELMO ikifunguliwa tena.");
            } else {
                lines << s.what + QStringLiteral(": taarifa zake hazijahifadhiwa kwenye kifaa; ukifunga dirisha "
                                                 "hili, utumaji wake utaachwa na huenda zisifike.");
                unqueued << s.what;
            }
        }
        m_items->setText(lines.join(QLatin1Char('\n')));
        m_items->setVisible(!lines.isEmpty());
        m_questionText->setText(QStringLiteral("Ukifunga sasa, utumaji wa ") + unqueued.join(QStringLiteral(", "))
                                + QStringLiteral(" utaachwa: taarifa zake hazijahifadhiwa kwenye kifaa, na huenda "
                                                 "seva isizipokee. Funga hata hivyo?"));
        fit();
    }
    // As tall as its content at its width: each wrapped text gets the height of its lines at
    // the width it has (a window's own height-for-width is not followed by every window system).
    void fit()
    {
        QLayout* l = layout();
        const QMargins margins = l->contentsMargins();
        const int inner = width() - margins.left() - margins.right();
        for (QLabel* label : findChildren<QLabel*>())
            if (label->wordWrap())
                label->setMinimumHeight(label->heightForWidth(inner));
        l->invalidate();
        l->activate();
        resize(width(), l->totalMinimumSize().height());
    }

    QLabel* m_items;
    QLabel* m_questionText;
    QWidget* m_questionButtons;
    QPushButton* m_wait;
    bool m_asking = true;
};
} // namespace

std::chrono::milliseconds MyApp::closeWait()
{
    return g_closeWait;
}

void MyApp::setCloseWaitForTesting(std::chrono::milliseconds wait)
{
    g_closeWait = wait;
}

void MyApp::closeEvent(QCloseEvent* event)
{
    if (m_closeNow || SubmissionsInFlight::instance().count() == 0) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    waitThenClose();
}

void MyApp::waitThenClose()
{
    if (m_closingWindow)
        return;
    // A submission under way is either in the offline queue already (it stays there unless the
    // server takes it) or shown by its screen when it ends unaccepted, which then calls the
    // close off (SubmissionsInFlight::keepWindowOpen): the wait lets it end as it would with
    // the window open, and is bounded.
    auto* closing = new ClosingWindow();
    m_closingWindow = closing;
    // What ends this wait acts only while it is the wait under way (not once called off).
    const int attempt = ++m_closeAttempt;
    // Its own close ends the wait at once.
    connect(closing, &QObject::destroyed, this, [this, attempt] {
        if (attempt != m_closeAttempt)
            return;
        m_closingWindow = nullptr;
        finishClose();
    });
    SubmissionsInFlight::instance().setClosing(true);
    closing->show();
    hide();

    connect(&SubmissionsInFlight::instance(), &SubmissionsInFlight::changed, closing, [this, attempt](int count) {
        if (count == 0 && attempt == m_closeAttempt)
            finishClose();
    });
    QTimer::singleShot(g_closeWait, closing, [this, attempt] {
        if (attempt == m_closeAttempt)
            finishClose();
    });
}

void MyApp::callOffClose()
{
    QWidget* closing = m_closingWindow.data();
    if (!closing || m_closeNow)
        return;
    // The window comes back as it was, with the screen that tells why; the small window goes
    // without ending anything.
    ++m_closeAttempt;
    m_closingWindow = nullptr;
    SubmissionsInFlight::instance().setClosing(false);
    static_cast<ClosingWindow*>(closing)->closeWithoutAsking();
    show();
    raise();
    activateWindow();
}

void MyApp::finishClose()
{
    if (m_closeNow)
        return;
    m_closeNow = true;
    SubmissionsInFlight::instance().setClosing(false);
    close();
    // The small window closes last: with it the program's last window is gone and it ends.
    if (QWidget* closing = m_closingWindow.data()) {
        m_closingWindow = nullptr;
        static_cast<ClosingWindow*>(closing)->closeWithoutAsking();
    }
}

void MyApp::fitToScreen()
{
    // The window opens within the screen's work area, never larger (a 1366 x 768 laptop has
    // fewer rows than the window's usual 800), with room left for the window manager's frame.
    // The offscreen and minimal platforms have no real screen to fit.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect area = shown->availableGeometry();
    const QSize fitted = size().boundedTo(area.size() - QSize(16, 48));
    resize(fitted);
    move(area.x() + (area.width() - fitted.width()) / 2, area.y() + qMax(0, (area.height() - fitted.height() - 32) / 2));
}

MyApp::MyApp(QWidget* parent)
    : QWidget(parent)
    , m_navigator(new Navigator(this))
    , m_syncButton(new SyncButton(this))
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("KELMO"));
    resize(1200, 800);
    fitToScreen();

    // The theme and language holders live for the whole run; every start is light and Swahili.
    ThemeProvider& theme = ThemeProvider::instance();
    LocaleProvider& locale = LocaleProvider::instance();
    setLocale(locale.locale());
    connect(&theme, &ThemeProvider::themeChanged, this, [this] { applyTheme(true); });
    connect(&locale, &LocaleProvider::localeChanged, this, [this] { setLocale(LocaleProvider::instance().locale()); });
    applyTheme(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    // The floating sync button: the navigator's floating control, above every page and beneath
    // every overlay (a dialog, a sheet or the progress cover covers it and takes its presses).
    // Tab reaches it after the page's controls; a click leaves the focus where it was.
    m_navigator->setFloatingControl(m_syncButton);
    m_syncButton->setObjectName(QStringLiteral("globalServerSyncButton"));
    m_syncButton->setProperty("transitionTag", QStringLiteral("global_server_sync_btn"));
    m_syncButton->setFixedSize(kSyncButtonSize, kSyncButtonSize);
    m_syncButton->setIconSize(QSize(24, 24));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    m_syncButton->setFocusPolicy(Qt::TabFocus);
    m_syncButton->setAttribute(Qt::WA_Hover);
    // Its icon and shadow are made when it is first shown (it is hidden on the sign-in
    // screen): see dressSyncButton().
    connect(m_syncButton, &QToolButton::clicked, this, &MyApp::_openServerSync);

    // The room for the button is looked at again whenever what lies under it may have changed.
    m_clearanceCheck.setSingleShot(true);
    m_clearanceCheck.setInterval(0);
    connect(&m_clearanceCheck, &QTimer::timeout, this, &MyApp::keepRoomForSyncButton);
    connect(m_navigator, &Navigator::pagesChanged, this, &MyApp::placeSyncButton);
    connect(&AppSession::instance(), &AppSession::currentUserChanged, this, [this] {
        ensureStyleSheet(); // before the signed-in screens are made
        refresh();
    });

    // The activity wrapper: sees every event of the application and passes each one on.
    qApp->installEventFilter(this);
    // A wheel turn over a drop-down scrolls the page unless the user picked that drop-down.
    WheelGuard::install();
    // A text field's own menu (cut, copy, paste) opens inside the window, as a row's does.
    ui::keepFieldMenusInsideTheWindow();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MyApp::didChangeAppLifecycleState);
    connect(&SubmissionsInFlight::instance(), &SubmissionsInFlight::closeCalledOff, this, &MyApp::callOffClose);

    QPointer<MyApp> self = this;
    SessionInactivityController::instance().configure(
        [self] {
            if (self)
                self->_forceLogout();
        },
        [self] {
            if (self)
                self->_showInactivityWarning();
        });

    m_navigator->push(new LoginPage(m_navigator->pageParent()));
    refresh();
}

MyApp::~MyApp()
{
    m_closeNow = true; // the small window's end closes nothing any more
    if (m_closingWindow)
        SubmissionsInFlight::instance().setClosing(false);
    delete m_closingWindow.data();
    qApp->removeEventFilter(this);
    // No application-wide signal may reach this window once its destructor body has run.
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, &MyApp::didChangeAppLifecycleState);
    SessionInactivityController& controller = SessionInactivityController::instance();
    controller.configure({}, {});
    controller.setEnabled(false);
}

bool MyApp::isInsideWindow(QObject* object) const
{
    if (!object || !object->isWidgetType())
        return false;
    // Pop-ups (a combo box's list, menus) are windows of their own but still children of a
    // widget in this window, so the parent chain is walked across window borders.
    for (const QWidget* w = static_cast<QWidget*>(object); w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool MyApp::eventFilter(QObject* watched, QEvent* event)
{
    bool activity = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        activity = true;
        break;
    case QEvent::MouseMove:
        // A drag counts; moving the mouse with no button pressed does not.
        activity = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        break;
    default:
        break;
    }
    if (activity && isInsideWindow(watched))
        SessionInactivityController::instance().notifyActivity();
    // A widget shown, hidden or laid out again on a page may change what lies under the
    // sync button.
    const QEvent::Type type = event->type();
    if (m_syncButton->isVisible() && !m_clearanceCheck.isActive()
        && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::LayoutRequest) && watched != m_syncButton
        && watched->isWidgetType() && m_navigator->isAncestorOf(static_cast<QWidget*>(watched)))
        m_clearanceCheck.start();
    return false;
}

void MyApp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSyncButton();
    if (auto* fade = findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly))
        fade->setGeometry(rect());
}

void MyApp::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        SessionInactivityController::instance().onAppResumed();
}

void MyApp::refresh()
{
    const std::optional<Json>& user = AppSession::instance().currentUser();
    const bool show = user.has_value() && signed_in_user::hasPermission(*user, QStringLiteral("server_sync"));
    if (show)
        dressSyncButton();
    m_syncButton->setVisible(show);
    keepRoomForSyncButton();
    placeSyncButton();
}

void MyApp::dressSyncButton()
{
    if (m_syncButton->graphicsEffect())
        return;
    m_syncButton->setIcon(ui::icon(ui::Icon::Sync, Qt::white));
    auto* shadow = new QGraphicsDropShadowEffect(m_syncButton);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    shadow->setColor(kSyncButtonShadow);
    m_syncButton->setGraphicsEffect(shadow);
}

void MyApp::placeSyncButton()
{
    m_syncButton->move(m_navigator->width() - kSyncButtonRight - m_syncButton->width(),
                       m_navigator->height() - kSyncButtonBottom - m_syncButton->height());
    if (m_syncButton->isVisible())
        m_clearanceCheck.start();
}

void MyApp::keepRoomForSyncButton()
{
    if (!m_syncButton->isVisible()) {
        m_navigator->setPageBottomRoom(0);
        return;
    }
    // What lies at the bottom right corner of the current page, where the button sits when the
    // page fills the navigator. Measured from the page's own bottom, the answer is the same with
    // or without the room below it; an overlay (which covers the button) changes nothing, so
    // the page keeps its size while one is open.
    QWidget* pages = m_navigator->pageParent();
    const QRect corner(pages->width() - kSyncButtonRight - kSyncButtonSize,
                       pages->height() - kSyncButtonBottom - kSyncButtonSize, kSyncButtonSize, kSyncButtonSize);
    bool band = false;
    for (const int dx : {4, kSyncButtonSize / 2, kSyncButtonSize - 5}) {
        for (const int dy : {4, kSyncButtonSize / 2, kSyncButtonSize - 5}) {
            const QPoint at = corner.topLeft() + QPoint(dx, dy);
            QWidget* hit = pages->childAt(at);
            bool pressable = false;
            for (QWidget* w = hit; w && w != pages; w = w->parentWidget()) {
                auto* scroll = qobject_cast<QScrollArea*>(w);
                if (scroll && scroll->widget() && scroll->viewport()->rect().contains(scroll->viewport()->mapFrom(pages, at))) {
                    // Content that scrolls under the button: at some scroll position any of its
                    // controls would pass beneath it, so the page ends above the button and
                    // the content scrolls in the room left.
                    pressable = pressable || scroll->verticalScrollBar()->maximum() > 0;
                    break;
                }
                if (isPressable(w))
                    pressable = true;
            }
            band = band || pressable;
        }
    }
    // A control in the corner, or content that scrolls there: the page ends above the button.
    m_navigator->setPageBottomRoom(band ? kSyncButtonClearance : 0);
}

void MyApp::_openServerSync()
{
    // The page comes from the screen catalogue, like every screen the dashboard opens.
    if (m_navigator)
        if (QWidget* page = createScreen(QStringLiteral("ServerSyncPage"), ScreenArgs{}))
            m_navigator->push(page);
}

void MyApp::applyTheme(bool animated)
{
    const AppTheme& theme = ThemeProvider::instance().isDark() ? darkTheme() : lightTheme();

    // The change is shown as a short cross-fade: a picture of the window in the old theme
    // lies above it and fades out while the new theme is already in place below.
    QLabel* fade = nullptr;
    if (animated && isVisible() && !size().isEmpty()) {
        delete findChild<QLabel*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly);
        const QPixmap before = grab();
        fade = new QLabel(this);
        fade->setObjectName(QStringLiteral("themeFade"));
        fade->setAttribute(Qt::WA_TransparentForMouseEvents);
        fade->setPixmap(before);
        fade->setScaledContents(true);
        fade->setGeometry(rect());
        fade->show();
        fade->raise();
    }

    if (animated || m_styleSheetApplied) {
        applyAppTheme(theme);
        m_styleSheetApplied = true;
    } else {
        // The first window: the sign-in screen draws itself without the style sheet, so the
        // application's sheet (which every widget made afterwards goes through) is set after
        // the first frame, or at the sign-in should that come first.
        applyAppPalette(theme);
        first_paint::after(this, [this] { ensureStyleSheet(); });
    }

    if (fade) {
        auto* effect = new QGraphicsOpacityEffect(fade);
        effect->setOpacity(1.0);
        fade->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", fade);
        animation->setObjectName(QStringLiteral("themeFadeAnimation"));
        animation->setDuration(kThemeAnimationMs);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
        animation->start();
    }
}

void MyApp::ensureStyleSheet()
{
    if (m_styleSheetApplied)
        return;
    m_styleSheetApplied = true;
    applyAppStyleSheet(ThemeProvider::instance().isDark() ? darkTheme() : lightTheme());
}

QCoro::Task<void> MyApp::_showInactivityWarning()
{
    // At most one warning dialog is ever open.
    if (_warningShown || !m_navigator)
        co_return;
    _warningShown = true;

    auto* text = new QLabel(QStringLiteral("Hakuna matumizi ya app kwa muda. Utabaki na dakika 1 kabla ya kutoka moja kwa moja."));
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    const QList<Navigator::DialogButton> buttons{
        {QStringLiteral("Toka Sasa"), QStringLiteral("logoutNowButton"), false},
        {QStringLiteral("Endelea Kutumia"), QStringLiteral("continueUsingButton"), true}};
    QWidget* dialog = m_navigator->makeDialog(QStringLiteral("Onyo la Session"), text, buttons,
                                              QStringLiteral("inactivityWarningDialog"));

    // Each button closes the dialog (the navigator's own handler) and then acts, at once.
    if (auto* logoutNow = dialog->findChild<QPushButton*>(QStringLiteral("logoutNowButton")))
        connect(logoutNow, &QPushButton::clicked, this, [this] {
            SessionInactivityController::instance().setEnabled(false);
            _forceLogout();
        });
    if (auto* keepUsing = dialog->findChild<QPushButton*>(QStringLiteral("continueUsingButton"))) {
        connect(keepUsing, &QPushButton::clicked, this, [] { SessionInactivityController::instance().notifyActivity(); });
        // The first focus is the choice that keeps the work: a returning user's Space or Enter
        // stays signed in.
        keepUsing->setFocus(Qt::OtherFocusReason);
    }

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::Dialog;
    options.dismissible = false;
    QPointer<OverlayHandle> handle = m_navigator->openOverlay(dialog, options);
    // Closed by a button or removed by a sign-out: the next warning may open again.
    connect(handle.data(), &OverlayHandle::finished, this, [this] { _warningShown = false; });
    if (handle && !handle->isFinished())
        co_await qCoro(handle.data(), &OverlayHandle::finished);
}

void MyApp::_forceLogout()
{
    _warningShown = false;
    AppSession::instance().clearCurrentUser();
    if (!m_navigator)
        return;
    // No message of the signed-out user stays over the sign-in screen.
    m_navigator->snackBar()->clear();
    m_navigator->replaceAll(new LoginPage());
    m_navigator->snackBar()->show(QStringLiteral("Umetolewa kwa kutotumia app kwa dakika 5."), SnackBar::Kind::Warning, 4000);
}
