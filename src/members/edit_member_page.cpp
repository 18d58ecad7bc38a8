/*
 * Shows one member's record as an editable form and sends the edited record, or a request to
 * delete it, to the server. The text of each field lives in m_values, keyed by field name: the
 * constructor fills it, edits and pickers write to it, refresh() paints the widgets from it and
 * saveBody() sends it. Region, district and services also keep a parsed choice beside their text,
 * and the two must change together. Requests and dialogs are coroutines that may outlive the page,
 * so each checks a QPointer before touching it again. A finished save or delete leaves through
 * closeWith(), whose result awaitResult() hands to the opener.
 */
#include "edit_member_page.h"

#include "service_title_picker.h"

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
#include "ui/flow_layout.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/pick_list_dialog.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

// Each request of the page is bounded, so a server that never answers is reported.
constexpr auto kEditRequestTimeout = 30s;

// These texts serve as the dialog's answers and in the message that confirms the choice. They are
// not what gets saved: chooseSpecialStatus() stores "Ndiyo" or "Hapana" under two separate keys.
const QString kOutsideChoice = QStringLiteral("Yupo Nje");
const QString kFallenChoice = QStringLiteral("Ameanguka");

QString scriptAddress(const char* script)
{
    // Nothing is put between the two parts, so the server root has to end with its own slash.
    return ServerConfig::primaryServerRoot() + QString::fromLatin1(script);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The field table

const QList<EditMemberPage::Field>& EditMemberPage::fields()
{
    // The order here is the order on screen, and the key also names the widgets ("phone" gives
    // "phoneLabel" and "phoneField"). An empty second entry means the label has no translation key
    // and keeps its built-in text. The kind decides which editor buildView() makes.
    static const QList<Field> table{
        {"firstname", "firstNameLabel", "Jina la Kwanza", Kind::Text},
        {"middlename", "middleNameLabel", "Jina la Kati", Kind::Text},
        {"othername", "otherNameLabel", "Jina Lingine", Kind::Text},
        {"lastname", "lastNameLabel", "Jina la Mwisho", Kind::Text},
        {"phone", "phoneLabel", "Simu", Kind::Text},
        {"email", "emailLabel", "Email", Kind::Text},
        {"nida", "nidaLabel", "NIDA", Kind::Text},
        {"gender", "", "Jinsia", Kind::Text},
        {"age", "", "Umri", Kind::Text},
        {"region", "", "Mkoa", Kind::Region},
        {"district", "", "Wilaya", Kind::District},
        {"ward", "", "Kata", Kind::Text},
        {"street", "", "Mtaa", Kind::Text},
        {"citizenship", "", "Uraia", Kind::Text},
        {"zone", "", "Kanda", Kind::Text},
        {"sub_zone", "", "Kanda Ndogo", Kind::Text},
        {"kelmo_role", "kelmoServiceLabel", "Huduma yako ndani ya KELMO", Kind::Services},
        {"denomination", "", "Dhehebu", Kind::Text},
        {"occupation", "occupationLabel", "Kazi", Kind::Text},
        {"skills", "skillsLabel", "Ujuzi", Kind::Text},
        {"marital_status", "maritalStatusLabel", "Hali ya Ndoa", Kind::Text},
        {"education", "educationLevelLabel", "Ngazi ya Elimu", Kind::Text},
        {"spiritual_status", "", "Hali ya Kiroho (mf. Yupo Hai)", Kind::Text},
        {"spiritual_reason", "spiritualReasonLabel", "Sababu ya Kiroho", Kind::Text},
        {"spiritual_since", "spiritualSinceLabel", "Toka mwaka gani", Kind::Text},
        {"repentance_year", "repentanceYearLabel", "Mwaka uliotubu", Kind::Text},
        {"repentance_place", "repentancePlaceLabel", "Faragha ulikotubia", Kind::Branch},
        {"current_retreat", "currentRetreatLabel", "Faragha yako kwa sasa", Kind::Branch},
        {"spiritual_out", "", "", Kind::Special},
        {"spiritual_fallen", "", "", Kind::Special},
        {"has_disability", "disabilityLabel", "Ulemavu", Kind::Text},
        {"disability_type", "disabilityTypeLabel", "Aina ya Ulemavu", Kind::Text},
    };
    return table;
}

// The keys a save sends, kept apart from the field table. A field added only to the table would be
// shown and edited but not saved; a key added only here would be sent as empty text, because
// m_values is filled from the table.
const QStringList& EditMemberPage::bodyKeys()
{
    static const QStringList keys{
        "firstname", "middlename", "othername", "lastname", "phone", "email", "nida", "gender", "age", "region",
        "district", "ward", "street", "citizenship", "zone", "sub_zone", "kelmo_role", "denomination", "occupation",
        "skills", "marital_status", "education", "spiritual_status", "spiritual_out", "spiritual_fallen",
        "spiritual_reason", "spiritual_since", "repentance_year", "repentance_place", "current_retreat",
        "has_disability", "disability_type"};
    return keys;
}

QString EditMemberPage::label(const Field& field) const
{
    const QString builtIn = QString::fromUtf8(field.label);
    // Tests the first character of the key, so a field without a translation needs an empty string
    // there, not a null pointer.
    return *field.labelKey ? AppLocalizations::text(QString::fromUtf8(field.labelKey), builtIn) : builtIn;
}

// ---------------------------------------------------------------------------------------------
// Opening

EditMemberPage::EditMemberPage(Json memberRecord, qint64 requester, bool mayEdit, QWidget* parent)
    : QWidget(parent)
    , member(std::move(memberRecord))
    , requesterUserId(requester)
    , canEdit(mayEdit)
{
    setObjectName(QStringLiteral("editMemberPage"));

    // Every controller starts with the record's value in text form: a phone or a year that
    // the server sent as a number shows (and is saved back) as its digits.
    for (const Field& field : fields()) {
        // A null value becomes empty text, so a later save sends "" for it and not null.
        const Json& v = json::field(member, field.key);
        m_values.insert(QString::fromUtf8(field.key), v.is_null() ? QString() : json::text(v));
    }

    // Region and district: a table name in any letter case is chosen; anything else stays as
    // received with nothing chosen.
    const QString region = m_values.value(QStringLiteral("region")).trimmed().toUpper();
    // The names are compared in upper case without outer spaces, so " Arusha " selects ARUSHA if
    // the table has it, and the table's spelling replaces the received text. The district is
    // looked up only inside a recognised region; otherwise both texts stay in m_values and are
    // saved back unchanged.
    if (choice_lists::regionChoices().contains(region)) {
        _selectedRegion = region;
        m_values.insert(QStringLiteral("region"), region);
        const QString district = m_values.value(QStringLiteral("district")).trimmed().toUpper();
        if (choice_lists::districtChoices(region).contains(district)) {
            _selectedDistrict = district;
            m_values.insert(QStringLiteral("district"), district);
        }
    }

    // Services: the stored titles, blanks dropped, unknown titles kept.
    for (const QString& part : m_values.value(QStringLiteral("kelmo_role")).split(QLatin1Char(','))) {
        // A stored "A, ,B" gives the two titles A and B. Only the list is built here: the
        // kelmo_role text itself stays as received until the picker returns a new selection.
        const QString title = part.trimmed();
        if (!title.isEmpty())
            _selectedServices << title;
    }

    // The order matters: refresh() uses the widgets without null checks, so the view must exist
    // first, and _fetchFaraghaOptions() calls refresh() itself before it waits for the server.
    buildView();
    refresh();
    // Texts are looked up again on each refresh, so a language change needs no rebuilding of the
    // view and loses no edits.
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
    _fetchFaraghaOptions();
}

EditMemberPage::~EditMemberPage() = default;

// Waits until the page closes and returns what closeWith() was given: true after a save, "deleted"
// after a delete. A page destroyed without closing that way gives an invalid QVariant, as does one
// that is already gone when the wait starts.
QCoro::Task<QVariant> EditMemberPage::awaitResult(QPointer<EditMemberPage> page)
{
    if (!page)
        co_return QVariant();
    // The relay belongs to this coroutine and is the context object of both connections, so they
    // end with it and cannot call into a finished wait.
    auto relay = std::make_unique<OverlayHandle>();
    OverlayHandle* h = relay.get();
    QObject::connect(page, &EditMemberPage::closedWithResult, h, [h](const QVariant& result) { h->finish(result); });
    // Without this connection, a page destroyed without emitting a result would leave the caller
    // waiting forever.
    QObject::connect(page, &QObject::destroyed, h, [h] { h->finish({}); });
    co_await qCoro(h, &OverlayHandle::finished);
    co_return h->result();
}

// Stores the text only. Callers that change what another widget shows must call refresh()
// afterwards; a line edit need not, since it already shows what was typed.
void EditMemberPage::setValue(const QString& key, const QString& text)
{
    m_values.insert(key, text);
}

// ---------------------------------------------------------------------------------------------
// View

QWidget* EditMemberPage::heading(const QString& objectName)
{
    QLabel* label = ui::boldLabel(QString(), nullptr, objectName, 1.1);
    label->setContentsMargins(0, 10, 0, 2);
    return label;
}

void EditMemberPage::buildView()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(QString(), this);
    root->addWidget(m_scaffold);
    auto* layout = new QVBoxLayout(m_scaffold->body());
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(8);

    // Records the label together with its translation key and built-in text, which is how
    // refresh() can set the heading again. The cast holds because heading() creates a QLabel.
    auto addHeading = [&](const QString& name, const QString& key, const QString& builtIn) {
        auto* h = static_cast<QLabel*>(heading(name));
        m_headings.append({h, {key, builtIn}});
        layout->addWidget(h);
    };

    for (const Field& field : fields()) {
        const QString key = QString::fromUtf8(field.key);
        if (key == QLatin1String("spiritual_status"))
            addHeading(QStringLiteral("spiritualHeading"), QStringLiteral("spiritualStatusLabel"), QStringLiteral("Hali ya Kiroho"));
        if (key == QLatin1String("has_disability"))
            addHeading(QStringLiteral("disabilityHeading"), QStringLiteral("disabilityLabel"), QStringLiteral("Ulemavu"));
        // The two special fields share one box, placed where spiritual_out stands in the table.
        // spiritual_fallen adds nothing of its own, and neither gets an entry in m_captions.
        if (field.kind == Kind::Special) {
            if (key == QLatin1String("spiritual_out")) {
                addHeading(QStringLiteral("specialHeading"), QStringLiteral("specialSpiritualStatusLabel"), QStringLiteral("Weka Hali Maalum"));
                layout->addWidget(specialStatusBox());
            }
            continue;
        }
        auto* caption = new QLabel();
        caption->setObjectName(key + QStringLiteral("Label"));
        ui::setTone(caption, QStringLiteral("muted"));
        m_captions.insert(key, caption);
        layout->addWidget(caption);
        switch (field.kind) {
        case Kind::Text: {
            auto* edit = new QLineEdit(m_values.value(key));
            edit->setObjectName(key + QStringLiteral("Field"));
            // textEdited is emitted for the user's typing only, so the setText() calls in
            // refresh() do not come back here as edits.
            connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& t) { setValue(key, t); });
            m_lineEdits.insert(key, edit);
            caption->setBuddy(edit);
            layout->addWidget(edit);
            break;
        }
        case Kind::Region: {
            m_regionBox = new QComboBox();
            m_regionBox->setObjectName(QStringLiteral("regionField"));
            m_regionBox->addItems(_mikoaOptions());
            m_regionBox->setPlaceholderText(QStringLiteral(" "));
            m_regionBox->setMaxVisibleItems(14);
            // activated reports a choice made by the user, not an index set in code. This matters
            // because chooseRegion() clears the district: a refresh that restores the region must
            // not set that off.
            connect(m_regionBox, &QComboBox::activated, this, [this](int index) { chooseRegion(m_regionBox->itemText(index)); });
            caption->setBuddy(m_regionBox);
            layout->addWidget(m_regionBox);
            break;
        }
        case Kind::District: {
            // Left without items here, because they depend on the chosen region. refresh() fills
            // the box and selects the district.
            m_districtBox = new QComboBox();
            m_districtBox->setObjectName(QStringLiteral("districtField"));
            m_districtBox->setPlaceholderText(QStringLiteral(" "));
            m_districtBox->setMaxVisibleItems(14);
            connect(m_districtBox, &QComboBox::activated, this, [this](int index) { chooseDistrict(m_districtBox->itemText(index)); });
            caption->setBuddy(m_districtBox);
            layout->addWidget(m_districtBox);
            break;
        }
        case Kind::Services:
            // The call creates m_servicesField, so the buddy can be set only after it. The branch
            // case below depends on the same order through m_branchFields.
            layout->addWidget(_kelmoServicesField(field));
            caption->setBuddy(m_servicesField);
            break;
        case Kind::Branch:
            layout->addWidget(_faraghaDropdownField(key, field));
            caption->setBuddy(m_branchFields.value(key));
            break;
        case Kind::Special:
            break;
        }
    }

    layout->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    // While its request runs a button shows the busy circle, takes no press and keeps the focus.
    m_saveButton = new ui::BusyButton();
    m_saveButton->setObjectName(QStringLiteral("saveChangesButton"));
    ui::setVariant(m_saveButton, QStringLiteral("primary"));
    m_saveButton->setMinimumHeight(42);
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on running
    // without its owner. The same holds for the other buttons that start a coroutine.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _updateData(); });
    m_deleteButton = new ui::BusyButton();
    m_deleteButton->setObjectName(QStringLiteral("deleteMemberButton"));
    ui::setVariant(m_deleteButton, QStringLiteral("danger"));
    m_deleteButton->setMinimumHeight(42);
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { _deleteMember(); });
    buttons->addWidget(m_saveButton, 1);
    buttons->addWidget(m_deleteButton, 1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // The first field takes the focus when the page opens.
    if (QLineEdit* first = m_lineEdits.value(QStringLiteral("firstname")))
        setFocusProxy(first);
}

