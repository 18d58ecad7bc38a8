/*
 * Downloads the delegate list at opening and on the refresh button, and filters it locally by zone
 * and search text. `_allRows` holds the rows as received and `_filtered` holds the positions in it
 * that pass; the cards are built through both. A finished load, a zone pick or a pause in typing
 * leads to _applyFilters(), which rebuilds `_filtered`, resets the list and ends in refresh(),
 * where the loading, error, count and empty texts are settled.
 */
#include "wajumbe_mkutano_mkuu_report_page.h"

#include "branch_form_widgets.h"
#include "branch_record.h"
#include "card_list.h"
#include "core/choice_lists.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "ui/app_bar.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString field(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

} // namespace

WajumbeMkutanoMkuuReportPage::WajumbeMkutanoMkuuReportPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wajumbeReportPage"));
    // Single-shot, so a burst of typing filters the rows once, after the pause, and not for each
    // letter.
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchPauseMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { _applyFilters(); });
    // build() creates the widgets that refresh() and the fetch use, so it comes before both.
    build();
    refresh();
    _fetchData();
}

void WajumbeMkutanoMkuuReportPage::build()
{
    m_scaffold = new PageScaffold(QStringLiteral("Ripoti Wajumbe Mkutano Mkuu"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    m_refresh = branch_ui::refreshButton(m_scaffold->appBar());
    connect(m_refresh, &QPushButton::clicked, this, [this] { _fetchData(); });

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* zoneField = new branch_ui::ChoiceField(QStringLiteral("zoneFilter"), body);
    zoneField->setLabel(QStringLiteral("Chagua Kanda"));
    m_zoneBox = zoneField->combo();
    m_zoneBox->addItems(choice_lists::zones());
    // Adding items selects the first one; -1 undoes that, so the box agrees with the empty
    // `_selectedKanda` and shows its placeholder.
    m_zoneBox->setCurrentIndex(-1);
    m_zoneBox->setPlaceholderText(QStringLiteral("Chagua Kanda"));
    connect(m_zoneBox, &QComboBox::activated, this, [this](int index) {
        _selectedKanda = m_zoneBox->itemText(index);
        _applyFilters();
    });
    column->addWidget(zoneField);
    auto* search = new branch_ui::TextField(QStringLiteral("searchField"), ui::Icon::Search, body);
    search->setLabel(QStringLiteral("Tafuta kwa jina / faragha / nafasi"));
    _searchController = search->edit();
    _searchController->setClearButtonEnabled(true);
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    column->addWidget(search);
    m_countLine = new PlainLabel(body);
    m_countLine->setObjectName(QStringLiteral("countLine"));
    QFont bold = m_countLine->font();
    bold.setBold(true);
    m_countLine->setFont(bold);
    column->addWidget(m_countLine);

    m_list = new card_list::CardListView(3);
    m_list->setObjectName(QStringLiteral("delegateList"));
    connect(m_list, &card_list::CardListView::buttonClicked, this, [this](int) { _previewIdCard(); });
    m_body = new card_list::ListingBody(m_list, {}, body);
    column->addWidget(m_body, 1);
    m_scaffold->setFixedBody(body);
    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    m_zoneBox->setFocus();
}

void WajumbeMkutanoMkuuReportPage::refresh()
{
    m_refresh->setBusy(_isLoading);
    // The count is hidden while loading, after an error and before a zone is chosen. The sentence
    // names the zone, so this test also guards the dereference below.
    const bool counting = !_isLoading && _error.isEmpty() && _selectedKanda;
    m_countLine->setVisible(counting);
    if (counting)
        m_countLine->setText(QStringLiteral("Idadi ya Wajumbe wa ") + _selectedKanda->toUpper() + QStringLiteral(": ")
                             + QString::number(_filtered.size()));
    m_body->showState(_isLoading, _error, _filtered.isEmpty(),
                      _selectedKanda ? QStringLiteral("Hakuna wajumbe waliopatikana kwa kanda hii.")
                                     : QStringLiteral("Chagua kanda kwanza kuona wajumbe."));
}

// Replaces the rows with a fresh download. The old rows stay in `_allRows` until the reply has
// been parsed and its shape accepted, so a failed load leaves them there, behind the error text.
QCoro::Task<void> WajumbeMkutanoMkuuReportPage::_fetchData()
{
    QPointer<WajumbeMkutanoMkuuReportPage> self = this;
    _isLoading = true;
    _error.clear();
    refresh();
    try {
        const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(
            QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("pata_wajumbe_mkutano.php")), branch_record::requestTimeout()));
        if (!self)
            co_return;
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
        const QString text = reply.body.trimmed();
        if (text.isEmpty())
            throw AppError(QStringLiteral("Hakuna data ya wajumbe iliyorejeshwa."));
        const Json decoded = json::parse(text);
        // Points into `decoded`, or is null for a shape that is neither a bare array nor an object
        // with an array under `data`. Null becomes an error, while an empty array is a valid list
        // with no delegates.
        const Json* items = decoded.is_array() ? &decoded
                            : (decoded.is_object() && json::field(decoded, "data").is_array()) ? &json::field(decoded, "data")
                                                                                                : nullptr;
        if (!items)
            throw AppError(QStringLiteral("Muundo wa data sio sahihi."));
        _allRows.clear();
        for (const Json& row : *items)
            _allRows.append(row);
        // Cleared before _applyFilters(), because that ends in refresh(), which would otherwise go
        // on showing the loading state.
        _isLoading = false;
        _applyFilters();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        _isLoading = false;
        _error = errorText(e);
        refresh();
    }
}

