// The duplicate-groups card of the members report: fetching the groups, and merging or deleting
// one group or every group of the current filters.
#include "duplicate_groups.h"

#include "core/address_walk.h"
#include "core/dual_server_api.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/url_encoding.h"
#include "reports_page.h"
#include "reports_widgets.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/flow_layout.h"
#include "ui/tab_order.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "platform/json_bounds.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// The card asks for at most 80 groups and draws the first 20 of them. The heading shows the
// server's own count, so it can be higher than both.
constexpr int kCardLimit = 80;
// The page size of the fetch behind the two "all groups" actions. With kMaxAllPages it bounds one
// run to 400 x 500 = 200,000 groups asked for.
constexpr int kAllLimit = 500;
constexpr int kShownTiles = 20;
// Bound on the pages of the fetch of all groups (500 groups each).
constexpr int kMaxAllPages = 400;
// Both bounds are for one request, not for a whole run. Deletions go out one record at a time, so
// 10 records that each time out take up to 10 x 30 s = 5 minutes.
constexpr auto kMergeTimeout = 60s;
constexpr auto kDeleteTimeout = 30s;

const QString kNoRight = QStringLiteral("Huna access ya ku-merge duplicate. Wasiliana na admin.");
const QString kNoDeleteRight = QStringLiteral("Huna access ya kufuta duplicate. Wasiliana na admin.");
const QString kNoRequester = QStringLiteral("ID ya mtumiaji haikupatikana kwa ajili ya uthibitisho.");

// Only a null becomes a dash; an empty string is shown as it is.
QString orDash(const Json& value)
{
    const QString text = json::text(value);
    return value.is_null() ? QStringLiteral("-") : text;
}

