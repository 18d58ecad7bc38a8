/*
 * Loads the assets of the different levels as flat rows and shows them as cards, filtered by level
 * and search text. The combined script is asked first; if it gives no rows, the older scripts of
 * each level follow. Rows live in m_index and the filter yields positions in it, so new rows must
 * be followed at once by a filter run. refresh() picks the state to draw, and cards are added in
 * steps. From a card the user can open a map or a report, whose text is built locally if the
 * server gives none.
 */
#include "mali_zote_reports_page.h"

#include "asset_report_widgets.h"
#include "core/address_walk.h"
#include "core/core_icons.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/url_encoding.h"
#include "platform/url_opener.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

using namespace mali_reports;

namespace {

// The report bound counts for each address. A report asks up to four addresses in turn, so if all
// of them time out it can take up to 80 s before the local text appears.
struct ZoteTimeouts {
    std::chrono::milliseconds list = std::chrono::seconds(60);
    std::chrono::milliseconds report = std::chrono::seconds(20);
};

// Shared by all instances. The bounds are read when a request is built, so a change reaches the
// next page or script of a load that is already running.
ZoteTimeouts& zoteTimeouts()
{
    static ZoteTimeouts t;
    return t;
}

// The legacy list scripts of each level, tried in order.
struct LegacyLevel {
    const char* level;
    const char* candidates[2];  // the second may be nullptr
};
// The order here is the order in which the rows are appended. Levels add to each other, while the
// scripts inside a level are alternatives: the first accepted reply counts. A level without an
// accepted reply adds no rows and the next level is still asked.
const LegacyLevel kLegacyLevels[] = {
    {"KITAIFA", {"get_mali_kitaifa.php?limit=500", nullptr}},
    {"KANDA", {"get_mali_kanda.php?limit=500", "get_mali_kanda_report.php"}},
    {"KANDA NDOGO", {"get_mali_kanda_ndogo.php?limit=500", "get_mali_kanda_ndogo_report.php"}},
    {"TAWI", {"get_mali_tawi.php?limit=500", "get_mali_tawi_report.php"}},
};

// A whole number from a value's text form, or nothing.
std::optional<qint64> wholeText(const Json& value)
{
    // The number is read from the text form, so it may arrive as a JSON number or as a string: "
    // 120 " gives 120. "12.5" and an empty text give nothing, which keeps them apart from a real
    // 0.
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const qint64 n = json::text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A query value in the standard form encoding (a blank is "+").
QString formValue(const QString& value)
{
    // "KANDA NDOGO" becomes "KANDA%20NDOGO" here and "KANDA+NDOGO" after the replacement.
    QString s = url::encode(value);
    s.replace(QLatin1String("%20"), QLatin1String("+"));
    return s;
}

// For 50 cards shown out of 120 the label ends in "(50/120)".
QString showMoreLabel(int shown, int total)
{
    return QStringLiteral("Onesha zaidi (") + QString::number(shown) + QLatin1Char('/') + QString::number(total) + QLatin1Char(')');
}

} // namespace

std::chrono::milliseconds MaliZoteReportsPage::listTimeout()
{
    return zoteTimeouts().list;
}

std::chrono::milliseconds MaliZoteReportsPage::reportTimeout()
{
    return zoteTimeouts().report;
}

// The values go in by the order of the struct's fields, list first. Both have the same type, so a
// swap would not be caught when compiling.
void MaliZoteReportsPage::setTimeoutsForTesting(std::chrono::milliseconds list, std::chrono::milliseconds report)
{
    zoteTimeouts() = {list, report};
}

// The view comes first because the connections below need the search field and refresh() writes to
// the widgets. The load starts last, when the page can already show its state.
MaliZoteReportsPage::MaliZoteReportsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("maliZoteReportsPage"));
    _searchDebounce.setSingleShot(true);
    _searchDebounce.setInterval(250);
    connect(&_searchDebounce, &QTimer::timeout, this, [this] { _applyFilter(); });
    buildView();
    // Every change of the field's value, its text or its cursor, restarts the pause.
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    // The field's first report (from no position, -1) is no move: Qt sends it when the field
    // first loses the focus, and a press of "show more" must not start the list again.
    connect(_searchController, &QLineEdit::cursorPositionChanged, this, [this](int from, int to) {
        if (from >= 0 && from != to)
            _onSearchChanged();
    });
    refresh();
    _fetchAllAssets();
}

