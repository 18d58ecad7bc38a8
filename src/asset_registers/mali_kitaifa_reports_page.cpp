#include "mali_kitaifa_reports_page.h"

#include "asset_report_rows.h"
#include "asset_report_widgets.h"
#include "core/app_localizations.h"
#include "core/locale_provider.h"
#include "core/core_icons.h"
#include "core/export_folder.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/reply_limits.h"
#include "platform/http_client.h"
#include "platform/pdf_document.h"
#include "platform/share_service.h"
#include "platform/url_encoding.h"
#include "platform/url_opener.h"
#include "platform/user_folders.h"
#include "platform/xlsx_writer.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>
#include <exception>

using namespace mali_reports;

namespace {

struct KitaifaTiming {
    std::chrono::milliseconds list = std::chrono::seconds(60);
    std::chrono::milliseconds lookup = std::chrono::seconds(10);
    std::chrono::milliseconds interval = std::chrono::seconds(1);
};

KitaifaTiming& kitaifaTiming()
{
    static KitaifaTiming t;
    return t;
}

// When the last place lookup left (of any open report), so that the public service sees at
// most one a second from this program. Empty before the first.
std::chrono::steady_clock::time_point& lastLookupStart()
{
    static std::chrono::steady_clock::time_point at{};
    return at;
}

MaliKitaifaReportsPage::LookupObserver& kitaifaLookupObserver()
{
    static MaliKitaifaReportsPage::LookupObserver observer;
    return observer;
}

QString kitaifaText(const Json& record, const char* key)
{
    return json::text(json::field(record, key));
}

// Left out of a card when null, empty or the text "null".
bool shownValue(const QString& value)
{
    return !value.isEmpty() && value != QLatin1String("null");
}

QString orNa(const Json& record, const char* key)
{
    const Json& v = json::field(record, key);
    return v.is_null() ? QStringLiteral("N/A") : json::text(v);
}

QString titleText() { return AppLocalizations::text(QStringLiteral("nationalAssetsReportTitle"), QStringLiteral("Ripoti Mali Kitaifa")); }
QString totalText() { return AppLocalizations::text(QStringLiteral("assetsTotalLabel"), QStringLiteral("Jumla ya Mali")); }
QString hintText() { return AppLocalizations::text(QStringLiteral("assetSearchHint"), QStringLiteral("Tafuta (Jina au Mkoa)...")); }
QString noAttachmentText()
{
    return AppLocalizations::text(QStringLiteral("noAttachmentForAsset"), QStringLiteral("Mali hii haina kiambatisho"));
}

} // namespace

std::chrono::milliseconds MaliKitaifaReportsPage::listTimeout()
{
    return kitaifaTiming().list;
}

std::chrono::milliseconds MaliKitaifaReportsPage::lookupTimeout()
{
    return kitaifaTiming().lookup;
}

std::chrono::milliseconds MaliKitaifaReportsPage::lookupInterval()
{
    return kitaifaTiming().interval;
}

void MaliKitaifaReportsPage::setTimingForTesting(std::chrono::milliseconds list, std::chrono::milliseconds lookup,
                                                 std::chrono::milliseconds interval)
{
    kitaifaTiming() = {list, lookup, interval};
    lastLookupStart() = {};
}

void MaliKitaifaReportsPage::setLookupObserverForTesting(LookupObserver observer)
{
    kitaifaLookupObserver() = std::move(observer);
}

MaliKitaifaReportsPage::MaliKitaifaReportsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("maliKitaifaReportsPage"));
    _searchDebounce.setSingleShot(true);
    _searchDebounce.setInterval(250);
    connect(&_searchDebounce, &QTimer::timeout, this, [this] { applySearch(); });
    buildView();
    applyTexts();
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { applyTexts(); });
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    refresh();
    fetchMali();
}

MaliKitaifaReportsPage::~MaliKitaifaReportsPage()
{
    _searchDebounce.stop();
}

// ---------------------------------------------------------------------------------------------
// Loading and place names