// A button of the card: its text and a line icon, which turns into the busy circle while its
// action runs. Deleting buttons are the red filled ones, their icon white like their text.
ui::BusyButton* duplicateActionButton(const QString& text, ui::Icon icon, QWidget* parent)
{
    auto* button = new ui::BusyButton(text, parent);
    const bool deletes = icon == ui::Icon::Delete;
    if (deletes)
        ui::setVariant(button, QStringLiteral("danger"));
    button->setIdleIcon(ui::icon(icon, deletes ? style::colours().onFill : QColor()));
    return button;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading groups

namespace duplicate_groups {

// The text that ties a group to its tile: it is stored as the tile's duplicateKey property and put
// in the merging and deleting sets, and refreshDuplicateCard compares the two. Groups with the
// same key text therefore show as busy together.
QString keyOf(const Json& group)
{
    return json::text(json::field(group, "duplicate_key"));
}

// 0 stands for "no usable record to keep": keptIds ignores such a group and planRun drops it.
qint64 keepIdOf(const Json& group)
{
    return json::strictWholeNumber(json::field(group, "keep_id")).value_or(0);
}

// For the tile's title only. What a merge or deletion covers is worked out from the ids, not from
// this number.
qint64 totalOf(const Json& group)
{
    return json::strictWholeNumber(json::field(group, "total")).value_or(0);
}

// Counts the raw elements for the label of the delete button. For [5, 0, -2] it gives 3 while
// validIds keeps only 5, so the confirmation dialog may name a smaller number than the button.
int receivedIdCount(const Json& group)
{
    const Json& ids = json::field(group, "duplicate_ids");
    return ids.is_array() ? int(ids.size()) : 0;
}

// Keeps the received order and does not remove repeats; planRun does that, because a repeat can
// also come from another group.
QList<qint64> validIds(const Json& group)
{
    QList<qint64> out;
    const Json& ids = json::field(group, "duplicate_ids");
    if (!ids.is_array())
        return out;
    for (const Json& id : ids) {
        const qint64 n = json::strictWholeNumber(id).value_or(0);
        if (n > 0)
            out << n;
    }
    return out;
}

QSet<qint64> keptIds(const QList<Json>& groups)
{
    QSet<qint64> kept;
    for (const Json& group : groups) {
        const qint64 keep = keepIdOf(group);
        if (keep > 0)
            kept.insert(keep);
    }
    return kept;
}

// Decides which records each group may give up. Kept ids are gathered over all the groups first,
// so a record that one group keeps is not deleted by another, whatever their order. Example: group
// A keeps 1 with ids [1, 2, 3], group B keeps 3 with ids [2, 4]. The kept set is {1, 3}, so A is
// left with [2]; B finds 2 already taken and is left with [4].
QList<PlannedGroup> planRun(const QList<Json>& groups, const Protected& also)
{
    const QSet<qint64> kept = keptIds(groups) + also.kept;
    QSet<qint64> taken;
    QList<PlannedGroup> plan;
    for (const Json& group : groups) {
        const qint64 keep = keepIdOf(group);
        // Without a record to keep, or with one that is already deleted, the whole group is
        // dropped: removing its other records could leave no copy of the member.
        if (keep <= 0 || also.gone.contains(keep))
            continue;
        PlannedGroup planned{group, keep, {}};
        for (qint64 id : validIds(group)) {
            if (kept.contains(id) || also.gone.contains(id) || taken.contains(id))
                continue;
            // The first group in list order claims the id, so no record is sent twice in one run
            // and idCount counts distinct records.
            taken.insert(id);
            planned.ids << id;
        }
        // Groups with nothing left to remove do not enter the plan, so an empty plan means there
        // is nothing to do; the callers rely on this and read plan.first() only after testing for
        // it.
        if (!planned.ids.isEmpty())
            plan << planned;
    }
    return plan;
}

int idCount(const QList<PlannedGroup>& plan)
{
    int n = 0;
    for (const PlannedGroup& p : plan)
        n += int(p.ids.size());
    return n;
}

} // namespace duplicate_groups

using namespace duplicate_groups;

// ---------------------------------------------------------------------------------------------
// The card

QWidget* ReportsPage::_buildDuplicateCard()
{
    // Builds the frame of the card without any group in it: the heading, the enabled states and
    // the tiles come from refreshDuplicateCard. The card is created without a parent, so the
    // caller has to place it in a layout; rebuildDuplicateTiles later works on the card's parent
    // widget.
    m_duplicateCard = new QFrame();
    m_duplicateCard->setObjectName(QStringLiteral("duplicateCard"));
    m_duplicateCard->setFrameShape(QFrame::StyledPanel);
    // Colours come from the theme: a notice card holding tiles.
    m_duplicateCard->setProperty("noticeCard", true);
    auto* layout = new QVBoxLayout(m_duplicateCard);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    auto* headerRow = new QHBoxLayout();
    auto* icon = new QLabel(m_duplicateCard);
    icon->setObjectName(QStringLiteral("duplicateCardIcon"));
    icon->setPixmap(ui::icon(ui::Icon::Copy, style::colours().brandText).pixmap(20));
    headerRow->addWidget(icon);
    m_duplicateCountLabel = ui::boldLabel(QString(), m_duplicateCard, QStringLiteral("duplicateCountLabel"));
    headerRow->addWidget(m_duplicateCountLabel, 1);
    m_duplicateToggle = new QPushButton(m_duplicateCard);
    m_duplicateToggle->setObjectName(QStringLiteral("duplicateToggle"));
    ui::setVariant(m_duplicateToggle, QStringLiteral("flat"));
    connect(m_duplicateToggle, &QPushButton::clicked, this, [this] { toggleDuplicates(); });
    headerRow->addWidget(m_duplicateToggle);
    m_duplicateRefresh = new ui::BusyButton(QString(), m_duplicateCard);
    m_duplicateRefresh->setObjectName(QStringLiteral("duplicateRefresh"));
    m_duplicateRefresh->setIdleIcon(ui::icon(ui::Icon::Refresh, style::colours().brandText));
    m_duplicateRefresh->setToolTip(QStringLiteral("Refresh duplicates"));
    m_duplicateRefresh->setAccessibleName(m_duplicateRefresh->toolTip());
    ui::setVariant(m_duplicateRefresh, QStringLiteral("flat"));
    // The returned task is dropped on purpose in these handlers: a QCoro task starts at once and
    // runs on without its Task object. Nobody awaits it, so the coroutine has to deal with its own
    // errors.
    connect(m_duplicateRefresh, &QPushButton::clicked, this, [this] { _fetchDuplicateGroups(); });
    headerRow->addWidget(m_duplicateRefresh);
    layout->addLayout(headerRow);

    auto* actions = new QWidget(m_duplicateCard);
    auto* flow = new ui::FlowLayout(actions, 8);
    m_mergeAll = duplicateActionButton(QStringLiteral("Merge duplicates zote (Acha 1 kwa kundi)"), ui::Icon::Check, actions);
    m_mergeAll->setObjectName(QStringLiteral("mergeAllDuplicates"));
    m_deleteAll = duplicateActionButton(QStringLiteral("Futa duplicates zote (Acha 1 kwa kila kundi)"), ui::Icon::Delete, actions);
    m_deleteAll->setObjectName(QStringLiteral("deleteAllDuplicates"));
    connect(m_mergeAll, &QPushButton::clicked, this, [this] { _mergeAllDuplicates(); });
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { _deleteAllDuplicates(); });
    flow->addWidget(m_mergeAll);
    flow->addWidget(m_deleteAll);
    layout->addWidget(actions);

    // Holds the empty text, the tiles and the note, so that the toggle hides or shows them
    // together.
    m_duplicateList = new QWidget(m_duplicateCard);
    m_duplicateList->setObjectName(QStringLiteral("duplicateList"));
    auto* listLayout = new QVBoxLayout(m_duplicateList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    m_duplicateEmpty = new QLabel(QStringLiteral("Hakuna duplicate zilizopatikana kwa filter uliyochagua."), m_duplicateList);
    m_duplicateEmpty->setObjectName(QStringLiteral("duplicateEmptyText"));
    listLayout->addWidget(m_duplicateEmpty);
    // This inner layout holds nothing but tiles, so an index in it is the tile's index, and
    // clearing it leaves the two labels alone.
    m_duplicateTiles = new QVBoxLayout();
    m_duplicateTiles->setSpacing(6);
    listLayout->addLayout(m_duplicateTiles);
    m_duplicateMoreNote = new QLabel(m_duplicateList);
    m_duplicateMoreNote->setObjectName(QStringLiteral("duplicateMoreNote"));
    m_duplicateMoreNote->setWordWrap(true);
    ui::setTone(m_duplicateMoreNote, QStringLiteral("muted"));
    listLayout->addWidget(m_duplicateMoreNote);
    layout->addWidget(m_duplicateList);
    return m_duplicateCard;
}

// The tile carries its group in two ways: the key as a property, by which refreshDuplicateCard and
// _mergeDuplicateGroup find the tile, and a copy of the group in each button's handler. A click
// thus acts on the group that was drawn, even if _duplicateGroups has been replaced since.
QWidget* ReportsPage::buildDuplicateTile(const Json& group)
{
    auto* tile = new QFrame();
    tile->setObjectName(QStringLiteral("duplicateTile"));
    tile->setProperty("tile", true);
    tile->setProperty("duplicateKey", keyOf(group));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    QLabel* first = ui::boldLabel(QStringLiteral("%1 | total: %2 | keep_id: %3")
                                      .arg(orDash(json::field(group, "key_type")), QString::number(totalOf(group)),
                                           QString::number(keepIdOf(group))),
                                  tile, QStringLiteral("duplicateTileTitle"));
    layout->addWidget(first);
    // The three texts go into one arg() call, which fills the places in a single pass; with
    // chained calls a sample name containing "%2" would be taken for a place.
    QLabel* second = ui::plainLabel(QStringLiteral("Mfano: %1 | Simu: %2 | NIDA: %3")
                                        .arg(orDash(json::field(group, "sample_name")), orDash(json::field(group, "sample_phone")),
                                             orDash(json::field(group, "sample_nida"))),
                                    tile, QStringLiteral("duplicateTileSample"));
    layout->addWidget(second);

    auto* buttons = new QWidget(tile);
    auto* flow = new ui::FlowLayout(buttons, 8);
    auto* merge = duplicateActionButton(QStringLiteral("Merge kuwa moja"), ui::Icon::Check, buttons);
    merge->setObjectName(QStringLiteral("mergeGroupButton"));
    auto* remove = duplicateActionButton(QStringLiteral("Futa duplicates (%1)").arg(receivedIdCount(group)), ui::Icon::Delete, buttons);
    remove->setObjectName(QStringLiteral("deleteGroupButton"));
    connect(merge, &QPushButton::clicked, this, [this, group] { _mergeDuplicateGroup(group); });
    connect(remove, &QPushButton::clicked, this, [this, group] { _deleteDuplicateGroup(group); });
    flow->addWidget(merge);
    flow->addWidget(remove);
    layout->addWidget(buttons);
    return tile;
}

// Throws the old tiles away and draws the first kShownTiles groups again. The new buttons start
// with their default state, so refreshDuplicateCard goes on after this call to set each one busy,
// enabled or disabled.
void ReportsPage::rebuildDuplicateTiles()
{
    m_groupsShownGeneration = m_groupsGeneration;
    // A button of a tile that has the focus (the merge that started this reload): the focus goes
    // to the same button of the tile drawn in its place, else to the card's refresh button.
    int focusedTile = std::exchange(m_tileFocusRow, -1);
    QString focusedName = std::exchange(m_tileFocusName, QString());
    // A button that still has the focus takes precedence over the position noted by
    // refreshDuplicateCard, which covers the case where the button had already been disabled and
    // so lost the focus.
    if (QWidget* focus = QApplication::focusWidget(); focus && m_duplicateList->isAncestorOf(focus)) {
        for (int i = 0; i < m_duplicateTiles->count(); ++i)
            if (QWidget* tile = m_duplicateTiles->itemAt(i)->widget(); tile && tile->isAncestorOf(focus)) {
                focusedTile = i;
                focusedName = focus->objectName();
            }
    }
    while (QLayoutItem* item = m_duplicateTiles->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once; deleted once the event that may have sent us here ends.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and the item does not own its widget,
        // so the two are released separately.
        delete item;
    }
    const int shown = std::min<int>(kShownTiles, int(_duplicateGroups.size()));
    for (int i = 0; i < shown; ++i) {
        QWidget* tile = buildDuplicateTile(_duplicateGroups[i]);
        m_duplicateTiles->addWidget(tile);
        // Shown with the list at once (a layout shows a widget added to it only once the event
        // loop has run), so that the focus given below is never on a tile not shown yet.
        tile->show();
    }
    // The new tiles' buttons come in Tab where they are drawn: above the member cards.
    ui::followDrawnOrder(m_duplicateCard->parentWidget());
    // -1 means that no tile button had the focus, and the focus is then left where it is.
    if (focusedTile >= 0) {
        QWidget* target = m_duplicateRefresh;
        if (m_duplicateTiles->count() > 0) {
            // The list may have become shorter: with tile 5 focused before and 3 tiles now, min(5,
            // 3 - 1) = 2 picks the last one. With no tiles, or no button of that name, the refresh
            // button stays the target.
            QWidget* tile = m_duplicateTiles->itemAt(std::min(focusedTile, m_duplicateTiles->count() - 1))->widget();
            if (QWidget* same = tile ? tile->findChild<QWidget*>(focusedName) : nullptr)
                target = same;
        }
        ui::focusWhenShown(target);
    }
}

// Derives the look of the card from the loading flag, the two key sets, m_groupActionRunning and
// the groups. The coroutines below therefore change that state first and call refresh()
// afterwards; a state change without it would leave the buttons as they were.
void ReportsPage::refreshDuplicateCard()
{
    m_duplicateCountLabel->setText(QStringLiteral("Data zilizojirudia: %1 makundi").arg(_duplicateGroupCount));
    m_duplicateToggle->setText(_showDuplicates ? QStringLiteral("Ficha") : QStringLiteral("Onesha duplicates"));
    m_duplicateToggle->setIcon(ui::icon(_showDuplicates ? ui::Icon::ChevronDown : ui::Icon::ChevronRight, style::colours().brandText));
    m_duplicateRefresh->setBusy(_isLoadingDuplicates);

    // A busy button is disabled while busy; one that is not busy may still have to wait.
    const bool idle = !_isLoadingDuplicates && _mergingDuplicateKeys.isEmpty() && _deletingDuplicateKeys.isEmpty()
        && !m_groupActionRunning;
    m_mergeAll->setBusy(_isLoadingDuplicates || !_mergingDuplicateKeys.isEmpty());
    m_deleteAll->setBusy(_isLoadingDuplicates || !_deletingDuplicateKeys.isEmpty());
    // Comes after setBusy. Each condition that makes one of these buttons busy also makes idle
    // false, so this cannot enable a busy button.
    m_mergeAll->setEnabled(idle);
    m_deleteAll->setEnabled(idle);

    m_duplicateList->setVisible(_showDuplicates);
    // Tiles are rebuilt only when a fetch has brought new groups. A refresh that merely changes a
    // busy state keeps the existing tiles, and with them the focus and the buttons whose click may
    // be running.
    if (m_groupsShownGeneration != m_groupsGeneration)
        rebuildDuplicateTiles();
    m_duplicateEmpty->setVisible(_duplicateGroups.isEmpty() && !_isLoadingDuplicates);
    // Compares the groups held, not the server's total: with 35 groups held the note says 20 of
    // 35, even if the heading names a larger count.
    const bool more = _duplicateGroups.size() > kShownTiles;
    m_duplicateMoreNote->setVisible(more);
    m_duplicateMoreNote->setText(more ? QStringLiteral("Inaonyesha makundi %1 tu kati ya %2. Tumia filter au refresh kuona mabadiliko.")
                                            .arg(QString::number(kShownTiles), QString::number(_duplicateGroups.size()))
                                      : QString());

    const bool canEdit = _canEditMembers();
    for (int i = 0; i < m_duplicateTiles->count(); ++i) {
        QWidget* tile = m_duplicateTiles->itemAt(i)->widget();
        if (!tile)
            continue;
        const QString key = tile->property("duplicateKey").toString();
        const bool merging = _mergingDuplicateKeys.contains(key);
        const bool deleting = _deletingDuplicateKeys.contains(key);
        auto* merge = tile->findChild<ui::BusyButton*>(QStringLiteral("mergeGroupButton"));
        auto* remove = tile->findChild<ui::BusyButton*>(QStringLiteral("deleteGroupButton"));
        // One merge or deletion at a time, and none before the groups are read again after one.
        const bool free = !merging && !deleting && !m_groupActionRunning && !_isLoadingDuplicates;
        merge->setBusy(merging);
        remove->setBusy(deleting);
        // Disabling a widget takes the focus from it, so the position and name of a button about
        // to be disabled are noted before setEnabled below. The next rebuildDuplicateTiles uses
        // the note to give the focus back. Buttons of a tile that is itself merging or deleting
        // are not noted here.
        if (!(canEdit && free) && !merging && !deleting)
            for (ui::BusyButton* b : {merge, remove})
                if (b->hasFocus()) {
                    m_tileFocusRow = i;
                    m_tileFocusName = b->objectName();
                }
        merge->setEnabled(canEdit && free);
        remove->setEnabled(canEdit && free);
    }
}

// Opens or closes the list. The refresh comes first so that the list appears at once; groups are
// fetched on opening only while none are held, which also means that an empty result is asked for
// again at the next opening.
void ReportsPage::toggleDuplicates()
{
    _showDuplicates = !_showDuplicates;
    refresh();
    if (_showDuplicates && _duplicateGroups.isEmpty())
        _fetchDuplicateGroups();
}

// ---------------------------------------------------------------------------------------------
// Fetching groups

QString ReportsPage::_buildDuplicateUri(int limit, qint64 offset) const
{
    // The same script serves the card (80 groups from offset 0) and the paged fetch of all groups
    // (500 from a moving offset). The report's filters are added to both, so an action on "all"
    // groups covers the groups of the current filters and no others.
    url::Pairs pairs{{QStringLiteral("duplicate_only"), QStringLiteral("1")},
                     {QStringLiteral("duplicate_limit"), QString::number(limit)},
                     {QStringLiteral("duplicate_offset"), QString::number(offset)}};
    pairs += filterKeys();
    return ServerConfig::primaryServerRoot() + QStringLiteral("fetch_members.php?") + url::query(pairs);
}

QList<Json> ReportsPage::_readDuplicateGroups(const Json& body)
{
    // A body that is not an object, or whose data is not an array, gives an empty list instead of
    // an error, and elements that are not objects are skipped. A caller that must tell "no groups"
    // from "no answer" has to look at the status itself.
    QList<Json> groups;
    const Json& data = json::field(body, "data");
    if (!body.is_object() || !data.is_array())
        return groups;
    for (const Json& group : data)
        if (group.is_object())
            groups << group;
    return groups;
}

QCoro::Task<void> ReportsPage::_fetchDuplicateGroups()
{
    // The page can be closed while a request is running, and the coroutine then resumes with a
    // dangling this. The guarded pointer becomes null in that case, so it is tested after each
    // wait before any member is touched; the other coroutines of the page follow the same pattern.
    QPointer<ReportsPage> self = this;
    _isLoadingDuplicates = true;
    refresh();
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(_buildDuplicateUri(kCardLimit, 0));
        if (!self)
            co_return;
        if (reply.status == 200) {
            // Everything that can throw works on locals, and the members are replaced only
            // afterwards. A reply that cannot be parsed thus leaves the old groups together with
            // their old count.
            const Json body = json::parse(reply.body);
            QList<Json> groups = _readDuplicateGroups(body);
            const auto count = json::strictWholeNumber(json::field(body, "count_total"));
            // The server's total covers groups beyond the 80 asked for; without a usable one the
            // number of groups read stands in. It must be read before the list is moved away on
            // the next line.
            _duplicateGroupCount = count.value_or(groups.size());
            _duplicateGroups = std::move(groups);
            // Tells refreshDuplicateCard that the tiles no longer match the groups.
            ++m_groupsGeneration;
        }
    } catch (...) {
        // The groups and count shown stay.
    }
    if (!self)
        co_return;
    // Reached after a failure too, so the buttons do not stay busy. A status other than 200 also
    // ends here without a message.
    _isLoadingDuplicates = false;
    refresh();
}

