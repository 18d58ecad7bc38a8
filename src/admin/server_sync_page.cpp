/*
 * Copies records missing between two servers by asking a server script for one batch after
 * another, and shows the run's progress and its last good reply. A press of the button starts
 * _runSync, which awaits _fetchSyncBatch for each batch, adds the reply's totals to the page's
 * members and calls refresh, which turns those members into texts, visibility and locks.
 * _fetchSyncBatch tries the candidate addresses and gathers a note on each one without a usable
 * answer. The page may be destroyed while a request is out, so the run checks a QPointer before it
 * writes to members after a wait.
 */
#include "server_sync_page.h"

#include "core/address_walk.h"
#include "core/server_config.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "platform/app_error.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "platform/json_bounds.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds kDefaultBatchTimeout = std::chrono::seconds(300);
// Shared by every page in the process and read when a request is built, so a change applies to
// later requests and not to one already sent. It limits a single request to one address, not the
// whole run.
std::chrono::milliseconds g_batchTimeout = kDefaultBatchTimeout;

// One kind of record that can be synced. The value is the drop-down's item data and the content of
// _syncType; refresh compares it with "assets", so a changed value must be changed there too. The
// script is a bare file name, to which _candidateAddresses adds the servers' addresses.
struct SyncType {
    const char* value;
    const char* label;
    const char* script;
};
const SyncType kSyncTypes[] = {
    {"members", "Wanajumuiya", "sync_members_between_servers.php"},
    {"assets", "Mali", "sync_assets_between_servers.php"},
};
// The chosen number goes out as sync_limit. The value _batchSize starts with must be one of these,
// or findData in refresh gives -1 and the drop-down shows no choice.
const int kBatchSizes[] = {100, 500, 1000, 2000};
// Batches in a row that copy nothing, with records still to copy, after which a run stops.
constexpr int kMaxBatchesWithoutProgress = 3;

// A value that is not in the table comes back unchanged, so the result card still shows something
// for it.
QString typeLabel(const QString& type)
{
    for (const auto& t : kSyncTypes)
        if (type == QLatin1String(t.value))
            return QString::fromLatin1(t.label);
    return type;
}

// A batch total: a JSON integer, 0 when absent or null. Anything else fails the run.
qint64 totalOf(const Json& totals, const char* key)
{
    // Strings and fractions are refused too: "12" in quotes or 12.5 throws, which ends the run
    // through the catch in _runSync. Taking them as 0 could make the run look finished, since a
    // to_sync of 0 means done.
    const Json& v = json::field(totals, key);
    if (v.is_null())
        return 0;
    // An integer beyond the 64-bit range counts as not an integer.
    if (v.is_number_integer())
        if (const std::optional<qint64> n = json::strictWholeNumber(v))
            return *n;
    throw UnreadableReplyError(QStringLiteral("FormatException: totals.%1 is not an integer: %2")
                                   .arg(QLatin1String(key), json::dump(v)));
}

// A statistic as shown: its text form, 0 when it or the object holding it is absent.
QString statValue(const Json& holder, const char* key)
{
    const Json& v = json::field(holder, key);
    return v.is_null() ? QStringLiteral("0") : json::text(v);
}

// Unlike statValue, a missing count is shown as a dash: the number of records on a server is then
// unknown, which is not the same as zero.
QString countBefore(const Json& reply, const char* key)
{
    const Json& v = json::field(reply, key);
    return v.is_null() ? QStringLiteral("-") : json::text(v);
}

QLabel* cardTitle(const QString& text, const QString& objectName)
{
    return ui::boldLabel(text, nullptr, objectName, 1.15);
}

