#include "login_page.h"

#include "app_localizations.h"
#include "app_session.h"
#include "ui/spinner.h"
#include "dashboard_page.h"
#include "dual_server_api.h"
#include "locale_provider.h"
#include "offline_auth_service.h"
#include "platform/app_error.h"
#include "platform/url_encoding.h"
#include "server_config.h"
#include "session_inactivity_controller.h"
#include "system_settings_service.h"
#include "platform/first_paint.h"
#include "platform/module_loader.h"
#include "ui/app_icons.h"
#include "ui/navigator.h"
#include "ui/soft_shadow.h"
#include "ui/style.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

using namespace std::chrono_literals;

namespace {
std::chrono::milliseconds& requestTimeout()
{
    static std::chrono::milliseconds t = 10s;
    return t;
}

const QString kOrganisationName = QStringLiteral("KELMO");

// The screen's own colours: it keeps its light look in both themes.
const QColor kLoginBackground(0xF3, 0xF4, 0xF6);
// The fields' border stands out from the white card by 3:1 and more, their hint text by 4.5:1.
const QColor kLoginFieldBorder = style::lightColours().fieldBorder;
const QColor kLoginFieldText(0x11, 0x18, 0x27);
const QColor kLoginHint(0x6B, 0x72, 0x80);
const QColor kLoginSwitcherText(0x1F, 0x29, 0x37);
const QColor kLoginLabelText(0x37, 0x41, 0x51);
const QColor kLoginSubtitleText(0x6B, 0x72, 0x80);
const QColor kLoginFooterText(0x4B, 0x55, 0x63);
// The sign-in button's fill and the link's text: the deeper brand shade, so white on it and
// it on white both reach 4.5:1.
const QColor kLoginAction = style::lightColours().brandStrong;
// While signing in, the paler brand colour itself (not a see-through shade of it): the white
// circle and focus ring on it, and its edge against the white card, still reach 3:1.
const QColor kLoginActionBusy = style::brand();
const QColor kLoginButtonDisabled(13, 138, 188, 153);

// The screen draws its own panels (fields, buttons, card, emblem circle) and takes its colours
// from its palettes and its sizes from its fonts, without a style sheet: a style sheet puts
// every widget of the first window through the style sheet engine (matching, polishing,
// drawing by rules), which costs more than anything else the window builds.
QFont fontOf(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// A keyboard-focus ring inside a rounded panel.
void drawLoginFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
}

// A small text control with no panel of its own: as large as its content (sizeHint), with a
// focus ring while it has the keyboard focus; paintContent() draws the rest.
template <typename Control>
class LoginSmallControl : public Control {
public:
    using Control::Control;
    QSize minimumSizeHint() const override { return this->sizeHint(); }

protected:
    virtual void paintContent(QPainter& painter) = 0;
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (this->hasFocus())
            drawLoginFocusRing(painter, QRectF(this->rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, style::brand());
        paintContent(painter);
    }
};

// The fields' own style: no panel (the field paints its own), and the password field's masking
// character is a small bullet. With a style of its own a field also keeps its look under the
// application's style sheet (whose engine would fill the panel with the theme's base colour).
class LoginFieldStyle : public QProxyStyle {
public:
    // The field paints its own panel.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        if (element != PE_PanelLineEdit)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* answer) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// A text field: white, a grey rounded border, the brand colour's wider border while it has the
// focus.
class LoginField : public QLineEdit {
public:
    // The style comes first: a change of style may reset a palette set before it.
    LoginField(QWidget* parent, QStyle* style)
        : QLineEdit(parent)
    {
        setStyle(style);
        setFrame(false);
        setTextMargins(11, 0, 11, 0);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, kLoginFieldText);
        palette.setColor(QPalette::PlaceholderText, kLoginHint);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal pen = hasFocus() ? 2.0 : 1.0;
            painter.setPen(QPen(hasFocus() ? style::brand() : kLoginFieldBorder, pen));
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 12 - pen / 2, 12 - pen / 2);
        }
        QLineEdit::paintEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        update();
    }
};

// The sign-in button: filled in the brand colour (paler while busy or disabled), white bold
// label. While busy it stays enabled, so it keeps the keyboard focus (a disabled button hands
// the focus to the next control), and takes no press. Enter and Return press it like Space.
class LoginPrimaryButton : public QPushButton {
public:
    explicit LoginPrimaryButton(QWidget* parent)
        : QPushButton(parent)
    {
        setFont(fontOf(this, 16, QFont::Bold));
    }

