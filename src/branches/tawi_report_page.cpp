/*
 * Shows the stored branch records of one zone as cards and lets a missing zone be filled in. A
 * load replaces _allRows, then _applyFilters picks the row indexes for the chosen zone and search
 * text into _filtered, rebuilds the cards and ends in refresh(), which brings the title, count
 * line and empty or error text in line with the state. Card clicks map a shown position back
 * through _filtered to the full record. The network and dialog steps are coroutines that can
 * outlive the page, so each checks a QPointer after resuming before it touches a member.
 */
#include "tawi_report_page.h"

#include "branch_form_widgets.h"
#include "branch_record.h"
#include "card_list.h"
#include "cheti_viewer_page.h"
#include "core/address_walk.h"
#include "core/app_localizations.h"
#include "core/choice_lists.h"
#include "core/locale_provider.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pairs a localisation key with its Swahili wording, so each caller keeps both at the place of
// use.
QString reportLookup(const char* key, const QString& builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), builtIn);
}

// The grip at the top of the details sheet: dragging it sets the sheet's height between
// 40 % and 95 % of what a sheet may take.
class SheetGrip : public QWidget {
public:
    // The sheet is kept apart from the Qt parent because the grip resizes the sheet inside the
    // sheet's own parent, which is looked up at each move.
    SheetGrip(QWidget* sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet)
    {
        setObjectName(QStringLiteral("sheetGrip"));
        setFixedHeight(18);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(style::colours().fieldBorder);
        // A bar 40 wide and 4 high, centred: 7 above it and 7 below fill the fixed height of 18.
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 7, 40, 4), 2, 2);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The sheet is created without a parent, so there may be no area to measure against; moves
        // without the left button held are ignored too.
        QWidget* area = m_sheet->parentWidget();
        if (!area || !(event->buttons() & Qt::LeftButton))
            return;
        // The sheet keeps its bottom edge and width; its top follows the pointer.
        const QPoint inArea = area->mapFromGlobal(event->globalPosition().toPoint());
        // QRect::bottom() is top + height - 1, hence the + 1 wherever the edge is used below.
        // Leaving it out would shrink the sheet by a pixel at every move.
        const int bottom = m_sheet->geometry().bottom();
        // With an area 800 high and the sheet's bottom at 799, a pointer at y = 300 gives 800 -
        // 300 = 500, inside the limits 320 and 760, so the new top is 300. A pointer at y = 10
        // would give 790 and is held at 760.
        const int height = std::clamp(bottom + 1 - inArea.y(), int(area->height() * 0.4), int(area->height() * 0.95));
        m_sheet->setGeometry(m_sheet->x(), bottom + 1 - height, m_sheet->width(), height);
    }

private:
    QWidget* m_sheet;
};

} // namespace

// build() must come before refresh(), which uses the widgets without null checks. _isLoading
// starts as true, so the first refresh() already shows the loading state before the request is
// made.
TawiReportPage::TawiReportPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tawiReportPage"));
    // Single shot with a restart on each keystroke: the filter runs once, 250 ms after the last
    // change, and not for every letter typed.
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchPauseMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { _applyFilters(); });
    build();
    refresh();
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
    // initState: the load starts without waiting; the search listens from the start.
    _fetchMatawi();
}

// The first entry stands for branches without a zone. refresh() and _applyFilters() recognise that
// choice by comparing with this same first entry, so its position in the list matters.
QStringList TawiReportPage::zoneChoices()
{
    return choice_lists::noZoneThenZones();
}