QCoro::Task<void> MaliKitaifaReportsPage::fetchMali()
{
    QPointer<MaliKitaifaReportsPage> self = this;
    _isLoading = true;
    m_loadError.reset();
    refresh();
    QList<Json> records;
    bool loaded = false;
    std::optional<QString> tooLarge;
    try {
        const QUrl url(ServerConfig::primaryServerRoot() + QStringLiteral("get_mali_kitaifa.php?limit=120"));
        HttpResponse reply = co_await HttpClient::send(listRequest(url, listTimeout()));
        if (!self)
            co_return;
        if (reply.status == 200) {
            Json body = parseListReply(reply);
            if (!body.is_array())
                throw AppError(QStringLiteral("the reply is not a list"));
            for (Json& element : body)
                if (element.is_object())
                    records.append(std::move(element));
            loaded = true;
        }
    } catch (const ReplyTooLargeError& e) {
        // More records than the client reads at once: said on the screen, not shown as a
        // shorter or empty list.
        tooLarge = errorText(e);
        qDebug().noquote() << QStringLiteral("Error fetching data: ") + *tooLarge;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error fetching data: ") + errorText(e);
    }
    if (!self)
        co_return;
    _isLoading = false;
    if (!loaded) {
        m_loadError = tooLarge;
        refresh();
        co_return;
    }
    // The list is shown at once; place names fill in as their lookups answer.
    _allRecords = std::move(records);
    _filteredRecords.clear();
    for (int i = 0; i < int(_allRecords.size()); ++i)
        _filteredRecords << i;
    const quint64 load = ++m_load;
    ++m_generation;
    refresh();
    co_await _enrichLocationDetails(load);
}

QCoro::Task<void> MaliKitaifaReportsPage::_enrichLocationDetails(quint64 load)
{
    QPointer<MaliKitaifaReportsPage> self = this;
    for (int i = 0; i < int(_allRecords.size()); ++i) {
        const QString gps = kitaifaText(_allRecords[i], "gps_location").trimmed();
        if (gps.isEmpty())
            continue;
        const QString place = kitaifaText(_allRecords[i], "mahali_mali_ilipo").trimmed();
        if (!place.isEmpty() && place.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0 && !_isLikelyCoordinateText(place))
            continue;
        const std::optional<QString> name = co_await _reverseGeocodeGps(gps);
        // A newer load replaced the records: its own lookups take over.
        if (!self || load != m_load)
            co_return;
        if (name && !name->isEmpty()) {
            _allRecords[i]["mahali_mali_ilipo"] = json::str(*name);
            placeChanged(i);
        }
    }
}

QCoro::Task<std::optional<QString>> MaliKitaifaReportsPage::_reverseGeocodeGps(QString gps)
{
    QPointer<MaliKitaifaReportsPage> self = this;
    if (auto it = _placeCache.constFind(gps); it != _placeCache.constEnd())
        co_return *it;
    const auto coords = _parseGps(gps);
    if (!coords)
        co_return std::nullopt;

    // Keep to one lookup a second, counted from when the previous one really left: wait until
    // the interval has passed since then, and only then go (the time is taken as it leaves).
    // No turn is booked ahead, so a waiter woken late (a busy window) never leaves closer to
    // the one before it, and several waiters woken together go one by one.
    for (;;) {
        const auto last = lastLookupStart();
        const auto now = std::chrono::steady_clock::now();
        if (last == std::chrono::steady_clock::time_point{} || now - last >= lookupInterval())
            break;
        // A precise timer: a coarse one may fire a little early (the loop checks again anyway).
        QTimer wait;
        wait.setSingleShot(true);
        wait.setTimerType(Qt::PreciseTimer);
        wait.start(std::chrono::ceil<std::chrono::milliseconds>(last + lookupInterval() - now));
        co_await qCoro(wait).waitForTimeout();
        if (!self)
            co_return std::nullopt;
        // Another load may have found it meanwhile.
        if (auto it = _placeCache.constFind(gps); it != _placeCache.constEnd())
            co_return *it;
    }

    const QUrl url(ServerConfig::reverseGeocodingAddress() + QStringLiteral("?format=jsonv2&addressdetails=1&lat=")
                   + json::numberText(coords->first) + QStringLiteral("&lon=") + json::numberText(coords->second));
    HttpRequest request = HttpRequest::get(url, lookupTimeout());
    request.headers.append({QByteArray("User-Agent"), QByteArray("KELMO-KDT/1.0")});
    // Nothing runs between the check above and here, so no other lookup can slip in.
    lastLookupStart() = std::chrono::steady_clock::now();
    if (kitaifaLookupObserver())
        kitaifaLookupObserver()(lastLookupStart());
    QString name;
    try {
        const HttpResponse reply = co_await HttpClient::send(request);
        if (!self)
            co_return std::nullopt;
        if (reply.status != 200)
            co_return std::nullopt;
        const std::optional<Json> body = json::tryParse(reply.body);
        if (!body || !body->is_object())
            co_return std::nullopt;
        name = placeNameFromReply(*body);
    } catch (const std::exception& e) {
        qDebug() << "place lookup failed:" << e.what();
        co_return std::nullopt;
    }
    if (!self || name.isEmpty())
        co_return std::nullopt;
    _placeCache.insert(gps, name);
    co_return name;
}