    void setBusy(bool busy)
    {
        m_busy = busy;
        setProperty("busy", busy);
        update();
    }

protected:
    bool hitButton(const QPoint& pos) const override { return !m_busy && QPushButton::hitButton(pos); }
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (m_busy && press) {
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(!isEnabled() ? kLoginButtonDisabled : m_busy ? kLoginActionBusy : kLoginAction);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        if (hasFocus()) {
            painter.setPen(QPen(QColor(Qt::white), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 9, 9);
        }
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    bool m_busy = false;
};

// A text button in the brand colour with no panel ("forgot password").
class LoginLinkButton : public LoginSmallControl<QPushButton> {
public:
    explicit LoginLinkButton(QWidget* parent)
        : LoginSmallControl(parent)
    {
        setFont(fontOf(this, 0, QFont::DemiBold));
    }
    QSize sizeHint() const override
    {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        return {text.width() + 8, text.height() + 8};
    }

protected:
    void paintContent(QPainter& painter) override
    {
        painter.setPen(kLoginAction);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The language switcher: its text and a small arrow, no panel.
class LoginLanguageBox : public LoginSmallControl<QComboBox> {
public:
    explicit LoginLanguageBox(QWidget* parent)
        : LoginSmallControl(parent)
    {
    }
    QSize sizeHint() const override
    {
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
        return {8 + widest + 8 + kArrowWidth + 8, fontMetrics().height() + 8};
    }

protected:
    void paintContent(QPainter& painter) override
    {
        const QRect inner = rect().adjusted(8, 4, -8, -4);
        painter.setPen(kLoginSwitcherText);
        painter.drawText(inner.adjusted(0, 0, -(kArrowWidth + 8), 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         currentText());
        const QPointF tip(inner.right() + 1 - kArrowWidth / 2.0, inner.center().y() + 2.5);
        QPainterPath arrow;
        arrow.moveTo(tip.x() - kArrowWidth / 2.0, tip.y() - 4);
        arrow.lineTo(tip.x() + kArrowWidth / 2.0, tip.y() - 4);
        arrow.lineTo(tip);
        arrow.closeSubpath();
        QColor arrowColour = kLoginSwitcherText;
        arrowColour.setAlpha(170);
        painter.setPen(Qt::NoPen);
        painter.setBrush(arrowColour);
        painter.drawPath(arrow);
    }

private:
    static constexpr int kArrowWidth = 8;
};

// The emblem in a white circle.
class LoginLogoBadge : public QLabel {
public:
    explicit LoginLogoBadge(QWidget* parent)
        : QLabel(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(rect()));
        }
        QLabel::paintEvent(event);
    }
};

// The card: white with rounded corners in a wide window, see-through in a narrow one (its
// `wide` property).
class LoginCardFrame : public QFrame {
public:
    explicit LoginCardFrame(QWidget* parent)
        : QFrame(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!property("wide").toBool())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 24, 24);
    }
};
} // namespace

void LoginPage::setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    requestTimeout() = timeout;
}

void LoginPage::resetRequestTimeout()
{
    requestTimeout() = 10s;
}