// Drops a pending filter run, whose slot reads the search field and draws on the page.
MaliZoteReportsPage::~MaliZoteReportsPage()
{
    _searchDebounce.stop();
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<std::optional<QList<AssetReportRow>>> MaliZoteReportsPage::_fetchFromUnifiedEndpoint()
{
    // Collects pages until the total is reached, a page brings nothing, a page of records is
    // short, a reply is unusable or kMaxPages requests were made. In these cases the rows
    // collected so far are returned. An exception loses them instead, and the caller goes on to
    // the scripts of each level.
    QList<AssetReportRow> rows;
    qint64 offset = 0;
    std::optional<qint64> total;
    const QString base = ServerConfig::primaryHttpsRoot() + QStringLiteral("get_mali_zote_report.php");
    for (int request = 0; request < kMaxPages; ++request) {
        const QUrl address(base + QStringLiteral("?limit=") + QString::number(kPageLimit) + QStringLiteral("&offset=")
                           + QString::number(offset) + QStringLiteral("&scan_limit=") + QString::number(kScanLimit));
        HttpResponse reply = co_await HttpClient::send(listRequest(address, listTimeout()));
        if (reply.status != 200 || isBlankReply(reply))
            break;
        Json body = parseListReply(reply);
        if (!body.is_object())
            break;
        // Taken from the first page that states a readable total and then kept. It must be read
        // before the body is moved further down.
        if (!total)
            total = wholeText(json::field(body, "count_total"));
        const Json& flat = json::field(body, "flat_data");
        if (flat.is_array()) {
            qint64 taken = 0;
            for (const Json& element : flat) {
                if (!element.is_object())
                    continue;
                rows.append(_fromFlatMap(element));
                ++taken;
            }
            if (taken == 0)
                break;
            // Grows by the rows taken, not by the limit asked for. With a total of 450 and pages
            // of 200, 200 and 50 rows the offset goes 200, 400, 450, and the test at the end of
            // the loop stops it.
            offset += taken;
        } else {
            // flat refers into body, so it must not be used after this move.
            const Json records = _extractRows(std::move(body));
            if (records.empty())
                break;
            // A record with no level under either name counts as TAWI. The offset below grows by
            // the number of records, not by the number of rows made from them.
            for (const Json& record : records)
                appendFlattened(rows, _normalizeLevel(_pick(record, {"source_level", "level"}, QStringLiteral("TAWI"))), record);
            // Fewer records than asked for mark the last page. Flat lists have no such test:
            // without a total they go on until a page brings no objects.
            if (records.size() < std::size_t(kPageLimit))
                break;
            offset += qint64(records.size());
        }
        if (total && offset >= *total)
            break;
    }
    // An empty result is returned as nothing, and the caller takes that as the sign to try the
    // scripts of each level.
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows;
}

QCoro::Task<QList<AssetReportRow>> MaliZoteReportsPage::legacyPass()
{
    // Asks the levels one after the other and joins their rows. For each level a walk tries the
    // scripts and its rule judges the replies; the rows are built afterwards from the body the
    // rule has parsed. An exception at one level ends the pass, and the rows of the earlier levels
    // are lost with it.
    QList<AssetReportRow> rows;
    for (const LegacyLevel& level : kLegacyLevels) {
        const QString levelName = QString::fromLatin1(level.level);
        QStringList addresses;
        for (const char* candidate : level.candidates)
            if (candidate)
                addresses << ServerConfig::primaryServerRoot() + QString::fromLatin1(candidate);
        // The body the rule parsed to judge the reply (a page of records is large: parsed once),
        // or why it could not be parsed.
        struct Taken {
            Json body;
            std::exception_ptr parseError;
        };
        // Shared because the rule moves into the walk together with the plan, while the body it
        // stores is read here afterwards. A new one for each level keeps a body or an error from
        // reaching the next level.
        auto taken = std::make_shared<Taken>();
        AddressWalk::Plan walk;
        walk.name = QStringLiteral("Asset list ") + levelName;
        walk.steps = AddressWalk::direct(addresses);
        walk.request = [](const QUrl& address) { return listRequest(address, listTimeout()); };
        // A network failure ends the whole load.
        walk.errorsEndTheWalk = true;
        // A status other than 200, a blank body, or a reply without records: the next
        // candidate. A flat_data list is this level's answer, even an empty one; a body that is
        // not JSON ends the load (below).
        walk.rule = [taken](const HttpResponse& reply) {
            if (reply.status != 200 || isBlankReply(reply))
                return AddressWalk::Verdict::MoveOn;
            // The reply arrives as const, so the parse gets a copy of its own to work on.
            HttpResponse copy = reply;
            try {
                taken->body = parseListReply(copy);
            } catch (...) {
                // Accept is used here to stop the walk, not to approve the reply. The stored error
                // is thrown again once the walk has returned, so an unreadable body does not lead
                // to the second script.
                taken->parseError = std::current_exception();
                return AddressWalk::Verdict::Accept;
            }
            if (taken->body.is_object() && json::field(taken->body, "flat_data").is_array())
                return AddressWalk::Verdict::Accept;
            if (!_extractRows(taken->body).empty())
                return AddressWalk::Verdict::Accept;
            // Lets go of the rejected body, so that it does not stay in memory while the next
            // script is asked.
            taken->body = Json();
            return AddressWalk::Verdict::MoveOn;
        };
        // None of this level's scripts gave a usable list, so the level is passed over without an
        // error.
        if (!(co_await AddressWalk::run(std::move(walk))).accepted)
            continue;
        if (taken->parseError)
            std::rethrow_exception(taken->parseError);
        Json body = std::move(taken->body);
        const Json& flat = json::field(body, "flat_data");
        // An accepted body can have either shape, so the rule's test is made again. An empty
        // flat_data also ends here: it adds no rows and is not searched for records.
        if (body.is_object() && flat.is_array()) {
            for (const Json& element : flat)
                if (element.is_object())
                    rows.append(_fromFlatMap(element, levelName));
            continue;
        }
        // The body is moved only now, when flat, which refers into it, is no longer needed.
        for (const Json& record : _extractRows(std::move(body)))
            appendFlattened(rows, levelName, record);
    }
    co_return rows;
}

QCoro::Task<void> MaliZoteReportsPage::_fetchAllAssets()
{
    // Runs both sources under one loading state. The index is replaced only by a source that
    // succeeded; if the second one fails, the old rows stay in it behind the error message.
    QPointer<MaliZoteReportsPage> self = this;
    _isLoading = true;
    _error.reset();
    refresh();

    std::optional<QList<AssetReportRow>> unified;
    try {
        unified = co_await _fetchFromUnifiedEndpoint();
    } catch (const std::exception& e) {
        // Any failure of the unified script leads to the per-level scripts.
        qDebug() << "get_mali_zote_report.php failed:" << e.what();
    }
    if (!self)
        co_return;
    if (unified && !unified->isEmpty()) {
        // No wait lies between the new rows and the filter run, so nothing is drawn with positions
        // of the old rows. The loading flag must drop first, because the filter ends in refresh(),
        // which would otherwise show the loading state.
        m_index.assign(std::move(*unified));
        _isLoading = false;
        _applyFilter();
        co_return;
    }

    // Reached when the combined script failed or gave no rows. A failure from here on is shown to
    // the user, since no further source is left to try.
    QList<AssetReportRow> legacy;
    std::optional<QString> failure;
    try {
        legacy = co_await legacyPass();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    _isLoading = false;
    if (failure) {
        _error = failure;
        refresh();
        co_return;
    }
    // An empty list is assigned too: it is a valid answer and leads to the message for no data.
    m_index.assign(std::move(legacy));
    _applyFilter();
}

// ---------------------------------------------------------------------------------------------
// Filters

void MaliZoteReportsPage::_onSearchChanged()
{
    _searchDebounce.start();
}

void MaliZoteReportsPage::_applyFilter()
{
    // Holds positions in m_index.rows, not rows. Each run sets the wanted cards back to one step,
    // so a list made longer with the button is short again after a search, a change of level or a
    // reload.
    _filteredRows = m_index.filter(_selectedLevel, _searchController->text());
    m_cardsWanted = kCardStep;
    ++m_generation;
    refresh();
}

QStringList MaliZoteReportsPage::_levels() const
{
    return m_index.levelChoices();
}

void MaliZoteReportsPage::onLevelChosen(int index)
{
    // The index is checked against m_levelItems, the page's own copy of the selector's entries; -1
    // for no entry is turned away too. An empty entry stands for all levels, "ZOTE".
    if (index < 0 || index >= m_levelItems.size())
        return;
    const QString choice = m_levelItems[index];
    _selectedLevel = choice.isEmpty() ? QStringLiteral("ZOTE") : choice;
    _applyFilter();
}

// ---------------------------------------------------------------------------------------------
// View

void MaliZoteReportsPage::buildView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(QStringLiteral("Ripoti Mali Zote"), this);
    // While the list loads the button turns, takes no press and keeps the focus. Drawn in the
    // bar's text colour.
    m_refreshButton = m_appBar->addBusyAction(ui::Icon::Refresh, QStringLiteral("refreshButton"), QStringLiteral("Refresh"), 22);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { _fetchAllAssets(); });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, [this] {
        // The key does not pass through the button, so the button's busy state cannot hold it
        // back; a second load at the same time is prevented here.
        if (!_isLoading)
            _fetchAllAssets();
    });
    layout->addWidget(m_appBar);

    auto* top = new QWidget(this);
    auto* v = new QVBoxLayout(top);
    v->setContentsMargins(12, 12, 12, 4);
    v->setSpacing(8);
    const QString hint = QStringLiteral("Tafuta kwa jina la mali, sehemu, mkoa, wilaya...");
    _searchController = new QLineEdit(top);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setPlaceholderText(hint);
    _searchController->setAccessibleName(hint);
    _searchController->setClearButtonEnabled(true);
    _searchController->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
    v->addWidget(_searchController);
    auto* levelRow = new QHBoxLayout();
    QLabel* levelLabel = ui::plainLabel(QStringLiteral("Aina ya Ripoti"), top, QStringLiteral("levelLabel"));
    levelLabel->setWordWrap(false);
    levelRow->addWidget(levelLabel);
    m_levelSelector = new QComboBox(top);
    m_levelSelector->setObjectName(QStringLiteral("levelSelector"));
    m_levelSelector->setAccessibleName(QStringLiteral("Aina ya Ripoti"));
    m_levelSelector->setMinimumWidth(200);
    levelLabel->setBuddy(m_levelSelector);
    // Qt sends activated when the user chooses an entry, not when code sets the index. That lets
    // refreshLevels() set the index without starting another filter run.
    connect(m_levelSelector, &QComboBox::activated, this, [this](int index) { onLevelChosen(index); });
    levelRow->addWidget(m_levelSelector, 1);
    v->addLayout(levelRow);
    m_total = ui::boldLabel(QString(), top, QStringLiteral("totalLabel"));
    v->addWidget(m_total);
    layout->addWidget(top);

    m_body = new ReportBody(this);
    layout->addWidget(m_body, 1);
    m_showMore = new QPushButton(this);
    m_showMore->setObjectName(QStringLiteral("showMoreButton"));
    ui::setVariant(m_showMore, QStringLiteral("flat"));
    // The generation stays as it is, so refreshList() keeps the present cards and adds the next
    // ones after them.
    connect(m_showMore, &QPushButton::clicked, this, [this] {
        m_cardsWanted += kCardStep;
        refreshList();
    });
    layout->addWidget(m_showMore, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    setTabOrder(_searchController, m_levelSelector);
    setFocusProxy(_searchController);
}