QWidget* EditMemberPage::_kelmoServicesField(const Field&)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_servicesField = new QPushButton(box);
    m_servicesField->setObjectName(QStringLiteral("kelmoRoleField"));
    ui::setVariant(m_servicesField, QStringLiteral("field"));
    m_servicesField->setMinimumHeight(36);
    connect(m_servicesField, &QPushButton::clicked, this, [this] { _showKelmoServicesSelector(); });
    layout->addWidget(m_servicesField);
    m_servicesChips = new QWidget(box);
    m_servicesChips->setObjectName(QStringLiteral("kelmoRoleChips"));
    // No member keeps this layout; refresh() reaches it through m_servicesChips->layout() when it
    // replaces the chips.
    new ui::FlowLayout(m_servicesChips, 6);
    layout->addWidget(m_servicesChips);
    return box;
}

QWidget* EditMemberPage::_faraghaDropdownField(const QString& key, const Field&)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(ui::icon(ui::Icon::Church, style::colours().brandText).pixmap(20));
    layout->addWidget(icon);
    auto* field = new QPushButton(row);
    field->setObjectName(key + QStringLiteral("Field"));
    ui::setVariant(field, QStringLiteral("field"));
    field->setMinimumHeight(36);
    connect(field, &QPushButton::clicked, this, [this, key] { pickFaragha(key); });
    m_branchFields.insert(key, field);
    layout->addWidget(field, 1);
    // While the names load the refresh button shows the busy circle in place of its icon.
    auto* reload = new ui::BusyButton(QString(), row);
    reload->setObjectName(key + QStringLiteral("Refresh"));
    reload->setIdleIcon(ui::icon(ui::Icon::Refresh, style::colours().brandText));
    reload->setToolTip(QStringLiteral("Sasisha faragha"));
    reload->setAccessibleName(reload->toolTip());
    ui::setVariant(reload, QStringLiteral("flat"));
    // All branch fields choose from the one list in _faraghaOptions, so each refresh button
    // reloads it for all of them, and refresh() shows them busy together.
    connect(reload, &QPushButton::clicked, this, [this] { _fetchFaraghaOptions(); });
    m_branchRefresh << reload;
    layout->addWidget(reload);
    return row;
}