QCoro::Task<QList<Json>> ReportsPage::_fetchAllDuplicateGroupsForDeletion()
{
    // Reads page after page until the server stops reporting has_more. Pages of 500, 500 and 120
    // groups are asked for at offsets 0, 500 and 1000 and give 1120 groups. A page with another
    // status than 200 throws, and the pages already read are discarded with it, so no run is
    // planned from them.
    QPointer<ReportsPage> self = this;
    QList<Json> all;
    qint64 offset = 0;
    for (int page = 0; page < kMaxAllPages; ++page) {
        // The address is built from the page's filters, so the page must still exist for each
        // further request. Throwing ends the fetch, and the caller finds its own pointer null as
        // well.
        if (!self)
            throw AppError(QStringLiteral("Imeshindikana kupakua duplicates zote."));
        const HttpResponse reply = co_await DualServerApi::getWithFallback(_buildDuplicateUri(kAllLimit, offset));
        if (reply.status != 200)
            throw AppError(QStringLiteral("Imeshindikana kupakua duplicates zote."));
        const Json body = json::parse(reply.body);
        const QList<Json> groups = _readDuplicateGroups(body);
        all += groups;
        // An empty page ends the loop even if has_more is true: the offset would not move, and the
        // same request would be repeated up to the page bound.
        if (!body.is_object() || !json::isTrue(json::field(body, "has_more")) || groups.isEmpty())
            break;
        offset += groups.size();
    }
    co_return all;
}