void MaliZoteReportsPage::refreshLevels()
{
    QStringList items = _levels();
    // The level chosen stays in force after a reload; it stays in the list while it does.
    if (!items.contains(_selectedLevel))
        items << _selectedLevel;
    // An unchanged list leaves the selector's entries alone. While they are replaced its signals
    // are blocked, because clearing and filling it moves the current index.
    if (items != m_levelItems) {
        m_levelItems = items;
        const QSignalBlocker block(m_levelSelector);
        m_levelSelector->clear();
        m_levelSelector->addItems(items);
    }
    // The chosen level was added above if it was missing, so indexOf() finds it and the selector
    // does not end up without an entry.
    m_levelSelector->setCurrentIndex(int(m_levelItems.indexOf(_selectedLevel)));
}

void MaliZoteReportsPage::refresh()
{
    // The button and the level choices are updated before the early returns, so they are right in
    // each state. Each early return also hides the "show more" button, which could still be there
    // from an earlier list.
    m_refreshButton->setBusy(_isLoading);
    refreshLevels();
    m_total->setVisible(!_isLoading && !_error);
    m_total->setText(QStringLiteral("Jumla ya mali: ") + QString::number(_filteredRows.size()));
    if (_isLoading) {
        m_showMore->hide();
        m_body->showLoading();
        return;
    }
    if (_error) {
        m_showMore->hide();
        m_body->showMessage(*_error);
        return;
    }
    if (_filteredRows.isEmpty()) {
        m_showMore->hide();
        m_body->showMessage(QStringLiteral("Hakuna data ya mali."));
        return;
    }
    refreshList();
    m_body->showList();
}