LoginPage::LoginPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));

    // The page's palette: the grey page, dark text, white fields, the brand colour for
    // selections. Every widget made below inherits it, whatever the application's theme.
    QPalette page = palette();
    page.setColor(QPalette::Window, kLoginBackground);
    page.setColor(QPalette::WindowText, kLoginSwitcherText);
    page.setColor(QPalette::Base, Qt::white);
    page.setColor(QPalette::AlternateBase, kLoginBackground);
    page.setColor(QPalette::Text, kLoginFieldText);
    page.setColor(QPalette::PlaceholderText, kLoginHint);
    page.setColor(QPalette::Button, Qt::white);
    page.setColor(QPalette::ButtonText, kLoginSwitcherText);
    page.setColor(QPalette::Highlight, style::brand());
    page.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(page);
    setAutoFillBackground(true);

    // App bar: white and flat, the title in the brand colour, the language switcher at the right.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("loginAppBar"));
    bar->setMinimumHeight(56);
    QPalette white = bar->palette();
    white.setColor(QPalette::Window, Qt::white);
    bar->setPalette(white);
    bar->setAutoFillBackground(true);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 4, 12, 4);
    auto* title = new QLabel(QStringLiteral("KELMO"), bar);
    title->setObjectName(QStringLiteral("loginAppBarTitle"));
    title->setFont(fontOf(title, 20, QFont::Bold));
    setTextColour(title, style::brand());
    barLayout->addWidget(title, 1);
    auto* languageIcon = new QLabel(bar);
    languageIcon->setPixmap(ui::icon(ui::Icon::Language, style::brand()).pixmap(20));
    barLayout->addWidget(languageIcon);
    m_language = new LoginLanguageBox(bar);
    m_language->setObjectName(QStringLiteral("languageSwitcher"));
    m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_language->addItem(QStringLiteral("Kiswahili"), QStringLiteral("sw"));
    barLayout->addWidget(m_language);

    // Body: centred content that scrolls when the window is too low.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("loginBody"));
    // Each widget that paints with the page's colours has them set on it: once the application
    // has a style sheet, a widget no longer inherits its parent's palette.
    content->setPalette(page);
    content->setAutoFillBackground(true);
    scroll->setWidget(content);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 24, 16, 24);
    contentLayout->addStretch(1);
    m_cardRow = new QHBoxLayout();
    contentLayout->addLayout(m_cardRow);
    contentLayout->addStretch(1);

    m_card = new LoginCardFrame(content);
    m_card->setObjectName(QStringLiteral("loginCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(32, 32, 32, 28);
    column->setSpacing(10);

    // 1. The organisation's emblem (a vector image in the resources) in a white circle with a
    // faint glow; an icon when the image cannot be read.
    auto* logo = new LoginLogoBadge(m_card);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setFixedSize(124, 124);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap logoImage = ui::emblemPixmap(QSize(96, 96), qApp->devicePixelRatio());
    logo->setProperty("emblem", !logoImage.isNull());
    if (logoImage.isNull())
        logo->setPixmap(ui::icon(ui::Icon::Building, style::brand()).pixmap(80));
    else
        logo->setPixmap(logoImage);
    // The glow is painted by a sibling below the circle: a graphics effect would render the
    // logo off screen and blur it on every repaint.
    QColor glowColor = style::brand();
    glowColor.setAlpha(70);
    new SoftShadow(logo, 36, QPoint(0, 0), glowColor, 62);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    // 2. The name, 3. the subtitle.
    auto* name = new QLabel(QStringLiteral("KELMO"), m_card);
    name->setObjectName(QStringLiteral("loginTitle"));
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = fontOf(name, 32, QFont::Black);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    name->setFont(nameFont);
    setTextColour(name, style::brand());
    column->addWidget(name);
    m_subtitle = new QLabel(m_card);
    m_subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setFont(fontOf(m_subtitle, 15, QFont::Normal));
    setTextColour(m_subtitle, kLoginSubtitleText);
    column->addWidget(m_subtitle);
    column->addSpacing(18);

    // 4. E-mail, 5. password. A field has no action of its own: Enter there does not sign in.
    const QIcon emailIcon = ui::icon(ui::Icon::Email, QColor(0x6B, 0x72, 0x80));
    const QIcon lockIcon = ui::icon(ui::Icon::Lock, QColor(0x6B, 0x72, 0x80));
    m_emailLabel = new QLabel(m_card);
    m_emailLabel->setObjectName(QStringLiteral("emailLabel"));
    m_emailLabel->setFont(fontOf(m_emailLabel, 0, QFont::DemiBold));
    setTextColour(m_emailLabel, kLoginLabelText);
    column->addWidget(m_emailLabel);
    auto* fieldStyle = new LoginFieldStyle();
    fieldStyle->setParent(this);
    m_email = new LoginField(m_card, fieldStyle);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setFont(fontOf(m_email, 15, QFont::Normal));
    m_email->setPlaceholderText(QStringLiteral("jina@mfano.com"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->addAction(emailIcon, QLineEdit::LeadingPosition);
    m_email->setMinimumHeight(46);
    column->addWidget(m_email);
    column->addSpacing(6);
    m_passwordLabel = new QLabel(m_card);
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    m_passwordLabel->setFont(m_emailLabel->font());
    setTextColour(m_passwordLabel, kLoginLabelText);
    column->addWidget(m_passwordLabel);
    m_password = new LoginField(m_card, fieldStyle);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setFont(m_email->font());
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->addAction(lockIcon, QLineEdit::LeadingPosition);
    m_password->setMinimumHeight(46);
    column->addWidget(m_password);

    // 6. "Forgot password": does nothing.
    m_forgot = new LoginLinkButton(m_card);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    m_forgot->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    // 7. The sign-in button; a white progress circle replaces its label while signing in.
    m_login = new LoginPrimaryButton(m_card);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setFixedHeight(56);
    m_login->setCursor(Qt::PointingHandCursor);
    m_spinner = new ui::Spinner(Qt::white, 24, m_login);
    m_spinner->hide();
    column->addWidget(m_login);
    column->addSpacing(20);

    // 8. Footer.
    const QFont footerFont = fontOf(m_card, 12, QFont::Normal);
    auto* footer1 = new QLabel(kOrganisationName, m_card);
    footer1->setObjectName(QStringLiteral("footerName"));
    footer1->setAlignment(Qt::AlignCenter);
    footer1->setFont(footerFont);
    setTextColour(footer1, kLoginFooterText);
    column->addWidget(footer1);
    m_copyright = new QLabel(m_card);
    m_copyright->setObjectName(QStringLiteral("footerCopyright"));
    m_copyright->setAlignment(Qt::AlignCenter);
    m_copyright->setFont(footerFont);
    setTextColour(m_copyright, kLoginFooterText);
    column->addWidget(m_copyright);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(bar);
    root->addWidget(scroll, 1);


    // Keyboard: the e-mail field takes the focus when the page does; Tab runs top to bottom.
    setFocusProxy(m_email);
    setTabOrder(m_language, m_email);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_forgot);
    setTabOrder(m_forgot, m_login);
    connect(m_login, &QPushButton::clicked, this, [this] {
        [](QPointer<LoginPage> page) -> QCoro::Task<void> {
            try {
                co_await page->loginUser();
            } catch (const std::exception& e) {
                qWarning().noquote() << "Sign-in failed:" << errorText(e);
            }
        }(this);
    });
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        LocaleProvider::instance().setLocale(QLocale(m_language->itemData(index).toString()));
    });
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, &LoginPage::applyTexts);

    applyTexts();
    applyWidth();
    refresh();
}