QWidget* EditMemberPage::specialStatusBox()
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_specialButton = new QPushButton(QStringLiteral("Bonyeza kuchagua: Yupo Nje / Ameanguka"), box);
    m_specialButton->setObjectName(QStringLiteral("specialStatusButton"));
    m_specialButton->setMinimumHeight(36);
    connect(m_specialButton, &QPushButton::clicked, this, [this] { chooseSpecialStatus(); });
    layout->addWidget(m_specialButton);
    // Stays empty until refresh() writes both stored values into it, so the line shows what the
    // server sent as well as a new choice.
    m_specialLine = new PlainLabel(box);
    m_specialLine->setObjectName(QStringLiteral("specialStatusLine"));
    QFont f = m_specialLine->font();
    f.setItalic(true);
    m_specialLine->setFont(f);
    layout->addWidget(m_specialLine);
    return box;
}

// Brings every widget in line with m_values, the parsed choices and the busy flags. It can be
// called at any time after buildView() and as often as needed, since parts that would lose
// something by being rewritten are touched only when they differ.
void EditMemberPage::refresh()
{
    m_scaffold->appBar()->setTitle(canEdit ? AppLocalizations::text(QStringLiteral("editMemberTitle"), QStringLiteral("HARIRI TAARIFA"))
                                           : QStringLiteral("Mtazamo tu (Hakuna Ruhusa ya Kuhariri)"));
    // The special fields have no caption, so the lookup gives null for them and they are skipped.
    for (const Field& field : fields())
        if (QLabel* caption = m_captions.value(QString::fromUtf8(field.key)))
            caption->setText(label(field));
    for (const auto& [h, text] : m_headings)
        h->setText(AppLocalizations::text(text.first, text.second));

    // Setting a text moves the cursor to the end, so an edit that already shows its value is left
    // alone. Otherwise a branch list arriving while the user types would make the cursor jump.
    for (auto it = m_lineEdits.begin(); it != m_lineEdits.end(); ++it)
        if (it.value()->text() != m_values.value(it.key()))
            it.value()->setText(m_values.value(it.key()));

    // Region and district follow the choices; a text outside the table chooses nothing.
    {
        const QSignalBlocker block(m_regionBox);
        // findText() matches letter case exactly, which is why the constructor stores the table's
        // spelling. An index of -1 shows the box with nothing chosen.
        m_regionBox->setCurrentIndex(_selectedRegion ? m_regionBox->findText(*_selectedRegion) : -1);
    }
    {
        const QSignalBlocker block(m_districtBox);
        const QStringList districts = _wilayaOptions();
        QStringList shown;
        for (int i = 0; i < m_districtBox->count(); ++i)
            shown << m_districtBox->itemText(i);
        // The items are replaced only when the region's list differs from the one in the box. The
        // index is set in either case, because clearing and refilling the box does not keep the
        // choice.
        if (shown != districts) {
            m_districtBox->clear();
            m_districtBox->addItems(districts);
        }
        m_districtBox->setCurrentIndex(_selectedDistrict ? m_districtBox->findText(*_selectedDistrict) : -1);
    }

    // The services field and its chips.
    const bool noServices = _selectedServices.isEmpty();
    m_servicesField->setText(noServices ? QStringLiteral("Chagua huduma moja au zaidi") : _selectedServices.join(QStringLiteral(", ")));
    ui::setRole(m_servicesField, "placeholder", noServices ? QStringLiteral("true") : QString());
    // m_chipsShown remembers the titles the chips were built from, so they are rebuilt only when
    // the selection or its order changes.
    if (m_chipsShown != _selectedServices) {
        m_chipsShown = _selectedServices;
        QLayout* chips = m_servicesChips->layout();
        // takeAt() hands over the layout item, and deleting that item does not delete its widget.
        // Both are deleted here, the widget first because it is reached through the item.
        while (QLayoutItem* item = chips->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& title : _selectedServices) {
            auto* chip = new PlainLabel(title, m_servicesChips);
            chip->setObjectName(QStringLiteral("serviceChip"));
            chip->setProperty("chip", true);
            chips->addWidget(chip);
        }
    }
    m_servicesChips->setVisible(!noServices);

    for (auto it = m_branchFields.begin(); it != m_branchFields.end(); ++it) {
        // Text made of blanks only is shown as an empty field, but the value in m_values stays as
        // it is.
        const QString text = m_values.value(it.key());
        it.value()->setText(text.trimmed().isEmpty() ? QString() : text);
    }
    for (ui::BusyButton* reload : m_branchRefresh)
        reload->setBusy(_isLoadingFaragha);

    m_specialLine->setText(QStringLiteral("Yupo Nje: ") + m_values.value(QStringLiteral("spiritual_out")) + QStringLiteral(" | Ameanguka: ")
                           + m_values.value(QStringLiteral("spiritual_fallen")));
    m_saveButton->setIdleText(AppLocalizations::text(QStringLiteral("saveChangesButton"), QStringLiteral("HIFADHI MABADILIKO")));
    m_deleteButton->setIdleText(AppLocalizations::text(QStringLiteral("deleteMemberButton"), QStringLiteral("FUTA MEMBER")));
    showRequestsBusy();
}

