/*
 * Shows the member registry as a paged grid of cards, with counters, a text search and filters by
 * zone, retreat and spiritual state. The fields hold the filters, the page number and the last
 * answers; a handler changes the fields, calls refresh() to redraw from them, and starts
 * _reloadReportData(). That coroutine fetches the statistics first, because the total bounds the
 * page number, and then the rows of the page. Both requests take their filters from filterKeys().
 * Requests finish on a later turn of the event loop, so code after an await first checks that the
 * page still exists.
 */
#include "reports_page.h"

#include "core/app_localizations.h"
#include "core/dual_server_api.h"
#include "core/locale_provider.h"
#include "core/server_config.h"
#include "core/signed_in_user.h"
#include "core/zone_list.h"
#include "member_pictures.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/url_encoding.h"
#include "reports_widgets.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/state_stack.h"
#include "ui/style.h"
#include "ui/tab_order.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTransform>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Entry of the retreat picker that lifts the filter. pickRetreat() recognises it by its text and
// stores an empty retreat instead.
const QString kAllRetreats = QStringLiteral("Faragha zote");
// Closing entry of the picker when the server has more names than it sent. It is a hint and not a
// retreat, so pickRetreat() must catch it before it becomes a filter.
const QString kMoreRetreats = QStringLiteral("Andika kutafuta faragha zaidi...");

QString registryScript()
{
    // The root is joined without a separator, so it has to end in a slash; the picture addresses
    // further down rely on the same.
    return ServerConfig::primaryServerRoot() + QStringLiteral("fetch_members.php");
}

qint64 integerOf(const Json& value)
{
    // A value that is not a strict whole number counts as 0, so one odd count in a reply does not
    // spoil the rest.
    return json::strictWholeNumber(value).value_or(0);
}

// The nine zones every count starts from: no zone, then the eight zones in their order.
QStringList baseZones()
{
    return QStringList{zone_list::noZone()} + zone_list::zones();
}

// Side of the avatar label, the person icon and the round picture alike; they share it so that a
// picture fills its label exactly.
constexpr int kAvatarSide = 84;

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

ReportsPage::ReportsPage(Json currentUser, QWidget* parent)
    : QWidget(parent)
    , m_currentUser(std::move(currentUser))
{
    // The order matters here: the zone lock is set before the first request is built, and
    // buildView() runs before refresh(), which uses the widgets without checking them.
    setObjectName(QStringLiteral("reportsPage"));
    // Every known zone starts at 0, so its label has a count before the first statistics arrive.
    for (const QString& zone : baseZones())
        _zoneCounts.insert(zone, 0);

    // Zone lock: a zone-scoped user sees only the zone of the scope.
    if (_isZoneRestrictedUser())
        _selectedZone = *_userZoneScope();

    // Typing reloads only after 700 ms of quiet. Page 1 is set at that point because the new text
    // may match fewer pages than the old one.
    _searchDebounce = new QTimer(this);
    _searchDebounce->setObjectName(QStringLiteral("searchDebounce"));
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(700);
    connect(_searchDebounce, &QTimer::timeout, this, [this] {
        _currentPage = 1;
        refresh();
        _reloadReportData();
    });

    buildView();
    refresh();
    // Connected after the first refresh, so only later edits of the text start the timer.
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. It suspends at the first request, so the constructor does not wait for the server.
    _reloadReportData();
}

ReportsPage::~ReportsPage()
{
    // The timer is a child and is deleted only in the base class destructor, after the members of
    // this class are gone; stopping it first keeps a waiting search from outliving them.
    _searchDebounce->stop();
}

// ---------------------------------------------------------------------------------------------
// Rights and scope

bool ReportsPage::_isAdmin() const
{
    return signed_in_user::isAdminIgnoringCase(m_currentUser);
}

QSet<QString> ReportsPage::_permissions() const
{
    const QStringList keys = signed_in_user::permissions(m_currentUser);
    return QSet<QString>(keys.begin(), keys.end());
}

bool ReportsPage::_canEditMembers() const
{
    // An administrator may edit without holding the permission; everyone else needs "edit_members"
    // in their list.
    return _isAdmin() || _permissions().contains(QStringLiteral("edit_members"));
}

qint64 ReportsPage::_requesterUserId() const
{
    return signed_in_user::id(m_currentUser);
}

QString ReportsPage::_normalizeZoneScope(const QString& text)
{
    // Scopes are compared with zone names exactly, so spaces around them and differences of case
    // are removed first.
    return text.trimmed().toUpper();
}

std::optional<QString> ReportsPage::_userZoneScope() const
{
    // A `zone_scope` that is null counts as missing, so the second copy `zoneScope` is read.
    const Json& primary = json::field(m_currentUser, "zone_scope");
    // Only null leads to the second key. A `zone_scope` holding an empty string is taken as it is
    // and means no scope, even if `zoneScope` has a value.
    const Json& scopeValue = primary.is_null() ? json::field(m_currentUser, "zoneScope") : primary;
    const QString scope = _normalizeZoneScope(json::text(scopeValue));
    // Blank and "all zones" both mean that the user is not bound to one zone. A scope of " north "
    // gets past this and is returned as "NORTH".
    if (scope.isEmpty() || scope == zone_list::allZones())
        return std::nullopt;
    return scope;
}

bool ReportsPage::_isZoneRestrictedUser() const
{
    // An administrator is not restricted even with a scope on record. True also guarantees that
    // _userZoneScope() has a value, which is why callers dereference it straight after this test.
    return !_isAdmin() && _userZoneScope().has_value();
}

// ---------------------------------------------------------------------------------------------
// Page arithmetic

