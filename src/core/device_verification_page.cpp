/*
 * Builds a screen with one button that asks the platform to verify the user's fingerprint and
 * reports the outcome in a snack bar. The constructor lays out empty widgets, and `refresh` then
 * fills in their texts and icons, and does so again after a language or theme change. A press
 * starts a coroutine that checks availability, prompts the user and shows one message. The page
 * can be destroyed while that coroutine waits, so page state is touched only after a check that
 * the page still exists.
 */
#include "device_verification_page.h"

#include "app_localizations.h"
#include "dashboard_navigation.h"
#include "locale_provider.h"
#include "platform/app_error.h"
#include "platform/biometric_auth.h"
#include "theme_provider.h"
#include "ui/app_bar.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

DeviceVerificationPage::DeviceVerificationPage(QWidget* parent)
    : QWidget(parent)
    , m_auth(BiometricAuth::create())
    , m_scaffold(new PageScaffold(QString(), this))
{
    setObjectName(QStringLiteral("deviceVerificationPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_scaffold);

    // A centred column at most 450 px wide.
    auto* outer = new QHBoxLayout(m_scaffold->body());
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(m_scaffold->body());
    column->setObjectName(QStringLiteral("verificationColumn"));
    column->setMaximumWidth(450);
    // The 1:100:1 stretches give the column nearly all the width until it reaches its maximum, and
    // the sides share the rest. A body 1000 px wide leaves 952 inside the margins: 450 for the
    // column and 251 on each side.
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // With a stretch of 1 here and 2 at the end, spare height is split one third above and two
    // thirds below, so the content sits above the middle: 300 spare px become 100 and 200.
    layout->addStretch(1);
    m_icon = new QLabel(column);
    m_icon->setObjectName(QStringLiteral("fingerprintIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);
    m_heading = new QLabel(column);
    m_heading->setObjectName(QStringLiteral("securityVerificationTitle"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    QFont f = m_heading->font();
    // Scales from the inherited size, so 10 pt becomes 16 pt. `f` is a copy and has no effect
    // until it is set on the label.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    m_heading->setFont(f);
    layout->addWidget(m_heading);
    m_description = new QLabel(column);
    m_description->setObjectName(QStringLiteral("securityVerificationDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    layout->addSpacing(16);
    // The label stays empty until `refresh` sets it. The returned task is dropped, so nobody
    // awaits the coroutine and it has to handle its own errors.
    m_button = _buildAuthButton(QString(), [this] { _authenticateWithFingerprint(); });
    layout->addWidget(m_button);
    layout->addStretch(2);

    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, &DeviceVerificationPage::refresh);
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, &DeviceVerificationPage::refresh);
    // Must come after all the widgets exist, because `refresh` dereferences them without null
    // checks.
    refresh();
    m_button->setFocus();
}

DeviceVerificationPage::~DeviceVerificationPage() = default;

// The result is always a `ui::BusyButton`, although the return type is the base class. The
// unchecked casts of `m_button` elsewhere rely on this, so keep the concrete type if the button
// changes.
QPushButton* DeviceVerificationPage::_buildAuthButton(const QString& label, std::function<void()> action)
{
    auto* button = new ui::BusyButton(label, this);
    button->setObjectName(QStringLiteral("startVerificationButton"));
    ui::setVariant(button, QStringLiteral("primary"));
    button->setFixedHeight(56);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(22, 22));
    // Layout only (the variant's rule sets the weight, which would replace a font set in code).
    button->setStyleSheet(QStringLiteral("font-size: 16px;"));
    connect(button, &QPushButton::clicked, this, std::move(action));
    return button;
}

void DeviceVerificationPage::refresh()
{
    const style::Colours& c = style::colours();
    m_scaffold->appBar()->setTitle(AppLocalizations::text(QStringLiteral("deviceVerificationTitle"), QStringLiteral("Device Verification")));
    // The pixmap is drawn in the current theme's colour, so it has to be made anew when the theme
    // changes.
    m_icon->setPixmap(ui::icon(ui::Icon::Fingerprint, c.brandText).pixmap(110));
    m_heading->setText(AppLocalizations::text(QStringLiteral("securityVerificationTitle"), QStringLiteral("Uthibitisho wa Usalama")));
    m_description->setText(AppLocalizations::text(QStringLiteral("securityVerificationDescription"),
                                                  QStringLiteral("Tafadhali tumia fingerprint yako ili kuendelea kwenye mfumo.")));
    auto* button = static_cast<ui::BusyButton*>(m_button);
    button->setIdleText(AppLocalizations::text(QStringLiteral("startVerificationButton"), QStringLiteral("Anza Uthibitisho")));
    button->setIdleIcon(ui::icon(ui::Icon::Security, c.onFill));
}

// Runs one verification from press to message. `self` turns null when the page is destroyed, so it
// is tested after each `co_await` before any member is used; a new await needs the same test.
QCoro::Task<void> DeviceVerificationPage::_authenticateWithFingerprint()
{
    QPointer<DeviceVerificationPage> self = this;
    // A press during a running check ends here, before the guard below exists, so it cannot reset
    // the flag of the check in progress.
    if (m_checking)
        co_return;
    m_checking = true;
    // The button shows the check running (and keeps the focus) until it ends in any way, unless
    // the screen has gone meanwhile.
    static_cast<ui::BusyButton*>(m_button)->setBusy(true);
    // Runs on every way out, including the early returns and the error path. It refers to `self`
    // and so must be declared after it, to be destroyed first.
    const auto done = qScopeGuard([&self] {
        if (self) {
            self->m_checking = false;
            static_cast<ui::BusyButton*>(self->m_button)->setBusy(false);
        }
    });
    auto show = [&self](const QString& text) {
        if (self)
            SnackBar::showFor(self, text, SnackBar::Kind::Default, 4000);
    };
    // Set only when an exception was caught. A verification that simply returns false is a normal
    // result and leaves this empty.
    std::optional<QString> failure;
    try {
        bool available = co_await m_auth->canCheckBiometrics();
        if (!self)
            co_return;
        // Device support is asked only when the biometric check says no; either yes is enough. For
        // example, false then true goes on to the prompt, while false twice ends with the "not
        // supported" message.
        if (!available) {
            available = co_await m_auth->isDeviceSupported();
            if (!self)
                co_return;
        }
        if (!available) {
            show(AppLocalizations::text(QStringLiteral("biometricNotSupported"),
                                        QStringLiteral("Kifaa chako hakiauni uthibitisho wa kibayometriki.")));
            co_return;
        }
        AuthenticationOptions options;
        options.biometricOnly = true;
        options.useErrorDialogs = false;
        options.stickyAuth = false;
        options.sensitiveTransaction = true;
        const bool verified = co_await m_auth->authenticate(
            AppLocalizations::text(QStringLiteral("fingerprintPrompt"), QStringLiteral("Scan kidole chako ili kuthibitisha utambulisho")),
            options);
        if (!self)
            co_return;
        show(verified ? AppLocalizations::text(QStringLiteral("fingerprintSuccess"), QStringLiteral("Umefanikiwa kuthibitisha kwa fingerprint!"))
                      : AppLocalizations::text(QStringLiteral("fingerprintFailed"), QStringLiteral("Uthibitisho umeshindwa. Jaribu tena.")));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        // An exception can arrive after the page has gone. The log line uses only locals and is
        // still written, while `show` then does nothing.
        qDebug().noquote() << "Device verification failed:" << *failure;
        show(AppLocalizations::text(QStringLiteral("errorOccurred"), QStringLiteral("Hitilafu imetokea:")) + QLatin1Char(' ') + *failure);
    }
}