QLabel* lineLabel(const QString& objectName)
{
    QLabel* l = ui::plainLabel(QString(), nullptr, objectName);
    // Lets the user copy the text, such as a long error that names several addresses.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Hands back two things: the card, and through the reference its layout, which the caller fills.
// The card has no parent until the caller's own layout takes it.
QFrame* makeSyncCard(const QString& objectName, QVBoxLayout*& layout)
{
    auto* card = new QFrame();
    card->setObjectName(objectName);
    card->setProperty("outlinedCard", true);
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    return card;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The run's client

QCoro::Task<HttpResponse> ServerSyncPage::SyncHttpClient::get(QUrl url, std::chrono::milliseconds timeout)
{
    // Checked once, before sending. As this is a coroutine, the exception reaches the caller when
    // it awaits the task, not at the call itself.
    if (m_closed)
        throw PlatformError(QStringLiteral("Client is already closed"));
    co_return co_await HttpClient::send(HttpRequest::get(url, timeout));
}

std::unique_ptr<ServerSyncPage::SyncHttpClient> ServerSyncPage::_getHttpClient()
{
    return std::make_unique<SyncHttpClient>();
}

void ServerSyncPage::setBatchTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_batchTimeout = timeout;
}

void ServerSyncPage::resetBatchTimeout()
{
    g_batchTimeout = kDefaultBatchTimeout;
}

// ---------------------------------------------------------------------------------------
// Screen

ServerSyncPage::ServerSyncPage(QWidget* parent)
    : PageScaffold(QStringLiteral("Server Data Sync"), parent)
{
    setObjectName(QStringLiteral("serverSyncPage"));
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(_buildControlCard());
    layout->addWidget(m_progressCard = _buildProgressCard());
    layout->addWidget(m_resultCard = _buildResultCard());
    layout->addStretch(1);

    // Must come after the three cards are built, because refresh uses widgets from all of them. It
    // also brings the drop-downs to the starting type and batch size and hides the cards that have
    // nothing to show.
    refresh();
}

ServerSyncPage::~ServerSyncPage() = default;

QFrame* ServerSyncPage::_buildControlCard()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeSyncCard(QStringLiteral("syncControlCard"), l);
    l->addWidget(cardTitle(QStringLiteral("Sync Missing Records"), QStringLiteral("syncControlTitle")));
    m_description = lineLabel(QStringLiteral("syncDescription"));
    l->addWidget(m_description);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("Aina ya Sync: ")));
    m_typeCombo = new QComboBox();
    m_typeCombo->setObjectName(QStringLiteral("syncTypeCombo"));
    for (const auto& t : kSyncTypes)
        m_typeCombo->addItem(QString::fromLatin1(t.label), QString::fromLatin1(t.value));
    row->addWidget(m_typeCombo);
    row->addSpacing(24);
    row->addWidget(new QLabel(QStringLiteral("Sync kwa batch: ")));
    m_batchCombo = new QComboBox();
    m_batchCombo->setObjectName(QStringLiteral("batchSizeCombo"));
    for (int size : kBatchSizes)
        m_batchCombo->addItem(QString::number(size), size);
    row->addWidget(m_batchCombo);
    row->addStretch(1);
    l->addLayout(row);

    // Connected only after the items are in: adding the first item to an empty combo box moves its
    // index from -1 to 0 and emits this signal, and refresh would then run before the button and
    // the other cards exist.
    connect(m_typeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        _syncType = m_typeCombo->itemData(index).toString();
        refresh();
    });
    connect(m_batchCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        _batchSize = m_batchCombo->itemData(index).toInt();
        refresh();
    });

    // While the sync runs the button shows its progress, takes no press and keeps the focus.
    m_syncButton = new ui::BusyButton();
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    m_syncButton->setBusyText(QStringLiteral("Inafanya sync..."));
    ui::setVariant(m_syncButton, QStringLiteral("primary"));
    m_syncButton->setIdleIcon(ui::icon(ui::Icon::Sync, style::colours().onFill));
    m_syncButton->setSpinnerColor(style::colours().onFill);
    m_syncButton->setIconSize(QSize(18, 18));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    m_syncButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The returned task is dropped, and the coroutine runs on without it. Nobody awaits it, so
    // _runSync has to turn its own failures into _errorText.
    connect(m_syncButton, &QPushButton::clicked, this, [this] { _runSync(); });
    l->addWidget(m_syncButton);

    m_errorLabel = lineLabel(QStringLiteral("syncErrorText"));
    ui::setTone(m_errorLabel, QStringLiteral("error"));
    l->addWidget(m_errorLabel);
    return card;
}

