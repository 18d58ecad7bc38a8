/*
 * Builds the signed-in landing page and the rules that turn server replies into the figures it
 * shows. The constructors create the widgets and then start coroutines that nobody waits for; each
 * stores its result in member fields, and refresh() copies those fields into the widgets. A wait
 * can outlast the page, so coroutines that touch the page afterwards hold a QPointer to it and
 * stop when it is null. The member count has two sources, the stat grid's own timer and the page's
 * metrics round, and both meet in DashboardPage::showMemberCount. Widgets must exist before
 * refresh() runs; only the drawer may still be absent.
 */
#include "dashboard_page.h"

#include "app_localizations.h"
#include "app_session.h"
#include "core_icons.h"
#include "address_walk.h"
#include "ui/spinner.h"
#include "dual_server_api.h"
#include "locale_provider.h"
#include "login_page.h"
#include "offline_auth_service.h"
#include "offline_sync_service.h"
#include "password_change_dialog.h"
#include "platform/app_error.h"
#include "platform/key_value_store.h"
#include "server_config.h"
#include "session_inactivity_controller.h"
#include "signed_in_user.h"
#include "theme_provider.h"
#include "ui/app_icons.h"
#include "ui/busy_bar.h"
#include "ui/flow_layout.h"
#include "ui/labels.h"
#include "ui/plain_label.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "platform/json_bounds.h"

#include <QBoxLayout>
#include <QDebug>
#include <QScopeGuard>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <cmath>
#include <exception>

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Announcement

Announcement Announcement::fromJson(const Json& object)
{
    // Gives either a complete announcement or an exception, never a half-filled one. The four text
    // fields must be JSON strings, though an empty string passes. _loadAnnouncements relies on the
    // exception to discard the stored list.
    if (!object.is_object())
        throw PlatformError(QStringLiteral("Announcement is not an object"));
    auto textField = [&](const char* key) {
        const Json& v = json::field(object, key);
        if (!v.is_string())
            throw PlatformError(QStringLiteral("Announcement field %1 is missing or not text").arg(QLatin1String(key)));
        return json::text(v);
    };
    Announcement a;
    a.id = textField("id");
    a.title = textField("title");
    a.message = textField("message");
    a.sender = textField("sender");
    const Json& ts = json::field(object, "timestamp");
    if (!ts.is_string())
        throw PlatformError(QStringLiteral("Announcement timestamp is missing or not text"));
    // An unreadable date comes back from Qt as an invalid QDateTime and not as an exception, so
    // validity has to be tested separately before the value is kept.
    a.timestamp = QDateTime::fromString(json::text(ts), Qt::ISODateWithMs);
    if (!a.timestamp.isValid())
        throw PlatformError(QStringLiteral("FormatException: Invalid date format ") + json::text(ts));
    // A null isRead counts as unread. Any other value that is not a boolean, such as 1 or "true",
    // is refused instead of being converted.
    const Json& read = json::field(object, "isRead");
    if (!read.is_null() && !read.is_boolean())
        throw PlatformError(QStringLiteral("Announcement isRead is not a boolean"));
    a.isRead = read.is_boolean() && read.get<bool>();
    return a;
}

// Writes the keys and the date format that fromJson reads, milliseconds included, so the two must
// change together. An invalid timestamp would be written as an empty string, which fromJson
// rejects.
Json Announcement::toJson() const
{
    Json j = Json::object();
    j["id"] = json::str(id);
    j["title"] = json::str(title);
    j["message"] = json::str(message);
    j["sender"] = json::str(sender);
    j["timestamp"] = json::str(timestamp.toString(Qt::ISODateWithMs));
    j["isRead"] = isRead;
    return j;
}

// ---------------------------------------------------------------------------------------------
// Reading numbers from replies