// ---------------------------------------------------------------------------------------------
// Requests

QCoro::Task<Json> ReportsPage::_performMergeRequest(QList<qint64> ids, qint64 keepId, qint64 requesterUserId)
{
    // Sends one group's merge and returns the server's JSON object, which may still be a refusal:
    // the caller has to test success. Two kinds of error leave here: OutcomeUnknownError when the
    // merge may have taken place, and AppError with the cause when it was not carried out. The
    // callers treat them differently, so the first must not be turned into the second.
    Json idList = Json::array();
    for (qint64 id : ids)
        idList.push_back(id);
    const Json body = {{"keep_id", keepId}, {"duplicate_ids", idList}, {"requester_user_id", requesterUserId}};
    const QString root = ServerConfig::primaryServerRoot();
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Duplicate merge");
    // The two addresses are alternatives for the same script and are tried in this order; the
    // second is used only if the rule below lets the walk move on.
    walk.steps = AddressWalk::direct({root + QStringLiteral("merge_members.php"), root + QStringLiteral("php_api/merge_members.php")});
    const QByteArray data = json::dumpUtf8(body);
    // The encoded body is captured by value because the walk is moved into run() and builds each
    // request later, from the same bytes.
    walk.request = [data](const QUrl& u) { return HttpRequest::postJson(u, data, kMergeTimeout); };
    // A JSON object is the answer whatever the status; a 2xx that is not one ends the walk
    // all the same (the walk's rule for a body).
    walk.rule = [](const HttpResponse& reply) {
        const auto decoded = json::tryParse(reply.body.trimmed());
        return decoded && decoded->is_object() ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
    };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    if (outcome.accepted)
        co_return json::parse(outcome.acceptedReply().body.trimmed());
    // No whole answer, or a 2xx that is not a JSON object (the script ran): it may be merged.
    AddressWalk::throwIfUnknown(outcome);
    // Each attempt overwrites the text, so the user is shown the cause at the last address tried.
    QString lastError;
    for (const AddressWalk::Attempt& attempt : outcome.attempts) {
        if (!attempt.reply) {
            // A stored exception can be told apart by type only by throwing it again. The specific
            // handlers stand before the general ones, so a network failure keeps its own message
            // and an unreadable reply gets the general text.
            try {
                std::rethrow_exception(attempt.error);
            } catch (const NetworkError& e) {
                lastError = e.message();
            } catch (const PlatformError& e) {
                // A reply the network layer could not read: its detail is for the log.
                qWarning().noquote() << QStringLiteral("Merge: the answer of %1 cannot be read: %2").arg(attempt.address.toString(), e.message());
                lastError = unreadableReplyText();
            } catch (const AppError& e) {
                lastError = e.message();
            } catch (const std::exception& e) {
                lastError = QString::fromStdString(e.what());
            }
            continue;
        }
        const QString text = attempt.reply->body.trimmed();
        // Sorts a reply by its first character, then by parsing. "<br>" counts as HTML; "[1]"
        // parses but is no object; a cut-off "{" followed by half a field does not parse, and its
        // first 200 characters go to the log instead of the screen.
        if (!text.startsWith(QLatin1Char('{')) && !text.startsWith(QLatin1Char('['))) {
            lastError = QStringLiteral("Endpoint ") + attempt.address.toString() + QStringLiteral(" imerudisha HTML/non-JSON.");
        } else if (json::tryParse(text)) {
            lastError = QStringLiteral("Response ya merge si object ya JSON.");
        } else {
            qWarning().noquote() << QStringLiteral("Merge: the answer of %1 is not JSON: %2").arg(attempt.address.toString(), text.left(200));
            lastError = unreadableReplyText();
        }
    }
    throw AppError(lastError);
}