// start() on a running QTimer restarts it, so the 250 ms count from the last change of the text.
void WajumbeMkutanoMkuuReportPage::_onSearchChanged()
{
    _debounce.start();
}

// A row must pass both filters; with no zone and no search text, every row does. The zone has to
// match as a whole apart from case and outer spaces (" mbeya " matches "Mbeya"), while the search
// text may stand anywhere within a value.
void WajumbeMkutanoMkuuReportPage::_applyFilters()
{
    const QString search = _searchController->text().toLower().trimmed();
    const QString zone = _selectedKanda ? _selectedKanda->toUpper().trimmed() : QString();
    _filtered.clear();
    for (int i = 0; i < _allRows.size(); ++i) {
        const Json& row = _allRows[i];
        if (_selectedKanda && field(row, "kanda").toUpper().trimmed() != zone)
            continue;
        if (!search.isEmpty()) {
            bool found = false;
            // The text is sought in one value at a time, so words spread over name and branch do
            // not match together.
            for (const char* key : {"majina", "kanda", "faragha", "nafasi"})
                if (field(row, key).toLower().contains(search)) {
                    found = true;
                    break;
                }
            if (!found)
                continue;
        }
        _filtered.append(i);
    }
    // `shown` is a place in the visible list: with `_filtered` = {2, 5}, card 1 is `_allRows[5]`.
    // The callback reads both members when it is called, so a change to either has to be followed
    // by a new reset().
    m_list->cards()->reset(int(_filtered.size()), [this](int shown) {
        const Json& row = _allRows[_filtered[shown]];
        card_list::Card card;
        card.title = field(row, "majina");
        card.lines = {QStringLiteral("Kanda: ") + field(row, "kanda"), QStringLiteral("Faragha: ") + field(row, "faragha"),
                      QStringLiteral("Nafasi: ") + field(row, "nafasi")};
        card.end = card_list::Card::End::Button;
        card.look = card_list::Card::ButtonLook::IdCard;
        card.buttonTip = QStringLiteral("Preview / Chapisha Kitambulisho");
        return card;
    });
    // The count line and the empty text depend on `_filtered`, so they are brought up to date
    // last.
    refresh();
}

void WajumbeMkutanoMkuuReportPage::_previewIdCard()
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("idCardPreviewPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new PageScaffold(QStringLiteral("Preview Kitambulisho"), page);
    layout->addWidget(scaffold);
    auto* body = new QWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    auto* text = new QLabel(QStringLiteral("Preview disabled temporarily"), body);
    text->setObjectName(QStringLiteral("previewText"));
    bodyLayout->addWidget(text, 0, Qt::AlignCenter);
    scaffold->setFixedBody(body);
    nav->push(page);
}