void MaliZoteReportsPage::refreshList()
{
    // A new generation means that the cards belong to another filter result, so they are removed
    // and the count starts at 0. Otherwise they stay, along with what the user has opened in them.
    if (m_listShown != m_generation) {
        m_body->clearList();
        m_cardsShown = 0;
        m_listShown = m_generation;
    }
    const int n = int(_filteredRows.size());
    // If the step were 50, a list of 120 rows would get cards 0 to 49 first, then 50 to 99, then
    // 100 to 119. At the third step wanted is cut from 150 to 120 and the button disappears.
    const int wanted = std::min(m_cardsWanted, n);
    for (int i = m_cardsShown; i < wanted; ++i)
        m_body->list()->insertWidget(i, _buildCard(m_index.rows[_filteredRows[i]]));
    m_cardsShown = std::max(m_cardsShown, wanted);
    m_showMore->setVisible(wanted < n);
    m_showMore->setText(showMoreLabel(wanted, n));
}

QWidget* MaliZoteReportsPage::_buildCard(const AssetReportRow& row)
{
    QStringList subtitle;
    for (const QString* part : {&row.level, &row.ownerName})
        if (!part->trimmed().isEmpty())
            subtitle << *part;
    // The builder owns a copy of the row. It can be called long after this function has returned,
    // and a reference into m_index.rows would not survive the next load.
    auto* card = new ExpandableCard(QStringLiteral("assetRowCard"), row.jinaMali.isEmpty() ? QStringLiteral("Mali haijatajwa") : row.jinaMali,
                                    subtitle.join(QStringLiteral(" - ")),
                                    [this, row](QWidget* parent) { return buildCardDetails(row, parent); });
    card->setChip(row.assetType);
    return card;
}