int ReportsPage::_totalPages() const
{
    // An empty result still has one page, so the pager reads "1 / 1" and the clamp in
    // _reloadReportData() cannot bring the page number to 0.
    if (_totalCount <= 0)
        return 1;
    // Written so that a count near the 64-bit bound cannot overflow; held at int's bound.
    const qint64 pages = _totalCount / kPageSize + (_totalCount % kPageSize != 0 ? 1 : 0);
    return int(std::min<qint64>(pages, std::numeric_limits<int>::max()));
}

qint64 ReportsPage::_pageStartIndex() const
{
    // Counted from 1 for display: with 20 rows to a page, page 3 starts at (3 - 1) * 20 + 1 = 41.
    // An empty result gives 0, so the line reads "0 - 0". The widening to 64 bits comes before the
    // multiplication, so a high page number does not overflow int.
    return _totalCount > 0 ? qint64(_currentPage - 1) * kPageSize + 1 : 0;
}

qint64 ReportsPage::_pageEndIndex() const
{
    // The last page is usually not full: with 20 rows to a page and 45 members, page 3 ends at
    // min(60, 45) = 45.
    return _totalCount > 0 ? std::min<qint64>(qint64(_currentPage) * kPageSize, _totalCount) : 0;
}

// ---------------------------------------------------------------------------------------------
// Addresses

QList<QPair<QString, QString>> ReportsPage::filterKeys() const
{
    // Filters common to the statistics and the row request. A new filter belongs here, otherwise
    // the counts and the rows would describe different sets of members. An unset filter is left
    // out instead of being sent empty.
    QList<QPair<QString, QString>> keys;
    const qint64 requester = _requesterUserId();
    if (requester > 0)
        keys.append({QStringLiteral("requester_user_id"), QString::number(requester)});
    const QString q = _searchController ? _searchController->text().trimmed() : QString();
    if (!q.isEmpty())
        keys.append({QStringLiteral("q"), q});
    const QString retreat = _selectedRetreat.trimmed();
    if (!retreat.isEmpty())
        keys.append({QStringLiteral("current_retreat_faragha"), retreat});
    // For a zone-locked user this is the scope itself: the constructor sets it and onZoneChosen()
    // refuses to change it, so the zone goes with every request.
    if (_selectedZone != zone_list::allZones())
        keys.append({QStringLiteral("zone"), _selectedZone});
    if (!_spiritualFilter.isEmpty())
        keys.append({QStringLiteral("spiritual_filter"), _spiritualFilter});
    return keys;
}

QString ReportsPage::_buildMembersUri(qint64 offset, bool statsOnly) const
{
    url::Pairs pairs;
    // A statistics request carries no paging and ignores `offset`. For rows the offset counts
    // members, not pages: with 20 to a page, page 3 asks for limit 20 and offset 40.
    if (statsOnly) {
        pairs.append({QStringLiteral("stats_only"), QStringLiteral("1")});
    } else {
        pairs.append({QStringLiteral("limit"), QString::number(kPageSize)});
        pairs.append({QStringLiteral("offset"), QString::number(offset)});
    }
    pairs += filterKeys();
    return registryScript() + QLatin1Char('?') + url::query(pairs);
}

// ---------------------------------------------------------------------------------------------
// Reloads

QCoro::Task<void> ReportsPage::_reloadReportData()
{
    // One reload runs at a time. A call made meanwhile only leaves a mark, and the running loop
    // goes round again with the filters as they are by then; three changes during one request cost
    // one further round, not three.
    if (_isReloading) {
        _reloadAgain = true;
        co_return;
    }
    // The page can be closed while a request is under way. This pointer turns null then, so it is
    // tested after each await before any member is touched.
    QPointer<ReportsPage> self = this;
    _isReloading = true;
    do {
        // Cleared before the requests are built, so a change that arrives after this point asks
        // for another round.
        _reloadAgain = false;
        QString failure;
        try {
            co_await _fetchStats();
            if (!self)
                co_return;
            // A narrower filter can leave fewer pages than the current number: on page 5 with 2
            // pages left, page 2 is fetched. This needs the new total, hence the statistics first.
            const int pages = _totalPages();
            if (_currentPage > pages)
                _currentPage = pages;
            co_await _fetchMembers(_currentPage);
            if (!self)
                co_return;
        } catch (const std::exception& e) {
            // Only a local is written here, because the page may be gone when the exception
            // arrives; the members follow after the test of `self`.
            failure = errorText(e);
            if (failure.isEmpty())
                failure = QStringLiteral("Unknown error");
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            // Without this the progress indicator could stay over the rows after a failure.
            _isLoading = false;
            refresh();
            _showSnackBar(QStringLiteral("Kosa la kupakia ripoti: ") + failure, SnackBar::Kind::Error);
        }
    } while (_reloadAgain);
    // Nothing suspends between the last test of _reloadAgain and this line, so no call can slip in
    // between and be forgotten.
    _isReloading = false;
}

QCoro::Task<void> ReportsPage::_fetchMembers(int page)
{
    // A page below 1 would give a negative offset.
    if (page < 1)
        page = 1;
    QPointer<ReportsPage> self = this;
    // Replaces the body with the progress indicator. Each way out that leaves the page open has to
    // clear the flag and refresh again, or the indicator stays.
    _isLoading = true;
    refresh();
    QString failure;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(_buildMembersUri(qint64(page - 1) * kPageSize, false));
        if (!self)
            co_return;
        if (reply.status != 200) {
            // Another status leaves the earlier rows in place and shows no message.
            _isLoading = false;
            refresh();
            co_return;
        }
        // The rows are replaced only once the whole reply has been read, so an exception while
        // reading leaves the old ones whole.
        _members = _readMemberRows(reply.body);
        // Tells refresh() that the cards are out of date; without it the new rows would not be
        // drawn.
        ++m_membersGeneration;
        _currentPage = page;
        _isLoading = false;
        refresh();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || failure.isEmpty())
        co_return;
    _isLoading = false;
    refresh();
    _showSnackBar(QStringLiteral("Kosa la kuunganisha: ") + failure, SnackBar::Kind::Error);
}