namespace dashboard_rules {

namespace {
// Reads the value through its text, so a count sent as the string " 42 " still gives 42. Text such
// as "12.5" or "abc", or a number beyond 64 bits, gives no value instead of 0, which keeps
// "unreadable" apart from "none".
std::optional<qint64> wholeFromText(const Json& value)
{
    bool ok = false;
    const qint64 n = json::text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
} // namespace

// Finds a count in replies of several shapes. A bare array is measured by its length, then an
// array under "data" or "flat_data", and only then is a count field read. An empty array is a
// valid 0, while nullopt means this reply holds no count, which makes _fetchCountFromEndpoints
// move on to its next address.
std::optional<qint64> countFromReply(int status, const QString& body)
{
    if (status != 200)
        return std::nullopt;
    const std::optional<Json> j = json::tryParse(body);
    if (!j)
        return std::nullopt;
    if (j->is_array())
        return qint64(j->size());
    if (!j->is_object())
        return std::nullopt;
    for (const char* key : {"data", "flat_data"}) {
        const Json& v = json::field(*j, key);
        if (v.is_array())
            return qint64(v.size());
    }
    // The first key that is not null decides, even when it cannot be read:
    // {"count_rows":"x","count":5} gives no value, not 5.
    for (const char* key : {"count_rows", "count_flat_assets", "count", "count_total"}) {
        const Json& v = json::field(*j, key);
        if (!v.is_null())
            return wholeFromText(v);
    }
    return std::nullopt;
}

// Tells whether a creation time falls on the given day. Empty or unreadable text is simply not on
// that day, so one bad row cannot stop a count over many rows.
bool isCreatedOn(const Json& createdAt, const QDate& day)
{
    QString text = json::text(createdAt).trimmed();
    if (text.isEmpty())
        return false;
    // Database style text puts a blank between date and time, where the ISO format has a T:
    // "2024-05-03 10:20:00" becomes "2024-05-03T10:20:00". The text is trimmed first, so the first
    // blank is an inner one.
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        text[blank] = QLatin1Char('T');
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    // When the text as a whole is no date-time, the date is tried alone, and it is compared as
    // written, with no time zone involved.
    if (!when.isValid()) {
        const QDate dateOnly = QDate::fromString(text, Qt::ISODate);
        if (!dateOnly.isValid())
            return false;
        return dateOnly == day;
    }
    // Text without a zone is taken at its written date; text with Z or an offset is moved to UTC
    // first. So "2024-05-03T23:30:00-03:00" is 02:30 UTC on the next day and counts for 4 May,
    // while the same time without the offset counts for 3 May.
    const QDate date = when.timeSpec() == Qt::LocalTime ? when.date() : when.toUTC().date();
    return date == day;
}

// Accepts the rows as a bare array or under "data". Any other body, one that is not JSON included,
// leaves the list empty and gives 0, so a caller cannot tell an unreadable reply from a day
// without registrations.
int countCreatedOn(const QString& body, const QDate& day)
{
    const std::optional<Json> j = json::tryParse(body);
    if (!j)
        return 0;
    Json rows = Json::array();
    if (j->is_array())
        rows = *j;
    else if (j->is_object() && json::field(*j, "data").is_array())
        rows = json::field(*j, "data");
    int count = 0;
    for (const Json& row : rows)
        if (row.is_object() && isCreatedOn(json::field(row, "created_at"), day))
            ++count;
    return count;
}

// Shortens large totals to one decimal: 1,260,000 gives "1.3M", 45,300 gives "45.3k" and 999 stays
// "999". The larger limit must be tested first, or millions would come out in thousands. Negative
// totals reach the last branch and are not shortened.
QString offeringsText(double v)
{
    if (v >= 1'000'000)
        return QString::number(v / 1'000'000, 'f', 1) + QStringLiteral("M");
    if (v >= 1'000)
        return QString::number(v / 1'000, 'f', 1) + QStringLiteral("k");
    // A total beyond the 64-bit range counts as not a number.
    return QString::number(json::truncatedWhole(v).value_or(0));
}

// Separates two kinds of bad input. A body that is no JSON object, or a null total, gives nullopt
// and the card keeps its earlier figure; a total that is present but not a finite number is shown
// as 0.
std::optional<QString> offeringsTextFromBody(const QString& body)
{
    const std::optional<Json> j = json::tryParse(body);
    if (!j || !j->is_object())
        return std::nullopt;
    const Json& total = json::field(*j, "jumla_kiasi");
    if (total.is_null())
        return std::nullopt;
    bool ok = false;
    double v = json::text(total).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        v = 0;
    return offeringsText(v);
}

// The guarded way into memberCountFromBody: status and syntax are checked here, so the
// unconditional parse there meets only text that has already parsed once. Both the stat card and
// the page's chip read their replies through this function.
std::optional<qint64> memberCountFromReply(int status, const QString& body)
{
    if (status != 200 || !json::tryParse(body))
        return std::nullopt;
    return memberCountFromBody(body);
}

// Unlike countFromReply, this looks at the count fields before the rows:
// {"count":"120","data":[{}]} gives 120, not 1. A count that is present but unreadable gives 0 and
// does not fall back to the rows.
qint64 memberCountFromBody(const QString& body)
{
    const Json j = json::parse(body);
    if (j.is_object()) {
        for (const char* key : {"count", "count_total"}) {
            const Json& v = json::field(j, key);
            if (!v.is_null())
                return wholeFromText(v).value_or(0);
        }
        const Json& data = json::field(j, "data");
        if (data.is_array())
            return qint64(data.size());
        return 0;
    }
    if (j.is_array())
        return qint64(j.size());
    return 0;
}

} // namespace dashboard_rules

namespace {

// Holds the day that replaces the system date, empty by default. It is returned by reference so
// that setTodayForTesting can write the same variable that today() reads.
std::optional<QDate>& fixedToday()
{
    static std::optional<QDate> day;
    return day;
}

QDate today()
{
    return fixedToday().value_or(QDate::currentDate());
}

// Starts a coroutine without waiting for it; its errors are logged, never shown.
void runDetached(QCoro::Task<void> task, const char* what)
{
    // The task and the label are parameters and not captures. Parameters are moved or copied into
    // the coroutine frame, whereas the lambda object is a temporary that is gone once this
    // statement ends, and captures would dangle after the first wait. Only the label's pointer is
    // copied, so callers must pass text that outlives the task, such as a literal.
    [](QCoro::Task<void> t, const char* label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qWarning().noquote() << label << errorText(e);
        }
    }(std::move(task), what);
}

// The dimming layer under the welcome card: black at 30 % opacity, in both themes.
const QColor kWelcomeDim(0, 0, 0, 77);

// A label font of `pixelSize` pixels in the given weight.
void setLabelFont(QWidget* label, int pixelSize, QFont::Weight weight)
{
    // Starts from the label's current font so that family and other traits survive. A pixelSize of
    // 0 changes the weight only, as the activity titles need.
    QFont f = label->font();
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
}

// The small round marker of an activity row, in the brand colour of the theme on.
class ActivityDot : public QWidget {
public:
    explicit ActivityDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(10, 10);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at every paint, so after a theme change a repaint is enough and
        // no colour has to be handed over.
        p.setBrush(style::colours().brand);
        p.drawEllipse(QRectF(rect()));
    }
};

// The greeting shown over the body for the first seconds: a dimming layer and a card that
// fades in and grows from 80 % to full size.
class WelcomeOverlay : public QWidget {
public:
    WelcomeOverlay(const QString& text, QWidget* over)
        : QWidget(over)
        , m_text(text)
        , m_animation(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("welcomeOverlay"));
        setProperty("welcomeText", text);
        setAccessibleName(text);
        m_animation->setObjectName(QStringLiteral("welcomeAnimation"));
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(1000);
        // The animation draws nothing itself: each step only asks for a repaint, and paintEvent
        // reads the current value back from the animation.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // The overlay is in no layout, so it watches its parent for resizes and copies the size.
        // Without the filter it would keep the size it was created with, usually before the page
        // is laid out.
        over->installEventFilter(this);
        setGeometry(over->rect());
    }
    QVariantAnimation* animation() const { return m_animation; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed. Returning true would swallow the resize and keep it from the
        // parent.
        return false;
    }
    // An empty handler leaves the press accepted, whereas QWidget's own would pass it on to the
    // parent. Clicks therefore stop at the overlay while it is visible.
    void mousePressEvent(QMouseEvent*) override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The dimming is painted before the opacity is set, so it is there in full from the first
        // frame and only the card fades in.
        p.fillRect(rect(), kWelcomeDim);
        const style::Colours& c = style::colours();
        // Progress t runs from 0 to 1. At 0 the card is invisible at scale 0.8. At 0.5 the fade is
        // 0.25, but OutBack already returns about 1.09, so the scale is about 1.02: the card grows
        // slightly past its full size and settles back to 1.0 at the end.
        const qreal t = m_animation->currentValue().toReal();
        const qreal fade = QEasingCurve(QEasingCurve::InQuad).valueForProgress(t);
        const qreal scale = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.5);
        f.setBold(true);
        const QFontMetrics fm(f);
        // Characters the installed fonts cannot draw (the waving hand, without an emoji font)
        // are left out of the picture rather than drawn as empty boxes; the text itself, its
        // accessible name included, stays whole.
        QString shown;
        // Works on whole code points, because an emoji takes two UTF-16 units and would be torn
        // apart if the text were walked by QChar. Codes below 0x2000 are kept without asking the
        // font.
        for (const uint code : m_text.toUcs4())
            if (code < 0x2000 || fm.inFontUcs4(code))
                shown += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        shown = shown.trimmed();
        // The text gets 32 pixels of room on either side, and a short greeting still gets a card
        // 300 pixels wide.
        const int w = qMax(300, fm.horizontalAdvance(shown) + 64);
        const int h = 170;
        // The origin moves to the middle of the overlay before scaling, so the card grows from its
        // centre. All coordinates below are relative to that point: with a height of 170 the
        // card's top is at -85, the icon starts at -61 and the text box at 11.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.setOpacity(fade);
        const QRectF card(-w / 2.0, -h / 2.0, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(c.card);
        p.drawRoundedRect(card, 20, 20);
        ui::icon(ui::Icon::CheckCircle, c.success).paint(&p, QRectF(-28, card.top() + 24, 56, 56).toRect());
        p.setPen(c.text);
        p.setFont(f);
        p.drawText(QRectF(card.left(), card.top() + 96, w, 50), Qt::AlignCenter, shown);
    }

private:
    QString m_text;
    QVariantAnimation* m_animation;
};

} // namespace

// The setting holds for the whole process, not for one page, so a test should reset it with
// nullopt. It is read when the reply to the registrations request is evaluated; a figure already
// on display does not change.
void DashboardPage::setTodayForTesting(std::optional<QDate> day)
{
    fixedToday() = day;
}

// ---------------------------------------------------------------------------------------------
// SadakaStatGrid

SadakaStatGrid::SadakaStatGrid(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("sadakaStatGrid"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // _buildStatCard stores the value labels through the given pointers, so both cards must be
    // built before refresh() writes to those labels. The equal stretch keeps the cards the same
    // width.
    row->addWidget(_buildStatCard(QStringLiteral("WANAJUMUIYA"), QStringLiteral("membersStatCard"), &m_membersLabel), 1);
    row->addWidget(_buildStatCard(QStringLiteral("Sadaka"), QStringLiteral("offeringsStatCard"), &m_totalLabel), 1);
    refresh();

    m_timer->setObjectName(QStringLiteral("sadakaTimer"));
    m_timer->setInterval(60'000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        runDetached(_fetchJumlaSadaka(), "Offerings total:");
        runDetached(_fetchIdadiWanajumuiya(), "Member count:");
    });
    m_timer->start();
    // A QTimer fires for the first time only after a full interval, so the first requests are
    // started by hand; otherwise both cards would show "..." for a minute.
    runDetached(_fetchJumlaSadaka(), "Offerings total:");
    runDetached(_fetchIdadiWanajumuiya(), "Member count:");
}