QWidget* MaliZoteReportsPage::buildCardDetails(const AssetReportRow& row, QWidget* parent)
{
    auto* details = new QWidget(parent);
    auto* v = new QVBoxLayout(details);
    v->setContentsMargins(8, 4, 8, 8);
    v->setSpacing(2);
    auto* report = new QPushButton(QStringLiteral("Ripoti ya Mali Hii"), details);
    report->setObjectName(QStringLiteral("assetReportButton"));
    report->setIcon(ui::icon(ui::Icon::Document, style::colours().brandText));
    connect(report, &QPushButton::clicked, this, [this, row] { _showAssetReport(row); });
    v->addWidget(report, 0, Qt::AlignLeft);
    v->addSpacing(4);
    // Pointers save copying the texts and let the loop know the place row by its address. They
    // refer to fields of row and are used only during this call.
    const std::pair<const char*, const QString*> lines[] = {
        {"Sehemu", &row.ownerName}, {"Mkoa", &row.mkoa},       {"Wilaya", &row.wilaya},
        {"Kata", &row.kata},        {"GPS", &row.gps},         {"Mahali", &row.mahali},
        {"Ukubwa", &row.ukubwa},    {"Usajili", &row.haliUsajili}, {"Namba Usajili", &row.nambaUsajili},
        {"Aina", &row.aina},        {"Muundo", &row.muundo},   {"Thamani/Gharama", &row.thamaniGharama},
        {"Ulinzi", &row.ulinzi},    {"Tarehe", &row.createdAt},
    };
    for (const auto& [label, value] : lines) {
        if (value->trimmed().isEmpty())
            continue;
        std::function<void()> onTap;
        if (value == &row.mahali) {
            // Copied for the tap, which can come when the row passed to this call no longer
            // exists.
            const QString gps = row.gps;
            const QString place = row.mahali;
            onTap = [this, gps, place] { _openMap(gps, place); };
        }
        v->addWidget(detailRow(QString::fromUtf8(label), *value, details, onTap, 130));
    }
    return details;
}