QCoro::Task<ReportsPage::DeleteResult> ReportsPage::sendDelete(qint64 id, qint64 requesterUserId)
{
    // Deletes one record through a single address and reduces the outcome to three results. It is
    // the request of both delete actions, which call it once for each id and tally what it
    // returns.
    const Json body = {{"id", id}, {"requester_user_id", requesterUserId}};
    AddressWalk::Outcome outcome;
    try {
        outcome = co_await AddressWalk::sendOne(
            HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("delete_member.php")),
                                  json::dumpUtf8(body), kDeleteTimeout),
            QStringLiteral("Duplicate delete"),
            AddressWalk::jsonObjectAccepting([](const Json& reply) { return json::isTrue(json::field(reply, "success")); }));
    } catch (const std::exception&) {
        // A standard exception counts as one failed record instead of leaving the coroutine, so a
        // run over many ids goes on with the next one.
        co_return DeleteResult::Failed;
    }
    switch (outcome.result) {
    case AddressWalk::Result::Accepted:
        co_return DeleteResult::Deleted;
    // In both cases the server may have carried out the deletion. The record is then neither
    // reported as failed, which would invite a second try, nor noted as gone.
    case AddressWalk::Result::Unknown:
    case AddressWalk::Result::DoneUnreadable:
        co_return DeleteResult::MayBeDeleted;
    case AddressWalk::Result::Refused:
    case AddressWalk::Result::NotSent:
        break;
    }
    co_return DeleteResult::Failed;
}

// Each result raises exactly one of the three counters, so their sum is the number of deletions
// sent.
void ReportsPage::DeleteTally::add(DeleteResult result)
{
    (result == DeleteResult::Deleted ? deleted : result == DeleteResult::Failed ? failed : unknown) += 1;
}

QString ReportsPage::DeleteTally::message(const QString& deletedWord) const
{
    // Expects at least one deleted or unknown record; the callers show their own text when
    // everything failed. For 3 deleted, 1 failed and 0 unknown, with the word "Imefuta duplicate",
    // the result is "Imefuta duplicate 3, imeshindwa 1.".
    if (deleted == 0)
        return QStringLiteral("Hatukupata jibu kamili la server: huenda records %1 tayari zimefutwa. "
                              "Angalia orodha ya duplicates iliyosasishwa kabla ya kufuta tena.")
            .arg(unknown);
    QString text = QStringLiteral("%1 %2").arg(deletedWord, QString::number(deleted));
    if (failed > 0)
        text += QStringLiteral(", imeshindwa %1").arg(failed);
    if (unknown > 0)
        text += QStringLiteral(", hatukupata jibu kamili kwa %1 (huenda zimefutwa; angalia orodha iliyosasishwa)").arg(unknown);
    return text + QLatin1Char('.');
}

SnackBar::Kind ReportsPage::DeleteTally::kind() const
{
    // An unclear answer turns a success into a warning, a plain failure does not: 3 deleted and 1
    // unknown give Warning, 3 deleted and 1 failed give Success, whose text still names the
    // failure.
    return deleted == 0 ? SnackBar::Kind::Error : unknown > 0 ? SnackBar::Kind::Warning : SnackBar::Kind::Success;
}