void LoginPage::applyTexts()
{
    m_language->setCurrentIndex(LocaleProvider::instance().languageCode() == QLatin1String("en") ? 0 : 1);
    m_subtitle->setText(AppLocalizations::text(QStringLiteral("loginSubtitle"), QStringLiteral("Ingia kuendelea na mfumo")));
    m_emailLabel->setText(AppLocalizations::text(QStringLiteral("emailLabel"), QStringLiteral("Barua Pepe (Email)")));
    m_passwordLabel->setText(AppLocalizations::text(QStringLiteral("passwordLabel"), QStringLiteral("Neno la siri (Password)")));
    m_forgot->setText(AppLocalizations::text(QStringLiteral("forgotPassword"), QStringLiteral("Umesahau Neno la siri?")));
    m_copyright->setText(AppLocalizations::text(QStringLiteral("copyright"), QStringLiteral("Haki zote zimehifadhiwa")));
    refresh();
}

void LoginPage::refresh()
{
    static_cast<LoginPrimaryButton*>(m_login)->setBusy(_isLoading);
    m_login->setText(_isLoading ? QString() : AppLocalizations::text(QStringLiteral("loginButton"), QStringLiteral("INGIA")));
    m_spinner->setVisible(_isLoading);
    m_spinner->move((m_login->width() - m_spinner->width()) / 2, (m_login->height() - m_spinner->height()) / 2);
}

void LoginPage::applyWidth()
{
    // Wider than 800: a white card 450 wide with rounded corners and a soft shadow; otherwise
    // the content fills the window.
    m_wide = width() > 800;
    while (m_cardRow->count() > 0)
        delete m_cardRow->takeAt(0);
    // The card paints itself by its `wide` property.
    m_card->setProperty("wide", m_wide);
    m_card->update();
    if (m_wide) {
        m_card->setFixedWidth(450);
        if (!SoftShadow::of(m_card))
            new SoftShadow(m_card, 40, QPoint(0, 10), QColor(0, 0, 0, 40), 24);
        m_cardRow->addStretch(1);
        m_cardRow->addWidget(m_card);
        m_cardRow->addStretch(1);
    } else {
        m_card->setMinimumWidth(0);
        m_card->setMaximumWidth(QWIDGETSIZE_MAX);
        delete SoftShadow::of(m_card);
        m_cardRow->addWidget(m_card);
    }
}

void LoginPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((width() > 800) != m_wide)
        applyWidth();
    refresh();
}

void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_settingsFetched)
        return;
    _settingsFetched = true;
    // The first focus is on the e-mail field.
    if (!isAncestorOf(window()->focusWidget()))
        m_email->setFocus();
    // Once, after the first frame: refresh the settings cache (its first request to a server
    // loads the TLS libraries, which the first frame does not need).
    first_paint::after(this, [this] {
        if (!isVisible())
            return;
        []() -> QCoro::Task<void> { co_await SystemSettingsService::fetchSafe(); }();
    });
}

void LoginPage::_showMessage(const QString& text, SnackBar::Kind kind, int durationMs)
{
    SnackBar::showFor(this, text, kind, durationMs);
}

void LoginPage::openDashboard(const Json& user)
{
    AppSession::instance().setCurrentUser(user);
    if (Navigator* nav = Navigator::of(this))
        nav->replaceAll(new DashboardPage(user));
}

QCoro::Task<void> LoginPage::loginUser()
{
    QPointer<LoginPage> self = this;
    const QString email = m_email->text();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        _showMessage(QStringLiteral("Tafadhali jaza email na password"), SnackBar::Kind::Warning);
        co_return;
    }
    if (_isLoading)
        co_return;
    // The button keeps the focus while signing in; should the focus move meanwhile, it goes
    // back afterwards unless the user has gone on typing in a field.
    QPointer<QWidget> focusBefore = window()->focusWidget();
    if (focusBefore && !isAncestorOf(focusBefore))
        focusBefore = nullptr;
    _isLoading = true;
    refresh();

    bool timedOut = false;
    std::optional<QString> missingModule;
    std::optional<QString> failure;
    try {
        Json body = Json::object();
        body["email"] = json::str(email);
        body["password"] = json::str(password);
        const HttpResponse reply = co_await DualServerApi::postJsonWithFallback(body, QStringLiteral("login.php"), requestTimeout());
        if (reply.status != 200) {
            if (self)
                _showMessage(QStringLiteral("Server imerudisha kosa (%1). Jaribu tena.").arg(reply.status), SnackBar::Kind::Error);
        } else {
            SignInReply answer = _readSignInReply(reply.body);
            if (answer.success) {
                Json user = co_await _enrichUserZoneScope(std::move(answer.user));
                // The server has accepted the user: a store that cannot be written costs only
                // the offline sign-in, which the user is told about.
                bool cached = true;
                std::optional<QString> hashModuleMissing;
                try {
                    co_await OfflineAuthService::cacheLogin(email, password, user);
                } catch (const ModuleMissingError& e) {
                    cached = false;
                    hashModuleMissing = e.displayText();
                    qDebug().noquote() << "Offline sign-in not saved: " + e.message();
                } catch (const std::exception& e) {
                    cached = false;
                    qDebug().noquote() << "Offline sign-in not saved: " + errorText(e);
                }
                SessionInactivityController::instance().setEnabled(true);
                if (!self)
                    co_return;
                if (cached)
                    _showMessage(QStringLiteral("Karibu tena!"), SnackBar::Kind::Success);
                else if (hashModuleMissing)
                    // A fault of the installation that the user must mend: it stays in sight
                    // (on the dashboard too) until dismissed.
                    _showMessage(QStringLiteral("Karibu tena! ") + *hashModuleMissing, SnackBar::Kind::Warning, 0);
                else
                    _showMessage(QStringLiteral("Karibu tena! Login ya offline haikuweza kuhifadhiwa kwenye kifaa hiki."),
                                 SnackBar::Kind::Warning);
                openDashboard(user);
            } else {
                const QString& text = answer.message;
                if (self)
                    _showMessage(text.isEmpty() ? QStringLiteral("Login imekataa!") : text, SnackBar::Kind::Error);
            }
        }
    } catch (const TimeoutError&) {
        timedOut = true;
    } catch (const ModuleMissingError& e) {
        // The installation lacks a module (the network's): no server can be asked, and an
        // offline sign-in would wait for a network that cannot come back. Said as such.
        qDebug().noquote() << "Error: " + e.message();
        missingModule = e.displayText();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }

    if (timedOut) {
        if (self)
            _showMessage(QStringLiteral("Server inachelewa kujibu. Jaribu tena baada ya muda mfupi."), SnackBar::Kind::Warning);
    } else if (missingModule) {
        // Nothing can be sent until the program is installed again: said until dismissed.
        if (self)
            _showMessage(*missingModule, SnackBar::Kind::Error, 0);
    } else if (failure) {
        std::optional<Json> remembered;
        std::optional<QString> offlineFailure;
        try {
            remembered = co_await OfflineAuthService::tryOfflineLogin(email, password);
        } catch (const std::exception& e) {
            // An unreadable remembered sign-in: the failure ends on screen like every outcome.
            offlineFailure = errorText(e);
        }
        if (!self)
            co_return;
        if (offlineFailure) {
            qDebug().noquote() << "Error: " + *failure << "/ offline sign-in:" << *offlineFailure;
            _showMessage(*offlineFailure, SnackBar::Kind::Error);
        } else if (remembered) {
            _showMessage(QStringLiteral("Umeingia offline. Data zitasync mtandao ukirudi."), SnackBar::Kind::Warning);
            SessionInactivityController::instance().setEnabled(true);
            openDashboard(*remembered);
        } else {
            qDebug().noquote() << "Error: " + *failure;
            _showMessage(QStringLiteral("Server haipatikani! Ingia online mara moja ili kuwezesha login ya offline."),
                         SnackBar::Kind::Warning);
        }
    }

    if (self) {
        _isLoading = false;
        refresh();
        // The focus goes back where it was, unless the user has gone on typing in a field.
        QWidget* now = window()->focusWidget();
        const bool typingElsewhere = now && now != focusBefore && qobject_cast<QLineEdit*>(now) && isAncestorOf(now);
        if (isVisible() && focusBefore && focusBefore->isEnabled() && !typingElsewhere)
            focusBefore->setFocus();
    }
}