QFrame* ServerSyncPage::_buildProgressCard()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeSyncCard(QStringLiteral("syncProgressCard"), l);
    l->addWidget(cardTitle(QStringLiteral("Progress ya Sync"), QStringLiteral("syncProgressTitle")));
    l->addWidget(m_allItems = lineLabel(QStringLiteral("syncAllItems")));
    l->addWidget(m_syncedItems = lineLabel(QStringLiteral("syncSyncedItems")));
    l->addWidget(m_failedItems = lineLabel(QStringLiteral("syncFailedItems")));
    l->addWidget(m_batches = lineLabel(QStringLiteral("syncBatches")));
    m_updating = lineLabel(QStringLiteral("syncUpdatingItem"));
    QFont f = m_updating->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    m_updating->setFont(f);
    l->addWidget(m_updating);
    m_progressBar = new QProgressBar();
    m_progressBar->setObjectName(QStringLiteral("syncProgressBar"));
    // A thousand steps make one step a tenth of a percent, the same precision as the percentage
    // text below the bar.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(10);
    l->addWidget(m_progressBar);
    m_percent = lineLabel(QStringLiteral("syncPercent"));
    QFont pf = m_percent->font();
    pf.setWeight(QFont::DemiBold);
    m_percent->setFont(pf);
    l->addWidget(m_percent);
    return card;
}

QFrame* ServerSyncPage::_buildResultCard()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = makeSyncCard(QStringLiteral("syncResultCard"), l);
    l->addWidget(cardTitle(QStringLiteral("Matokeo ya Sync"), QStringLiteral("syncResultTitle")));
    l->addWidget(m_resultType = lineLabel(QStringLiteral("syncResultType")));
    l->addWidget(m_mainBefore = lineLabel(QStringLiteral("syncMainBefore")));
    l->addWidget(m_secondaryBefore = lineLabel(QStringLiteral("syncSecondaryBefore")));
    l->addWidget(ui::divider());
    l->addWidget(m_mainToSecondary = lineLabel(QStringLiteral("syncMainToSecondary")));
    l->addWidget(m_mainToSecondaryProgress = lineLabel(QStringLiteral("syncMainToSecondaryProgress")));
    l->addWidget(m_secondaryToMain = lineLabel(QStringLiteral("syncSecondaryToMain")));
    l->addWidget(m_secondaryToMainProgress = lineLabel(QStringLiteral("syncSecondaryToMainProgress")));
    m_levelStats = new QWidget();
    m_levelStats->setObjectName(QStringLiteral("syncLevelStats"));
    auto* levels = new QVBoxLayout(m_levelStats);
    levels->setContentsMargins(0, 0, 0, 0);
    levels->setSpacing(6);
    l->addWidget(m_levelStats);
    return card;
}

// Adds a title and one line per level found in the reply's by_level object, in the fixed order of
// the loop and not in that of the reply. A missing or empty by_level adds nothing, which lets
// refresh hide the whole block; a level whose entry is not an object is passed over, and levels
// outside the four are not shown.
void ServerSyncPage::buildLevelStats(QVBoxLayout* into, const QString& title, const Json& direction)
{
    const Json& byLevel = json::field(direction, "by_level");
    if (!byLevel.is_object() || byLevel.empty())
        return;
    QLabel* t = ui::boldLabel(title, nullptr, QStringLiteral("syncLevelStatsTitle"));
    t->setContentsMargins(0, 8, 0, 0);
    into->addWidget(t);
    for (const char* level : {"KITAIFA", "KANDA", "KANDA NDOGO", "TAWI"}) {
        const Json& entry = json::field(byLevel, level);
        if (!entry.is_object())
            continue;
        auto* line = lineLabel(QStringLiteral("syncLevelStatsLine"));
        line->setText(QString::fromLatin1(level) + QStringLiteral(": inserted ") + statValue(entry, "inserted")
                      + QStringLiteral(", failed ") + statValue(entry, "failed") + QStringLiteral(", progress ")
                      + statValue(entry, "progress_percent") + QStringLiteral("%"));
        into->addWidget(line);
    }
}