QCoro::Task<bool> ReportsPage::confirm(QString title, QString text, QString yesText)
{
    // Asks a yes/no question and gives true only for the answer 1; an invalid answer, or a page
    // without a navigator, counts as no. The texts are taken by value because the coroutine is
    // suspended while the dialog is open and must not refer to a caller's temporaries.
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return false;
    QList<Navigator::DialogButton> buttons;
    buttons.append(Navigator::DialogButton{QStringLiteral("Ghairi"), QStringLiteral("confirmCancel"), false});
    buttons.append(Navigator::DialogButton{yesText, QStringLiteral("confirmYes"), true});
    auto* label = new PlainLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QWidget* dialog = navigator->makeDialog(title, label, buttons, QStringLiteral("confirmDialog"));
    // A deleting answer ("Futa", "Futa zote") is the red filled button.
    if (yesText.startsWith(QLatin1String("Futa")))
        if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes")))
            ui::setVariant(yes, QStringLiteral("danger"));
    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant answer = co_await navigator->showOverlay(dialog, options);
    co_return answer.isValid() && answer.toInt() == 1;
}

// ---------------------------------------------------------------------------------------------
// One group

QCoro::Task<void> ReportsPage::_mergeDuplicateGroup(Json group)
{
    // Merges one group in a single request. The group is a copy, because the tile and the page's
    // list can be replaced while the dialog or the request is open. The checks run from right to
    // user id to running action to plan, and nothing is sent before the confirmation.
    QPointer<ReportsPage> self = this;
    if (!_canEditMembers()) {
        _showSnackBar(kNoRight, SnackBar::Kind::Warning);
        co_return;
    }
    const qint64 requester = _requesterUserId();
    if (requester <= 0) {
        _showSnackBar(kNoRequester, SnackBar::Kind::Error);
        co_return;
    }
    if (m_groupActionRunning)
        co_return;
    // Even for a single group the plan takes the other groups into account: ids that another group
    // on the card keeps, or that are already deleted, drop out. The numbers in the dialog come
    // from this plan, not from the raw group.
    const QList<PlannedGroup> plan = planRun({group}, protectedIds());
    if (plan.isEmpty()) {
        _showSnackBar(QStringLiteral("Hakuna records sahihi za ku-merge."), SnackBar::Kind::Info);
        co_return;
    }
    const qint64 keep = plan.first().keepId;
    const QList<qint64> ids = plan.first().ids;
    const bool yes = co_await confirm(QStringLiteral("Merge duplicates"),
                                      QStringLiteral("Utaunganisha records %1 ndani ya keep_id=%2, kisha duplicates zitafutwa. Unaendelea?")
                                          .arg(QString::number(ids.size()), QString::number(keep)),
                                      QStringLiteral("Merge"));
    // The flag is not held while the dialog is open, so another action may have started meanwhile.
    // No wait lies between this second test and setting the flag below, so two actions cannot both
    // pass it.
    if (!self || !yes || m_groupActionRunning)
        co_return;

    const QString key = keyOf(group);
    // The tile the merge was started from: once the groups are read again, the focus is on the
    // tile drawn in its place (the report reloads behind its progress bar meanwhile).
    int tile = -1;
    for (int i = 0; i < m_duplicateTiles->count(); ++i)
        if (QWidget* w = m_duplicateTiles->itemAt(i)->widget(); w && w->property("duplicateKey").toString() == key)
            tile = i;
    m_groupActionRunning = true;
    _mergingDuplicateKeys.insert(key);
    refresh();
    QString failure;
    bool merged = false;
    bool unknown = false;
    // The script answered 2xx and its answer cannot be read: the group is most likely merged.
    bool ranUnread = false;
    try {
        const Json reply = co_await _performMergeRequest(ids, keep, requester);
        if (!self)
            co_return;
        // A refusal leaves merged false: the groups are not read again, and the flag is released
        // further down so that the user can retry.
        if (!json::isTrue(json::field(reply, "success"))) {
            const QString message = json::text(json::field(reply, "message"));
            _showSnackBar(message.isEmpty() ? QStringLiteral("Merge imeshindikana") : message, SnackBar::Kind::Error);
        } else {
            merged = true;
            // Remembered on the page because the fetch that follows can fail and leave the old
            // groups on the card. planRun then still leaves these ids out and drops a group whose
            // kept record is among them.
            for (qint64 id : ids)
                m_goneMemberIds.insert(id);
            // The server's own count is preferred; without a usable one the number of ids sent is
            // shown.
            const qint64 n = json::strictWholeNumber(json::field(reply, "deleted_count")).value_or(ids.size());
            _showSnackBar(QStringLiteral("Merge imefanikiwa. Duplicates %1 zimeunganishwa kuwa record moja.").arg(n), SnackBar::Kind::Success);
        }
    } catch (const OutcomeUnknownError& e) {
        qWarning().noquote() << QStringLiteral("Merge, outcome unknown:") << e.message();
        unknown = true;
        // Tells the two unclear cases apart: after a 2xx that could not be read the groups are
        // fetched again automatically, otherwise the message asks the user to refresh.
        ranUnread = e.doneUnreadable();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        _showSnackBar(QStringLiteral("Kosa la merge: ") + failure, SnackBar::Kind::Error);
    if (unknown)
        _showSnackBar(QStringLiteral("Hatukupata jibu kamili la server: huenda kundi hili tayari limeunganishwa (keep_id=%1). "
                                     "Bonyeza \"Refresh duplicates\" kuona kama bado lipo kabla ya kujaribu tena.")
                          .arg(keep),
                      SnackBar::Kind::Error);
    // Merged, or most likely so: the groups are read again.
    if (merged || ranUnread) {
        // The flag and the busy key stay set during both reloads, so no other action can be
        // planned from groups that still name merged records.
        co_await _reloadReportData();
        if (!self)
            co_return;
        co_await _fetchDuplicateGroups();
        if (!self)
            co_return;
    }
    _mergingDuplicateKeys.remove(key);
    m_groupActionRunning = false;
    refresh();
    QWidget* focus = QApplication::focusWidget();
    // Runs after refresh(), which has set the new buttons' enabled state. A visible focus inside
    // the card is left alone; otherwise it goes to the merge button at the old position, or to the
    // refresh button when that one is missing or disabled.
    if (tile >= 0 && (!focus || !focus->isVisible() || !m_duplicateCard->isAncestorOf(focus))) {
        QWidget* target = m_duplicateRefresh;
        if (m_duplicateTiles->count() > 0)
            if (QWidget* w = m_duplicateTiles->itemAt(std::min(tile, m_duplicateTiles->count() - 1))->widget())
                if (auto* same = w->findChild<QWidget*>(QStringLiteral("mergeGroupButton")); same && same->isEnabled())
                    target = same;
        ui::focusWhenShown(target);
    }
}

QCoro::Task<void> ReportsPage::_deleteDuplicateGroup(Json group)
{
    // Deletes a group's surplus records with one request each, unlike the merge, which sends the
    // group as a whole. The group can therefore end up partly deleted, which is why the results
    // are tallied.
    QPointer<ReportsPage> self = this;
    if (!_canEditMembers()) {
        _showSnackBar(kNoDeleteRight, SnackBar::Kind::Warning);
        co_return;
    }
    const qint64 requester = _requesterUserId();
    if (requester <= 0) {
        _showSnackBar(kNoRequester, SnackBar::Kind::Error);
        co_return;
    }
    if (m_groupActionRunning)
        co_return;
    const QList<PlannedGroup> plan = planRun({group}, protectedIds());
    if (plan.isEmpty()) {
        _showSnackBar(QStringLiteral("Hakuna duplicate ya kufuta kwenye kundi hili."), SnackBar::Kind::Info);
        co_return;
    }
    const QList<qint64> ids = plan.first().ids;
    const bool yes = co_await confirm(QStringLiteral("Futa duplicates"),
                                      QStringLiteral("Una uhakika unataka kufuta records %1 zilizojirudia? Tutahifadhi record ya keep_id=%2.")
                                          .arg(QString::number(ids.size()), json::text(json::field(group, "keep_id"))),
                                      QStringLiteral("Futa"));
    if (!self || !yes || m_groupActionRunning)
        co_return;

    const QString key = keyOf(group);
    m_groupActionRunning = true;
    _deletingDuplicateKeys.insert(key);
    refresh();
    DeleteTally tally;
    // The ids are sent one after another, and neither a failure nor an unclear answer stops the
    // rest.
    for (qint64 id : ids) {
        const DeleteResult result = co_await sendDelete(id, requester);
        if (!self)
            co_return;
        tally.add(result);
        // Only a confirmed deletion is noted. A record that may be deleted stays available to
        // later plans if the server still lists it.
        if (result == DeleteResult::Deleted)
            m_goneMemberIds.insert(id);
    }
    // The tile stops showing as busy here, but m_groupActionRunning stays true, so its buttons
    // remain disabled until the groups have been read again.
    _deletingDuplicateKeys.remove(key);
    // No record is reported or suspected as deleted, so there is nothing to read again. The flag
    // has to be released here, because _finishGroupAction is not reached.
    if (tally.deleted == 0 && tally.unknown == 0) {
        m_groupActionRunning = false;
        refresh();
        _showSnackBar(QStringLiteral("Imeshindwa kufuta duplicates za kundi hili."), SnackBar::Kind::Error);
        co_return;
    }
    refresh();
    _showSnackBar(tally.message(QStringLiteral("Imefuta duplicate")), tally.kind());
    co_await _finishGroupAction();
}

// ---------------------------------------------------------------------------------------------
// Every group

QCoro::Task<std::optional<ReportsPage::AllGroupsRun>> ReportsPage::_prepareAllGroupsRun(
    QString noRightText, QString nothingToDoText, QString title, QString question, QString yesText)
{
    // The common start of the two "all groups" actions: checks, fetch of all groups, plan and
    // confirmation. An empty result means that the caller must stop; any message has already been
    // shown. It does not set m_groupActionRunning itself, so the caller has to do that before its
    // first request.
    QPointer<ReportsPage> self = this;
    if (m_groupActionRunning)
        co_return std::nullopt;
    if (!_canEditMembers()) {
        _showSnackBar(noRightText, SnackBar::Kind::Warning);
        co_return std::nullopt;
    }
    const qint64 requester = _requesterUserId();
    if (requester < 1) {
        _showSnackBar(kNoRequester, SnackBar::Kind::Error);
        co_return std::nullopt;
    }
    // Makes both "all" buttons busy and disables the tiles' buttons during the paged fetch, when
    // m_groupActionRunning is not yet set.
    _isLoadingDuplicates = true;
    refresh();
    QList<Json> groups;
    QString failure;
    try {
        groups = co_await _fetchAllDuplicateGroupsForDeletion();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return std::nullopt;
    // Reset before the failure is looked at, so that the card becomes usable again either way.
    _isLoadingDuplicates = false;
    refresh();
    if (!failure.isEmpty()) {
        _showSnackBar(failure, SnackBar::Kind::Error);
        co_return std::nullopt;
    }
    // Planned from the freshly fetched groups rather than the card's. protectedIds is read after
    // the fetch, so deletions confirmed up to now are taken into account.
    AllGroupsRun run{planRun(groups, protectedIds()), requester};
    if (run.plan.isEmpty()) {
        _showSnackBar(nothingToDoText, SnackBar::Kind::Info);
        co_return std::nullopt;
    }
    // The question shows what will really be sent: two groups left with one id each read as 2
    // records in 2 groups, while groups without a removable record are not counted.
    const bool yes = co_await confirm(title, question.arg(QString::number(idCount(run.plan)), QString::number(run.plan.size())), yesText);
    if (!self || !yes || m_groupActionRunning)
        co_return std::nullopt;
    co_return run;
}

QCoro::Task<void> ReportsPage::_mergeAllDuplicates()
{
    QPointer<ReportsPage> self = this;
    const std::optional<AllGroupsRun> run = co_await _prepareAllGroupsRun(
        kNoRight, QStringLiteral("Hakuna duplicates za ku-merge kwa sasa."), QStringLiteral("Merge duplicates zote"),
        QStringLiteral("Utaunganisha records %1 kwenye makundi %2. Kila kundi litaacha record moja (keep_id). Unaendelea?"),
        QStringLiteral("Merge zote"));
    if (!self || !run)
        co_return;
    // Refers into run, which lives in the coroutine's frame, so the reference stays valid across
    // the waits below.
    const QList<PlannedGroup>& plan = run->plan;
    const qint64 requester = run->requester;

    // Only planned groups are marked, and all of them at once, so their tiles show as busy until
    // the run ends, not just while their own request is out.
    QSet<QString> keys;
    for (const PlannedGroup& p : plan)
        keys.insert(keyOf(p.group));
    m_groupActionRunning = true;
    _mergingDuplicateKeys += keys;
    refresh();
    int mergedGroups = 0;
    qint64 mergedRecords = 0;
    int failures = 0;
    // The group whose merge got no whole answer: the run stops there.
    std::optional<qint64> unknownKeep;
    // One request for each group, in plan order. A refusal or a clear error is counted and the run
    // goes on; an unknown outcome stops it, and the groups after it are not sent.
    for (const PlannedGroup& p : plan) {
        try {
            const Json reply = co_await _performMergeRequest(p.ids, p.keepId, requester);
            if (!self)
                co_return;
            if (json::isTrue(json::field(reply, "success"))) {
                ++mergedGroups;
                for (qint64 id : p.ids)
                    m_goneMemberIds.insert(id);
                // The count comes from the server, so the sum is kept within range instead of
                // overflowing, which is undefined for signed integers.
                mergedRecords = json::saturatingAdd(
                    mergedRecords, json::strictWholeNumber(json::field(reply, "deleted_count")).value_or(p.ids.size()));
            } else {
                ++failures;
            }
        } catch (const OutcomeUnknownError& e) {
            qWarning().noquote() << QStringLiteral("Merge of all groups, outcome unknown:") << e.message();
            if (!self)
                co_return;
            unknownKeep = p.keepId;
            break;
        } catch (...) {
            ++failures;
        }
    }
    if (!self)
        co_return;
    _mergingDuplicateKeys -= keys;
    // Tested before the "nothing merged" case: even with mergedGroups at 0 this group may have
    // been merged, so the data must be read again. The flag is released by _finishGroupAction.
    if (unknownKeep) {
        refresh();
        QString message = QStringLiteral("Merge imesimama: hatukupata jibu kamili la server kwa kundi la keep_id=%1, huenda tayari "
                                         "limeunganishwa. Makundi %2 yameunganishwa kabla yake")
                              .arg(QString::number(*unknownKeep), QString::number(mergedGroups));
        if (failures > 0)
            message += QStringLiteral(", yameshindwa %1").arg(failures);
        _showSnackBar(message + QStringLiteral(". Angalia orodha ya duplicates iliyosasishwa kabla ya kujaribu tena."),
                      SnackBar::Kind::Error);
        co_await _finishGroupAction();
        co_return;
    }
    // Each request failed clearly, so the groups shown still hold and no reload is needed; the
    // flag is released here instead.
    if (mergedGroups == 0) {
        m_groupActionRunning = false;
        refresh();
        _showSnackBar(QStringLiteral("Imeshindwa ku-merge duplicates zote."), SnackBar::Kind::Error);
        co_return;
    }
    refresh();
    // For 4 merged groups with 9 records and 1 failure the text becomes "Merge imekamilika:
    // makundi 4, records 9, yameshindwa 1.".
    QString message = QStringLiteral("Merge imekamilika: makundi %1, records %2").arg(QString::number(mergedGroups), QString::number(mergedRecords));
    if (failures > 0)
        message += QStringLiteral(", yameshindwa %1").arg(failures);
    _showSnackBar(message + QLatin1Char('.'), SnackBar::Kind::Success);
    co_await _finishGroupAction();
}

QCoro::Task<void> ReportsPage::_deleteAllDuplicates()
{
    QPointer<ReportsPage> self = this;
    // Prepares the run like the merge of all groups, then sends one deletion for each planned id.
    // An unclear answer does not stop this run: it is tallied, and the next record follows.
    const std::optional<AllGroupsRun> run = co_await _prepareAllGroupsRun(
        kNoDeleteRight, QStringLiteral("Hakuna duplicates za kufuta kwa sasa."), QStringLiteral("Futa duplicates zote"),
        QStringLiteral("Utafuta records %1 zilizojirudia kwenye makundi %2. Kila kundi litaacha record 1 tu. Unaendelea?"),
        QStringLiteral("Futa zote"));
    if (!self || !run)
        co_return;
    const QList<PlannedGroup>& plan = run->plan;
    const qint64 requester = run->requester;

    QSet<QString> keys;
    for (const PlannedGroup& p : plan)
        keys.insert(keyOf(p.group));
    m_groupActionRunning = true;
    _deletingDuplicateKeys += keys;
    refresh();
    DeleteTally tally;
    for (const PlannedGroup& p : plan) {
        for (qint64 id : p.ids) {
            const DeleteResult result = co_await sendDelete(id, requester);
            if (!self)
                co_return;
            tally.add(result);
            if (result == DeleteResult::Deleted)
                m_goneMemberIds.insert(id);
        }
    }
    // Removes just the keys added above. The buttons stay disabled through m_groupActionRunning
    // until one of the two endings below releases it.
    _deletingDuplicateKeys -= keys;
    // As for one group: when each deletion clearly failed, the flag is released without a reload.
    // A single unknown result is enough to take the other path, since a record may be gone.
    if (tally.deleted == 0 && tally.unknown == 0) {
        m_groupActionRunning = false;
        refresh();
        _showSnackBar(QStringLiteral("Imeshindwa kufuta duplicates zote."), SnackBar::Kind::Error);
        co_return;
    }
    refresh();
    _showSnackBar(tally.message(QStringLiteral("Imefuta duplicates")), tally.kind());
    co_await _finishGroupAction();
}

// What a plan must respect beyond its own groups: the records kept by the groups the card holds,
// including those past the 20 drawn, and the records whose removal the server has confirmed. The
// first matters when an "all groups" fetch differs from what the card shows.
duplicate_groups::Protected ReportsPage::protectedIds() const
{
    return {keptIds(_duplicateGroups), m_goneMemberIds};
}

QCoro::Task<void> ReportsPage::_finishGroupAction()
{
    // Records are gone: the report and the card's groups are read again before the next merge
    // or deletion may start, so that none works from groups that name a deleted record.
    QPointer<ReportsPage> self = this;
    // Called with m_groupActionRunning still true and the busy keys already removed.
    co_await _reloadReportData();
    if (!self)
        co_return;
    co_await _fetchDuplicateGroups();
    if (!self)
        co_return;
    // A failed fetch of the groups does not throw, so the flag is released in that case too; the
    // old groups then stay on the card, and m_goneMemberIds keeps their deleted records out of the
    // next plan.
    m_groupActionRunning = false;
    refresh();
}