std::optional<ReportsPage::ReportStats> ReportsPage::_readStats(const QString& text)
{
    // A reply that is not a JSON object gives no statistics at all, so the caller keeps the old
    // ones instead of showing zeros.
    const auto body = json::tryParse(text);
    if (!body || !body->is_object())
        return std::nullopt;
    ReportStats stats;
    // The server may leave out zones without members; starting from 0 keeps them in the result.
    for (const QString& zone : baseZones())
        stats.zones.insert(zone, 0);
    const Json& zoneCounts = json::field(*body, "zone_counts");
    if (zoneCounts.is_object()) {
        for (auto it = zoneCounts.begin(); it != zoneCounts.end(); ++it) {
            // Names are brought to the form of the zone list. A reply with "" at 4 and " north "
            // at 7 gives 4 for no zone and 7 for "NORTH". Zones outside the list are kept and
            // appear in the selector.
            QString zone = QString::fromStdString(it.key()).toUpper().trimmed();
            if (zone.isEmpty())
                zone = zone_list::noZone();
            stats.zones.insert(zone, integerOf(it.value()));
        }
    }
    stats.total = integerOf(json::field(*body, "count_total"));
    stats.inside = integerOf(json::field(*body, "inside_count"));
    stats.outside = integerOf(json::field(*body, "outside_count"));
    stats.fallen = integerOf(json::field(*body, "fallen_count"));
    return stats;
}

QList<std::shared_ptr<Json>> ReportsPage::_readMemberRows(const QString& text)
{
    const Json body = json::parse(text);
    // An answer without a `data` list gives no rows, and entries that are not objects are skipped.
    // Each row is a shared copy, held by both _members and m_cardRows, so a card keeps its record
    // even after _members is replaced.
    QList<std::shared_ptr<Json>> rows;
    const Json& data = json::field(body, "data");
    if (body.is_object() && data.is_array()) {
        rows.reserve(int(data.size()));
        for (const Json& row : data)
            if (row.is_object())
                rows.append(std::make_shared<Json>(row));
    }
    return rows;
}

QCoro::Task<void> ReportsPage::_fetchStats()
{
    QPointer<ReportsPage> self = this;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(_buildMembersUri(0, true));
        // Failures end quietly here so that the reload goes on to the rows, using the totals
        // already known.
        if (!self || reply.status != 200)
            co_return;
        std::optional<ReportStats> stats = _readStats(reply.body);
        if (!stats)
            co_return;
        // All counts come from the same reply and are set together without a suspension, so a
        // redraw does not mix old and new figures.
        _totalCount = stats->total;
        _insideCount = stats->inside;
        _outsideCount = stats->outside;
        _fallenCount = stats->fallen;
        _zoneCounts = std::move(stats->zones);
        refresh();
    } catch (...) {
        // The previous statistics stay.
    }
}

// ---------------------------------------------------------------------------------------------
// Search, filters, pager

void ReportsPage::_onSearchChanged()
{
    // Starting a running timer begins its interval anew: keys at 0, 300 and 600 ms lead to one
    // reload at 1300 ms.
    _searchDebounce->start();
}

void ReportsPage::_showFilteredReport(const QString& code)
{
    // A code other than "inside" or "nje" falls to this value, so the filter is always one of
    // three.
    QString filter = QStringLiteral("ameanguka");
    if (code == QLatin1String("inside") || code == QLatin1String("nje"))
        filter = code;
    _currentPage = 1;
    // Choosing the active filter again switches it off. The message further down is picked from
    // the result of this line, so it tells whether the filter was set or removed.
    _spiritualFilter = _spiritualFilter == filter ? QString() : filter;
    refresh();
    _reloadReportData();
    QString message = QStringLiteral("Filter ya hali ya kiroho imeondolewa");
    if (_spiritualFilter == QLatin1String("inside"))
        message = QStringLiteral("Unaona waliopo ndani tu");
    else if (_spiritualFilter == QLatin1String("nje"))
        message = QStringLiteral("Unaona walio nje tu");
    else if (_spiritualFilter == QLatin1String("ameanguka"))
        message = QStringLiteral("Unaona walioanguka tu");
    _showSnackBar(message, SnackBar::Kind::Info);
}

void ReportsPage::onZoneChosen(const QString& zone)
{
    // The selector has already moved to the pressed entry when this runs; refresh() puts it back
    // on the locked zone.
    if (_isZoneRestrictedUser()) {
        refresh();
        return;
    }
    _currentPage = 1;
    _selectedZone = zone;
    // Retreat names are asked for by zone, so a retreat kept from the former zone might match
    // nobody in the new one. The spiritual filter is lifted as well, while the search text stays.
    _spiritualFilter.clear();
    _selectedRetreat.clear();
    refresh();
    _reloadReportData();
}

void ReportsPage::goToPage(int page)
{
    // Callers keep the number within the known pages. The label changes at once, and the reload
    // lowers the number again if the total has shrunk since.
    _currentPage = page;
    refresh();
    _reloadReportData();
}