// Redraws the page from its members and changes none of them, so it can be called after any change
// of state. The progress card stays after a run that had something to copy, and goes away when the
// total is 0 and no run is on. The result card follows _lastResult alone, so it can stand beside
// an error from a later batch.
void ServerSyncPage::refresh()
{
    const bool assets = _syncType == QLatin1String("assets");
    m_description->setText(assets
        ? QStringLiteral("Button hii inahamisha mali zilizokosekana kati ya server mbili bila kufuta data iliyopo (insert-only).")
        : QStringLiteral("Button hii inahamisha taarifa za wanajumuiya zilizokosekana kati ya server mbili bila kufuta data iliyopo (insert-only)."));

    {
        // Without the blockers a changed index would call the handlers above, which write
        // _syncType or _batchSize and call refresh again from inside refresh. An index of -1 would
        // even replace the type with an empty string.
        const QSignalBlocker typeBlocker(m_typeCombo);
        const QSignalBlocker batchBlocker(m_batchCombo);
        m_typeCombo->setCurrentIndex(m_typeCombo->findData(_syncType));
        m_batchCombo->setCurrentIndex(m_batchCombo->findData(_batchSize));
    }
    m_typeCombo->setEnabled(!_isSyncing);
    m_batchCombo->setEnabled(!_isSyncing);

    m_syncButton->setIdleText(assets ? QStringLiteral("Sync Mali Sasa") : QStringLiteral("Sync Wanajumuiya Sasa"));
    m_syncButton->setBusy(_isSyncing);

    m_errorLabel->setText(_errorText);
    m_errorLabel->setVisible(!_errorText.isEmpty());

    // Progress
    m_progressCard->setVisible(_isSyncing || _toSyncTotal >= 1);
    m_allItems->setText(QStringLiteral("All items: ") + _formatCount(_toSyncTotal));
    m_syncedItems->setText(QStringLiteral("Synced items: ") + _formatCount(_syncedTotal));
    m_failedItems->setText(QStringLiteral("Failed items: ") + _formatCount(_failedTotal));
    m_batches->setText(QStringLiteral("Batches: ") + _formatCount(_batchCount));
    m_updating->setText(QStringLiteral("Updating item ") + _formatCount(_syncedTotal) + QStringLiteral(" of ")
                        + _formatCount(_toSyncTotal));
    const double progress = _progressValue();
    // Adding 0.5 rounds to the nearest step, as the cast to int cuts off the fraction: 2 of 3
    // gives 666.67, then 667.17, so the bar stands at 667 and the text reads 66.7%.
    m_progressBar->setValue(int(progress * 1000.0 + 0.5));
    m_percent->setText(QString::number(progress * 100.0, 'f', 1) + QStringLiteral("%"));

    // Result of the last successful batch
    m_resultCard->setVisible(_lastResult.has_value());
    QLayout* levels = m_levelStats->layout();
    // Lines of the previous reply go first, or each refresh would add another set. takeAt hands
    // over the layout item only; the label in it belongs to the parent widget and has to be
    // deleted separately.
    while (QLayoutItem* item = levels->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_lastResult)
        return;
    const Json& reply = *_lastResult;
    m_resultType->setText(QStringLiteral("Aina: ") + typeLabel(_lastResultType));
    m_mainBefore->setText(QStringLiteral("Main kabla: ") + countBefore(reply, "main_count_before"));
    m_secondaryBefore->setText(QStringLiteral("Secondary kabla: ") + countBefore(reply, "secondary_count_before"));
    const Json& stats = json::field(reply, "stats");
    const Json& m2s = json::field(stats, "main_to_secondary");
    const Json& s2m = json::field(stats, "secondary_to_main");
    auto counts = [](const QString& prefix, const Json& d) {
        return prefix + QStringLiteral(": inserted ") + statValue(d, "inserted") + QStringLiteral(", failed ")
            + statValue(d, "failed") + QStringLiteral(", skipped_no_key ") + statValue(d, "skipped_no_key");
    };
    auto percents = [](const QString& prefix, const Json& d) {
        return prefix + QStringLiteral(": progress ") + statValue(d, "progress_percent") + QStringLiteral("%, success ")
            + statValue(d, "success_percent") + QStringLiteral("%");
    };
    m_mainToSecondary->setText(counts(QStringLiteral("Main -> Secondary"), m2s));
    m_mainToSecondaryProgress->setText(percents(QStringLiteral("Main -> Secondary"), m2s));
    m_secondaryToMain->setText(counts(QStringLiteral("Secondary -> Main"), s2m));
    m_secondaryToMainProgress->setText(percents(QStringLiteral("Secondary -> Main"), s2m));
    // Tests the type of the run that gave the reply, not _syncType, which the user may have
    // changed in the drop-down since.
    if (_lastResultType == QLatin1String("assets")) {
        // The cast holds because _buildResultCard gave this widget a QVBoxLayout; another layout
        // class there would break it.
        auto* into = static_cast<QVBoxLayout*>(levels);
        buildLevelStats(into, QStringLiteral("Main -> Secondary kwa Kiwango"), m2s);
        buildLevelStats(into, QStringLiteral("Secondary -> Main kwa Kiwango"), s2m);
    }
    m_levelStats->setVisible(levels->count() > 0);
}

