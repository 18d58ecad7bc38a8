/*
 * Loads up to 120 branch asset records and shows them as cards that a search field narrows while
 * the user types. A load replaces the record list, the filter turns it into a list of positions,
 * and refresh() draws loading, error, empty or list from the shared state. Cards hold positions,
 * not records, so new records must be followed by a filter run before anything is drawn. Loading
 * and opening links are coroutines that can outlive the page, so those that touch it after a wait
 * test a guarded pointer first.
 */
#include "mali_tawi_reports_page.h"

#include "asset_report_rows.h"
#include "asset_report_widgets.h"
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
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

using namespace mali_reports;

namespace {

// One bound shared by all instances of the page. It is handed out by reference, so a new value
// applies to requests built after the change and not to one already sent.
std::chrono::milliseconds& tawiRequestTimeout()
{
    static std::chrono::milliseconds t = std::chrono::seconds(60);
    return t;
}

QString tawiText(const Json& record, const char* key)
{
    return json::text(json::field(record, key));
}

// The array under `key`, or nothing when it is absent, null or not an array.
const Json& tawiArray(const Json& record, const char* key)
{
    // Static because the function returns a reference: a local array would be gone by the time the
    // caller reads it.
    static const Json empty = Json::array();
    const Json& v = json::field(record, key);
    return v.is_array() ? v : empty;
}

// Tells whether a list would give at least one tile. The two list builders skip elements that are
// not objects, so [] and [null, 3] both count as nothing to show and get no heading.
bool hasObjects(const Json& array)
{
    for (const Json& e : array)
        if (e.is_object())
            return true;
    return false;
}

} // namespace

std::chrono::milliseconds MaliTawiReportsPage::requestTimeout()
{
    return tawiRequestTimeout();
}

void MaliTawiReportsPage::setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    tawiRequestTimeout() = timeout;
}

// The widgets must exist before refresh() runs, since it writes to the button, the label and the
// body without null checks. The first load then starts and runs up to its first wait before the
// constructor goes on.
MaliTawiReportsPage::MaliTawiReportsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("maliTawiReportsPage"));
    // Each start() begins the wait again, so five letters typed 100 ms apart give one filter run,
    // 250 ms after the last of them.
    _searchDebounce.setSingleShot(true);
    _searchDebounce.setInterval(250);
    connect(&_searchDebounce, &QTimer::timeout, this, [this] { _applyFilter(); });
    buildView();
    refresh();
    _fetchData();
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
}

// Drops a pending filter run, which would read the search field and rebuild cards on a page that
// is being taken down.
MaliTawiReportsPage::~MaliTawiReportsPage()
{
    _searchDebounce.stop();
}

// Creates the widgets once; later changes go through refresh(). The body has the stretch of 1, so
// it takes the height that the bar and the search block leave.
void MaliTawiReportsPage::buildView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(QStringLiteral("Ripoti Mali Tawi"), this);
    // While the list loads the button turns, takes no press and keeps the focus. Drawn in the
    // bar's text colour.
    m_refreshButton = m_appBar->addBusyAction(ui::Icon::Refresh, QStringLiteral("refreshButton"), QStringLiteral("Refresh"), 22);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { _fetchData(); });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, [this] {
        // The shortcut does not pass through the button, so the button's busy state cannot hold it
        // back. Without this test a key press during a load would start a second one.
        if (!_isLoading)
            _fetchData();
    });
    layout->addWidget(m_appBar);

    auto* top = new QWidget(this);
    auto* v = new QVBoxLayout(top);
    v->setContentsMargins(12, 12, 12, 4);
    v->setSpacing(8);
    _searchController = new QLineEdit(top);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setPlaceholderText(QStringLiteral("Tafuta kwa Tawi / Mkoa / Wilaya"));
    _searchController->setAccessibleName(QStringLiteral("Tafuta kwa Tawi / Mkoa / Wilaya"));
    _searchController->setClearButtonEnabled(true);
    _searchController->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
    v->addWidget(_searchController);
    m_total = ui::boldLabel(QString(), top, QStringLiteral("totalLabel"));
    v->addWidget(m_total);
    layout->addWidget(top);

    m_body = new ReportBody(this);
    layout->addWidget(m_body, 1);
    setFocusProxy(_searchController);
}