// ---------------------------------------------------------------------------------------------
// Search

void MaliKitaifaReportsPage::_onSearchChanged()
{
    _searchDebounce.start();
}

void MaliKitaifaReportsPage::applySearch()
{
    // As typed: lower-cased, not trimmed.
    const QString query = _searchController->text().toLower();
    _filteredRecords.clear();
    for (int i = 0; i < int(_allRecords.size()); ++i) {
        const Json& r = _allRecords[i];
        if (kitaifaText(r, "jina_la_mali").toLower().contains(query) || kitaifaText(r, "mkoa").toLower().contains(query))
            _filteredRecords << i;
    }
    ++m_generation;
    refresh();
}

// ---------------------------------------------------------------------------------------------
// View

void MaliKitaifaReportsPage::buildView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(QString(), this);
    m_pdfButton = m_appBar->addAction(QStringLiteral("PDF"), QStringLiteral("pdfButton"), QStringLiteral("Print/PDF"));
    m_pdfButton->setIcon(ui::icon(ui::Icon::Document, style::colours().onFill));
    m_pdfButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_pdfButton, &QToolButton::clicked, this, [this] { _exportToPdf(); });
    m_excelButton = m_appBar->addAction(QStringLiteral("Excel"), QStringLiteral("excelButton"), QStringLiteral("Excel"));
    m_excelButton->setIcon(ui::icon(ui::Icon::Spreadsheet, style::colours().onFill));
    m_excelButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_excelButton, &QToolButton::clicked, this, [this] { _exportToExcel(); });
    // While the list loads the button turns, takes no press and keeps the focus. Drawn in the
    // bar's text colour.
    m_refreshButton = m_appBar->addBusyAction(ui::Icon::Refresh, QStringLiteral("refreshButton"), QStringLiteral("Refresh"), 22);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { fetchMali(); });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, [this] { fetchMali(); });
    layout->addWidget(m_appBar);

    auto* top = new QWidget(this);
    auto* v = new QVBoxLayout(top);
    v->setContentsMargins(12, 12, 12, 4);
    v->setSpacing(10);
    auto* summary = new BrandPanel(top);
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* sv = new QVBoxLayout(summary);
    sv->setContentsMargins(18, 12, 18, 12);
    sv->setSpacing(2);
    m_totalLabel = ui::toneLabel(QString(), QStringLiteral("onFill"), summary, QStringLiteral("totalLabel"));
    sv->addWidget(m_totalLabel);
    m_totalValue = ui::boldLabel(QStringLiteral("0"), summary, QStringLiteral("totalValue"), 2.0);
    ui::setTone(m_totalValue, QStringLiteral("onFill"));
    sv->addWidget(m_totalValue);
    v->addWidget(summary);
    _searchController = new QLineEdit(top);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setClearButtonEnabled(true);
    _searchController->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
    v->addWidget(_searchController);
    layout->addWidget(top);

    m_body = new ReportBody(this);
    layout->addWidget(m_body, 1);
    setFocusProxy(_searchController);
}

void MaliKitaifaReportsPage::applyTexts()
{
    m_appBar->setTitle(titleText());
    m_totalLabel->setText(totalText());
    _searchController->setPlaceholderText(hintText());
    _searchController->setAccessibleName(hintText());
}