// Returns the finished card and hands its value label back through valueLabel, because refresh()
// later needs the label and not the card. The object names of the title and value labels are
// derived from the card's name.
QFrame* SadakaStatGrid::_buildStatCard(const QString& title, const QString& objectName, QLabel** valueLabel)
{
    auto* card = new QFrame(this);
    card->setObjectName(objectName);
    card->setProperty("card", true);
    card->setMinimumHeight(110);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(ui::toneLabel(title, QStringLiteral("muted"), card, objectName + QStringLiteral("Title")));
    QLabel* value = ui::toneLabel(QString(), QStringLiteral("brand"), card, objectName + QStringLiteral("Value"));
    value->setWordWrap(false);
    // Layout only (the tone's rule sets the weight, which would replace a font set in code).
    value->setStyleSheet(QStringLiteral("font-size: 30px;"));
    layout->addWidget(value);
    layout->addStretch(1);
    *valueLabel = value;
    return card;
}

// Each card has its own loading flag, so one figure can appear while the other still shows "...".
void SadakaStatGrid::refresh()
{
    m_membersLabel->setText(m_membersLoading ? QStringLiteral("...") : m_members);
    m_totalLabel->setText(m_totalLoading ? QStringLiteral("...") : m_total);
}

// Fetches the offerings total and ends the loading state whatever happens. On an exception,
// another status or an unreadable body, text stays empty and the last figure remains, so a short
// network loss does not wipe the card.
QCoro::Task<void> SadakaStatGrid::_fetchJumlaSadaka()
{
    QPointer<SadakaStatGrid> self = this;
    std::optional<QString> text;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(
            ServerConfig::primaryServerRoot() + QStringLiteral("pata_jumla_sadaka.php"), 20s);
        if (reply.status == 200)
            text = dashboard_rules::offeringsTextFromBody(reply.body);
    } catch (const std::exception&) {
    }
    // The grid may have been destroyed during the wait. The reply and text live in the coroutine
    // frame and are still valid, but no member may be touched before this check.
    if (!self)
        co_return;
    if (text)
        m_total = *text;
    m_totalLoading = false;
    refresh();
}

// Fetches the member count. A good answer is shown here and also announced by memberCountAnswered,
// so the page's chip and navigation entries follow; a failure only ends the loading state and
// leaves the previous figure.
QCoro::Task<void> SadakaStatGrid::_fetchIdadiWanajumuiya()
{
    QPointer<SadakaStatGrid> self = this;
    std::optional<qint64> count;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(
            ServerConfig::primaryServerRoot() + QStringLiteral("fetch_members.php?count_only=1"), 20s);
        count = dashboard_rules::memberCountFromReply(reply.status, reply.body);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    if (count) {
        showMemberCount(*count);
        emit memberCountAnswered(*count);
        co_return;
    }
    m_membersLoading = false;
    refresh();
}

// Does not emit memberCountAnswered. The page answers that signal by calling this method again
// through its own showMemberCount, so emitting here would loop without end.
void SadakaStatGrid::showMemberCount(qint64 count)
{
    m_members = QString::number(count);
    m_membersLoading = false;
    refresh();
}

// ---------------------------------------------------------------------------------------------
// DashboardPage

DashboardPage::DashboardPage(Json currentUser, QWidget* parent)
    : QWidget(parent)
    , m_currentUser(currentUser.is_object() ? std::move(currentUser) : Json::object())
    , m_pendingTimer(new QTimer(this))
    , m_metricsTimer(new QTimer(this))
    , m_spinnerTimer(new QTimer(this))
{
    // A user that is not a JSON object has already been replaced by an empty one in the
    // initialiser list, so later field lookups work on an object and fall back to their defaults.
    setObjectName(QStringLiteral("dashboardPage"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_buildModernAppBar());

    // The body has its own container so that the welcome overlay can cover it alone; the app bar
    // above stays in reach while the greeting shows.
    m_bodyArea = new QWidget(this);
    m_bodyArea->setObjectName(QStringLiteral("dashboardBodyArea"));
    auto* bodyLayout = new QVBoxLayout(m_bodyArea);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* scroll = new QScrollArea(m_bodyArea);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_buildResponsiveContent());
    bodyLayout->addWidget(scroll);
    root->addWidget(m_bodyArea, 1);

    // Opening: the welcome animation, the permission set, the first requests, the timers, then
    // the settings, none waiting for another.
    m_welcomeOverlay = _buildWelcomeOverlay(m_bodyArea);
    // The cast holds because _buildWelcomeOverlay creates exactly this class; it must change if
    // that method ever returns something else.
    auto* welcome = static_cast<WelcomeOverlay*>(m_welcomeOverlay);
    auto* welcomeTimer = new QTimer(this);
    welcomeTimer->setObjectName(QStringLiteral("welcomeTimer"));
    welcomeTimer->setSingleShot(true);
    welcomeTimer->setInterval(2000);
    // The hold time starts when the animation ends: 1000 ms of animation plus 2000 ms of hold give
    // about three seconds. Then m_welcome turns false and refresh() hides the overlay, which stays
    // alive as a child of the body.
    connect(welcome->animation(), &QVariantAnimation::finished, welcomeTimer, qOverload<>(&QTimer::start));
    connect(welcomeTimer, &QTimer::timeout, this, [this] {
        m_welcome = false;
        refresh();
    });
    welcome->animation()->start();

    // The permission set must be ready before the first refresh(), because navigationState()
    // passes it to the quick actions and the drawer.
    _permissions = Access::of(m_currentUser);
    _loadAnnouncements();
    runDetached(_fetchTodayRegistrations(), "Today's registrations:");
    runDetached(_refreshDashboardMetrics(), "Dashboard metrics:");
    runDetached(_refreshPendingSyncCount(), "Pending count:");

    m_pendingTimer->setObjectName(QStringLiteral("pendingTimer"));
    m_pendingTimer->setInterval(10'000);
    connect(m_pendingTimer, &QTimer::timeout, this, [this] { runDetached(_refreshPendingSyncCount(), "Pending count:"); });
    m_pendingTimer->start();
    m_metricsTimer->setObjectName(QStringLiteral("metricsTimer"));
    m_metricsTimer->setInterval(300'000);
    connect(m_metricsTimer, &QTimer::timeout, this, [this] { runDetached(_refreshDashboardMetrics(), "Dashboard metrics:"); });
    m_metricsTimer->start();

    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        // A tick replaces only the icons of the buttons that are busy and does not run the whole
        // refresh(). The angle stays below 360, and refresh() draws the same angle, so the picture
        // does not jump when the two mix.
        m_spinnerAngle = (m_spinnerAngle + ui::kSpinnerStep) % 360;
        if (m_replayBusy)
            m_pendingButton->setIcon(ui::spinnerIcon(style::colours().onFill, 18, m_spinnerAngle));
        if (m_passwordChangeBusy)
            m_passwordButton->setIcon(ui::spinnerIcon(style::colours().onFill, 22, m_spinnerAngle));
    });

    // A QCoro task runs at once up to its first wait, so this call already reaches refresh()
    // inside _loadSystemSettings. At this point all widgets exist except the drawer, which is
    // created below; this is why refresh() tests m_drawer.
    runDetached(_loadSystemSettings(), "Settings:");

    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, &DashboardPage::applyTheme);
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, &DashboardPage::refresh);
    // The drawer lies above the whole page, app bar included.
    m_drawer = new DashboardDrawer(this);
    // The drawer and the quick actions both end in _navigate, so one access check covers both ways
    // into a screen.
    connect(m_drawer, &DashboardDrawer::entryChosen, this, &DashboardPage::_navigate);
    connect(m_quickActions, &QuickActionGrid::entryChosen, this, &DashboardPage::_navigate);
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        refresh();
        m_drawer->open();
    });
    applyTheme();
    // resizeEvent arranges the columns only when the wide state changes, so the first arrangement
    // has to be made here.
    layoutContent();
    refresh();
}