// Draws the state held in the members and changes none of the records. The order of the tests
// matters: loading hides an older result, and an error hides the records still held from an
// earlier load.
void MaliTawiReportsPage::refresh()
{
    m_refreshButton->setBusy(_isLoading);
    m_total->setVisible(!_isLoading && !_error);
    m_total->setText(QStringLiteral("Jumla ya Matawi yenye Mali: ") + QString::number(_filteredRecords.size()));
    if (_isLoading) {
        m_body->showLoading();
        return;
    }
    if (_error) {
        m_body->showMessage(*_error);
        return;
    }
    if (_filteredRecords.isEmpty()) {
        m_body->showMessage(QStringLiteral("Hakuna taarifa za mali za tawi."));
        return;
    }
    // Cards are rebuilt only if the filter has run since they were made. m_listShown starts at the
    // largest quint64 and m_generation at 0, so the first list is built as well.
    if (m_listShown != m_generation) {
        m_body->clearList();
        // Counts places in the layout, while index is a place in _allRecords: filtered positions 2
        // and 7 become the cards at 0 and 1.
        int at = 0;
        for (int index : _filteredRecords)
            m_body->list()->insertWidget(at++, _buildRecordCard(index));
        m_listShown = m_generation;
    }
    m_body->showList();
}

// Works on local variables until the reply has been checked, then changes the members in one
// stretch without a wait. A bad status, a blank body and a wrong shape are thrown, so they end in
// the same catch as a network error. On failure the old records stay in memory behind the message;
// a good reply replaces them, even with an empty list.
QCoro::Task<void> MaliTawiReportsPage::_fetchData()
{
    QPointer<MaliTawiReportsPage> self = this;
    _isLoading = true;
    _error.reset();
    refresh();
    std::optional<QString> failure;
    QList<Json> records;
    try {
        const QUrl url(ServerConfig::primaryServerRoot() + QStringLiteral("get_mali_tawi.php?limit=120"));
        HttpResponse reply = co_await HttpClient::send(listRequest(url, requestTimeout()));
        // The page can be destroyed while the request runs; the reply is then dropped before the
        // work of parsing it.
        if (!self)
            co_return;
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
        if (isBlankReply(reply))
            throw AppError(QStringLiteral("Hakuna data ya mali za tawi iliyorejeshwa."));
        Json parsed = parseListReply(reply);
        // Two shapes are accepted: a bare array, or an object with an array under "data". The
        // pointer refers into parsed, so parsed must stay in place until the loop below has taken
        // the records out.
        Json* list = nullptr;
        if (parsed.is_array())
            list = &parsed;
        else if (parsed.is_object() && parsed.contains("data") && parsed["data"].is_array())
            list = &parsed["data"];
        if (!list)
            throw AppError(QStringLiteral("Muundo wa data sio sahihi."));
        // Moved, not copied: a record carries its photo.
        for (Json& record : *list)
            if (record.is_object())
                records.append(std::move(record));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Tested again because a request that throws skips the test inside the try block, and the
    // lines below write to members.
    if (!self)
        co_return;
    _isLoading = false;
    if (failure) {
        _error = failure;
    } else {
        _allRecords = std::move(records);
    }
    // Needed after a good load because the old positions belong to the replaced list. After a
    // failure it ends in refresh() too, which then shows the error.
    _applyFilter();
}

// Looks for the lowercased, trimmed query inside the branch, region or district name; an empty
// query keeps each record. Typing " DOD " gives "dod", which matches the region "Dodoma". The
// generation goes up even if the result is the same, so the cards are made anew.
void MaliTawiReportsPage::_applyFilter()
{
    const QString query = _searchController->text().toLower().trimmed();
    QList<int> shown;
    for (int i = 0; i < int(_allRecords.size()); ++i) {
        const Json& record = std::as_const(_allRecords)[i];
        if (query.isEmpty() || tawiText(record, "jina_tawi").toLower().contains(query)
            || tawiText(record, "mkoa").toLower().contains(query) || tawiText(record, "wilaya").toLower().contains(query))
            shown.append(i);
    }
    _filteredRecords = std::move(shown);
    ++m_generation;
    refresh();
}

void MaliTawiReportsPage::_onSearchChanged()
{
    _searchDebounce.start();
}

// The details builder captures the position and looks the record up when it is called. The
// subtitle joins only the parts that have text: a region "Dodoma" without a district gives
// "Dodoma" and no dash.
QWidget* MaliTawiReportsPage::_buildRecordCard(int index)
{
    const Json& record = std::as_const(_allRecords)[index];
    QString title = tawiText(record, "jina_tawi");
    if (title.isEmpty())
        title = QStringLiteral("Jina la Tawi halijatajwa");
    QStringList place;
    for (const char* key : {"mkoa", "wilaya"}) {
        const QString t = tawiText(record, key);
        if (!t.isEmpty())
            place << t;
    }
    auto* card = new ExpandableCard(QStringLiteral("tawiRecordCard"), title, place.join(QStringLiteral(" - ")),
                                    [this, index](QWidget* parent) { return _buildRecordDetails(index, parent); });
    card->setBadge(ui::icon(ui::Icon::Building, style::colours().brandText).pixmap(28));
    return card;
}

QWidget* MaliTawiReportsPage::_buildRecordDetails(int index, QWidget* parent)
{
    static const Json none = Json::object();
    // A position outside the list, as a card from before a reload with fewer records could hold,
    // gives an empty object. Its fields read as empty, so the details then hold just the heading.
    const Json& record = index >= 0 && index < int(_allRecords.size()) ? std::as_const(_allRecords)[index] : none;
    auto* details = new QWidget(parent);
    auto* v = new QVBoxLayout(details);
    v->setContentsMargins(8, 4, 8, 8);
    v->setSpacing(2);
    v->addWidget(ui::boldLabel(QStringLiteral("Mali Zisizohamishika"), details, QStringLiteral("sectionHeading")));

    const QString gps = tawiText(record, "gps_location");
    const QString place = tawiText(record, "mahali_mali_ilipo");
    const std::pair<const char*, const char*> lines[] = {
        {"Mkoa", "mkoa"},
        {"Wilaya", "wilaya"},
        {"Kata", "kata"},
        {"Kijiji/Mtaa", "kijiji"},
        {"Kitongoji", "kitongoji"},
        {"Jina la Mali", "jina_mali"},
        {"GPS Location", "gps_location"},
        {"Mahali Mali Ilipo", "mahali_mali_ilipo"},
        {"Ukubwa", "ukubwa"},
        {"Inatambulika?", "inatambulika"},
        {"Hali ya Usajili", "hali_usajili"},
        {"Namba ya Usajili", "namba_usajili_mali_tawi"},
        {"Ulinzi", "ulinzi"},
        {"Imehifadhiwa Tarehe", "created_at"},
    };
    for (const auto& [label, key] : lines) {
        const QString value = tawiText(record, key);
        if (value.isEmpty())
            continue;
        std::function<void()> onTap;
        // Compared as text, because equal literals need not share an address. Only the place row
        // gets an action; the others pass an empty function. The lambda owns copies of gps and
        // place, since the tap comes after this function has returned.
        if (qstrcmp(key, "mahali_mali_ilipo") == 0)
            onTap = [this, gps, place] { _openMapLocation(gps, place); };
        v->addWidget(detailRow(QString::fromUtf8(label), value, details, onTap));
    }

    const QString document = tawiText(record, "document_path");
    if (!document.isEmpty()) {
        auto* button = new QPushButton(QStringLiteral("Angalia Kiambatisho cha Usajili"), details);
        button->setObjectName(QStringLiteral("documentButton"));
        ui::setVariant(button, QStringLiteral("primary"));
        button->setIcon(ui::icon(ui::Icon::Document, style::colours().onFill));
        // The path is captured by value, so the button still opens its own document if the records
        // change later.
        connect(button, &QPushButton::clicked, this, [this, document] { _openAttachment(document); });
        v->addSpacing(6);
        v->addWidget(button);
    }
    // Both builders return null when they have nothing to show, and a null must not reach
    // addWidget().
    if (QWidget* movable = _buildMaliHamishikaList(tawiArray(record, "mali_hamishika"), details))
        v->addWidget(movable);
    if (QWidget* livestock = _buildMifugoList(tawiArray(record, "mifugo"), details))
        v->addWidget(livestock);
    return details;
}

// Makes one tile for each object in the list. The null return comes before a widget is created, so
// nothing is left behind on the parent. Apart from the title, a field without text gets no row.
QWidget* MaliTawiReportsPage::_buildMaliHamishikaList(const Json& items, QWidget* parent)
{
    if (!hasObjects(items))
        return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("maliHamishikaList"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(4);
    v->addWidget(ui::divider(box));
    v->addWidget(ui::boldLabel(QStringLiteral("Mali Inayohamishika"), box, QStringLiteral("sectionHeading")));
    for (const Json& item : items) {
        if (!item.is_object())
            continue;
        auto* card = new QFrame(box);
        card->setObjectName(QStringLiteral("maliHamishikaItem"));
        card->setProperty("tile", true);
        auto* cv = new QVBoxLayout(card);
        cv->setContentsMargins(10, 6, 10, 6);
        cv->setSpacing(1);
        cv->addWidget(ui::boldLabel(tawiText(item, "jina_mali_hamishika"), card, QStringLiteral("itemTitle")));
        for (const auto& [label, key] : {std::pair{"Jina la Usajili", "jina_usajili"}, std::pair{"Namba ya Usajili", "namba_usajili"},
                                         std::pair{"Aina", "aina"}, std::pair{"Muundo", "muundo"}, std::pair{"Ulinzi", "ulinzi"}}) {
            const QString value = tawiText(item, key);
            if (!value.isEmpty())
                cv->addWidget(detailRow(QString::fromUtf8(label), value, card, {}, 130));
        }
        v->addWidget(card);
    }
    return box;
}

// Follows the same pattern as the movable asset list, but its tiles have no title line: the kind
// of animal is an ordinary row and is left out when empty.
QWidget* MaliTawiReportsPage::_buildMifugoList(const Json& items, QWidget* parent)
{
    if (!hasObjects(items))
        return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("mifugoList"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(4);
    v->addWidget(ui::divider(box));
    v->addWidget(ui::boldLabel(QStringLiteral("Mifugo"), box, QStringLiteral("sectionHeading")));
    for (const Json& item : items) {
        if (!item.is_object())
            continue;
        auto* card = new QFrame(box);
        card->setObjectName(QStringLiteral("mifugoItem"));
        card->setProperty("tile", true);
        auto* cv = new QVBoxLayout(card);
        cv->setContentsMargins(10, 6, 10, 6);
        cv->setSpacing(1);
        for (const auto& [label, key] : {std::pair{"Aina ya Mfugo", "aina_mfugo"}, std::pair{"Idadi", "idadi_mfugo"},
                                         std::pair{"Mahali Ilipo", "mahali_mfugo"}}) {
            const QString value = tawiText(item, key);
            if (!value.isEmpty())
                cv->addWidget(detailRow(QString::fromUtf8(label), value, card, {}, 130));
        }
        v->addWidget(card);
    }
    return box;
}

// The path comes by value, so the coroutine owns it across its wait instead of referring to the
// caller's string.
QCoro::Task<void> MaliTawiReportsPage::_openAttachment(QString documentPath)
{
    QPointer<MaliTawiReportsPage> self = this;
    // Trimmed before the comparison, so " NULL " also counts as no attachment.
    const QString d = documentPath.trimmed();
    // A path that is not a plain relative path under the server's root is not opened.
    const std::optional<QUrl> url = d.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? std::nullopt : documentUrl(d);
    if (!url) {
        _showMessage(QStringLiteral("Hakuna kiambatisho cha kuonyesha."));
        co_return;
    }
    if (UrlOpener::instance().canOpen(*url)) {
        try {
            co_await openInExternalApp(*url);
        } catch (const std::exception& e) {
            qDebug() << "openInExternalApp failed:" << e.what();
        }
        // Reached after a thrown error as well as after a normal return. The message below is kept
        // for an address that the opener cannot take.
        co_return;
    }
    if (self)
        _showMessage(QStringLiteral("Imeshindwa kufungua: ") + url->toString());
}

// Coordinates win over the place name, which is used only if gps cannot be parsed and the name is
// not blank. The name is free text and is encoded before it goes into the address. With neither, a
// message is shown and nothing is opened.
QCoro::Task<void> MaliTawiReportsPage::_openMapLocation(QString gps, QString place)
{
    QPointer<MaliTawiReportsPage> self = this;
    QString query;
    if (const auto coords = _parseGps(gps))
        query = mali_reports::coordinateText(coords->first, coords->second);
    else if (!place.trimmed().isEmpty())
        query = url::encode(place);
    else {
        _showMessage(QStringLiteral("Hakuna location ya kufungua kwenye ramani."));
        co_return;
    }
    const QUrl address = mapSearchUrl(query);
    if (UrlOpener::instance().canOpen(address)) {
        try {
            co_await openInExternalApp(address);
        } catch (const std::exception& e) {
            qDebug() << "openInExternalApp failed:" << e.what();
        }
        co_return;
    }
    if (self)
        _showMessage(QStringLiteral("Imeshindikana kufungua ramani."));
}

void MaliTawiReportsPage::_showMessage(const QString& text)
{
    SnackBar::showFor(this, text);
}
