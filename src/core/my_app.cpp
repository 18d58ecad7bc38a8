#include "my_app.h"

#include "app_session.h"
#include "app_theme.h"
#include "core_icons.h"
#include "dashboard_navigation.h"
#include "locale_provider.h"
#include "login_page.h"
#include "session_inactivity_controller.h"
#include "signed_in_user.h"
#include "theme_provider.h"
#include "platform/first_paint.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {
constexpr int kSyncButtonSize = 40;
constexpr int kSyncButtonRight = 12;
constexpr int kSyncButtonBottom = 14;
// While the button is shown, the pages keep this band at the bottom of the window free, so
// nothing that can be pressed (a pager button, a scroll bar's end) sits under the button.
constexpr int kSyncButtonClearance = kSyncButtonBottom + kSyncButtonSize + 6;
} // namespace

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
    , m_syncButton(new QToolButton(this))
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

    // The floating sync button: a sibling drawn above the navigator, so it stays above every
    // page and every overlay (dialogs, sheets, the progress cover) the navigator shows.
    m_syncButton->setObjectName(QStringLiteral("globalServerSyncButton"));
    m_syncButton->setProperty("transitionTag", QStringLiteral("global_server_sync_btn"));
    m_syncButton->setFixedSize(kSyncButtonSize, kSyncButtonSize);
    m_syncButton->setIconSize(QSize(24, 24));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    m_syncButton->setFocusPolicy(Qt::NoFocus);
    // Its icon, style sheet and shadow are made when it is first shown (it is hidden on the
    // sign-in screen): see dressSyncButton().
    connect(m_syncButton, &QToolButton::clicked, this, &MyApp::_openServerSync);

    connect(m_navigator, &Navigator::overlaysChanged, this, &MyApp::placeSyncButton);
    connect(m_navigator, &Navigator::pagesChanged, this, &MyApp::placeSyncButton);
    connect(&AppSession::instance(), &AppSession::currentUserChanged, this, [this] {
        ensureStyleSheet(); // before the signed-in screens are made
        refresh();
    });

    // The activity wrapper: sees every event of the application and passes each one on.
    qApp->installEventFilter(this);
    // A wheel turn over a drop-down scrolls the page unless the user picked that drop-down.
    WheelGuard::install();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MyApp::didChangeAppLifecycleState);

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
    qApp->removeEventFilter(this);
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
    layout()->setContentsMargins(0, 0, 0, show ? kSyncButtonClearance : 0);
    placeSyncButton();
}

void MyApp::dressSyncButton()
{
    if (m_syncButton->graphicsEffect())
        return;
    m_syncButton->setIcon(core_icons::icon(core_icons::Glyph::Sync, Qt::white, 24));
    m_syncButton->setStyleSheet(QStringLiteral(
        "QToolButton#globalServerSyncButton { background: #00695C; border: none; border-radius: %1px; }"
        "QToolButton#globalServerSyncButton:hover { background: #00796B; }"
        "QToolButton#globalServerSyncButton:pressed { background: #004D40; }")
                                    .arg(kSyncButtonSize / 2));
    auto* shadow = new QGraphicsDropShadowEffect(m_syncButton);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_syncButton->setGraphicsEffect(shadow);
}

void MyApp::placeSyncButton()
{
    m_syncButton->move(width() - kSyncButtonRight - m_syncButton->width(),
                       height() - kSyncButtonBottom - m_syncButton->height());
    m_syncButton->raise();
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
    if (auto* keepUsing = dialog->findChild<QPushButton*>(QStringLiteral("continueUsingButton")))
        connect(keepUsing, &QPushButton::clicked, this, [] { SessionInactivityController::instance().notifyActivity(); });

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