// Creates the widgets once and wires their signals. Texts that follow the language or the state
// are left to refresh(), which can run again at any time.
void TawiReportPage::build()
{
    m_scaffold = new PageScaffold(QString(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    m_refresh = branch_ui::refreshButton(m_scaffold->appBar());
    connect(m_refresh, &QPushButton::clicked, this, [this] { _fetchMatawi(); });

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* zoneField = new branch_ui::ChoiceField(QStringLiteral("zoneFilter"), body);
    zoneField->setLabel(QStringLiteral("Chagua Kanda"));
    m_zoneBox = zoneField->combo();
    m_zoneBox->addItems(zoneChoices());
    // Adding items to an empty combo box selects the first one, so the selection is cleared to
    // make the placeholder show and to agree with _selectedKanda being unset.
    m_zoneBox->setCurrentIndex(-1);
    m_zoneBox->setPlaceholderText(QStringLiteral("Chagua Kanda"));
    // activated fires for the user's choice and not for setCurrentIndex(), so refresh() can set
    // the box without starting another filter run.
    connect(m_zoneBox, &QComboBox::activated, this, [this](int index) {
        _selectedKanda = m_zoneBox->itemText(index);
        _applyFilters();
    });
    column->addWidget(zoneField);

    auto* searchField = new branch_ui::TextField(QStringLiteral("searchField"), ui::Icon::Search, body);
    _searchController = searchField->edit();
    _searchController->setClearButtonEnabled(true);
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    // Enter does not wait for the pause: the pending timer is stopped so the same filter does not
    // run a second time, and the keyboard focus moves to the first card if there is one.
    connect(_searchController, &QLineEdit::returnPressed, this, [this] {
        _debounce.stop();
        _applyFilters();
        if (m_list->cards()->rowCount() > 0) {
            m_list->setFocus();
            m_list->setCurrentIndex(m_list->cards()->index(0));
        }
    });
    column->addWidget(searchField);
    // The search field's caption follows the language.
    searchField->setObjectName(QStringLiteral("searchBox"));

    m_countLine = new PlainLabel(body);
    m_countLine->setObjectName(QStringLiteral("countLine"));
    QFont bold = m_countLine->font();
    bold.setBold(true);
    m_countLine->setFont(bold);
    column->addWidget(m_countLine);

    m_list = new card_list::CardListView(3);
    m_list->setObjectName(QStringLiteral("branchList"));
    m_list->setSpacing(0);
    // The row is a position in the shown list. It is checked against _filtered before the lookup,
    // since _filtered changes with each filter run.
    connect(m_list, &card_list::CardListView::cardActivated, this, [this](int row) {
        if (row >= 0 && row < _filtered.size())
            _showTawiDetails(_allRows[_filtered[row]]);
    });
    // The card's button appears on branches without a zone, so this path leads to the set-zone
    // dialog while a click on the card opens the details.
    connect(m_list, &card_list::CardListView::buttonClicked, this, [this](int row) {
        if (row >= 0 && row < _filtered.size())
            _showEditKandaDialog(_allRows[_filtered[row]]);
    });
    m_body = new card_list::ListingBody(m_list, [this] { _fetchMatawi(); }, body);
    m_body->emptyText()->setWordWrap(true);
    column->addWidget(m_body, 1);
    m_scaffold->setFixedBody(body);
    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    m_zoneBox->setFocus();
}

// Derives everything shown from the members and changes none of them, so it can be called after
// any change of state or language.
void TawiReportPage::refresh()
{
    m_scaffold->appBar()->setTitle(reportLookup("branchReportTitle", QStringLiteral("Ripoti ya Tawi")));
    if (auto* caption = findChild<branch_ui::TextField*>(QStringLiteral("searchBox")))
        caption->setLabel(reportLookup("searchByBranch", QStringLiteral("Tafuta kwa Tawi")));
    m_refresh->setBusy(_isLoading);
    // findText() gives -1 for a text that is not in the list, which is also the index for no
    // selection.
    const int zoneIndex = _selectedKanda ? int(m_zoneBox->findText(*_selectedKanda)) : -1;
    if (m_zoneBox->currentIndex() != zoneIndex)
        m_zoneBox->setCurrentIndex(zoneIndex);

    // The count is hidden while loading, after an error and before a zone is chosen, because
    // _filtered then says nothing about the chosen zone.
    const bool counting = !_isLoading && _error.isEmpty() && _selectedKanda;
    m_countLine->setVisible(counting);
    if (counting) {
        const QString n = QString::number(_filtered.size());
        // The no-zone choice needs its own sentence. For a zone named "Pwani" with 12 matches the
        // line reads "Idadi ya Matawi ya PWANI: 12".
        m_countLine->setText(*_selectedKanda == choice_lists::noZoneThenZones().first()
                                 ? QStringLiteral("Idadi ya Matawi yasiyo na Kanda: ") + n
                                 : QStringLiteral("Idadi ya Matawi ya ") + _selectedKanda->toUpper() + QStringLiteral(": ") + n);
    }
    // An empty list has two meanings: no zone has been chosen yet, or the chosen zone and search
    // matched nothing.
    m_body->showState(_isLoading, _error, _filtered.isEmpty(),
                      _selectedKanda ? QStringLiteral("Hakuna taarifa za tawi zilizopatikana kwa kanda hii.")
                                     : QStringLiteral("Chagua kanda kwanza ili kuona ripoti ya matawi."));
}

// Loads the whole listing. The choice of zone and the search text are left alone, so a reload
// shows the same selection over the new rows.
QCoro::Task<void> TawiReportPage::_fetchMatawi()
{
    // The page may be closed while the request is under way. The pointer then becomes null and the
    // coroutine ends without touching members.
    QPointer<TawiReportPage> self = this;
    _isLoading = true;
    _error.clear();
    refresh();
    try {
        const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(
            QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("pata_taarifa_za_tawi.php")), branch_record::requestTimeout()));
        if (!self)
            co_return;
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error: ") + QString::number(reply.status));
        // From here to _applyFilters() there is no suspension. _filtered still holds indexes into
        // the old list until that call rebuilds it, so nothing may read the two together in
        // between.
        _allRows = branch_record::listingRows(reply.body);
        // Cleared before _applyFilters(), whose closing refresh() reads it; otherwise the page
        // would stay in its loading state.
        _isLoading = false;
        _applyFilters();
    } catch (const std::exception& e) {
        // The exception can also arrive after the page has gone, so the check is repeated here.
        if (!self)
            co_return;
        _isLoading = false;
        _error = errorText(e);
        refresh();
    }
}