// ---------------------------------------------------------------------------------------
// Helpers

QStringList ServerSyncPage::_candidateAddresses(const QString& syncType)
{
    QString script;
    for (const auto& t : kSyncTypes)
        if (syncType == QLatin1String(t.value))
            script = QString::fromLatin1(t.script);
    return {
        ServerConfig::primaryServerRoot() + script,
        ServerConfig::primaryServerRoot() + QStringLiteral("php_api/") + script,
        ServerConfig::secondaryApiBase() + script,
    };
}

// Gives "Timeout (code: 28)" when both parts are there, "Timeout" or "code: 28" when one is, and
// an empty string when both are blank or the value is not an object. Callers take the empty string
// as nothing to report.
QString ServerSyncPage::_extractStatusMessage(const Json& value)
{
    if (!value.is_object())
        return {};
    const QString message = json::text(json::field(value, "message")).trimmed();
    const QString code = json::text(json::field(value, "code")).trimmed();
    if (!message.isEmpty() && !code.isEmpty())
        return message + QStringLiteral(" (code: ") + code + QStringLiteral(")");
    if (!message.isEmpty())
        return message;
    if (!code.isEmpty())
        return QStringLiteral("code: ") + code;
    return {};
}

// Collects what the reply says about each read and each direction, leaving out the parts without a
// message. With only the first and third present the result is like "Main read: ... | Secondary ->
// Main: ...".
QString ServerSyncPage::_buildSyncFailureDetails(const Json& reply)
{
    static const std::pair<const char*, const char*> parts[] = {
        {"main_status", "Main read: "},
        {"secondary_status", "Secondary read: "},
        {"secondary_to_main_status", "Secondary -> Main: "},
        {"main_to_secondary_status", "Main -> Secondary: "},
    };
    QStringList out;
    for (const auto& [key, prefix] : parts) {
        const QString message = _extractStatusMessage(json::field(reply, key));
        if (!message.isEmpty())
            out << QString::fromLatin1(prefix) + message;
    }
    return out.join(QStringLiteral(" | "));
}

QString ServerSyncPage::_formatCount(qint64 value)
{
    const bool negative = value < 0;
    // The magnitude as unsigned: -INT64_MIN has no signed form.
    const quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    // Works from the right, so an inserted comma never shifts a position still to come. For
    // 1234567 the commas go in at 4 and then at 1, giving 1,234,567; for 123 the start is 0 and
    // the loop does not run, so there is no leading comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QStringLiteral("-") + digits : digits;
}