// ---------------------------------------------------------------------------------------------
// Actions

QCoro::Task<void> MaliZoteReportsPage::_openMap(QString gps, QString place)
{
    // Uses the coordinates if gps can be parsed, otherwise the place name if it is not blank, and
    // otherwise shows a message and stops. Both texts are held by value, so they last across the
    // wait.
    QPointer<MaliZoteReportsPage> self = this;
    QString query;
    if (const auto coords = _parseGps(gps))
        query = mali_reports::coordinateText(coords->first, coords->second);
    else if (!place.trimmed().isEmpty())
        query = url::encode(place.trimmed());
    else {
        _showMessage(QStringLiteral("Hakuna location ya kufungua kwenye ramani."));
        co_return;
    }
    bool opened = false;
    try {
        opened = co_await openInExternalApp(mapSearchUrl(query));
    } catch (const std::exception& e) {
        qDebug() << "openInExternalApp failed:" << e.what();
        // A thrown error is only logged. The message below belongs to a call that came back with
        // false, and is shown only if the page still exists.
        co_return;
    }
    if (!opened && self)
        _showMessage(QStringLiteral("Imeshindikana kufungua ramani."));
}

QCoro::Task<std::optional<QString>> MaliZoteReportsPage::_fetchAssetReportTextFromApi(AssetReportRow row)
{
    const QString level = _normalizeLevel(row.level);
    const qint64 id = row.sourceRowId;
    const qint64 index = row.assetIndex;
    // The query names the asset by level, row id, type and index. Without a positive id or a level
    // no request is sent, and the caller uses its local text.
    if (id <= 0 || level.isEmpty())
        co_return std::nullopt;
    // For row 12 of "KANDA NDOGO" with index 0 this starts with
    // source_level=KANDA+NDOGO&source_row_id=12 and ends with &asset_index=0. Level and type are
    // texts and need encoding; the numbers do not.
    const QString query = QStringLiteral("source_level=") + formValue(level) + QStringLiteral("&source_row_id=")
                          + QString::number(id) + QStringLiteral("&asset_type=") + formValue(_apiAssetType(row.assetType))
                          + QStringLiteral("&asset_index=") + QString::number(index);
    const QString script = QStringLiteral("get_mali_moja_report.php");
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Asset report");
    // Where the https form of the root is the root itself, the walk asks each address once.
    walk.steps = AddressWalk::direct({
        ServerConfig::primaryHttpsRoot() + QStringLiteral("php_api/") + script,
        ServerConfig::primaryServerRoot() + QStringLiteral("php_api/") + script,
        ServerConfig::primaryHttpsRoot() + script,
        ServerConfig::primaryServerRoot() + script,
    });
    // The query is joined on here, so the steps above stay plain script addresses and each one is
    // asked the same question.
    walk.request = [query](const QUrl& address) {
        return HttpRequest::get(QUrl(address.toString() + QLatin1Char('?') + query), reportTimeout());
    };
    // Only a report text is the answer; anything else, a failure included, moves on.
    walk.rule = [](const HttpResponse& reply) {
        if (reply.status != 200)
            return AddressWalk::Verdict::MoveOn;
        // An unreadable body gives an empty optional instead of an exception, so it moves on like
        // a reply whose success is not true or whose text is blank.
        const std::optional<Json> body = json::tryParse(reply.body);
        const bool hasText = body && body->is_object() && json::isTrue(json::field(*body, "success"))
            && !json::text(json::field(*body, "report_text")).trimmed().isEmpty();
        return hasText ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    // The walk keeps the errors of the single addresses. They go to the log even if a later
    // address answered, and the user is not told of them.
    for (const AddressWalk::Attempt& attempt : outcome.attempts) {
        if (!attempt.error)
            continue;
        try {
            std::rethrow_exception(attempt.error);
        } catch (const std::exception& e) {
            qDebug() << "get_mali_moja_report.php failed at" << attempt.address.toString() << e.what();
        }
    }
    if (!outcome.accepted)
        co_return std::nullopt;
    // The rule has already parsed this same body and found a text that is not blank, so the result
    // here is not empty.
    co_return json::text(json::field(json::parse(outcome.acceptedReply().body), "report_text")).trimmed();
}

QCoro::Task<void> MaliZoteReportsPage::_showAssetReport(AssetReportRow row)
{
    QPointer<MaliZoteReportsPage> self = this;
    // Built from the row alone before the request, so there is a text to show whatever the server
    // answers.
    const QString local = _buildAssetReportText(row);
    const std::optional<QString> fromServer = co_await _fetchAssetReportTextFromApi(row);
    // The request can outlast the page, and the sheet is opened through the page's navigator.
    if (!self)
        co_return;
    const QString title = row.jinaMali.trimmed().isEmpty() ? QStringLiteral("Ripoti ya Mali") : QStringLiteral("Ripoti: ") + row.jinaMali;
    showReportSheet(title, fromServer.value_or(local));
}

void MaliZoteReportsPage::showReportSheet(const QString& title, const QString& text)
{
    // Looked up before the sheet is made. The sheet has no parent until it is handed over, so
    // leaving after its creation would leave it without an owner.
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto* sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("assetReportSheet"));
    sheet->setProperty("dialogFrame", true);
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(16, 12, 16, 16);
    v->setSpacing(8);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(sheet);
    icon->setObjectName(QStringLiteral("reportIcon"));
    icon->setPixmap(ui::icon(ui::Icon::Document, style::colours().brandText).pixmap(28));
    top->addWidget(icon);
    top->addWidget(ui::boldLabel(title, sheet, QStringLiteral("reportTitle"), 1.15), 1);
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("closeReportButton"));
    close->setIcon(ui::icon(ui::Icon::Clear));
    close->setToolTip(QStringLiteral("Funga"));
    close->setAccessibleName(QStringLiteral("Funga"));
    close->setAutoRaise(true);
    QPointer<QFrame> guard = sheet;
    QPointer<Navigator> nav = navigator;
    // The sheet is the context object, so the connection ends with it. The guarded pointers cover
    // a navigator or a sheet that is already gone when the click arrives.
    connect(close, &QToolButton::clicked, sheet, [nav, guard] {
        if (nav && guard)
            nav->closeOverlay(guard);
    });
    top->addWidget(close);
    v->addLayout(top);
    auto* body = new QPlainTextEdit(sheet);
    body->setObjectName(QStringLiteral("reportText"));
    body->setReadOnly(true);
    body->setPlainText(text);
    // Set after setReadOnly(), which replaces the interaction flags. In the other order the
    // selection by keyboard could be lost.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    v->addWidget(body, 1);
    auto* copy = new QPushButton(QStringLiteral("Nakili Ripoti"), sheet);
    copy->setObjectName(QStringLiteral("copyReportButton"));
    ui::setVariant(copy, QStringLiteral("primary"));
    copy->setIcon(ui::icon(ui::Icon::Copy, style::colours().onFill));
    // The sheet may outlive the page. Copying needs just the captured text and works without the
    // page; only the confirmation needs it.
    QPointer<MaliZoteReportsPage> self = this;
    connect(copy, &QPushButton::clicked, sheet, [self, text] {
        QGuiApplication::clipboard()->setText(text);
        if (self)
            self->_showMessage(QStringLiteral("Ripoti imenakiliwa kwenye clipboard"));
    });
    v->addWidget(copy);

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    options.heightFraction = 0.6;
    navigator->openOverlay(sheet, options);
    // Focus is set after the overlay has opened, when the button is part of a shown window, so the
    // keyboard can copy the report at once.
    copy->setFocus();
}

void MaliZoteReportsPage::_showMessage(const QString& text)
{
    SnackBar::showFor(this, text);
}