QCoro::Task<QStringList> ReportsPage::_fetchFaraghaOptions(QString typed)
{
    // Asks for at most the first 300 names; further ones are reached by typing, which narrows the
    // list on the server.
    url::Pairs pairs{{QStringLiteral("faragha_only"), QStringLiteral("1")},
                     {QStringLiteral("faragha_limit"), QStringLiteral("300")},
                     {QStringLiteral("faragha_offset"), QStringLiteral("0")}};
    const qint64 requester = _requesterUserId();
    if (requester > 0)
        pairs.append({QStringLiteral("requester_user_id"), QString::number(requester)});
    // The scope is taken from the user record here and not from the selector. The other filters of
    // the page are not sent, so the list is not narrowed by the search field or the spiritual
    // state.
    if (_isZoneRestrictedUser())
        pairs.append({QStringLiteral("zone"), *_userZoneScope()});
    else if (_selectedZone != zone_list::allZones())
        pairs.append({QStringLiteral("zone"), _selectedZone});
    const QString q = typed.trimmed();
    if (!q.isEmpty())
        pairs.append({QStringLiteral("faragha_q"), q});
    const QString address = registryScript() + QLatin1Char('?') + url::query(pairs);

    // A failure throws, for the picker to say; an answer without a `data` list is no names.
    const HttpResponse reply = co_await DualServerApi::getWithFallback(address);
    if (reply.status != 200)
        throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
    const auto body = json::tryParse(reply.body);
    if (!body)
        throw UnreadableReplyError(QStringLiteral("retreat names: ") + reply.body.left(200));
    QStringList names;
    const Json& data = json::field(*body, "data");
    if (!body->is_object() || !data.is_array())
        co_return names;
    // Names are trimmed before the comparison, so "B", " A", "B" and "" come out, once sorted, as
    // "A" and "B".
    for (const Json& item : data) {
        const QString name = json::text(item).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    std::sort(names.begin(), names.end());
    // Added after the sort so that it stays last, and only while nothing is typed, since it
    // invites the user to type.
    if (json::isTrue(json::field(*body, "has_more")) && q.isEmpty())
        names << kMoreRetreats;
    co_return names;
}

QCoro::Task<void> ReportsPage::pickRetreat()
{
    QPointer<ReportsPage> self = this;
    // The picker can ask for names after the page has closed; it then gets an empty list. The
    // closure lives in this coroutine's frame, which lasts while the picker is awaited, so its
    // captured pointer stays valid for the inner coroutine.
    auto fetch = [self](QString typed) -> QCoro::Task<QStringList> {
        if (!self)
            co_return QStringList();
        co_return co_await self->_fetchFaraghaOptions(std::move(typed));
    };
    const std::optional<QString> chosen = co_await retreat_picker::pick(this, kAllRetreats, fetch);
    // No choice leaves the filter and the page number as they were.
    if (!self || !chosen)
        co_return;
    if (*chosen == kMoreRetreats) {
        _showSnackBar(QStringLiteral("Andika jina la faragha yako kwa sasa kwenye kisanduku cha kutafuta hapo juu."),
                      SnackBar::Kind::Info);
        co_return;
    }
    _currentPage = 1;
    // No retreat is stored as empty text, which filterKeys() leaves out and refresh() shows as the
    // hint.
    _selectedRetreat = *chosen == kAllRetreats ? QString() : *chosen;
    refresh();
    _reloadReportData();
}

QStringList ReportsPage::_zoneOptions() const
{
    // Joins the known zones with those named in the last statistics, each listed once. The "all
    // zones" entry is taken out and put back in front after sorting, so it cannot appear twice
    // even if the server counts it.
    QSet<QString> set;
    for (const QString& zone : baseZones())
        set.insert(zone);
    for (auto it = _zoneCounts.begin(); it != _zoneCounts.end(); ++it)
        set.insert(it.key());
    set.remove(zone_list::allZones());
    QStringList zones(set.begin(), set.end());
    std::sort(zones.begin(), zones.end(), [](const QString& a, const QString& b) {
        const bool aNone = a == zone_list::noZone();
        const bool bNone = b == zone_list::noZone();
        // If exactly one of the two is "no zone", that one goes first; otherwise the names decide.
        // Thus B, no zone and A become all zones, no zone, A, B.
        if (aNone != bNone)
            return aNone;
        return a < b;
    });
    zones.prepend(zone_list::allZones());
    return zones;
}

QString ReportsPage::zoneLabel(const QString& zone) const
{
    if (zone == zone_list::allZones())
        return QStringLiteral("Kanda: Zote (%1)").arg(_totalCount);
    // Both values go into one arg() call, which fills the places in a single pass, so a zone name
    // containing "%2" is not filled in by mistake.
    return QStringLiteral("Kanda: %1 (%2)").arg(zone, QString::number(_zoneCounts.value(zone, 0)));
}

void ReportsPage::_showSnackBar(const QString& message, SnackBar::Kind kind)
{
    SnackBar::showFor(this, message, kind);
}

// ---------------------------------------------------------------------------------------------
// Member code and picture addresses

QString ReportsPage::_memberCode(const Json& member)
{
    const qint64 id = integerOf(json::field(member, "id"));
    if (id <= 0)
        return QStringLiteral("-");
    // Padded with zeros to six digits: 42 becomes "000042", while 1234567 keeps its seven. An id
    // that is zero, negative or not a whole number has shown "-" above.
    return QStringLiteral("%1").arg(id, 6, 10, QLatin1Char('0'));
}

std::optional<QString> ReportsPage::_normalizeMediaUrl(const std::optional<QString>& value)
{
    // Turns a stored picture reference into an address that can be requested, or into nothing, in
    // which case the card keeps the person icon.
    if (!value)
        return std::nullopt;
    const QString text = value->trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // Only the folder, with no file name behind it, is no picture.
    if (text.endsWith(QLatin1String("/uploads/")) || text.endsWith(QLatin1String("/uploads")))
        return std::nullopt;

    const QString root = ServerConfig::primaryServerRoot();
    // Swaps whatever stands before "://" for the given scheme and keeps the rest; an address
    // without that mark comes back unchanged.
    auto inScheme = [](const QString& address, const QString& scheme) {
        const int colon = address.indexOf(QLatin1String("://"));
        return colon < 0 ? address : scheme + address.mid(colon);
    };
    const QString https = QStringLiteral("https");
    const QString http = QStringLiteral("http");

    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))) {
        // Only the last part of a relative path counts: "old/photos/7.jpg" gives "7.jpg", and a
        // plain "7.jpg" stays whole because lastIndexOf() returns -1 and the cut starts at 0. Text
        // ending in a slash leaves nothing.
        const QString fileName = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
        if (fileName.isEmpty())
            return std::nullopt;
        return inScheme(root, https) + QStringLiteral("uploads/") + url::encode(fileName);
    }

    // Pictures stored under the old upload folders now live under the root's "uploads/".
    QString address = text;
    const QString apiBase = ServerConfig::primaryApiBase();
    // Each old folder is listed under both schemes, so a stored address matches either way and
    // keeps the scheme it came with.
    const QList<QPair<QString, QString>> legacy{
        {inScheme(apiBase, https) + QStringLiteral("uploads/"), https},
        {inScheme(root, https) + QStringLiteral("kdt/new/uploads/"), https},
        {inScheme(apiBase, http) + QStringLiteral("uploads/"), http},
        {inScheme(root, http) + QStringLiteral("kdt/new/uploads/"), http},
    };
    // Only the folder part is exchanged: "kdt/new/uploads/7.jpg" under the root becomes
    // "uploads/7.jpg" there. A full address that matches none of the folders is returned as it was
    // stored.
    for (const auto& [folder, scheme] : legacy) {
        const int at = address.indexOf(folder);
        if (at >= 0)
            address.replace(at, folder.size(), inScheme(root, scheme) + QStringLiteral("uploads/"));
    }
    return address;
}