void MaliKitaifaReportsPage::refresh()
{
    m_refreshButton->setBusy(_isLoading);
    m_totalValue->setText(QString::number(_filteredRecords.size()));
    if (_isLoading) {
        m_body->showLoading();
        return;
    }
    if (m_loadError) {
        m_body->showMessage(*m_loadError);
        return;
    }
    if (m_listShown != m_generation) {
        m_body->clearList();
        m_cards.clear();
        int at = 0;
        for (int index : _filteredRecords)
            m_body->list()->insertWidget(at++, _buildDetailedCard(index));
        m_listShown = m_generation;
    }
    m_body->showList();
}

QWidget* MaliKitaifaReportsPage::_buildDetailedCard(int index)
{
    const Json& r = _allRecords[index];
    const Json& name = json::field(r, "jina_la_mali");
    auto* card = new ExpandableCard(QStringLiteral("kitaifaRecordCard"), name.is_null() ? QStringLiteral("N/A") : json::text(name),
                                    orNa(r, "mkoa") + QStringLiteral(" - ") + orNa(r, "wilaya"),
                                    [this, index](QWidget* parent) { return buildCardDetails(index, parent); });
    card->setBadge(badgePixmap(style::colours().brandText, QStringLiteral("▤"), 34));
    m_cards.insert(index, card);
    return card;
}

QWidget* MaliKitaifaReportsPage::buildCardDetails(int index, QWidget* parent)
{
    static const Json none = Json::object();
    const Json& r = index >= 0 && index < int(_allRecords.size()) ? std::as_const(_allRecords)[index] : none;
    auto* details = new QWidget(parent);
    auto* v = new QVBoxLayout(details);
    v->setContentsMargins(8, 4, 8, 8);
    v->setSpacing(2);
    // The links open the place as it is when the card is drawn.
    const QString gps = kitaifaText(r, "gps_location");
    const QString place = kitaifaText(r, "mahali_mali_ilipo");
    auto line = [&](const char* label, const char* key, bool link = false) {
        const QString value = kitaifaText(r, key);
        if (!shownValue(value))
            return;
        std::function<void()> onTap;
        if (link)
            onTap = [this, gps, place] { _openMapLocation(gps, place); };
        v->addWidget(detailRow(QString::fromUtf8(label), value, details, onTap, 150, true));
    };
    line("Nchi:", "nchi");
    line("Kanda:", "kanda");
    line("Mkoa:", "mkoa");
    line("Wilaya:", "wilaya");
    line("Kata:", "kata");
    line("Kijiji:", "kijiji");
    line("Kitongoji:", "kitongoji");
    line("GPS Location:", "gps_location", true);
    line("Mahali Mali Ilipo:", "mahali_mali_ilipo", true);
    v->addWidget(ui::divider(details));
    line("Usajili:", "hali_usajili");
    line("Ukubwa:", "ukubwa");
    line("Aina:", "aina");
    if (shownValue(kitaifaText(r, "aina_mfugo"))) {
        v->addWidget(ui::divider(details));
        line("Aina ya Mfugo:", "aina_mfugo");
        line("Idadi:", "idadi_mfugo");
    }
    v->addWidget(ui::divider(details));
    auto* attachment = new AmberButton(QStringLiteral("Angalia Kiambatisho"), ui::Icon::Document, details);
    attachment->setObjectName(QStringLiteral("attachmentButton"));
    const QString file = kitaifaText(r, "attachment");
    const bool absent = json::field(r, "attachment").is_null();
    connect(attachment, &QPushButton::clicked, this, [this, file, absent] { _openAttachment(absent ? QString() : file); });
    v->addSpacing(4);
    v->addWidget(attachment);
    v->addSpacing(4);
    line("Tarehe:", "created_at");
    return details;
}

void MaliKitaifaReportsPage::placeChanged(int index)
{
    // The card's details are drawn again with the place found.
    if (ExpandableCard* card = m_cards.value(index))
        card->rebuildDetails();
}

// ---------------------------------------------------------------------------------------------
// Links and export

