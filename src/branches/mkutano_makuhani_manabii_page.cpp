/*
 * Loads the member list from the server page by page, keeps the people whose role falls into one
 * of the role groups, and shows them as cards that can be narrowed by group, zone and search text.
 * A fetch rebuilds the sorted people, their search bytes, the counts and the zone choices
 * together; _applyFilters() then picks the matching positions, and refresh() writes the state to
 * the widgets. The filtered list and the search offsets are positions in _qualified, so replacing
 * that list without rebuilding both would make them point at the wrong people.
 */
#include "mkutano_makuhani_manabii_page.h"

#include "branch_form_widgets.h"
#include "card_list.h"
#include "core/choice_lists.h"
#include "core/dual_server_api.h"
#include "platform/app_error.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/flow_layout.h"
#include "ui/labels.h"
#include "ui/plain_label.h"
#include "ui/style.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

namespace {

constexpr int kDefaultMaxPages = 500;
// Shared by all instances of the page, so a value set for a test stays in force until
// resetMaxPages() is called.
int g_maxPages = kDefaultMaxPages;
const QString kAll = QStringLiteral("Wote");
const QString kAllZones = QStringLiteral("KANDA ZOTE");

QString textOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

// Orders by character code and not by the user's locale, so the order is the same on all machines;
// "Z" comes before "a".
bool codeLess(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

namespace assembly {

// Row order counts twice: _detectGroup() returns the first row that matches, and the chips are
// built in this order. The words must be in lower case, since they are compared with a lowered
// role. "watendakazi" and "walezi" need their own entries because they do not contain their
// singular forms.
const QList<std::pair<QString, QStringList>>& roleGroupTable()
{
    static const QList<std::pair<QString, QStringList>> table{
        {QStringLiteral("Makuhani"), {QStringLiteral("kuhani"), QStringLiteral("makuhani")}},
        {QStringLiteral("Manabii"), {QStringLiteral("nabii"), QStringLiteral("manabii")}},
        {QStringLiteral("Watendakazi"), {QStringLiteral("mtendakazi"), QStringLiteral("watendakazi")}},
        {QStringLiteral("Mlezi"), {QStringLiteral("mlezi"), QStringLiteral("walezi")}},
    };
    return table;
}

QString _norm(const QString& text)
{
    return text.toLower().trimmed();
}

// Matches by containment, so a longer title still finds its group. A role naming two groups gets
// the earlier row: "Mlezi na Nabii" becomes Manabii, because that row is tried before Mlezi.
// "Nyingine" marks no match and must not be used as a group name in the table.
QString _detectGroup(const QString& role)
{
    const QString n = _norm(role);
    for (const auto& [group, words] : roleGroupTable())
        for (const QString& word : words)
            if (n.contains(word))
                return group;
    return QStringLiteral("Nyingine");
}

bool _isQualifiedRole(const QString& role)
{
    return _detectGroup(role) != QLatin1String("Nyingine");
}

// Joins the name parts that are not blank, so a missing middle name leaves no double space: " A ",
// "" and "B" give "A B". The single name fields are tried only when all three parts are blank.
QString _fullName(const Json& row)
{
    QStringList parts;
    for (const char* key : {"firstname", "middlename", "lastname"}) {
        const QString part = textOf(row, key).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    // Only a missing or null full_name leads on to name; otherwise the text is taken as it stands,
    // untrimmed.
    if (json::has(row, "full_name") && !json::field(row, "full_name").is_null())
        return textOf(row, "full_name");
    if (json::has(row, "name") && !json::field(row, "name").is_null())
        return textOf(row, "name");
    return QStringLiteral("Mwanajumuiya");
}

// Trimming and upper-casing make " kanda a" and "Kanda A" one zone in the counts and the filter.
// The result is never empty, which keeps it apart from the QString() key that stands for all zones
// in m_counts.
QString _zoneOf(const Json& row)
{
    const QString zone = textOf(row, "zone").trimmed().toUpper();
    return zone.isEmpty() ? QStringLiteral("BILA KANDA") : zone;
}

// Accepts a bare array or an object with the rows under data or flat_data, in that order. Any
// other reply gives an empty array, which _fetchAllMembers() takes as the end of the list.
Json _extractRows(const Json& reply)
{
    if (reply.is_array())
        return reply;
    for (const char* key : {"data", "flat_data"}) {
        const Json& list = json::field(reply, key);
        if (list.is_array())
            return list;
    }
    return Json::array();
}

} // namespace assembly

int MkutanoMakuhaniManabiiPage::maxPages()
{
    return g_maxPages;
}

void MkutanoMakuhaniManabiiPage::setMaxPagesForTesting(int pages)
{
    g_maxPages = pages;
}

void MkutanoMakuhaniManabiiPage::resetMaxPages()
{
    g_maxPages = kDefaultMaxPages;
}

// build() has to come first, since refresh() writes to the widgets it makes. The fetch starts at
// once and goes on after the constructor has returned.
MkutanoMakuhaniManabiiPage::MkutanoMakuhaniManabiiPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mkutanoMakuhaniManabiiPage"));
    build();
    refresh();
    _fetchQualifiedMembers();
}

QPushButton* MkutanoMakuhaniManabiiPage::_buildRoleChip(const QString& group)
{
    auto* chip = new QPushButton(this);
    chip->setObjectName(QStringLiteral("chip_") + group);
    chip->setCheckable(true);
    // Tall enough for the chip's round ends.
    chip->setMinimumHeight(30);
    // Outlined, filled while chosen; its frame stays either way.
    chip->setProperty("chip", true);
    // The visible text also carries a count, so refresh() reads the bare group name from this
    // property.
    chip->setProperty("group", group);
    // A click toggles a checkable button, so clicking the chosen chip would uncheck it.
    // _applyFilters() ends in refresh(), which sets the checked state again from _selectedGroup.
    connect(chip, &QPushButton::clicked, this, [this, group] {
        _selectedGroup = group;
        _applyFilters();
    });
    return chip;
}

void MkutanoMakuhaniManabiiPage::build()
{
    m_scaffold = new PageScaffold(QStringLiteral("Mkutano Mkuu: Makuhani na Manabii"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    m_refresh = branch_ui::refreshButton(m_scaffold->appBar());
    connect(m_refresh, &QPushButton::clicked, this, [this] { _fetchQualifiedMembers(); });

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    QFrame* card = branch_ui::card(QStringLiteral("assemblySummary"), body);
    auto* top = new QVBoxLayout(card);
    top->setContentsMargins(16, 12, 16, 12);
    top->setSpacing(8);
    m_countLine = new PlainLabel(card);
    m_countLine->setObjectName(QStringLiteral("countLine"));
    QFont bold = m_countLine->font();
    bold.setBold(true);
    m_countLine->setFont(bold);
    top->addWidget(m_countLine);
    m_shownLine = ui::toneLabel(QString(), QStringLiteral("muted"), card, QStringLiteral("shownLine"));
    QFont small = m_shownLine->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    m_shownLine->setFont(small);
    top->addWidget(m_shownLine);
    auto* chips = new ui::FlowLayout(nullptr, 6);
    m_chips << _buildRoleChip(kAll);
    for (const auto& entry : assembly::roleGroupTable())
        m_chips << _buildRoleChip(entry.first);
    for (QPushButton* chip : std::as_const(m_chips))
        chips->addWidget(chip);
    // The chips were created with the page as parent; adding their layout to the card's layout
    // moves them into the card.
    top->addLayout(chips);
    auto* zoneField = new branch_ui::ChoiceField(QStringLiteral("zoneFilter"), card);
    zoneField->setLabel(QStringLiteral("Chuja kwa Kanda"));
    m_zoneBox = zoneField->combo();
    // activated fires for a choice by the user and not when refresh() refills the box or sets its
    // index, so refresh() does not start another filter run. The zone is read from the item data
    // because the item text includes the count.
    connect(m_zoneBox, &QComboBox::activated, this, [this](int index) {
        _selectedZone = m_zoneBox->itemData(index).toString();
        _applyFilters();
    });
    top->addWidget(zoneField);
    auto* search = new branch_ui::TextField(QStringLiteral("searchField"), ui::Icon::Search, card);
    search->setLabel(QStringLiteral("Tafuta kwa jina/simu/faragha/sifa"));
    _searchController = search->edit();
    _searchController->setClearButtonEnabled(true);
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _applyFilters(); });
    top->addWidget(search);
    QLabel* note = ui::toneLabel(QStringLiteral("Kidokezo: Orodha hii imeandaliwa kwa hatua ya kutengeneza vitambulisho baadaye."),
                                 QStringLiteral("muted"), card, QStringLiteral("assemblyNote"));
    note->setFont(small);
    top->addWidget(note);
    column->addWidget(card);

    m_list = new card_list::CardListView(5);
    m_list->setObjectName(QStringLiteral("assemblyList"));
    m_body = new card_list::ListingBody(m_list, {}, body);
    column->addWidget(m_body, 1);
    m_scaffold->setFixedBody(body);
    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    _searchController->setFocus();
}

// m_counts is keyed by zone and then by group, with QString() standing for all zones or all
// groups. value() gives 0 for a missing key and adds nothing to the map.
int MkutanoMakuhaniManabiiPage::_countForGroup(const QString& group) const
{
    return m_counts.value(QString()).value(group);
}

// Translates the "Wote" choice to the QString() key. kAllZones has no such translation here, so
// refresh() handles that case itself.
int MkutanoMakuhaniManabiiPage::_countForKanda(const QString& zone, const QString& group) const
{
    return m_counts.value(zone).value(group == kAll ? QString() : group);
}

void MkutanoMakuhaniManabiiPage::refresh()
{
    m_refreshing = true;
    m_refresh->setBusy(_isLoading);
    const int all = int(_qualified.size());
    // Neither number here depends on the search text. With all zones chosen it is the total
    // whatever the group; with one zone chosen it counts only the selected group in that zone.
    m_countLine->setText(_selectedZone == kAllZones
                             ? QStringLiteral("Watu wenye sifa za Mkutano Mkuu: ") + QString::number(all)
                             : QStringLiteral("Idadi ya ") + _selectedZone + QStringLiteral(": ")
                                   + QString::number(_countForKanda(_selectedZone, _selectedGroup)));
    m_shownLine->setText(QStringLiteral("Inayoonekana sasa (baada ya filters na search): ") + QString::number(_filtered.size()));
    for (QPushButton* chip : std::as_const(m_chips)) {
        const QString group = chip->property("group").toString();
        // The total over all zones and groups is not kept in m_counts, so the "Wote" chip takes it
        // from the size of _qualified.
        const int count = group == kAll ? all : _countForGroup(group);
        chip->setText(group + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
        const bool selected = group == _selectedGroup;
        chip->setChecked(selected);
    }
    // The zone entries with their counts for the chosen group.
    QStringList labels{kAllZones + QStringLiteral(" (") + QString::number(all) + QLatin1Char(')')};
    QStringList values{kAllZones};
    for (const QString& zone : std::as_const(_zoneChoices)) {
        labels << zone + QStringLiteral(" (") + QString::number(_countForKanda(zone, _selectedGroup)) + QLatin1Char(')');
        values << zone;
    }
    // refresh() runs at each change of the search text, which leaves these labels as they are, so
    // the box is refilled only when a text or value differs. A new group choice changes the counts
    // and so usually the labels.
    bool same = m_zoneBox->count() == labels.size();
    for (int i = 0; same && i < labels.size(); ++i)
        same = m_zoneBox->itemText(i) == labels[i] && m_zoneBox->itemData(i).toString() == values[i];
    if (!same) {
        m_zoneBox->clear();
        for (int i = 0; i < labels.size(); ++i)
            m_zoneBox->addItem(labels[i], values[i]);
    }
    // Refilling the box loses its current entry, so the index is set again from _selectedZone,
    // which holds the actual choice.
    const int zoneIndex = int(values.indexOf(_selectedZone));
    if (m_zoneBox->currentIndex() != zoneIndex)
        m_zoneBox->setCurrentIndex(zoneIndex);

    m_body->showState(_isLoading, _error.isEmpty() ? QString() : QStringLiteral("Imeshindikana kupakia data: ") + _error,
                      _filtered.isEmpty(), QStringLiteral("Hakuna walioonekana kwa vigezo ulivyochagua."));
    m_refreshing = false;
}

// Asks for pages until one has an empty body, no rows or fewer rows than kPageSize, or until the
// page limit is reached. A status other than 200 throws, and the rows gathered so far are dropped
// with it.
QCoro::Task<Json> MkutanoMakuhaniManabiiPage::_fetchAllMembers()
{
    Json all = Json::array();
    qint64 offset = 0;
    for (int page = 0;; ++page) {
        // Checked before the request, so at most g_maxPages requests are sent. Reaching the limit
        // is no error: the rows gathered so far are returned and shown.
        if (page >= g_maxPages) {
            qDebug().noquote() << QStringLiteral("Orodha ya wanajumuiya imesimamishwa baada ya kurasa %1 (wanajumuiya %2): "
                                                 "server inarudisha kurasa kamili bila mwisho")
                                      .arg(QString::number(g_maxPages), QString::number(all.size()));
            break;
        }
        const HttpResponse reply = co_await DualServerApi::getWithFallback(
            QStringLiteral("fetch_members.php?limit=%1&offset=%2").arg(QString::number(kPageSize), QString::number(offset)));
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
        const QString body = reply.body.trimmed();
        if (body.isEmpty())
            break;
        const Json rows = assembly::_extractRows(json::parse(body));
        if (rows.empty())
            break;
        for (const Json& row : rows)
            all.push_back(row);
        // A short page must be the last one, which saves a request. When the total is an exact
        // multiple of kPageSize, one more request is needed, and it ends the loop by returning no
        // rows.
        if (rows.size() < size_t(kPageSize))
            break;
        offset += kPageSize;
    }
    co_return all;
}

QCoro::Task<void> MkutanoMakuhaniManabiiPage::_fetchQualifiedMembers()
{
    // The page can be deleted while the request is under way; the pointer then becomes null. It
    // has to be checked after the co_await, in the handler too, before any member is touched.
    QPointer<MkutanoMakuhaniManabiiPage> self = this;
    // _qualified and its counts are left alone until a new list is ready, so a failed reload keeps
    // the earlier people in memory.
    _isLoading = true;
    _error.clear();
    refresh();
    try {
        const Json rows = co_await _fetchAllMembers();
        if (!self)
            co_return;
        // No rows at all is reported as an error. Rows without a single qualifying role are not:
        // they lead to an empty list and its own message.
        if (rows.empty())
            throw AppError(QStringLiteral("Hakuna data iliyorejeshwa."));
        QList<Qualified> kept;
        for (const Json& row : rows) {
            if (!row.is_object())
                continue;
            const QString role = textOf(row, "kelmo_role");
            const QString group = assembly::_detectGroup(role);
            if (group == QLatin1String("Nyingine"))
                continue;
            Qualified q;
            q.group = group;
            q.fullName = assembly::_fullName(row);
            q.zone = assembly::_zoneOf(row);
            q.role = role;
            q.retreat = textOf(row, "current_retreat");
            q.phone = textOf(row, "phone");
            // Lowered once per load, so that a search need not convert each text again at every
            // keystroke.
            q.nameLower = q.fullName.toLower();
            q.phoneLower = q.phone.toLower();
            q.roleLower = role.toLower();
            q.retreatLower = q.retreat.toLower();
            kept.append(std::move(q));
        }
        // Groups come in character order (Makuhani, Manabii, Mlezi, Watendakazi), which differs
        // from the chip order. The stable sort leaves people with equal group and name in the
        // order the server sent them.
        std::stable_sort(kept.begin(), kept.end(), [](const Qualified& a, const Qualified& b) {
            const int byGroup = QString::compare(a.group, b.group, Qt::CaseSensitive);
            return byGroup != 0 ? byGroup < 0 : codeLess(a.fullName, b.fullName);
        });
        _qualified = std::move(kept);
        // Lays the four lowered texts of each person end to end in one byte buffer and notes where
        // each person starts. "ab", "12", "nabii" and an empty retreat become 3 + 3 + 6 + 1 = 13
        // bytes, so the next person starts at 13.
        m_searched.clear();
        m_searchedFrom.clear();
        m_searchedFrom.reserve(size_t(_qualified.size()) + 1);
        for (const Qualified& q : std::as_const(_qualified)) {
            m_searchedFrom.push_back(m_searched.size());
            for (const QString* text : {&q.nameLower, &q.phoneLower, &q.roleLower, &q.retreatLower})
                m_searched += text->toUtf8() + '\n';
        }
        // One extra offset marks the end of the last person, so the range from i to i + 1 exists
        // for each position.
        m_searchedFrom.push_back(m_searched.size());
        // Starting from the known zones keeps those without any qualified person in the drop-down,
        // with a count of 0; the loop below adds zones found only in the data.
        const QStringList base = choice_lists::zonesThenNoZone();
        QSet<QString> zones(base.begin(), base.end());
        m_counts.clear();
        for (const Qualified& q : std::as_const(_qualified)) {
            zones.insert(q.zone);
            // Each person is counted three times: under zone and group, under the zone for all
            // groups, and under the group for all zones.
            ++m_counts[q.zone][q.group];
            ++m_counts[q.zone][QString()];
            ++m_counts[QString()][q.group];
        }
        _zoneChoices = QStringList(zones.begin(), zones.end());
        // A QSet has no fixed order, so without the sort the drop-down could be arranged
        // differently after each load.
        std::sort(_zoneChoices.begin(), _zoneChoices.end(), codeLess);
        // Must follow the rebuilding above without a co_await in between, because _filtered still
        // holds positions in the former list until this call replaces them.
        _applyFilters();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        _error = errorText(e);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike. The refresh() inside _applyFilters() still ran with
    // loading on, so a second one is needed to end that state.
    _isLoading = false;
    refresh();
}

void MkutanoMakuhaniManabiiPage::_applyFilters()
{
    const QString search = assembly::_norm(_searchController->text());
    const bool anyGroup = _selectedGroup == kAll;
    const bool anyZone = _selectedZone == kAllZones;
    // A text is contained in one of the four texts exactly when its UTF-8 bytes are found in
    // that text's bytes (the texts come from UTF-8, so they have no unpaired surrogates), so
    // one byte search over the four, each ended by a line break, tells the same as four
    // searches, for a search text without a line break that UTF-8 carries unchanged; any other
    // is looked for in each of the four in turn.
    const QByteArray searchUtf8 = search.toUtf8();
    // A line break in the search text could match across two texts: "a\n0" would be found where a
    // name ends in "a" and the phone starts with "0", though neither contains it.
    const bool byBytes = !searchUtf8.contains('\n') && QString::fromUtf8(searchUtf8) == search;
    const std::string_view needle(searchUtf8.constData(), size_t(searchUtf8.size()));
    auto matches = [&](int i, const Qualified& q) {
        if (search.isEmpty())
            return true;
        // Here i is the position in _qualified, not in the shown list; the view covers just this
        // person's bytes, so a match cannot run into the next person.
        if (byBytes)
            return std::string_view(m_searched.constData() + m_searchedFrom[size_t(i)],
                                    size_t(m_searchedFrom[size_t(i) + 1] - m_searchedFrom[size_t(i)]))
                       .find(needle)
                != std::string_view::npos;
        return q.nameLower.contains(search) || q.phoneLower.contains(search) || q.roleLower.contains(search)
            || q.retreatLower.contains(search);
    };
    // The group and zone comparisons come before the text search, so people they rule out are not
    // searched. Walking _qualified in order keeps its sorting in the result.
    _filtered.clear();
    for (int i = 0; i < _qualified.size(); ++i) {
        const Qualified& q = std::as_const(_qualified)[i];
        if (!anyGroup && q.group != _selectedGroup)
            continue;
        if (!anyZone && q.zone != _selectedZone)
            continue;
        if (!matches(i, q))
            continue;
        _filtered.append(i);
    }
    // The function reads _filtered and _qualified when a card is asked for and holds no copies, so
    // a change to either list needs a new reset() with the new count.
    m_list->cards()->reset(int(_filtered.size()), [this](int shown) {
        const Qualified& q = _qualified[_filtered[shown]];
        card_list::Card card;
        card.badge = q.group.left(1);
        card.title = q.fullName;
        card.lines = {QStringLiteral("Kundi: ") + q.group, QStringLiteral("Kanda: ") + q.zone, QStringLiteral("Sifa: ") + q.role,
                      QStringLiteral("Faragha: ") + (q.retreat.isEmpty() ? QStringLiteral("-") : q.retreat),
                      QStringLiteral("Simu: ") + (q.phone.isEmpty() ? QStringLiteral("-") : q.phone)};
        return card;
    });
    refresh();
}