static std::optional<QString> textOf(const Json& member, const char* key)
{
    // Null is kept apart from text, so a missing picture does not depend on how null would be
    // written out.
    const Json& value = json::field(member, key);
    if (value.is_null())
        return std::nullopt;
    return json::text(value);
}

std::optional<QString> ReportsPage::_memberProfileUrl(const Json& member)
{
    // The second key is read when the first holds nothing usable, not only when it is null: a
    // `profile_url` of "null" with a `profile_picture` of "7.jpg" gives the address of 7.jpg.
    if (auto url = _normalizeMediaUrl(textOf(member, "profile_url")))
        return url;
    return _normalizeMediaUrl(textOf(member, "profile_picture"));
}

std::optional<QString> ReportsPage::_memberFingerUrl(const Json& member)
{
    // Same order as for the profile picture: the address first, then the stored image name.
    if (auto url = _normalizeMediaUrl(textOf(member, "finger_url")))
        return url;
    return _normalizeMediaUrl(textOf(member, "fingerprint_img"));
}

// ---------------------------------------------------------------------------------------------
// View

void ReportsPage::buildView()
{
    // Builds the widgets once and leaves the changing texts to refresh(). The header sits outside
    // the body stack, so the progress indicator does not cover it.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_appBar = new AppBar(AppLocalizations::text(QStringLiteral("reportMembersTitle"), QStringLiteral("Ripoti ya WANAJUMUIYA")), this);
    QToolButton* outside = m_appBar->addAction(QStringLiteral("Walio Nje"), QStringLiteral("reportOutsideButton"), QStringLiteral("Ripoti Walio Nje"));
    QToolButton* fallen = m_appBar->addAction(QStringLiteral("Waliyoanguka"), QStringLiteral("reportFallenButton"), QStringLiteral("Ripoti Waliyoanguka"));
    // The app bar's text is white in both themes; so are its icons.
    outside->setIcon(ui::icon(ui::Icon::ChevronRight, style::colours().onFill));
    fallen->setIcon(ui::icon(ui::Icon::ChevronDown, style::colours().onFill));
    outside->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fallen->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // These buttons toggle the same filters as the counters below, so a second press on either
    // lifts the filter.
    connect(outside, &QToolButton::clicked, this, [this] { _showFilteredReport(QStringLiteral("nje")); });
    connect(fallen, &QToolButton::clicked, this, [this] { _showFilteredReport(QStringLiteral("ameanguka")); });
    root->addWidget(m_appBar);

    // Header: counters, search, selectors and the range line; usable while a page loads.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("reportHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 6);
    headerLayout->setSpacing(8);

    auto* counters = new QHBoxLayout();
    // The helper may capture by reference because it is used only inside this method. The click
    // handler outlives the method and therefore holds its own copy of `code`.
    auto makeCounter = [&](const QString& name, const QString& code) {
        auto* b = new QPushButton(header);
        b->setObjectName(name);
        ui::setVariant(b, QStringLiteral("flat"));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, code] { _showFilteredReport(code); });
        return b;
    };
    m_insideCounter = makeCounter(QStringLiteral("insideCounter"), QStringLiteral("inside"));
    m_outsideCounter = makeCounter(QStringLiteral("outsideCounter"), QStringLiteral("nje"));
    m_fallenCounter = makeCounter(QStringLiteral("fallenCounter"), QStringLiteral("ameanguka"));
    counters->addWidget(m_insideCounter);
    counters->addStretch(1);
    counters->addWidget(m_outsideCounter);
    counters->addStretch(1);
    counters->addWidget(m_fallenCounter);
    headerLayout->addLayout(counters);

    _searchController = new QLineEdit(header);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setPlaceholderText(AppLocalizations::text(QStringLiteral("reportSearchHint"), QStringLiteral("Tafuta kwa jina au simu...")));
    _searchController->setClearButtonEnabled(true);
    _searchController->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
    headerLayout->addWidget(_searchController);

    m_retreatSelector = new QPushButton(header);
    m_retreatSelector->setObjectName(QStringLiteral("retreatSelector"));
    ui::setVariant(m_retreatSelector, QStringLiteral("field"));
    connect(m_retreatSelector, &QPushButton::clicked, this, [this] { pickRetreat(); });
    headerLayout->addWidget(m_retreatSelector);

    m_retreatLine = new PlainLabel(header);
    m_retreatLine->setObjectName(QStringLiteral("retreatLine"));
    headerLayout->addWidget(m_retreatLine);

    m_zoneSelector = new QComboBox(header);
    m_zoneSelector->setObjectName(QStringLiteral("zoneSelector"));
    m_zoneSelector->setPlaceholderText(QStringLiteral("Chagua Kanda"));
    m_zoneSelector->setMaxVisibleItems(10);
    // `activated` comes only from the user's choice, not from setCurrentIndex(), so redrawing the
    // selector cannot start a reload. The index is looked up in m_zoneSelectorValues, which has to
    // stay in step with the rows of the box.
    connect(m_zoneSelector, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_zoneSelectorValues.size())
            onZoneChosen(m_zoneSelectorValues[index]);
    });
    headerLayout->addWidget(m_zoneSelector);

    m_zoneLockLine = new PlainLabel(header);
    m_zoneLockLine->setObjectName(QStringLiteral("zoneLockLine"));
    ui::setTone(m_zoneLockLine, QStringLiteral("warning"));
    headerLayout->addWidget(m_zoneLockLine);

    m_rangeLine = new QLabel(header);
    m_rangeLine->setObjectName(QStringLiteral("rangeLine"));
    headerLayout->addWidget(m_rangeLine);
    root->addWidget(header);

    // Body: the progress indicator alone while a page loads; otherwise the scrolling column.
    m_bodyStack = new ui::StateStack(this);
    m_bodyStack->setObjectName(QStringLiteral("reportBody"));
    auto* columnLayout = m_bodyStack->setScrollingColumn(QStringLiteral("reportScroll"), QStringLiteral("reportColumn"));
    QWidget* column = columnLayout->parentWidget();
    m_scroll = m_bodyStack->scrollArea();
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    columnLayout->setContentsMargins(12, 6, 12, 12);
    columnLayout->setSpacing(12);
    columnLayout->addWidget(_buildDuplicateCard());

    m_gridHost = new QWidget(column);
    m_gridHost->setObjectName(QStringLiteral("memberGrid"));
    m_grid = new MemberGridLayout(m_gridHost);
    // The member codes in large type. One rule for every card, cheaper than one per card; the
    // size is given by a rule because the code's tone rule sets the font's weight.
    m_gridHost->setStyleSheet(QStringLiteral("QLabel#memberCode { font-size: %1pt; }").arg(font().pointSizeF() * 1.6));
    columnLayout->addWidget(m_gridHost);

    m_noData = new QLabel(AppLocalizations::text(QStringLiteral("noData"), QStringLiteral("Hakuna data iliyopatikana")), column);
    m_noData->setObjectName(QStringLiteral("noDataText"));
    m_noData->setAlignment(Qt::AlignCenter);
    m_noData->setMinimumHeight(160);
    columnLayout->addWidget(m_noData);

    auto* pager = new QHBoxLayout();
    m_previous = new QPushButton(QStringLiteral("Nyuma"), column);
    m_previous->setObjectName(QStringLiteral("previousPageButton"));
    m_previous->setIcon(ui::icon(ui::Icon::ChevronLeft, style::colours().text));
    m_pageLabel = new QLabel(column);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_next = new QPushButton(QStringLiteral("Mbele"), column);
    m_next->setObjectName(QStringLiteral("nextPageButton"));
    m_next->setIcon(ui::icon(ui::Icon::ChevronRight));
    // Puts the icon to the right of the text, so the arrow stands on the side it points to.
    m_next->setLayoutDirection(Qt::RightToLeft);
    // Both handlers test the same conditions by which refresh() enables the buttons, so a step
    // back does not go below 1 and a step forward does not pass _totalPages().
    connect(m_previous, &QPushButton::clicked, this, [this] {
        if (!_isLoading && _currentPage > 1)
            goToPage(_currentPage - 1);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (!_isLoading && _currentPage < _totalPages())
            goToPage(_currentPage + 1);
    });
    pager->addWidget(m_previous);
    pager->addStretch(1);
    pager->addWidget(m_pageLabel);
    pager->addStretch(1);
    pager->addWidget(m_next);
    columnLayout->addLayout(pager);
    columnLayout->addStretch(1);
    root->addWidget(m_bodyStack, 1);
}