// The share of the total that is copied, from 0 to 1. A total below 1 gives 0, which avoids
// dividing by zero before the first reply. The clamp is needed because the total is fixed by the
// first batch while the synced count keeps growing: 1300 of 1200 shows as 100%.
double ServerSyncPage::_progressValue() const
{
    if (_toSyncTotal < 1)
        return 0.0;
    return std::clamp(double(_syncedTotal) / double(_toSyncTotal), 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------
// The run

std::optional<Json> ServerSyncPage::_decodeBatchText(const QString& body, QString* note)
{
    const QString text = body.trimmed();
    if (text.isEmpty()) {
        *note = QStringLiteral(" -> response tupu");
        return std::nullopt;
    }
    // Tells an HTML page, such as a web server's error page, from broken JSON, so the user gets a
    // clearer note. An array passes this test and is turned down after parsing. Text that starts
    // like JSON but cannot be parsed makes the parser throw, and _fetchSyncBatch catches that.
    if (!text.startsWith(QLatin1Char('{')) && !text.startsWith(QLatin1Char('['))) {
        *note = QStringLiteral(" -> imerudisha HTML/non-JSON");
        return std::nullopt;
    }
    Json decoded = json::parse(text);
    if (decoded.is_object())
        return decoded;
    *note = QStringLiteral(" -> JSON sio object");
    return std::nullopt;
}

ServerSyncPage::BatchTotals ServerSyncPage::_readBatchTotals(const Json& reply)
{
    const Json& totalsField = json::field(reply, "totals");
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // function. When totals is missing or not an object all four numbers are 0, and _runSync then
    // takes the sync as complete.
    const Json& totals = totalsField.is_object() ? totalsField : Json::object();
    // The values are matched by position, here with the members of BatchTotals and in _runSync
    // with the names it unpacks them into, so the order must agree in all three places.
    return {totalOf(totals, "to_sync"), totalOf(totals, "synced"), totalOf(totals, "failed"), totalOf(totals, "attempted")};
}

// Asks the candidates for one batch and returns the first JSON object with its address and status,
// or throws an AppError listing what went wrong at each address. The list is taken by value, so it
// lives in the coroutine through the wait; the client is only a reference and must outlive the
// call, which _runSync ensures by owning it.
QCoro::Task<ServerSyncPage::SyncBatch> ServerSyncPage::_fetchSyncBatch(SyncHttpClient& client, QStringList candidates,
                                                                        int batchSize)
{
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Server sync batch");
    for (const QString& address : candidates) {
        QUrl url(address);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("sync_limit"), QString::number(batchSize));
        query.addQueryItem(QStringLiteral("fetch_limit"), QStringLiteral("1000"));
        url.setQuery(query);
        walk.steps.append(AddressWalk::Step{url, QUrl()});
    }
    walk.request = [](const QUrl& u) { return HttpRequest::get(u, g_batchTimeout); };
    // Only the URL and the timeout are passed on, and get builds a new request from them. Anything
    // else set on the request above would be lost here.
    walk.send = [&client](HttpRequest r) { return client.get(r.url, r.timeout); };
    // The first JSON object wins, whatever its status.
    walk.rule = [](const HttpResponse& r) {
        // Must accept the same bodies as _decodeBatchText. The walk decides with this test, while
        // the loop below decodes the attempts again to pick the reply and to say why the others
        // were not used.
        const auto decoded = json::tryParse(r.body.trimmed());
        return decoded && decoded->is_object() ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    QStringList notes;
    for (const AddressWalk::Attempt& attempt : outcome.attempts) {
        // The limits in the query are the same for each address, so the notes leave them out.
        const QString address = attempt.address.adjusted(QUrl::RemoveQuery).toString();
        if (attempt.reply) {
            QString note;
            try {
                std::optional<Json> decoded = _decodeBatchText(attempt.reply->body, &note);
                // An error status is returned as well, so that _runSync can show the message the
                // script sent with it.
                if (decoded)
                    co_return SyncBatch{std::move(*decoded), address, attempt.reply->status};
            } catch (const std::exception& e) {
                // The parser's own words go to the log, while the user gets the general text for
                // an unreadable reply.
                qWarning().noquote() << QStringLiteral("Server sync: the batch answer of %1 cannot be read: %2").arg(address, QString::fromStdString(e.what()));
                note = QStringLiteral(" -> ") + unreadableReplyText();
            }
            notes << address + note;
            continue;
        }
        try {
            // An attempt without a reply must carry an exception, as rethrowing a null pointer is
            // undefined. The AppError handler stands first because handlers are tried in order,
            // and its message() is the text meant for the user.
            std::rethrow_exception(attempt.error);
        } catch (const AppError& e) {
            notes << address + QStringLiteral(" -> ") + e.message();
        } catch (const std::exception& e) {
            notes << address + QStringLiteral(" -> ") + QString::fromStdString(e.what());
        }
    }
    throw AppError(QStringLiteral("Sync imeshindikana kwenye endpoints zote. ") + notes.join(QStringLiteral(" | ")));
}

QCoro::Task<> ServerSyncPage::_runSync()
{
    // A second start during a run would reset the totals and mix two runs in the same members.
    if (_isSyncing)
        co_return;
    QPointer<ServerSyncPage> self = this;
    _isSyncing = true;
    _errorText.clear();
    _lastResult.reset();
    // Zero also marks that no total has been taken yet, so the first batch of the new run can set
    // it.
    _toSyncTotal = 0;
    _syncedTotal = 0;
    _failedTotal = 0;
    _batchCount = 0;
    refresh();

    // The drop-downs are locked while the run goes on; the run keeps its own copy anyway.
    const QString runType = _syncType;
    const int batchSize = _batchSize;
    const QStringList candidates = _candidateAddresses(runType);
    std::unique_ptr<SyncHttpClient> client = _getHttpClient();

    int batchesWithoutProgress = 0;
    try {
        for (;;) {
            const SyncBatch batch = co_await _fetchSyncBatch(*client, candidates, batchSize);
            // Both are required: a 200 reply whose success is absent or false fails the run just
            // like an error status.
            if (batch.status != 200 || !json::isTrue(json::field(batch.reply, "success"))) {
                const Json& message = json::field(batch.reply, "message");
                QString text = QStringLiteral("Sync imeshindikana kutoka ")
                    + (batch.address.isEmpty() ? QStringLiteral("endpoint") : batch.address) + QStringLiteral(": ")
                    + (message.is_null() ? QStringLiteral("Unknown error") : json::text(message));
                const QString details = _buildSyncFailureDetails(batch.reply);
                if (!details.isEmpty())
                    text += QStringLiteral(" | ") + details;
                throw AppError(text);
            }
            const auto [toSync, synced, failed, attempted] = _readBatchTotals(batch.reply);
            // The page may have gone during the wait. This check stands before the first write to
            // a member, and nothing below it in the loop waits again before the next request.
            if (!self)
                break;

            ++_batchCount;
            // The total of the first batch stays the base of the progress. If the first reply says
            // 1200 and the next one 700, the percentage is still counted from 1200.
            if (_toSyncTotal == 0)
                _toSyncTotal = toSync;
            // The numbers come from the server and may be as large as 64 bits allow; a plain
            // signed addition beyond that range would be undefined.
            _syncedTotal = json::saturatingAdd(_syncedTotal, synced);
            _failedTotal = json::saturatingAdd(_failedTotal, failed);
            _lastResult = batch.reply;
            _lastResultType = runType;
            refresh();

            // With a first to_sync of 1200 and batches that copy 500, 500 and 200, the sum reaches
            // 1200 at the third batch and the run ends. A batch that attempted records and copied
            // none ends it too, so the limit below only meets batches that report no attempts.
            const bool done = toSync == 0 || (synced <= 0 && attempted > 0) || _syncedTotal >= _toSyncTotal;
            // A batch that copies nothing while records remain is asked again, but a server
            // that keeps answering so would hold the run for ever.
            batchesWithoutProgress = synced > 0 ? 0 : batchesWithoutProgress + 1;
            if (!done && batchesWithoutProgress >= kMaxBatchesWithoutProgress)
                throw AppError(QStringLiteral("Sync imesimamishwa: batch %1 mfululizo hazikuhamisha chochote (to_sync %2).")
                                   .arg(QString::number(kMaxBatchesWithoutProgress), _formatCount(toSync)));
            if (done) {
                SnackBar::showFor(this,
                                  QStringLiteral("Sync imekamilika. Synced ") + _formatCount(_syncedTotal)
                                      + QStringLiteral(" ya ") + _formatCount(_toSyncTotal) + QStringLiteral("."),
                                  SnackBar::Kind::Success);
                break;
            }
        }
    } catch (const std::exception& e) {
        // The totals and the last good reply are kept, so the user sees the error together with
        // what was copied before it.
        if (self)
            _errorText = errorText(e);
    }
    // Reached after success, after failure and when the page has gone, since the client belongs to
    // the coroutine and not to the page.
    client->close();
    if (self) {
        _isSyncing = false;
        refresh();
    }
}