QCoro::Task<Json> LoginPage::_enrichUserZoneScope(Json user)
{
    const QString email = json::text(json::field(user, "email")).trimmed();
    if (email.isEmpty())
        co_return user;
    try {
        const QString address = ServerConfig::primaryServerRoot() + QStringLiteral("get_users.php?")
            + url::query({{QStringLiteral("q"), email}, {QStringLiteral("limit"), QStringLiteral("80")}});
        const HttpResponse reply = co_await DualServerApi::getWithFallback(address, requestTimeout());
        if (reply.status != 200)
            co_return user;
        if (const std::optional<QString> scope = _zoneScopeFromUserList(reply.body, email)) {
            user["zone_scope"] = json::str(*scope);
            user["zoneScope"] = json::str(*scope);
        }
    } catch (const std::exception&) {
        // A failed lookup never stops the sign-in; the record keeps the server's zone keys.
    }
    co_return user;
}

LoginPage::SignInReply LoginPage::_readSignInReply(const QString& body)
{
    const Json data = json::parse(body);
    if (!data.is_object())
        throw UnreadableReplyError(QStringLiteral("FormatException: the sign-in reply is not a JSON object"));
    SignInReply answer;
    answer.success = json::isTrue(json::field(data, "success"));
    if (answer.success) {
        const Json& userValue = json::field(data, "user");
        if (!userValue.is_null() && !userValue.is_object())
            throw UnreadableReplyError(QStringLiteral("FormatException: the sign-in reply's user is not an object"));
        answer.user = userValue.is_object() ? userValue : Json::object();
    } else {
        const Json& message = json::field(data, "message");
        if (!message.is_null() && !message.is_string())
            throw UnreadableReplyError(QStringLiteral("FormatException: the sign-in reply's message is not text"));
        answer.message = json::text(message);
    }
    return answer;
}

std::optional<QString> LoginPage::_zoneScopeFromUserList(const QString& body, const QString& email)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const Json& users = json::field(*decoded, "users");
    if (!users.is_array())
        return std::nullopt;
    const QString wanted = email.toLower();
    for (const Json& listed : users) {
        if (!listed.is_object())
            continue;
        if (json::text(json::field(listed, "email")).trimmed().toLower() != wanted)
            continue;
        const QString scope = json::text(json::field(listed, "zone_scope")).trimmed();
        if (scope.isEmpty())
            return std::nullopt;
        return scope.toUpper();
    }
    return std::nullopt;
}