void ReportsPage::refreshZoneSelector()
{
    QStringList values = _zoneOptions();
    // A scope outside the known zones is still shown as the selected value.
    if (!values.contains(_selectedZone))
        values.append(_selectedZone);
    // The labels carry counts and change with nearly every reload, while the zones seldom do. With
    // the same zones only the texts are replaced, which keeps the rows and the chosen index.
    QStringList labels;
    labels.reserve(values.size());
    for (const QString& zone : values)
        labels << zoneLabel(zone);
    if (values != m_zoneSelectorValues || labels != m_zoneSelectorLabels) {
        // Clearing and filling the box moves its current index; the signals of these passing
        // states are held back.
        const QSignalBlocker blocker(m_zoneSelector);
        if (values == m_zoneSelectorValues) {
            for (int i = 0; i < labels.size(); ++i)
                m_zoneSelector->setItemText(i, labels[i]);
        } else {
            m_zoneSelector->clear();
            for (int i = 0; i < values.size(); ++i)
                m_zoneSelector->addItem(labels[i], values[i]);
        }
        m_zoneSelectorValues = values;
        m_zoneSelectorLabels = labels;
    }
    // The selected zone was added above if it was absent, so it is found here. This step restores
    // the choice after a rebuild and undoes a choice refused to a zone-locked user.
    const int index = int(m_zoneSelectorValues.indexOf(_selectedZone));
    if (m_zoneSelector->currentIndex() != index) {
        const QSignalBlocker blocker(m_zoneSelector);
        m_zoneSelector->setCurrentIndex(index);
    }
}