QCoro::Task<void> MaliKitaifaReportsPage::_openAttachment(QString attachment)
{
    const QString a = attachment.trimmed();
    // No attachment, or a name that is not one plain file name in the uploads folder.
    const std::optional<QUrl> url = a == QLatin1String("null") ? std::nullopt : attachmentUrl(a);
    if (!url) {
        _showMessage(noAttachmentText());
        co_return;
    }
    if (!UrlOpener::instance().canOpen(*url))
        co_return;
    try {
        co_await openInExternalApp(*url);
    } catch (const std::exception& e) {
        qDebug() << "openInExternalApp failed:" << e.what();
    }
}

QCoro::Task<void> MaliKitaifaReportsPage::_openMapLocation(QString gps, QString place)
{
    QPointer<MaliKitaifaReportsPage> self = this;
    QString query;
    if (const auto coords = _parseGps(gps))
        query = mali_reports::coordinateText(coords->first, coords->second);
    else if (!place.trimmed().isEmpty())
        query = url::encode(place);
    else if (!gps.trimmed().isEmpty())
        query = url::encode(gps.trimmed());
    else {
        _showMessage(QStringLiteral("Hakuna location ya kufungua kwenye ramani."));
        co_return;
    }
    bool opened = false;
    try {
        opened = co_await openInExternalApp(mapSearchUrl(query));
    } catch (const std::exception& e) {
        qDebug() << "openInExternalApp failed:" << e.what();
    }
    if (!opened && self)
        _showMessage(QStringLiteral("Imeshindikana kufungua browser."));
}

QCoro::Task<void> MaliKitaifaReportsPage::_exportToExcel()
{
    if (_filteredRecords.isEmpty())
        co_return;
    QList<QStringList> rows{xlsxHeaders()};
    for (int index : _filteredRecords)
        rows << xlsxRow(_allRecords[index]);
    QPointer<MaliKitaifaReportsPage> self = this;
    try {
        const std::unique_ptr<QTemporaryDir> folder = privateExportFolder();
        const QString path = folder->filePath(QStringLiteral("Ripoti_Mali_Kitaifa.xlsx"));
        xlsx::writeSheet(path, QStringLiteral("Ripoti_ya_Mali"), rows);
        co_await shareOrKeep(path);
    } catch (const std::exception& e) {
        // The writer missing, no folder to write in or to keep the file in: said, as every
        // export's failure is.
        qDebug() << "XLSX export failed:" << e.what();
        if (self)
            _showError(QStringLiteral("Imeshindikana ku-export Excel: ") + errorText(e));
    }
}

QCoro::Task<void> MaliKitaifaReportsPage::shareOrKeep(QString path)
{
    QPointer<MaliKitaifaReportsPage> self = this;
    const QString title = QStringLiteral("Ripoti ya Mali Kitaifa");
    bool shared = false;
    try {
        co_await ShareService::instance().shareFile(path, title, title);
        shared = true;
    } catch (const std::exception& e) {
        qDebug() << "Share failed:" << e.what();
    }
    if (shared)
        co_return;
    // The file in the private folder goes with it; the user keeps the copy.
    const QString kept = keepExport(path);
    Navigator* navigator = self ? Navigator::of(this) : nullptr;
    if (!navigator)
        co_return;
    const QUrl fileUrl = QUrl::fromLocalFile(kept);
    auto open = [fileUrl] {
        // Opened without waiting; neither a refusal nor a platform error shows anything.
        [](QUrl url) -> QCoro::Task<void> {
            try {
                co_await openInExternalApp(url);
            } catch (const std::exception& e) {
                qDebug() << "Open file:" << e.what();
            }
        }(fileUrl);
    };
    navigator->snackBar()->show(title + QStringLiteral("\nFaili: ") + kept + QStringLiteral("\n(Share haikufunguka, fungua faili moja kwa moja.)"),
                                SnackBar::Kind::Default, 0, QStringLiteral("Fungua"), open);
}

QString MaliKitaifaReportsPage::keepExport(const QString& path)
{
    const QFileInfo source(path);
    const QDir dir(exportFolder());
    QString target = dir.filePath(source.fileName());
    // QFile::copy never replaces a file that is there.
    if (QFile::copy(path, target))
        return target;
    target = dir.filePath(source.completeBaseName() + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch())
                          + QLatin1Char('.') + source.suffix());
    if (!QFile::copy(path, target))
        throw AppError(QStringLiteral("Faili halikuhifadhiwa: ") + target);
    return target;
}