// Kept apart from refresh() so that the start and end of a request change only the two buttons.
// The flags are independent: one button can be busy while the other is not.
void EditMemberPage::showRequestsBusy()
{
    m_saveButton->setBusy(m_saving);
    m_deleteButton->setBusy(m_deleting);
}

// ---------------------------------------------------------------------------------------------
// Region and district

QStringList EditMemberPage::_mikoaOptions() const
{
    // Sorts its own copy, for reading order only. The districts, by contrast, are shown in the
    // order of their table.
    QStringList regions = choice_lists::regionChoices();
    std::sort(regions.begin(), regions.end());
    return regions;
}

QStringList EditMemberPage::_wilayaOptions() const
{
    // With no recognised region there is nothing to offer, even if the record holds a district
    // text.
    return _selectedRegion ? choice_lists::districtChoices(*_selectedRegion) : QStringList();
}

// A district belongs to its region, so a new region clears both the district choice and its text.
// Saving without choosing another district then sends an empty one. The refresh also swaps the
// items of the district box.
void EditMemberPage::chooseRegion(const QString& region)
{
    _selectedRegion = region;
    setValue(QStringLiteral("region"), region);
    _selectedDistrict.reset();
    setValue(QStringLiteral("district"), QString());
    refresh();
}

// The text must be one of the current region's districts, as it is when it comes from the district
// box; it is not checked again here.
void EditMemberPage::chooseDistrict(const QString& district)
{
    _selectedDistrict = district;
    setValue(QStringLiteral("district"), district);
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Branch names

QStringList EditMemberPage::readBranchNames(const QString& body)
{
    const Json parsed = json::parse(body);
    Json list = Json::array();
    if (parsed.is_array())
        list = parsed;
    else if (parsed.is_object() && json::field(parsed, "data").is_array())
        list = json::field(parsed, "data");
    QStringList names;
    QSet<QString> seen;
    for (const Json& element : list) {
        // One bad entry rejects the whole reply. The throw happens before the caller assigns the
        // result, so the names loaded earlier stay available.
        if (!element.is_object())
            throw UnreadableReplyError(QStringLiteral("a branch entry is not an object"));
        const QString name = json::text(json::field(element, "jina_tawi")).trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Loads the branch names for both pickers. The names already held are replaced only by a non-empty
// reply with status 200 that could be read; after anything else they stay.
QCoro::Task<void> EditMemberPage::_fetchFaraghaOptions()
{
    // The page may be destroyed while the request runs. The pointer then turns null, and no member
    // may be touched after that.
    QPointer<EditMemberPage> self = this;
    _isLoadingFaragha = true;
    refresh();
    try {
        const HttpResponse reply =
            co_await HttpClient::send(HttpRequest::get(QUrl(scriptAddress("pata_taarifa_za_tawi.php")), kEditRequestTimeout));
        if (self && reply.status == 200 && !reply.body.trimmed().isEmpty())
            _faraghaOptions = readBranchNames(reply.body);
    } catch (const std::exception& e) {
        // A failed fetch is silent: the refresh button is the way to try again.
        qDebug() << "pata_taarifa_za_tawi.php:" << errorText(e);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, because the catch above does not return; otherwise
    // the refresh buttons would stay busy after an error.
    _isLoadingFaragha = false;
    refresh();
}

// The key is taken by value because it is used again after the wait, when the button's lambda that
// passed it may be gone along with the page.
QCoro::Task<void> EditMemberPage::pickFaragha(QString key)
{
    QPointer<EditMemberPage> self = this;
    ui::PickListOptions options;
    // The search result is used without a check, so the key must be in the field table. It is for
    // the branch buttons, which are built from that table.
    options.title = label(*std::find_if(fields().begin(), fields().end(), [&](const Field& f) { return key == QLatin1String(f.key); }));
    options.placeholder = QStringLiteral("Tafuta faragha");
    options.dialogName = QStringLiteral("faraghaPicker");
    options.searchName = QStringLiteral("faraghaSearch");
    options.listName = QStringLiteral("faraghaList");
    const std::optional<QString> chosen = co_await ui::pickFromList(Navigator::of(this), _faraghaOptions, options);
    // No choice means the picker was left without an answer, and the stored name then stays.
    if (!self || !chosen)
        co_return;
    setValue(key, *chosen);
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Services and special status

QCoro::Task<void> EditMemberPage::_showKelmoServicesSelector()
{
    QPointer<EditMemberPage> self = this;
    const std::optional<QStringList> result = co_await service_title_picker::show(Navigator::of(this), _selectedServices);
    if (!self || !result)
        co_return;
    // The list and its text change together. The separator ", " fits the way the constructor reads
    // the value: titles A and B are saved as "A, B", and splitting at the comma and trimming gives
    // the same two titles back.
    _selectedServices = *result;
    setValue(QStringLiteral("kelmo_role"), _selectedServices.join(QStringLiteral(", ")));
    refresh();
}

QCoro::Task<void> EditMemberPage::chooseSpecialStatus()
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<EditMemberPage> self = this;
    const QString title = QStringLiteral("Chagua Hali ya Kiroho");
    const QString dialogName = QStringLiteral("specialStatusDialog");
    // The position in this list is the answer: 0 means outside and 1 means fallen, as tested
    // below. Changing the order here would swap the saved values.
    QList<Navigator::DialogButton> choices{{kOutsideChoice, QStringLiteral("specialOutside"), false},
                                           {kFallenChoice, QStringLiteral("specialFallen"), false}};
    const int choice = co_await nav->showMessageDialog(title, QString(), choices, true, dialogName);
    // A negative answer means that nothing was chosen, so both stored values stay as they are.
    if (!self || choice < 0)
        co_return;
    const bool outside = choice == 0;
    // Both values are written each time so that exactly one is "Ndiyo". Answer 1, for example,
    // stores "Hapana" in spiritual_out and "Ndiyo" in spiritual_fallen, whatever they held before.
    setValue(QStringLiteral("spiritual_out"), outside ? QStringLiteral("Ndiyo") : QStringLiteral("Hapana"));
    setValue(QStringLiteral("spiritual_fallen"), outside ? QStringLiteral("Hapana") : QStringLiteral("Ndiyo"));
    refresh();
    SnackBar::showFor(this, QStringLiteral("Hali imewekwa: ") + (outside ? kOutsideChoice : kFallenChoice), SnackBar::Kind::Default);
}

// ---------------------------------------------------------------------------------------------
// Save and delete

Json EditMemberPage::saveBody() const
{
    Json body = Json::object();
    body["id"] = json::field(member, "id");
    body["requester_user_id"] = requesterUserId;
    for (const QString& key : bodyKeys())
        body[key.toStdString()] = json::str(m_values.value(key));
    return body;
}

void EditMemberPage::showMessage(const QString& text, int kind)
{
    // The number must be a SnackBar::Kind value; it is cast back without a range check.
    SnackBar::showFor(this, text, static_cast<SnackBar::Kind>(kind));
}

void EditMemberPage::closeWith(const QVariant& result)
{
    if (m_closing)
        return;
    // Set before the signal so that a receiver causing another close cannot emit a second result.
    // Requests still running also read this flag and then drop their reply.
    m_closing = true;
    // The result goes out before the page is popped, so a caller in awaitResult() gets it ahead of
    // the empty one that the page's destruction would deliver.
    emit closedWithResult(result);
    if (Navigator* nav = Navigator::of(this))
        nav->popPage(this);
}

// Sends the record and sorts the outcome into four cases: saved, refused by the script, possibly
// done but without a readable answer, and failed. The page closes when the script is known to have
// run the save, even if its reply was unreadable; in the other cases it stays open with the edits
// in place.
QCoro::Task<void> EditMemberPage::_updateData()
{
    if (!canEdit) {
        showMessage(QStringLiteral("Huna access ya kuhariri. Wasiliana na admin."), int(SnackBar::Kind::Warning));
        co_return;
    }
    if (m_saving)
        co_return;
    QPointer<EditMemberPage> self = this;
    // Looked up before the wait, so the error text is at hand in both catch levels without asking
    // for it again.
    const QString generic = AppLocalizations::text(QStringLiteral("errorGeneric"), QStringLiteral("Kosa:"));
    m_saving = true;
    showRequestsBusy();
    // A JSON object whose `success` is a boolean is the script's answer (true saved, false its
    // refusal), whatever the status; anything else is not its answer.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        // For example, {"success":false} is a refusal even with status 200, while
        // {"success":"true"} holds a string and, like an HTML error page, does not count as the
        // script's answer.
        const std::optional<Json> parsed = json::tryParse(reply.body);
        if (!parsed || !parsed->is_object() || !json::field(*parsed, "success").is_boolean())
            return AddressWalk::Verdict::MoveOn;
        return json::field(*parsed, "success").get<bool>() ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
    };
    try {
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
            HttpRequest::postJson(QUrl(scriptAddress("update_member.php")), json::dumpUtf8(saveBody()), kEditRequestTimeout),
            QStringLiteral("update_member.php"), rule);
        // A reply after the page was closed changes nothing and closes nothing.
        if (!self || m_closing)
            co_return;
        // The button is released before the outcome is judged, so each path below that keeps the
        // page open leaves it ready for another try.
        m_saving = false;
        showRequestsBusy();
        // The inner block judges an outcome that did arrive, while the outer one catches a request
        // that threw. Handlers are tried from top to bottom, so the two specific errors must stand
        // before std::exception, or it could take them first.
        try {
            AddressWalk::replyOrThrow(outcome);
        } catch (const OutcomeUnknownError& e) {
            if (e.doneUnreadable()) {
                // The script ran: the page closes as after a save, and the list it came from reloads.
                showMessage(QStringLiteral("Mabadiliko yamefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                           "Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena."),
                            int(SnackBar::Kind::Warning));
                closeWith(true);
            } else {
                // Here it is not known whether the script ran, so the page stays open and the user
                // is asked to check the list before saving again.
                showMessage(QStringLiteral("Hatukupata jibu kamili la server: huenda mabadiliko haya tayari yamehifadhiwa. "
                                           "Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena."),
                            int(SnackBar::Kind::Error));
            }
            co_return;
        } catch (const RefusedError& e) {
            // The server's own text (its `message`, else its `error`), as every screen shows a refusal.
            showMessage(e.message().isEmpty() ? generic : e.message(), int(SnackBar::Kind::Error));
            co_return;
        } catch (const std::exception&) {
            qDebug().noquote() << AddressWalk::logLine(QStringLiteral("update_member.php"), outcome);
            showMessage(generic, int(SnackBar::Kind::Error));
            co_return;
        }
        showMessage(AppLocalizations::text(QStringLiteral("updateSuccess"), QStringLiteral("Imesasishwa!")), int(SnackBar::Kind::Success));
        closeWith(true);
    } catch (const std::exception& e) {
        qDebug() << "update_member.php failed:" << errorText(e);
        // The busy state is cleared whenever the page still exists, but the message is shown only
        // if the page is not already closing.
        if (self) {
            m_saving = false;
            showRequestsBusy();
        }
        if (self && !m_closing)
            showMessage(generic, int(SnackBar::Kind::Error));
    }
}

// Asks for confirmation, then sends the delete request and sorts its outcome as _updateData()
// does. Before the user confirms, nothing is marked busy and nothing is sent.
QCoro::Task<void> EditMemberPage::_deleteMember()
{
    if (!canEdit) {
        showMessage(QStringLiteral("Huna access ya kufuta. Wasiliana na admin."), int(SnackBar::Kind::Warning));
        co_return;
    }
    if (m_deleting)
        co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<EditMemberPage> self = this;
    auto* text = new PlainLabel(AppLocalizations::text(
        QStringLiteral("confirmDeleteMessage"),
        QStringLiteral("Una uhakika unataka kumfuta kabisa huyu mwanajumuiya? Hatua hii haiwezi kurudishwa nyuma.")));
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    // The overlay answers with a button's position: cancel is 0 and delete is 1. The test after
    // the wait relies on this order.
    QWidget* dialog = nav->makeDialog(AppLocalizations::text(QStringLiteral("confirmDeleteTitle"), QStringLiteral("Futa Mwanajumuiya")),
                                      text,
                                      {{AppLocalizations::text(QStringLiteral("cancel"), QStringLiteral("Ghairi")),
                                        QStringLiteral("confirmCancel"), false},
                                       {AppLocalizations::text(QStringLiteral("delete"), QStringLiteral("Futa")),
                                        QStringLiteral("confirmYes"), false}},
                                      QStringLiteral("confirmDialog"));
    // The answer that deletes is the red filled button.
    if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"))) {
        yes->setFlat(false);
        ui::setVariant(yes, QStringLiteral("danger"));
    }
    Navigator::OverlayOptions options;
    options.dismissible = true;
    const QVariant answer = co_await nav->showOverlay(dialog, options);
    // Everything may have changed while the dialog was open. The page can be gone or closed by a
    // save, the dialog dismissed without an answer, or another delete already started: m_deleting
    // is set only after confirmation, so the check at the top does not cover that.
    if (!self || m_closing || !answer.isValid() || answer.toInt() != 1 || m_deleting)
        co_return;

    Json body = Json::object();
    body["id"] = json::field(member, "id");
    body["requester_user_id"] = requesterUserId;
    m_deleting = true;
    showRequestsBusy();
    // A JSON object is the script's answer, whatever the status: `success` true deleted, any
    // other its refusal; anything else is not its answer.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        const std::optional<Json> parsed = json::tryParse(reply.body);
        if (!parsed || !parsed->is_object())
            return AddressWalk::Verdict::MoveOn;
        return json::isTrue(json::field(*parsed, "success")) ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
    };
    // This built-in text is used only where the language has no entry for the key. The refusal
    // case below uses the same key with a different built-in text.
    const QString failed = AppLocalizations::text(QStringLiteral("errorGeneric"), QStringLiteral("Kosa limetokea wakati wa kufuta"));
    try {
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
            HttpRequest::postJson(QUrl(scriptAddress("delete_member.php")), json::dumpUtf8(body), kEditRequestTimeout),
            QStringLiteral("delete_member.php"), rule);
        if (!self || m_closing)
            co_return;
        // As with a save, the button is released before the outcome is judged, so the user can try
        // again if the page stays open.
        m_deleting = false;
        showRequestsBusy();
        try {
            AddressWalk::replyOrThrow(outcome);
        } catch (const OutcomeUnknownError& e) {
            if (e.doneUnreadable()) {
                // The script ran: the page closes and the list it came from reloads, which shows
                // whether the member is still there.
                showMessage(QStringLiteral("Ombi la kufuta limefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                           "Angalia orodha kuona kama bado yupo kabla ya kufuta tena."),
                            int(SnackBar::Kind::Warning));
                // Returns true and not "deleted", because the script ran but nothing confirms that
                // the member is gone.
                closeWith(true);
            } else {
                showMessage(QStringLiteral("Hatukupata jibu kamili la server: huenda mwanajumuiya huyu tayari amefutwa. "
                                           "Angalia orodha kuona kama bado yupo kabla ya kufuta tena."),
                            int(SnackBar::Kind::Error));
            }
            co_return;
        } catch (const RefusedError& e) {
            // The server's own text (its `message`, else its `error`), as every screen shows a refusal.
            showMessage(e.message().isEmpty() ? AppLocalizations::text(QStringLiteral("errorGeneric"), QStringLiteral("Imeshindwa kufuta"))
                                              : e.message(),
                        int(SnackBar::Kind::Error));
            co_return;
        } catch (const std::exception&) {
            qDebug().noquote() << AddressWalk::logLine(QStringLiteral("delete_member.php"), outcome);
            showMessage(failed, int(SnackBar::Kind::Error));
            co_return;
        }
        showMessage(AppLocalizations::text(QStringLiteral("deleteSuccess"), QStringLiteral("Mwanajumuiya amefutwa kikamilifu!")),
                    int(SnackBar::Kind::Success));
        // A text in place of true lets the opener tell a confirmed deletion from a save.
        closeWith(QStringLiteral("deleted"));
    } catch (const std::exception& e) {
        qDebug() << "delete_member.php failed:" << errorText(e);
        // A page that still exists gets its button back even if it is closing; the error message
        // is left out in that case.
        if (self) {
            m_deleting = false;
            showRequestsBusy();
        }
        if (self && !m_closing)
            showMessage(failed, int(SnackBar::Kind::Error));
    }
}