void ReportsPage::refresh()
{
    // Redraws the whole page from its fields, so callers change the fields first and then call
    // this. It may run as often as needed once buildView() has made the widgets.
    m_insideCounter->setText(QStringLiteral("Ndani: %1").arg(_insideCount));
    m_outsideCounter->setText(QStringLiteral("Walio Nje: %1").arg(_outsideCount));
    m_fallenCounter->setText(QStringLiteral("Waliyoanguka: %1").arg(_fallenCount));

    // Labels that follow the interface language.
    m_appBar->setTitle(AppLocalizations::text(QStringLiteral("reportMembersTitle"), QStringLiteral("Ripoti ya WANAJUMUIYA")));
    _searchController->setPlaceholderText(AppLocalizations::text(QStringLiteral("reportSearchHint"), QStringLiteral("Tafuta kwa jina au simu...")));
    m_noData->setText(AppLocalizations::text(QStringLiteral("noData"), QStringLiteral("Hakuna data iliyopatikana")));

    // The retreat selector shows its hint in the theme's muted colour while no retreat is chosen.
    const bool noRetreat = _selectedRetreat.isEmpty();
    ui::setRole(m_retreatSelector, "placeholder", noRetreat ? QStringLiteral("true") : QString());
    m_retreatSelector->setText(noRetreat ? QStringLiteral("Chagua faragha yako kwa sasa") : _selectedRetreat);
    m_retreatLine->setVisible(!_selectedRetreat.isEmpty());
    // The name and the count are filled in by one call, so a percent sign in a retreat name is
    // left as it is.
    m_retreatLine->setText(QStringLiteral("Faragha yako kwa sasa: %1 | Idadi: %2").arg(_selectedRetreat, QString::number(_totalCount)));

    refreshZoneSelector();
    const bool restricted = _isZoneRestrictedUser();
    m_zoneLockLine->setVisible(restricted);
    // The scope is dereferenced only when `restricted` is true, which guarantees that there is
    // one.
    m_zoneLockLine->setText(restricted ? QStringLiteral("Mtumiaji huyu amewekewa kanda: ") + *_userZoneScope() : QString());
    m_rangeLine->setText(QStringLiteral("Inaonyesha: %1 - %2 kati ya %3").arg(QString::number(_pageStartIndex()), QString::number(_pageEndIndex()), QString::number(_totalCount)));

    if (_isLoading)
        m_bodyStack->showLoading();
    else
        m_bodyStack->showContent();
    // Cards are costly to build, so they are rebuilt only when a new set of rows has arrived;
    // changes of counters, filters or language leave them alone.
    if (m_membersShownGeneration != m_membersGeneration)
        rebuildMemberGrid();
    m_gridHost->setVisible(!_members.isEmpty());
    m_noData->setVisible(_members.isEmpty());
    m_pageLabel->setText(QStringLiteral("Ukurasa %1 / %2").arg(QString::number(_currentPage), QString::number(_totalPages())));
    m_previous->setEnabled(!_isLoading && _currentPage > 1);
    m_next->setEnabled(!_isLoading && _currentPage < _totalPages());

    refreshDuplicateCard();
}

void ReportsPage::rebuildMemberGrid()
{
    m_membersShownGeneration = m_membersGeneration;
    // A card with the focus: after the reload the card drawn in its place has it.
    int focusedCard = -1;
    // Has to run before the old cards go. The place in the grid is remembered rather than the
    // member, because the next rows may hold other people.
    if (QWidget* focus = QApplication::focusWidget(); focus && m_gridHost->isAncestorOf(focus))
        for (auto it = m_cardRows.cbegin(); it != m_cardRows.cend(); ++it)
            if (auto* card = qobject_cast<QWidget*>(it.key()); card && (card == focus || card->isAncestorOf(focus)))
                focusedCard = m_grid->indexOf(card);
    // Painting is held back until all the cards are in place, so the half-filled grid is not
    // drawn.
    m_gridHost->setUpdatesEnabled(false);
    // The map is keyed by card, so it is emptied together with the cards; a leftover entry would
    // point to a removed widget.
    m_cardRows.clear();
    m_grid->clearCards();
    for (const auto& member : _members) {
        QWidget* card = _buildMemberCard(*member);
        // A click or Enter on the card opens the member sheet.
        card->setCursor(Qt::PointingHandCursor);
        card->setFocusPolicy(Qt::StrongFocus);
        card->installEventFilter(this);
        m_cardRows.insert(card, member);
        m_grid->addWidget(card);
        // Shown with the grid at once, not once the event loop has run: the focus given below
        // is never on a card not shown yet.
        card->show();
    }
    m_gridHost->setUpdatesEnabled(true);
    // The new cards come in Tab after the duplicates card and before the pager, as drawn.
    ui::followDrawnOrder(m_gridHost->parentWidget());
    if (focusedCard >= 0) {
        const int count = m_grid->count();
        // The place is held to the new number of cards: with the focus at index 7 and only 3 new
        // cards, index 2 gets it. With no cards the search field takes it.
        QWidget* target = count > 0 ? m_grid->itemAt(std::min(focusedCard, count - 1))->widget() : _searchController;
        ui::focusWhenShown(target);
    }
}