void TawiReportPage::_onSearchChanged()
{
    // start() on a running timer begins the interval anew, which is what postpones the filter
    // while typing goes on.
    _debounce.start();
}

// Rebuilds _filtered and the cards from _allRows. Without a chosen zone nothing is listed, even if
// there is search text.
void TawiReportPage::_applyFilters()
{
    _filtered.clear();
    if (_selectedKanda) {
        const QString zone = _selectedKanda->trimmed().toUpper();
        const bool noZone = zone == choice_lists::noZoneThenZones().first();
        const QString search = _searchController->text().toLower().trimmed();
        for (int i = 0; i < _allRows.size(); ++i) {
            const Json& row = _allRows[i];
            const QString kanda = branch_record::text(row, "kanda").trimmed();
            // The no-zone choice keeps rows whose zone is blank after trimming; any other choice
            // compares trimmed, upper-cased names, so a stored " pwani " matches "Pwani".
            if (noZone ? !kanda.isEmpty() : kanda.toUpper() != zone)
                continue;
            if (!search.isEmpty()) {
                bool found = false;
                // One field containing the search text is enough. Both sides are lower-cased, so
                // "ILE" finds a district "Ilemela"; an empty search skips this test.
                for (const char* key : {"jina_tawi", "mkoa", "wilaya", "kanda", "kanda_ndogo"}) {
                    if (branch_record::text(row, key).toLower().contains(search)) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    continue;
            }
            _filtered.append(i);
        }
    }
    // The builder turns a shown position into a record: with _filtered = {2, 5}, position 1 reads
    // _allRows[5]. It reads the members when called, so a change to either list needs a new
    // reset().
    m_list->cards()->reset(int(_filtered.size()), [this](int shown) {
        const Json& row = _allRows[_filtered[shown]];
        card_list::Card card;
        const QString name = branch_record::text(row, "jina_tawi");
        card.title = name.isEmpty() ? QStringLiteral("Jina halijatajwa") : name;
        QStringList place;
        // Region and district are joined only when present, giving "Mwanza - Ilemela", or "Mwanza"
        // alone without a stray dash.
        for (const char* key : {"mkoa", "wilaya"}) {
            const QString v = branch_record::text(row, key);
            if (!v.isEmpty())
                place << v;
        }
        if (!place.isEmpty())
            card.lines << place.join(QStringLiteral(" - "));
        const QString kanda = branch_record::text(row, "kanda");
        if (!kanda.isEmpty())
            card.lines << QStringLiteral("Kanda: ") + kanda;
        if (!branch_record::text(row, "cheti_path").isEmpty())
            card.note = QStringLiteral("Cheti kimehifadhiwa");
        // The same blank test as the no-zone filter, so each branch listed there offers the
        // button, and one with a zone shows the arrow.
        if (kanda.trimmed().isEmpty()) {
            card.end = card_list::Card::End::Button;
            card.buttonTip = QStringLiteral("Weka Kanda");
        } else {
            card.end = card_list::Card::End::Arrow;
        }
        return card;
    });
    refresh();
}

// The row is a reference into _allRows and is read only while the sheet is being built. The click
// handlers capture copies, since a reload can replace the list while the sheet is open.
void TawiReportPage::_showTawiDetails(const Json& row)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    auto* sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("tawiDetailsSheet"));
    sheet->setProperty("sheet", true);
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The grip sits outside the scroll area, so it stays at the top edge while the content
    // scrolls.
    outer->addWidget(new SheetGrip(sheet, sheet));
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // The scrolling content lies on the sheet's surface (the fields' colour), not the page's.
    scroll->viewport()->setBackgroundRole(QPalette::Base);
    content->setBackgroundRole(QPalette::Base);
    outer->addWidget(scroll, 1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(6);

    // 1. The name and a close button.
    auto* header = new QHBoxLayout();
    QLabel* title = ui::boldLabel(branch_record::text(row, "jina_tawi"), content, QStringLiteral("sheetTitle"), 1.3);
    header->addWidget(title, 1);
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("sheetCloseButton"));
    close->setIcon(ui::icon(ui::Icon::Clear));
    close->setToolTip(QStringLiteral("Funga"));
    close->setAccessibleName(QStringLiteral("Funga"));
    close->setAutoRaise(true);
    // The sheet can be closed by other means than this button, so the handler goes through a
    // guarded pointer and does nothing once the sheet is gone.
    QPointer<QFrame> guard = sheet;
    connect(close, &QToolButton::clicked, nav, [nav, guard] {
        if (guard)
            nav->closeOverlay(guard);
    });
    header->addWidget(close);
    column->addLayout(header);

    auto section = [&](const QString& text) {
        QLabel* label = ui::toneLabel(text, QStringLiteral("brand"), content, QStringLiteral("sheetSection"));
        label->setContentsMargins(0, 10, 0, 2);
        column->addWidget(label);
    };
    // A row whose value is empty is left out.
    auto buildRow = [&](const QString& label, const QString& value) {
        if (value.isEmpty())
            return;
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("sheetRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel* name = ui::boldLabel(label, line);
        // The fixed width lines up the values of all rows in one column, whatever the length of
        // the label.
        name->setFixedWidth(130);
        QLabel* text = ui::plainLabel(value, line, QStringLiteral("sheetValue"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(name, 0, Qt::AlignTop);
        h->addWidget(text, 1);
        line->setProperty("rowLabel", label);
        line->setProperty("rowValue", value);
        column->addWidget(line);
    };
    auto t = [&](const char* key) { return branch_record::text(row, key); };

    section(QStringLiteral("Taarifa za Tawi (Faragha)"));
    buildRow(QStringLiteral("Mkoa"), t("mkoa"));
    buildRow(QStringLiteral("Wilaya"), t("wilaya"));
    buildRow(QStringLiteral("Kata"), t("kata"));
    buildRow(QStringLiteral("Mtaa"), t("mtaa"));
    buildRow(QStringLiteral("Alama ya Karibu"), t("alama_karibu"));
    buildRow(QStringLiteral("Namba ya Kitalu"), t("namba_kitalu"));
    buildRow(QStringLiteral("Namba ya Kiwanja"), t("namba_kiwanja"));
    buildRow(QStringLiteral("Namba ya Nyumba"), t("namba_nyumba"));
    buildRow(QStringLiteral("Mwaka wa Kuanza Faragha"), t("mwaka_kuanza_faragha"));
    buildRow(QStringLiteral("Umiliki wa Nyumba"), t("umiliki_nyumba"));
    section(QStringLiteral("Taarifa za WANAJUMUIYA"));
    // The count comes from a helper that is given the whole record, unlike the other rows, which
    // each show a single field.
    buildRow(QStringLiteral("Waliotubu"), branch_record::repentantCount(row));
    section(QStringLiteral("Taarifa za Kuhani / Msimamizi"));
    buildRow(QStringLiteral("Jina la Kuhani"), t("jina_kuhani"));
    buildRow(QStringLiteral("Namba ya Kuhani"), t("namba_kuhani"));
    section(QStringLiteral("Taarifa za Kanda"));
    buildRow(QStringLiteral("Kanda"), t("kanda"));
    buildRow(QStringLiteral("Kanda Ndogo"), t("kanda_ndogo"));
    const QString cheti = t("cheti_path");
    if (!cheti.isEmpty()) {
        auto* open = new QPushButton(QStringLiteral("Fungua Cheti / Hati"), content);
        open->setObjectName(QStringLiteral("openChetiButton"));
        ui::setVariant(open, QStringLiteral("primary"));
        open->setMinimumHeight(40);
        const QString name = t("jina_tawi");
        QPointer<TawiReportPage> self = this;
        connect(open, &QPushButton::clicked, this, [self, cheti, name] {
            if (self)
                self->_openCheti(cheti, name);
        });
        column->addSpacing(10);
        column->addWidget(open);
    }
    column->addStretch(1);

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    // The starting share lies between the grip's limits of 0.4 and 0.95, so the sheet can be
    // dragged both ways from there.
    options.heightFraction = 0.7;
    nav->openOverlay(sheet, options);
    close->setFocus();
}

void TawiReportPage::_openCheti(const QString& chetiPath, const QString& jinaTawi)
{
    if (chetiPath.isEmpty())
        return;
    // Pushed above the sheet, which stays open beneath it.
    if (Navigator* nav = Navigator::of(this))
        nav->push(new ChetiViewerPage(chetiPath, jinaTawi));
}

// Asks for a zone and optional sub-zone, sends them and then updates the rows in memory. The
// record is taken by value because a coroutine can be suspended while a reload replaces _allRows.
QCoro::Task<void> TawiReportPage::_showEditKandaDialog(Json row)
{
    QPointer<TawiReportPage> self = this;
    // The id may be stored as text or as a number; both are read through text and trimmed. Without
    // a whole number there is no branch to address, so the dialog is not opened.
    const std::optional<qint64> id = json::strictWholeNumber(json::str(json::text(json::field(row, "id")).trimmed()));
    if (!id) {
        SnackBar::showFor(this, QStringLiteral("ID ya tawi haikupatikana kwa uhariri."), SnackBar::Kind::Default);
        co_return;
    }
    QPointer<Navigator> nav = Navigator::of(this);
    if (!nav || m_updatingKanda)
        co_return;

    // The dialog's choices live here, so they outlast its widgets.
    auto chosen = std::make_shared<std::optional<QString>>();
    auto subZone = std::make_shared<QString>(branch_record::text(row, "kanda_ndogo"));
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* zoneField = new branch_ui::ChoiceField(QStringLiteral("editKandaField"), body);
    zoneField->setLabel(QStringLiteral("Kanda"));
    // This list has no entry for "no zone": the dialog can give a zone but not take one away.
    zoneField->combo()->addItems(choice_lists::zones());
    zoneField->combo()->setCurrentIndex(-1);
    zoneField->combo()->setPlaceholderText(QStringLiteral("Chagua Kanda"));
    column->addWidget(zoneField);
    auto* subField = new branch_ui::TextField(QStringLiteral("editKandaNdogoField"), std::nullopt, body);
    subField->setLabel(QStringLiteral("Kanda Ndogo (hiari)"));
    subField->edit()->setText(*subZone);
    column->addWidget(subField);
    body->setMinimumWidth(360);
    QWidget* dialog = nav->makeDialog(QStringLiteral("Weka Kanda ya Tawi"), body,
                                      {{QStringLiteral("Ghairi"), QStringLiteral("editKandaCancel"), false},
                                       {QStringLiteral("Hifadhi"), QStringLiteral("editKandaSave"), true}},
                                      QStringLiteral("editKandaDialog"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("editKandaSave"));
    // Saving is possible once a zone has been picked; typing a sub-zone alone does not enable the
    // button.
    save->setEnabled(false);
    connect(zoneField->combo(), &QComboBox::activated, save, [save, chosen, combo = zoneField->combo()](int index) {
        *chosen = combo->itemText(index);
        save->setEnabled(true);
    });
    // The typed text is copied out at each change, so it can be read after the dialog's widgets
    // have been destroyed.
    connect(subField->edit(), &QLineEdit::textChanged, save, [subZone](const QString& text) { *subZone = text; });
    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::Dialog;
    options.dismissible = true;
    // The focus is set in the next pass of the event loop, once the dialog has been handed to the
    // navigator below. With the combo box as context, the call is dropped if the box is destroyed
    // first.
    QTimer::singleShot(0, zoneField->combo(), [combo = zoneField->combo()] { combo->setFocus(); });
    const QVariant result = co_await nav->showOverlay(dialog, options);
    if (!self)
        co_return;
    // Cancelling or dismissing ends here without a request. The flag is tested again because
    // another update may have begun while this dialog was waiting.
    if (!(result.isValid() && result.toInt() == 1 && *chosen) || m_updatingKanda)
        co_return;

    const QString zone = **chosen;
    const QString sub = subZone->trimmed();
    // Set before the request and cleared on each path that returns to a living page; a path that
    // missed it would block every later zone change.
    m_updatingKanda = true;
    try {
        co_await _updateTawiKanda(*id, zone, sub);
        if (!self)
            co_return;
        m_updatingKanda = false;
        // Rows are matched by their id as a number ("7" and 7 are the same branch).
        for (Json& each : _allRows) {
            const auto rowId = json::strictWholeNumber(json::str(json::text(json::field(each, "id")).trimmed()));
            if (each.is_object() && rowId == id) {
                // The local rows take the values just sent, which saves a reload. Filtering again
                // then removes the branch from the no-zone list it was opened from and corrects
                // the count.
                each["kanda"] = json::str(zone);
                each["kanda_ndogo"] = json::str(sub);
            }
        }
        _applyFilters();
        SnackBar::showFor(this, QStringLiteral("Kanda imesasishwa kikamilifu."), SnackBar::Kind::Default);
    } catch (const OutcomeUnknownError& e) {
        // The change may be on the server: a reload shows the branch's zone as it is there.
        if (self) {
            m_updatingKanda = false;
            // The two texts differ in certainty: either the server has the change but its answer
            // could not be read, or it is unknown whether the change was made. In both cases the
            // local rows stay as they are until the reload.
            SnackBar::showFor(self,
                              e.doneUnreadable()
                                  ? QStringLiteral("Kanda imefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                                   "Pakia upya ripoti kuona kanda ya tawi.")
                                  : QStringLiteral("Hatukupata jibu kamili la server: huenda kanda tayari imesasishwa. "
                                                   "Pakia upya ripoti kuona kanda ya tawi kabla ya kujaribu tena."),
                              e.doneUnreadable() ? SnackBar::Kind::Warning : SnackBar::Kind::Error);
            self->_fetchMatawi();
        }
    } catch (const std::exception& e) {
        if (self) {
            // The rows are unchanged here, so the card keeps its button and the user can try
            // again.
            m_updatingKanda = false;
            SnackBar::showFor(self, QStringLiteral("Kosa la kusasisha kanda: ") + errorText(e), SnackBar::Kind::Default);
        }
    }
}

// Returns normally when the update succeeded and throws otherwise, so the caller needs no result
// value. The texts are taken by value because they must last across the suspension.
QCoro::Task<void> TawiReportPage::_updateTawiKanda(qint64 id, QString kanda, QString kandaNdogo)
{
    Json body = Json::object();
    body["id"] = id;
    body["kanda"] = json::str(kanda);
    body["kanda_ndogo"] = json::str(kandaNdogo);
    // A 2xx JSON object saying `success` or `status` "success" is the answer, any other JSON
    // object the server's refusal; a written change with no whole answer, or a 2xx answer that
    // cannot be read, is said by the caller (OutcomeUnknownError).
    const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
        HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("update_tawi_kanda.php")),
                              json::dumpUtf8(body), branch_record::requestTimeout()),
        QStringLiteral("Branch zone update"));
    const AddressWalk::Attempt* last = outcome.lastReply();
    // A refusal with another status than 200 is reported by its number, ahead of any refusal text;
    // a reply of 403 gives "Server error: 403".
    if (outcome.result == AddressWalk::Result::Refused && last && last->reply->status != 200)
        throw AppError(QStringLiteral("Server error: ") + QString::number(last->reply->status));
    // What remains is a refusal with status 200, where the server's own words are preferred and
    // the general sentence fills in when it gave none.
    if (outcome.result == AddressWalk::Result::Refused)
        throw AppError(outcome.refusalText.isEmpty() ? QStringLiteral("Imeshindikana kusasisha kanda") : outcome.refusalText);
    // Not sent, yet a reply exists: its status says more than a general connection error would.
    if (outcome.result == AddressWalk::Result::NotSent && last)
        throw AppError(QStringLiteral("Server error: ") + QString::number(last->reply->status));
    // Takes the results not handled above; an uncertain outcome leaves as OutcomeUnknownError,
    // which the dialog catches ahead of other errors.
    AddressWalk::replyOrThrow(outcome);
}