// Stopping the timers prevents new rounds, but requests already under way are not cancelled. Their
// coroutines resume later, find the QPointer null and leave the page alone.
DashboardPage::~DashboardPage()
{
    m_pendingTimer->stop();
    m_metricsTimer->stop();
    m_spinnerTimer->stop();
}

QWidget* DashboardPage::_buildModernAppBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("dashboardAppBar"));
    bar->setProperty("appBar", true);
    bar->setMinimumHeight(60);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 6, 12, 6);
    layout->setSpacing(6);
    m_menuButton = new QToolButton(bar);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setToolTip(QStringLiteral("Menu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_menuButton);
    layout->addSpacing(6);
    m_title = new PlainLabel(bar);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    layout->addWidget(m_title, 1);

    // Gives every button on the right the same look and adds it to the bar at once, so the order
    // of the calls below is the order on screen. The pending button then gets its own text style
    // and smaller icon.
    auto makeButton = [bar, layout](const QString& objectName, const QString& toolTip) {
        auto* b = new QToolButton(bar);
        b->setObjectName(objectName);
        b->setToolTip(toolTip);
        b->setAutoRaise(true);
        b->setIconSize(QSize(22, 22));
        b->setCursor(Qt::PointingHandCursor);
        // A click gives the focus too, so it stays on the button that was pressed (the theme
        // switch redraws the whole window).
        b->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(b);
        return b;
    };
    m_pendingButton = makeButton(QStringLiteral("pendingButton"), QString());
    m_pendingButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pendingButton->setIconSize(QSize(18, 18));
    // White on the light app bar's brand colour reaches 3.9:1, enough only for large text: the
    // label is bold at 19 px, as large as the title's weight class needs.
    setLabelFont(m_pendingButton, 19, QFont::Bold);
    m_themeButton = makeButton(QStringLiteral("themeButton"), QStringLiteral("Dark Mode"));
    m_passwordButton = makeButton(QStringLiteral("changePasswordButton"), QStringLiteral("Badili Password"));
    m_signOutButton = makeButton(QStringLiteral("signOutButton"), QString());

    connect(m_pendingButton, &QToolButton::clicked, this, [this] { runDetached(_syncNow(), "Replay:"); });
    // Only the provider is told to switch. The page redraws when themeChanged comes back, so a
    // switch made elsewhere has the same effect.
    connect(m_themeButton, &QToolButton::clicked, this,
            [] { ThemeProvider::instance().toggleTheme(!ThemeProvider::instance().isDark()); });
    connect(m_passwordButton, &QToolButton::clicked, this,
            [this] { runDetached(_showChangePasswordDialog(), "Password change:"); });
    connect(m_signOutButton, &QToolButton::clicked, this, &DashboardPage::signOut);
    return bar;
}

QWidget* DashboardPage::_buildWelcomeOverlay(QWidget* over)
{
    auto* overlay = new WelcomeOverlay(QStringLiteral("Karibu, ") + firstName() + QStringLiteral("! 👋"), over);
    overlay->raise();
    overlay->show();
    return overlay;
}

QLabel* DashboardPage::_buildQuickStatChip(const QString& objectName)
{
    QLabel* chip = ui::plainLabel(QString(), this, objectName);
    chip->setWordWrap(false);
    chip->setProperty("chip", true);
    setLabelFont(chip, 12, QFont::DemiBold);
    return chip;
}

// Takes over the text label, which the caller creates without a parent; the item owns it from here
// on. The day label is left empty and added to m_todayLabels so that refresh() can fill it again
// after a change of language.
QWidget* DashboardPage::_buildActivityItem(const QString& title, QLabel* text)
{
    auto* item = new QFrame(this);
    item->setProperty("activityItem", true);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 8, 0, 8);
    row->addWidget(new ActivityDot(item), 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    QLabel* titleLabel = ui::plainLabel(title, item);
    setLabelFont(titleLabel, 0, QFont::DemiBold);
    column->addWidget(titleLabel);
    text->setParent(item);
    ui::setTone(text, QStringLiteral("muted"));
    text->setWordWrap(true);
    column->addWidget(text);
    row->addLayout(column, 1);
    QLabel* today = ui::toneLabel(QString(), QStringLiteral("muted"), item);
    today->setWordWrap(false);
    m_todayLabels << today;
    row->addWidget(today, 0, Qt::AlignTop);
    return item;
}

QWidget* DashboardPage::_buildModernActivitiesCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("activitiesCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* header = new QHBoxLayout();
    m_activitiesTitle = ui::plainLabel(QString(), card, QStringLiteral("recentActivitiesTitle"));
    setLabelFont(m_activitiesTitle, 17, QFont::Bold);
    header->addWidget(m_activitiesTitle, 1);
    m_seeAll = new QPushButton(card);
    m_seeAll->setObjectName(QStringLiteral("seeAllButton"));
    ui::setVariant(m_seeAll, QStringLiteral("flat"));
    header->addWidget(m_seeAll);
    layout->addLayout(header);

    m_todayText = new PlainLabel();
    m_todayText->setObjectName(QStringLiteral("todayRegistrationsText"));
    layout->addWidget(_buildActivityItem(QStringLiteral("Usajili Mpya"), m_todayText));
    auto* offering = new QLabel(QStringLiteral("TSH 50,000 imewasilishwa"));
    offering->setObjectName(QStringLiteral("offeringActivityText"));
    layout->addWidget(_buildActivityItem(QStringLiteral("Sadaka"), offering));
    auto* report = new QLabel(QStringLiteral("Ripoti ya Tawi imeundwa"));
    report->setObjectName(QStringLiteral("reportActivityText"));
    layout->addWidget(_buildActivityItem(QStringLiteral("Ripoti"), report));
    layout->addStretch(1);
    return card;
}

QWidget* DashboardPage::_buildResponsiveContent()
{
    // The widget has no parent here because QScrollArea::setWidget takes ownership of it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("dashboardBody"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);

    m_settingsProgress = new ui::BusyBar(2, content);
    m_settingsProgress->setObjectName(QStringLiteral("settingsProgress"));
    layout->addWidget(m_settingsProgress);

    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(24, 20, 24, 0);
    inner->setSpacing(16);
    layout->addLayout(inner);

    auto* greeting = new QVBoxLayout();
    greeting->setSpacing(4);
    m_greeting = ui::plainLabel(QString(), content, QStringLiteral("welcomeLabel"));
    setLabelFont(m_greeting, 26, QFont::Bold);
    greeting->addWidget(m_greeting);
    m_subtitle = ui::toneLabel(QString(), QStringLiteral("muted"), content, QStringLiteral("dashboardSubtitle"));
    greeting->addWidget(m_subtitle);
    inner->addLayout(greeting);

    // The maintenance notice: warning text on a notice card.
    m_banner = ui::toneLabel(QString(), QStringLiteral("warning"), content, QStringLiteral("maintenanceBanner"));
    m_banner->setProperty("noticeCard", true);
    m_banner->setMargin(12);
    inner->addWidget(m_banner);

    // Content: the stat grid and the quick actions in one column, the activities beside or below.
    m_contentLayout = new QBoxLayout(QBoxLayout::TopToBottom);
    m_contentLayout->setSpacing(20);
    auto* left = new QWidget(content);
    left->setObjectName(QStringLiteral("dashboardLeftColumn"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(16);
    m_statGrid = new SadakaStatGrid(left);
    // Passes the grid's own answer to the page, which updates the chip, the drawer and the quick
    // actions with the same number.
    connect(m_statGrid, &SadakaStatGrid::memberCountAnswered, this, [this](qint64 count) { showMemberCount(count); });
    leftLayout->addWidget(m_statGrid);

    auto* quick = new QFrame(left);
    quick->setObjectName(QStringLiteral("quickActionsSection"));
    auto* quickLayout = new QVBoxLayout(quick);
    quickLayout->setContentsMargins(0, 0, 0, 0);
    quickLayout->setSpacing(10);
    m_quickActionsTitle = ui::plainLabel(QString(), quick, QStringLiteral("quickActionsTitle"));
    setLabelFont(m_quickActionsTitle, 17, QFont::Bold);
    quickLayout->addWidget(m_quickActionsTitle);
    auto* chips = new ui::FlowLayout(nullptr, 8);
    m_chipMembers = _buildQuickStatChip(QStringLiteral("chipMembers"));
    m_chipNational = _buildQuickStatChip(QStringLiteral("chipNationalAssets"));
    m_chipZone = _buildQuickStatChip(QStringLiteral("chipZoneAssets"));
    m_chipSubZone = _buildQuickStatChip(QStringLiteral("chipSubZoneAssets"));
    m_chipBranch = _buildQuickStatChip(QStringLiteral("chipBranchAssets"));
    for (QLabel* chip : {m_chipMembers, m_chipNational, m_chipZone, m_chipSubZone, m_chipBranch})
        chips->addWidget(chip);
    quickLayout->addLayout(chips);
    m_quickActions = new QuickActionGrid(quick);
    quickLayout->addWidget(m_quickActions);
    leftLayout->addWidget(quick);
    leftLayout->addStretch(1);

    // layoutContent sets the stretch by position: item 0 is this left column and item 1 the
    // activities card. Swapping the two calls would swap their widths.
    m_contentLayout->addWidget(left);
    m_contentLayout->addWidget(_buildModernActivitiesCard());
    inner->addLayout(m_contentLayout);
    inner->addStretch(1);
    return content;
}

// Collects what the drawer and the quick actions need into one value, so both are drawn from the
// same state. A null name or role gets a default, and a given role is shown in capitals.
NavigationState DashboardPage::navigationState() const
{
    NavigationState n;
    n.access = _permissions;
    n.settings = m_settings;
    const Json& name = json::field(m_currentUser, "name");
    n.userName = name.is_null() ? QStringLiteral("User") : json::text(name);
    const Json& role = json::field(m_currentUser, "role");
    n.userRole = role.is_null() ? QStringLiteral("USER") : json::text(role).toUpper();
    n.metricsLoading = m_metricsLoading;
    n.memberCount = m_memberCount;
    n.zoneAssets = m_zoneAssets;
    n.subZoneAssets = m_subZoneAssets;
    n.branchAssets = m_branchAssets;
    n.dark = ThemeProvider::instance().isDark();
    return n;
}

// Asks again whether the entry may open, using the permissions and settings of this moment and not
// those in force when the entry was drawn. An unknown or closed entry does nothing, and the drawer
// then stays open.
void DashboardPage::_navigate(const QString& entryId)
{
    const ScreenEntry* entry = findScreenEntry(entryId);
    if (!entry || !entry->opens(_permissions, m_settings))
        return;
    m_drawer->close();
    // The screen is created only now, for an entry that is enabled; the dashboard waits for
    // nothing and stays below it.
    pushScreen(this, entry->factory(ScreenArgs{m_currentUser}));
}

QString DashboardPage::firstName() const
{
    const Json& name = json::field(m_currentUser, "name");
    if (name.is_null())
        return QStringLiteral("User");
    // Takes the text before the first blank: "First Middle Last" gives "First", and a single word
    // is returned whole.
    return json::text(name).section(QLatin1Char(' '), 0, 0);
}

void DashboardPage::applyTheme()
{
    // The theme's style sheet draws the page; what is painted or carries a picture follows here.
    // The theme switch keeps the focus it had when it was pressed.
    refresh();
}

void DashboardPage::layoutContent()
{
    // Both conditions are needed: 1200 x 800 is wide, while 1200 x 1300 is taller than broad and
    // 1000 x 600 does not exceed the limit. Wide means two columns in the ratio 2 to 1; otherwise
    // they are stacked with stretch 0.
    const bool wide = width() > height() && width() > 1000;
    m_wideLayout = wide;
    m_contentLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_contentLayout->setStretch(0, wide ? 2 : 0);
    m_contentLayout->setStretch(1, wide ? 1 : 0);
}

void DashboardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() > height() && width() > 1000;
    // A drag sends many resize events, so the columns are rearranged only when the wide state
    // flips, and the full refresh() runs only when the new width calls for another number of quick
    // action columns.
    if (wide != m_wideLayout)
        layoutContent();
    if (QuickActionGrid::columnsFor(width()) != m_quickActions->wantedColumns())
        refresh();
}

void DashboardPage::refresh()
{
    // The one place where the page's fields reach its widgets. It starts no request and can be
    // repeated at will, so whoever changes a field has only to call it afterwards.
    const bool dark = ThemeProvider::instance().isDark();
    const style::Colours& c = style::colours();
    m_title->setText(m_settings.app_title);

    m_pendingButton->setText(QStringLiteral("Pending: %1").arg(m_pendingCount));
    m_pendingButton->setIcon(m_replayBusy ? ui::spinnerIcon(c.onFill, 18, m_spinnerAngle) : ui::icon(ui::Icon::Sync, c.onFill));
    // While a password change runs its button turns and takes no press (it stays enabled, so
    // the focus stays on it).
    m_passwordButton->setIcon(m_passwordChangeBusy ? ui::spinnerIcon(c.onFill, 22, m_spinnerAngle)
                                                   : ui::icon(ui::Icon::Key, c.onFill));
    m_passwordButton->setProperty("busy", m_passwordChangeBusy);
    m_passwordButton->setToolTip(m_passwordChangeBusy ? QStringLiteral("Inabadilisha password…") : QStringLiteral("Badili Password"));
    // The spinner timer runs exactly while one of the busy flags is set. It is started and stopped
    // only here, so a change of either flag must be followed by refresh(), or the icon stands
    // still or keeps turning.
    if (!m_replayBusy && !m_passwordChangeBusy)
        m_spinnerTimer->stop();
    else if (!m_spinnerTimer->isActive())
        m_spinnerTimer->start();
    m_menuButton->setIcon(ui::icon(ui::Icon::Menu, c.onFill));
    m_themeButton->setIcon(ui::icon(dark ? ui::Icon::LightMode : ui::Icon::DarkMode, c.onFill));
    m_signOutButton->setIcon(core_icons::signOutIcon(22));
    m_themeButton->setToolTip(dark ? QStringLiteral("Light Mode") : QStringLiteral("Dark Mode"));

    m_settingsProgress->setVisible(m_settingsLoading);
    m_greeting->setText(AppLocalizations::text(QStringLiteral("dashboardWelcome"), QStringLiteral("Karibu,"))
                        + QLatin1Char(' ') + firstName());
    m_subtitle->setText(AppLocalizations::text(QStringLiteral("dashboardSubtitle"), m_settings.dashboard_subtitle));
    // A message of blanks counts as none and gives way to the standard text. Whether the banner
    // shows depends on maintenance_mode alone, not on the message.
    const QString maintenance = m_settings.maintenance_message.trimmed();
    m_banner->setText(maintenance.isEmpty() ? QStringLiteral("Mfumo upo kwenye maboresho kwa muda. Tafadhali subiri.")
                                            : maintenance);
    m_banner->setVisible(m_settings.maintenance_mode);

    m_quickActionsTitle->setText(AppLocalizations::text(QStringLiteral("quickActionsTitle"), QStringLiteral("Huduma za Haraka")));
    // One flag covers all five chips, so they show "..." until the first metrics round has ended.
    // After that "-" stands for a count that could not be had, which keeps it apart from a real 0.
    auto countText = [this](const std::optional<qint64>& n) {
        if (m_metricsLoading)
            return QStringLiteral("...");
        return n ? QString::number(*n) : QStringLiteral("-");
    };
    m_chipMembers->setText(QStringLiteral("WANAJUMUIYA: ") + countText(m_memberCount));
    m_chipNational->setText(QStringLiteral("MALI TAIFA: ") + countText(m_nationalAssets));
    m_chipZone->setText(QStringLiteral("MALI KANDA: ") + countText(m_zoneAssets));
    m_chipSubZone->setText(QStringLiteral("MALI KANDA NDOGO: ") + countText(m_subZoneAssets));
    m_chipBranch->setText(QStringLiteral("MALI TAWI: ") + countText(m_branchAssets));
    for (QLabel* chip : {m_chipNational, m_chipZone, m_chipSubZone, m_chipBranch})
        chip->setVisible(m_settings.enable_assets);

    // The drawer and the grid follow every change of state: counts, switches, the window width.
    const NavigationState nav = navigationState();
    m_quickActions->refresh(nav, width());
    if (m_drawer)
        m_drawer->refresh(nav);

    m_activitiesTitle->setText(AppLocalizations::text(QStringLiteral("recentActivitiesTitle"), QStringLiteral("Shughuli za Hivi Karibuni")));
    m_seeAll->setText(AppLocalizations::text(QStringLiteral("seeAll"), QStringLiteral("Ona Zote")));
    for (QLabel* l : m_todayLabels)
        l->setText(AppLocalizations::text(QStringLiteral("todayLabel"), QStringLiteral("Leo")));
    m_todayText->setText(m_todayLoading ? QStringLiteral("Inapakia idadi ya leo...")
                                        : QString::number(m_todayRegistrations) + QStringLiteral(" WANAJUMUIYA wamesajiliwa leo"));

    // After the greeting the overlay stays hidden, because m_welcome is never set back to true
    // here; until then it is raised again on each refresh to stay above the body.
    m_welcomeOverlay->setVisible(m_welcome);
    if (m_welcome)
        m_welcomeOverlay->raise();
}

// Shows the progress bar, waits for the settings and then lets refresh() apply them to the title,
// banner, chips and navigation entries. Until the answer is in, the page works with the initial
// values of m_settings.
QCoro::Task<void> DashboardPage::_loadSystemSettings()
{
    QPointer<DashboardPage> self = this;
    m_settingsLoading = true;
    refresh();
    const SystemSettings settings = co_await SystemSettingsService::fetchSafe();
    if (!self)
        co_return;
    m_settings = settings;
    m_settingsLoading = false;
    refresh();
}

// Fills a local list and assigns it only when every entry has been read. One unreadable entry
// therefore empties m_announcements instead of leaving part of it, and a key that is not stored
// gives an empty list.
void DashboardPage::_loadAnnouncements()
{
    QList<Announcement> list;
    try {
        const QStringList stored = KeyValueStore::instance().getStringList(QStringLiteral("announcements")).value_or(QStringList());
        for (const QString& item : stored)
            list << Announcement::fromJson(json::parseStored(item));
        m_announcements = list;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Error loading announcements: " + errorText(e);
        m_announcements.clear();
    }
}

// Counts today's registrations among the rows the server returns. A failed request, another status
// or an unreadable body leaves the count at 0, and the loading text ends in every case where the
// page still exists.
QCoro::Task<void> DashboardPage::_fetchTodayRegistrations()
{
    QPointer<DashboardPage> self = this;
    int count = 0;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(
            ServerConfig::primaryServerRoot() + QStringLiteral("fetch_members.php?limit=2000"), 20s);
        if (reply.status == 200)
            count = dashboard_rules::countCreatedOn(reply.body, today());
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    m_todayRegistrations = count;
    m_todayLoading = false;
    refresh();
}

QCoro::Task<std::optional<qint64>> DashboardPage::_fetchMemberCount()
{
    // The same request and the same rule as the members stat card, so the chip and the card
    // show one figure.
    try {
        // Nothing of the page is used after the wait, so no QPointer is needed here; the caller
        // checks that the page still exists. A failure becomes nullopt and does not end the
        // metrics round.
        const HttpResponse reply = co_await DualServerApi::getWithFallback(ServerConfig::primaryServerRoot() + QStringLiteral("fetch_members.php?count_only=1"), 12s);
        co_return dashboard_rules::memberCountFromReply(reply.status, reply.body);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Asks the addresses in turn until one gives a usable count. The list is taken by value because
// the coroutine outlives the call, and a reference to the caller's temporary would dangle after
// the first wait.
QCoro::Task<std::optional<qint64>> DashboardPage::_fetchCountFromEndpoints(QStringList addresses)
{
    QPointer<DashboardPage> self = this;
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Dashboard count");
    walk.steps = AddressWalk::withFailOver(addresses);
    walk.request = [](const QUrl& u) { return HttpRequest::get(u, 12s); };
    // The rule tests a reply with the same function that reads the final value below, so a reply
    // is accepted only if it yields a count. A 200 answer without one moves on just like an error
    // status.
    walk.rule = [](const HttpResponse& reply) {
        return dashboard_rules::countFromReply(reply.status, reply.body) ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    // A closed dashboard asks no further candidates.
    walk.stillWanted = [self] { return !self.isNull(); };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    if (!self || !outcome.accepted)
        co_return std::nullopt;
    co_return dashboard_rules::countFromReply(outcome.acceptedReply().status, outcome.acceptedReply().body);
}

namespace {
// The candidate addresses of each count, in the order they are asked.
QStringList underRoot(const QStringList& scripts)
{
    // The root is read on each call, so a round started later uses the server root in force at
    // that time.
    QStringList out;
    for (const QString& s : scripts)
        out << ServerConfig::primaryServerRoot() + s;
    return out;
}
QStringList nationalCandidates()
{
    return underRoot({QStringLiteral("get_mali_kitaifa.php?count_only=1"), QStringLiteral("get_mali_zote.php?level=KITAIFA&count_only=1"),
                      QStringLiteral("get_mali_kitaifa.php?limit=1")});
}
QStringList zoneCandidates()
{
    return underRoot({QStringLiteral("get_mali_kanda.php?count_only=1"), QStringLiteral("get_mali_kanda_report.php?count_only=1"),
                      QStringLiteral("get_mali_zote.php?level=KANDA&count_only=1"), QStringLiteral("get_mali_kanda.php?limit=1")});
}
QStringList subZoneCandidates()
{
    // The blank inside the level name is written as %20 because these strings are used as
    // addresses.
    return underRoot({QStringLiteral("get_mali_kanda_ndogo.php?count_only=1"), QStringLiteral("get_mali_kanda_ndogo_report.php?count_only=1"),
                      QStringLiteral("get_mali_zote.php?level=KANDA%20NDOGO&count_only=1"), QStringLiteral("get_mali_kanda_ndogo.php?limit=1")});
}
QStringList branchCandidates()
{
    return underRoot({QStringLiteral("get_mali_tawi.php?count_only=1"), QStringLiteral("get_mali_tawi_report.php?count_only=1"),
                      QStringLiteral("get_mali_zote.php?level=TAWI&count_only=1"), QStringLiteral("get_mali_tawi.php?limit=1")});
}
} // namespace

// Runs one full round of counts, with a check after each wait because the page can close between
// any two requests. No exception from the member request ends the round, since _fetchMemberCount
// turns it into nullopt.
QCoro::Task<void> DashboardPage::_refreshDashboardMetrics()
{
    QPointer<DashboardPage> self = this;
    // One after the other; each asset count is kept until all five are in. The member count
    // is shown at once, everywhere it shows, so that the stat card's own refresh (every 60 s)
    // and this one (every 300 s) never leave two figures on the screen.
    const auto members = co_await _fetchMemberCount();
    if (!self)
        co_return;
    // Without an answer the earlier member count stays, since the stat card may have delivered a
    // good one in the meantime.
    if (members)
        showMemberCount(*members);
    const auto national = co_await _fetchCountFromEndpoints(nationalCandidates());
    if (!self)
        co_return;
    const auto zone = co_await _fetchCountFromEndpoints(zoneCandidates());
    if (!self)
        co_return;
    const auto subZone = co_await _fetchCountFromEndpoints(subZoneCandidates());
    if (!self)
        co_return;
    const auto branch = co_await _fetchCountFromEndpoints(branchCandidates());
    if (!self)
        co_return;
    // Unlike the member count, these are overwritten even by nullopt: an asset count that was
    // known before turns into "-" when its round fails. Assigning all four together keeps the
    // chips on figures from the same round.
    m_nationalAssets = national;
    m_zoneAssets = zone;
    m_subZoneAssets = subZone;
    m_branchAssets = branch;
    m_metricsLoading = false;
    refresh();
}

// The meeting point of both sources, the stat grid's signal and the metrics round. When the grid
// was the source it receives its own number back, which is harmless because its showMemberCount
// sends no signal.
void DashboardPage::showMemberCount(qint64 count)
{
    m_memberCount = count;
    if (m_statGrid)
        m_statGrid->showMemberCount(count);
    refresh();
}

// Used by the 10-second timer and awaited directly by _syncNow, which needs the new m_pendingCount
// before it can say how many entries were sent.
QCoro::Task<void> DashboardPage::_refreshPendingSyncCount()
{
    QPointer<DashboardPage> self = this;
    const int count = co_await OfflineSyncService::instance().pendingCount();
    if (!self)
        co_return;
    m_pendingCount = count;
    refresh();
}

QCoro::Task<void> DashboardPage::_syncNow()
{
    // The flag is tested and set before the first wait, so a second press returns at once, even
    // while the question about set-aside entries is still open.
    if (m_replayBusy)
        co_return;
    QPointer<DashboardPage> self = this;
    m_replayBusy = true;
    OfflineSyncService& queue = OfflineSyncService::instance();
    // Entries set aside (a replay of theirs got no whole answer) are sent again only when the
    // user, having checked the server, says so here; a replay already under way sends nothing
    // for this press, so nothing is asked then.
    std::vector<OfflineSyncService::HeldKey> resend;
    if (!queue.isReplaying()) {
        std::vector<OfflineSyncService::SetAside> aside;
        try {
            // If the list cannot be read, that is only logged and resend stays empty; the replay
            // still runs, without the set-aside entries.
            aside = queue.setAsideEntries();
        } catch (const std::exception& e) {
            qWarning().noquote() << "The set-aside entries cannot be read:" << errorText(e);
        }
        if (!aside.empty()) {
            QStringList labels;
            for (const auto& entry : aside)
                labels << entry.label;
            const bool again = co_await _askToResendSetAside(labels);
            if (!self)
                co_return;
            // Without a yes, resend stays empty and the replay goes on with no set-aside keys
            // handed over.
            if (again)
                for (auto& entry : aside)
                    resend.push_back(std::move(entry.key));
        }
    }
    refresh();
    // Taken after the question has been answered, because the 10-second timer may have changed the
    // count while the dialog was open.
    const int before = m_pendingCount;
    bool failed = false;
    // Entries to check on the server are named by the window at the replay's end: the button's
    // own message would cover that notice.
    bool toldToCheck = false;
    // Both lambdas write to a local variable of this coroutine by reference, so they must not
    // outlive it. The guard below cuts the connections on every way out, exceptions and early
    // returns included; cutting one that ended with the page does no harm.
    const QMetaObject::Connection unread = connect(&queue, &OfflineSyncService::sentWithUnreadableAnswers, this, [&toldToCheck] { toldToCheck = true; });
    const QMetaObject::Connection aside = connect(&queue, &OfflineSyncService::entriesMayHaveArrived, this, [&toldToCheck] { toldToCheck = true; });
    auto disconnectTold = qScopeGuard([unread, aside] {
        QObject::disconnect(unread);
        QObject::disconnect(aside);
    });
    try {
        co_await queue.syncPending(OfflineSyncService::ReplayScope::Whole, std::move(resend));
        // The replay belongs to the queue and can finish after the page has closed; only then is
        // the count not read again.
        if (self)
            co_await _refreshPendingSyncCount();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Replay failed:" << errorText(e);
        failed = true;
    }
    if (!self)
        co_return;
    // A failed replay is logged without a message here, and a replay with entries to check stays
    // silent so that the window's notice remains readable.
    if (!failed && !toldToCheck) {
        // The number sent is the drop in the pending count: 5 before and 2 after gives 3. Entries
        // added during the replay lower it, so 3 sent and 1 added gives 2, and a result of 0 or
        // less shows the "nothing sent" message.
        const int sent = before - m_pendingCount;
        if (sent >= 1)
            SnackBar::showFor(this, QStringLiteral("Sync imefanyika: taarifa %1 zimetumwa.").arg(sent), SnackBar::Kind::Success, 4000);
        else
            SnackBar::showFor(this, QStringLiteral("Hakuna taarifa mpya zilizotumwa sasa."), SnackBar::Kind::Warning, 4000);
    }
    m_replayBusy = false;
    refresh();
}

// Resolves to true only after an explicit yes. Without a navigator no question can be put, and the
// answer is no, because sending an entry twice would duplicate it on the server.
QCoro::Task<bool> DashboardPage::_askToResendSetAside(QStringList labels)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return false;
    QList<Navigator::DialogButton> buttons;
    buttons.append(Navigator::DialogButton{QStringLiteral("Usitume"), QStringLiteral("resendSetAsideNo"), false});
    buttons.append(Navigator::DialogButton{QStringLiteral("Tuma tena"), QStringLiteral("resendSetAsideYes"), true});
    // Both values are filled in by a single arg call. With two chained calls, a label that itself
    // contains %2 would be taken for a placeholder.
    auto* label = new PlainLabel(QStringLiteral("Taarifa %1 zilizohifadhiwa huenda tayari zimefika kwenye server bila jibu kamili: %2. "
                                                "Hakiki kwenye server kwanza; ukizituma tena na zilikuwa zimefika, zitarudiwa.")
                                     .arg(QString::number(labels.size()), labels.join(QStringLiteral(", "))));
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QWidget* dialog = navigator->makeDialog(QStringLiteral("Taarifa zinazoweza kuwa zimefika"), label, buttons,
                                            QStringLiteral("resendSetAsideDialog"));
    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant answer = co_await navigator->showOverlay(dialog, options);
    // Only the value 1 means yes. An invalid answer, as when no button was chosen, counts as no.
    co_return answer.isValid() && answer.toInt() == 1;
}

// Asks for both passwords, then marks the change as busy around the request. The flag is not set
// while the dialog is open, so it is tested again afterwards in case another change began
// meanwhile.
QCoro::Task<void> DashboardPage::_showChangePasswordDialog()
{
    QPointer<DashboardPage> self = this;
    if (m_passwordChangeBusy)
        co_return;
    const auto answer = co_await PasswordChangeDialog::ask(Navigator::of(this));
    if (!self || !answer || m_passwordChangeBusy)
        co_return;
    const QString current = answer->first.trimmed();
    const QString next = answer->second.trimmed();
    if (current.isEmpty() || next.isEmpty())
        co_return;
    m_passwordChangeBusy = true;
    refresh();
    // _changeOwnPassword catches standard exceptions itself, so a failed request also comes back
    // here and the busy state is cleared.
    co_await _changeOwnPassword(current, next);
    if (self) {
        m_passwordChangeBusy = false;
        refresh();
    }
}

// Both passwords are taken by value and the email is copied before the first wait, so the offline
// update can still use them after the page is gone.
QCoro::Task<void> DashboardPage::_changeOwnPassword(QString current, QString next)
{
    QPointer<DashboardPage> self = this;
    const qint64 id = signed_in_user::id(m_currentUser);
    const QString email = json::text(json::field(m_currentUser, "email")).trimmed();
    // The server is given both the id and the email, and one of them is enough. An id of 0 or less
    // with an email still goes out; only when both are missing is the request stopped.
    if (id <= 0 && email.isEmpty()) {
        SnackBar::showFor(this, QStringLiteral("Taarifa za mtumiaji hazijakamilika kwa mabadiliko."), SnackBar::Kind::Error, 4000);
        co_return;
    }
    Json body = Json::object();
    body["user_id"] = id;
    body["email"] = json::str(email);
    body["current_password"] = json::str(current);
    body["new_password"] = json::str(next);

    // There are three endings: an answer from the server, accepted or refused, is reported inside
    // the try block; an unknown outcome and a plain failure are noted here and reported below.
    // They are kept apart because only after a plain failure is it certain enough to speak of a
    // network error.
    std::optional<QString> failure;
    bool unknown = false;
    try {
        const Json answer = co_await _postChangePassword(std::move(body));
        const bool accepted = json::isTrue(json::field(answer, "success"));
        // The server has the new password: the remembered sign-in follows it even when the
        // dashboard was closed meanwhile (signed out, or by inactivity), or the old password
        // would still sign in offline and the new one would not.
        if (accepted)
            co_await OfflineAuthService::updateCachedPasswordIfEmailMatches(email, next);
        if (!self)
            co_return;
        const QString message = json::text(json::field(answer, "message"));
        if (accepted) {
            SnackBar::showFor(this, message.isEmpty() ? QStringLiteral("Password imebadilishwa.") : message,
                              SnackBar::Kind::Success, 4000);
        } else {
            SnackBar::showFor(this, message.isEmpty() ? QStringLiteral("Imeshindikana kubadilisha password.") : message,
                              SnackBar::Kind::Error, 4000);
        }
    } catch (const OutcomeUnknownError& e) {
        // The server may hold the new password: the kept offline password stays as it is.
        qWarning().noquote() << QStringLiteral("Password change, outcome unknown:") << e.message();
        unknown = true;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The page is checked again because the exception may have arrived after it was closed, and
    // the message needs it as its anchor.
    if (unknown && self)
        SnackBar::showFor(this,
                          QStringLiteral("Hatukupata jibu kamili la server: huenda password mpya tayari imeanza kutumika. "
                                         "Jaribu kuingia kwa password mpya kabla ya kubadilisha tena; bila mtandao, "
                                         "password ya zamani bado inatumika kwenye kifaa hiki."),
                          SnackBar::Kind::Error, 8000);
    if (failure && self)
        SnackBar::showFor(this, QStringLiteral("Kosa la mtandao: ") + *failure, SnackBar::Kind::Error, 4000);
}

// Posts the change to one address after another until one answers with status 200 and a JSON
// object. Such an answer may still say that the change was refused, so the caller has to look at
// "success".
QCoro::Task<Json> DashboardPage::_postChangePassword(Json body)
{
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Password change");
    QStringList addresses;
    // Each primary root contributes two addresses and the secondary server one, at the end: two
    // roots give 2 x 2 + 1 = 5 addresses before withFailOver is applied.
    for (const QString& root : ServerConfig::primaryRoots())
        addresses << root + QStringLiteral("change_password.php") << root + QStringLiteral("php_api/change_password.php");
    walk.steps = AddressWalk::withFailOver(addresses << ServerConfig::secondaryApiBase() + QStringLiteral("change_password.php"));
    // The body is serialised once and captured by value, so every address receives the same bytes
    // and the data lives as long as the walk does.
    const QByteArray data = json::dumpUtf8(body);
    walk.request = [data](const QUrl& u) { return HttpRequest::postJson(u, data, 25s); };
    walk.rule = AddressWalk::jsonObjectWith200;
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    if (outcome.accepted)
        co_return json::parse(outcome.acceptedReply().body);
    // No whole answer, or a 2xx that cannot be read (the script ran): the password may have
    // changed.
    AddressWalk::throwIfUnknown(outcome);

    // The last JSON object answer; else the last error, a body that is not JSON among them;
    // else the last status.
    std::optional<Json> lastObject;
    std::optional<QString> lastError;
    std::optional<int> lastStatus;
    // Later attempts replace earlier ones within each kind, but the kinds are ranked afterwards.
    // With an HTML page, then a JSON object with status 500, then a timeout, the object is
    // returned, because the server's own words say more than the timeout that came last.
    for (const AddressWalk::Attempt& attempt : outcome.attempts) {
        if (!attempt.reply) {
            try {
                // An exception_ptr cannot be inspected directly; rethrowing it is the way to get
                // at its text.
                std::rethrow_exception(attempt.error);
            } catch (const std::exception& e) {
                lastError = errorText(e);
            }
            continue;
        }
        // The status is noted before the body is examined. JSON that is not an object, such as [],
        // sets neither an object nor an error, so this status is all that remains of that attempt.
        lastStatus = attempt.reply->status;
        const auto answer = json::tryParse(attempt.reply->body);
        if (!answer) {
            qWarning().noquote() << QStringLiteral("Password change: the answer of %1 is not JSON (status %2): %3")
                                        .arg(attempt.address.toString(), QString::number(attempt.reply->status),
                                             attempt.reply->body.left(200));
            lastError = unreadableReplyText();
        } else if (answer->is_object()) {
            lastObject = *answer;
        }
    }
    if (lastObject)
        co_return *lastObject;
    if (lastError)
        throw PlatformError(*lastError);
    // Reached when no attempt left an object or an error. The result has the shape of a server
    // refusal, so _changeOwnPassword needs no special case: a lone [] with status 500 gives the
    // message with "(500)", and no reply at all leaves the brackets empty.
    Json failed = Json::object();
    failed["success"] = false;
    failed["message"] = json::str(QStringLiteral("Imeshindikana kubadilisha password (%1).")
                                      .arg(lastStatus ? QString::number(*lastStatus) : QString()));
    co_return failed;
}

void DashboardPage::signOut()
{
    // The inactivity control is switched off and the user cleared before the sign-in screen
    // appears, so that screen starts without a session. Both happen even when no navigator is
    // found.
    SessionInactivityController::instance().setEnabled(false);
    AppSession::instance().clearCurrentUser();
    if (Navigator* nav = Navigator::of(this)) {
        // No message of the signed-out user stays over the sign-in screen.
        nav->snackBar()->clear();
        // Must stay the last step: the page gives up its place to the sign-in screen here, and
        // none of its members should be used afterwards.
        nav->replaceAll(new LoginPage());
    }
}