std::unique_ptr<QTemporaryDir> MaliKitaifaReportsPage::privateExportFolder()
{
    // A folder of the user's own (created for this export, readable by the user only), so no
    // other user can plant a file or a link under the name written. It goes with the file once
    // the share facility has returned, whether or not the share succeeded.
    auto folder = std::make_unique<QTemporaryDir>(QDir(UserFolders::instance().temporary()).filePath(QStringLiteral("kelmo-export-XXXXXX")));
    if (!folder->isValid())
        throw AppError(QStringLiteral("Folda ya muda haikuundwa"));
    folder->setAutoRemove(true);
    return folder;
}

QCoro::Task<void> MaliKitaifaReportsPage::_exportToPdf()
{
    if (_filteredRecords.isEmpty())
        co_return;
    PdfDocument::PageSetup setup;
    setup.orientation = QPageLayout::Landscape;
    setup.margins = QMarginsF(20, 20, 20, 20);
    PdfDocument document(setup);
    document.setTitle(QStringLiteral("KELMO - RIPOTI KAMILI YA MALI ZA KITAIFA"));
    document.addParagraph({QStringLiteral("KELMO - RIPOTI KAMILI YA MALI ZA KITAIFA"), PdfTextStyle{16, true}, 0, 6});
    document.addParagraph({QStringLiteral("Jumla ya Mali: ") + QString::number(_filteredRecords.size()), PdfTextStyle{12, false}, 0, 4});
    PdfBox rule;
    rule.style.border = QColor(0x90, 0x90, 0x90);
    rule.style.borderWidth = 0.5;
    rule.style.radius = 0;
    rule.style.padding = 0;
    rule.spaceAfter = 8;
    document.addBox(rule);
    PdfTable table;
    table.header = QStringList{QStringLiteral("Nchi"), QStringLiteral("Kanda"), QStringLiteral("Mkoa"), QStringLiteral("Wilaya"),
                               QStringLiteral("Kata"), QStringLiteral("Jina la Mali"), QStringLiteral("GPS"),
                               QStringLiteral("Mahali Mali Ilipo"), QStringLiteral("Usajili"), QStringLiteral("Ukubwa"),
                               QStringLiteral("Aina"), QStringLiteral("Tarehe")};
    table.headerStyle = PdfTextStyle{8, true, Qt::white};
    table.headerBackground = QColor(0x37, 0x47, 0x4F);
    table.cellStyle = PdfTextStyle{7, false};
    table.cellPadding = 5;
    for (int index : _filteredRecords) {
        const Json& r = _allRecords[index];
        QStringList row;
        for (const char* key : {"nchi", "kanda", "mkoa", "wilaya", "kata", "jina_la_mali", "gps_location", "mahali_mali_ilipo",
                                "hali_usajili", "ukubwa", "aina"})
            row << kitaifaText(r, key);
        row << kitaifaText(r, "created_at").section(QLatin1Char(' '), 0, 0);
        table.rows << row;
    }
    document.addTable(table);
    QPointer<MaliKitaifaReportsPage> self = this;
    try {
        const QByteArray bytes = co_await document.renderAsync();
        const std::unique_ptr<QTemporaryDir> folder = privateExportFolder();
        const QString path = folder->filePath(QStringLiteral("Ripoti_Mali_Kitaifa.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw AppError(QStringLiteral("Faili halikuandikwa: ") + path);
        file.close();
        co_await shareOrKeep(path);
    } catch (const std::exception& e) {
        qDebug() << "PDF export failed:" << e.what();
        if (self)
            _showError(QStringLiteral("Imeshindikana ku-export PDF: ") + errorText(e));
    }
}

void MaliKitaifaReportsPage::_showMessage(const QString& text)
{
    SnackBar::showFor(this, text);
}

void MaliKitaifaReportsPage::_showError(const QString& text)
{
    SnackBar::showFor(this, text, SnackBar::Kind::Error);
}