QWidget* ReportsPage::_buildMemberCard(const Json& member)
{
    auto* card = new QFrame(m_gridHost);
    card->setObjectName(QStringLiteral("memberCard"));
    card->setProperty("outlinedCard", true);
    card->setProperty("memberId", json::text(json::field(member, "id")));
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 14, 10, 12);
    layout->setSpacing(6);

    // This stretch and the one at the end share the spare height, so the content stays in the
    // middle of a card taller than it needs.
    layout->addStretch(1);
    layout->addWidget(_buildMemberAvatar(member, card), 0, Qt::AlignHCenter);

    auto* code = new QLabel(_memberCode(member), card);
    code->setObjectName(QStringLiteral("memberCode"));
    // In the brand colour and large type (the size comes from the grid's rule).
    ui::setTone(code, QStringLiteral("brand"));
    code->setAlignment(Qt::AlignCenter);
    layout->addWidget(code);

    // Trimming after the join removes the space left over when one of the two names is empty; when
    // both are, the card says "Bila jina".
    QString name = (json::text(json::field(member, "firstname")) + QLatin1Char(' ') + json::text(json::field(member, "lastname"))).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Bila jina");
    auto* nameLabel = new PlainLabel(name, card);
    nameLabel->setObjectName(QStringLiteral("memberName"));
    nameLabel->setWordWrap(true);
    nameLabel->setAlignment(Qt::AlignCenter);
    QFont nameFont = nameLabel->font();
    nameFont.setBold(true);
    nameLabel->setFont(nameFont);
    // Room for two lines and 2 pixels more: a line spacing of 16 gives 34. A longer name is cut
    // off there, so it cannot stretch the card.
    nameLabel->setMaximumHeight(QFontMetrics(nameFont).lineSpacing() * 2 + 2);
    layout->addWidget(nameLabel);

    QString age = json::text(json::field(member, "age")).trimmed();
    if (age.isEmpty())
        age = QStringLiteral("-");
    auto* ageGender = new PlainLabel(age + QStringLiteral(" Years ") + json::text(json::field(member, "gender")).trimmed(), card);
    ageGender->setObjectName(QStringLiteral("memberAgeGender"));
    ageGender->setAlignment(Qt::AlignCenter);
    layout->addWidget(ageGender);

    QString role = json::text(json::field(member, "kelmo_role")).trimmed();
    if (role.isEmpty())
        role = QStringLiteral("Mwanajumuiya");
    auto* roleLabel = new PlainLabel(card);
    roleLabel->setObjectName(QStringLiteral("memberRole"));
    ui::setTone(roleLabel, QStringLiteral("muted"));
    roleLabel->setAlignment(Qt::AlignCenter);
    // The label below is shortened to 220 pixels, so the whole role is kept in the tool tip.
    roleLabel->setToolTip(plainToolTip(role));
    roleLabel->setText(roleLabel->fontMetrics().elidedText(role, Qt::ElideRight, 220));
    layout->addWidget(roleLabel);
    layout->addStretch(1);
    return card;
}

QWidget* ReportsPage::_buildMemberAvatar(const Json& member, QWidget* parent)
{
    auto* avatar = new QLabel(parent);
    avatar->setObjectName(QStringLiteral("memberAvatar"));
    avatar->setFixedSize(kAvatarSide, kAvatarSide);
    const std::optional<QString> url = _memberProfileUrl(member);
    avatar->setProperty("imageUrl", url.value_or(QString()));
    // One person icon per theme, drawn when first needed.
    static QPixmap placeholders[2];
    QPixmap& placeholder = placeholders[style::darkTheme() ? 1 : 0];
    if (placeholder.isNull())
        placeholder = member_pictures::personPlaceholder(kAvatarSide);
    // The icon is set first, so the card is complete at once; a picture replaces it when one
    // arrives, and no address or a failed load leaves it.
    avatar->setPixmap(placeholder);
    if (url)
        loadAvatar(avatar, *url);
    return avatar;
}

void ReportsPage::loadAvatar(QLabel* avatar, const QString& url)
{
    // The cache holds failures too, as empty pixmaps. An address that once failed is not requested
    // again while this page lives, and its avatar keeps the icon.
    const auto cached = m_avatarCache.constFind(url);
    if (cached != m_avatarCache.constEnd()) {
        if (!cached->isNull())
            avatar->setPixmap(*cached);
        return;
    }
    // Card and page are watched separately: the grid may be rebuilt, and the card deleted, while
    // the page lives on.
    QPointer<QLabel> target = avatar;
    QPointer<ReportsPage> self = this;
    // The lambda captures nothing and takes its values as parameters, since those are copied into
    // the coroutine's frame. Captures would belong to the temporary closure, which is gone after
    // this statement, while the coroutine still waits for its reply.
    [](QPointer<ReportsPage> self, QPointer<QLabel> target, QString url) -> QCoro::Task<void> {
        QPixmap picture;
        try {
            const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(QUrl(url), 20s));
            // Another status, an exception or data that is no image all leave `picture` null, and
            // so end in the same way.
            if (reply.status == 200)
                picture.loadFromData(reply.rawBody);
        } catch (...) {
        }
        if (!self)
            co_return;
        // A picture that fails to load keeps the person icon.
        const QPixmap shown = picture.isNull() ? QPixmap() : member_pictures::circular(picture, kAvatarSide);
        // Stored even if the card has gone meanwhile, so the next card with this address needs no
        // request.
        self->m_avatarCache.insert(url, shown);
        if (target && !shown.isNull())
            target->setPixmap(shown);
    }(self, target, url);
}
