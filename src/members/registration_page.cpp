/*
 * Runs the form that registers a member, from its fields to a record that is posted or queued.
 * Choices are kept in optional members and texts in the fields themselves; handlers change that
 * state and call refresh(), which brings combos, visibility and chips in line with it. Captions
 * are registered with bindLabel() and written by applyLabels(), again at each locale change.
 * _submitData() validates, builds the record, runs the duplicate tests, then queues and sends it
 * and settles the queued copy by the outcome. Its coroutines can outlive the page, so they check a
 * QPointer before touching it after a wait.
 */
#include "registration_page.h"

#include "core/app_localizations.h"
#include "core/choice_lists.h"
#include "core/dual_server_api.h"
#include "core/locale_provider.h"
#include "core/offline_sync_service.h"
#include "core/signed_in_user.h"
#include "core/submissions_in_flight.h"
#include "member_pictures.h"
#include "member_record.h"
#include "platform/app_error.h"
#include "platform/connectivity_monitor.h"
#include "platform/file_dialogs.h"
#include "searchable_picker.h"
#include "service_title_picker.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/date_picker.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/photo_button.h"
#include "ui/labels.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

// A validator used for its ability to rewrite: QLineEdit takes over the text and cursor that
// validate() changed, so typed and pasted text turns into capitals on the spot. One instance
// serves all the line edits of the page, which works because it holds no state.
class UpperCaseTextFormatter : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-cases the edited text; the cursor keeps its place (clamped when the text shrinks).
    State validate(QString& input, int& pos) const override
    {
        const QString upper = formatEditUpdate(input);
        if (upper != input) {
            input = upper;
            pos = qMin(pos, int(input.size()));
        }
        // No input is turned away here. The check for missing names is made by validateForm() at
        // submission.
        return Acceptable;
    }
    // Static so that the skills box, a QPlainTextEdit that takes no validator, can apply the same
    // rule from its own handler.
    static QString formatEditUpdate(const QString& newValue) { return newValue.toUpper(); }
};

namespace {

QString localized(const char* key, const QString& builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), builtIn);
}

// The chosen photo in a circle, or the person icon while there is none.
QPixmap circularPhoto(const QString& path, int size)
{
    QPixmap photo;
    // A file that cannot be read as a picture also ends at the person icon, without a message.
    // refresh() calls this each time, so the file is loaded anew at each state change;
    // buildRecord() opens the path separately.
    if (!path.isEmpty() && photo.load(path))
        return member_pictures::circular(photo, size);
    return member_pictures::personPlaceholder(size);
}

QPixmap checkCircleIcon(int size)
{
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const style::Colours& c = style::colours();
    p.setBrush(c.successFill);
    p.drawEllipse(0, 0, size, size);
    QPen pen(c.onFill, size * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The tick's points are fractions of the size: at 56 it runs from about (15.7, 29.1) down to
    // (24.6, 38.1) and up to (41.4, 20.2), drawn with a pen 5.6 wide.
    p.drawPolyline(QPolygonF({QPointF(size * 0.28, size * 0.52), QPointF(size * 0.44, size * 0.68),
                              QPointF(size * 0.74, size * 0.36)}));
    return out;
}

void setComboValue(QComboBox* box, const std::optional<QString>& value)
{
    // An absent value, or one that the list does not contain, gives -1, which shows the box with
    // nothing selected. The state behind it is not changed.
    const int index = value ? box->findText(*value) : -1;
    // Setting the index only when it differs avoids a needless change signal at each refresh.
    if (box->currentIndex() != index)
        box->setCurrentIndex(index);
}

// Returns the frame, for the caller to place, and hands back its layout through `layout`, for the
// caller to fill with rows.
QWidget* card(QWidget* parent, QVBoxLayout** layout)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("formCard", true);
    frame->setObjectName(QStringLiteral("formCard"));
    frame->setProperty("outlinedCard", true);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(10);
    *layout = l;
    return frame;
}

// The caption above a field, in the theme's muted colour.
QLabel* registrationCaption(QWidget* parent)
{
    return ui::toneLabel(QString(), QStringLiteral("muted"), parent);
}

} // namespace

RegistrationPage::RegistrationPage(Json user, QWidget* parent)
    : QWidget(parent)
    , currentUser(std::move(user))
    , _nationality(choice_lists::defaultNationality())
    , m_upperCase(new UpperCaseTextFormatter(this))
{
    setObjectName(QStringLiteral("registrationPage"));
    // The form comes first: the focus proxy, applyLabels() and refresh() below all use widgets
    // that it creates. The zone is set before refresh() so that the first display already shows a
    // locked zone.
    buildForm();
    // The first field takes the focus when the page does.
    setFocusProxy(_firstName);
    // initState: the zone starts at the user's locked zone.
    _zone = _scopedZone();
    applyLabels();
    refresh();
    // With `this` as the context object, Qt drops the connection when the page is destroyed, so
    // the lambda is not called on a dead page.
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] {
        applyLabels();
        refresh();
    });
}

// Stores the setter without running it, so a caption stays blank until applyLabels() is called.
// The setters capture bare widget pointers: a widget bound here must live as long as the page.
void RegistrationPage::bindLabel(std::function<void()> apply)
{
    m_labelAppliers.push_back(std::move(apply));
}

void RegistrationPage::applyLabels()
{
    for (const auto& apply : m_labelAppliers)
        apply();
}

// Worked out from the signed-in user at each call, not stored. The scope is trimmed and
// upper-cased and must then be in the zone list; an empty or unlisted scope locks nothing, and the
// user may choose the zone freely.
std::optional<QString> RegistrationPage::_scopedZone() const
{
    // Only `zone_scope` locks the zone here; the second copy `zoneScope` is not read.
    const QString scope = json::text(json::field(currentUser, "zone_scope")).trimmed().toUpper();
    if (choice_lists::zones().contains(scope))
        return scope;
    return std::nullopt;
}

bool RegistrationPage::isMinor() const
{
    // Only a picked birth date makes a member a minor: under 18 by the whole date, 0 included.
    if (_dob->text().trimmed().isEmpty())
        return false;
    bool ok = false;
    const int age = _age->text().trimmed().toInt(&ok);
    // An age text of "17" gives true and "18" gives false. A text that is not a number leaves `ok`
    // false, and the member counts as an adult.
    return ok && age < 18;
}

QString RegistrationPage::_norm(const Json& value)
{
    // Hands over to the queue's own normaliser, so that the page and the queue bring values to the
    // same form before comparing them.
    return OfflineSyncService::_norm(value);
}

// ---------------------------------------------------------------------------------------------
// Building the form

QWidget* RegistrationPage::_sectionHeader(const QString& number, const QString& key, const QString& builtIn)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 2);
    auto* badge = new QLabel(number, row);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedHeight(28);
    // A minimum, where the height is fixed: "0" sits in a 28 by 28 square, while a longer number
    // such as "1a" may widen the badge.
    badge->setMinimumWidth(28);
    badge->setProperty("badge", true);
    auto* title = new QLabel(row);
    title->setObjectName(QStringLiteral("sectionTitle") + number);
    ui::setTone(title, QStringLiteral("brand"));
    layout->addWidget(badge);
    layout->addWidget(title, 1);
    // The title has no text until the bound setter runs. Key and text are captured by value, since
    // the setter runs again at later locale changes.
    bindLabel([title, key, builtIn] { title->setText(AppLocalizations::text(key, builtIn)); });
    return row;
}

QLineEdit* RegistrationPage::_inputField(QVBoxLayout* into, const QString& objectName, const QString& key,
                                         const QString& builtIn, bool required, bool readOnly)
{
    // Caption, field and error line share one box. It is the box that goes into m_rows, under the
    // field's object name, so that refresh() hides a field together with its caption.
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* caption = registrationCaption(box);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(34);
    edit->setReadOnly(readOnly);
    // The shared validator turns everything entered into capitals, in the e-mail field as in the
    // others.
    edit->setValidator(m_upperCase);
    // The caption names its field: a field scrolled into sight brings its caption with it.
    caption->setBuddy(edit);
    layout->addWidget(caption);
    layout->addWidget(edit);
    // The object name decides which member receives the error label: firstNameField gets
    // m_firstNameError and any other required field gets m_lastNameError. A third required field
    // would overwrite that pointer, so it needs a branch here and an entry in validateForm().
    if (required) {
        auto* error = new QLabel(box);
        error->setObjectName(objectName + QStringLiteral("Error"));
        ui::setTone(error, QStringLiteral("error"));
        error->hide();
        layout->addWidget(error);
        if (objectName == QLatin1String("firstNameField"))
            m_firstNameError = error;
        else
            m_lastNameError = error;
    }
    bindLabel([caption, key, builtIn, required] {
        caption->setText(AppLocalizations::text(key, builtIn) + (required ? QStringLiteral(" *") : QString()));
    });
    if (into)
        into->addWidget(box);
    m_rows.insert(objectName, box);
    // m_textFields holds the fields that _resetForm() clears in its loop. Read-only ones stay out
    // of it and are cleared there by name.
    if (!readOnly)
        m_textFields << edit;
    return edit;
}

QComboBox* RegistrationPage::_dropdownField(QVBoxLayout* into, const QString& objectName, const QString& key,
                                            const QString& builtIn, const QStringList& items,
                                            std::function<void(const QString&)> onChanged)
{
    // The combo only mirrors the state. A choice reaches the page through `onChanged`, and
    // refresh() then writes the stored value back into the box.
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* caption = registrationCaption(box);
    auto* combo = new QComboBox(box);
    combo->setObjectName(objectName);
    combo->setMinimumHeight(34);
    combo->addItems(items);
    // Adding items to an empty combo selects the first one, which would look like an answer that
    // nobody gave. This is done before the signal is connected, so no handler runs for it.
    combo->setCurrentIndex(-1);
    caption->setBuddy(combo);
    layout->addWidget(caption);
    layout->addWidget(combo);
    bindLabel([caption, key, builtIn] { caption->setText(AppLocalizations::text(key, builtIn)); });
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, onChanged](int index) {
        // refresh() moves the index itself, which emits the same signal. Without the flag that
        // would call `onChanged` and refresh() again from inside refresh(). An index of -1 means
        // "nothing selected" and has no text to store.
        if (m_refreshing || index < 0)
            return;
        // The state is stored first, since refresh() reads it to decide which rows to show.
        onChanged(combo->itemText(index));
        refresh();
    });
    if (into)
        into->addWidget(box);
    m_rows.insert(objectName, box);
    return combo;
}

QWidget* RegistrationPage::_photoSection()
{
    auto* host = new QWidget();
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(host);
    // The holder has no layout; its children are placed by hand. It is 8 larger than the 120 photo
    // each way, so the button in its corner reaches past the photo's edge.
    holder->setFixedSize(128, 128);
    m_photo = new QLabel(holder);
    m_photo->setObjectName(QStringLiteral("photoView"));
    m_photo->setGeometry(0, 0, 120, 120);
    // The round camera button on the photo's lower right.
    auto* camera = new ui::PhotoButton(ui::Icon::Camera, QStringLiteral("Chagua picha"), holder);
    camera->setObjectName(QStringLiteral("pickPhotoButton"));
    camera->move(holder->width() - ui::PhotoButton::kSide, holder->height() - ui::PhotoButton::kSide);
    connect(camera, &QPushButton::clicked, this, [this] { _pickImage(); });
    row->addStretch(1);
    row->addWidget(holder);
    row->addStretch(1);
    return host;
}

QWidget* RegistrationPage::_kelmoServicesField()
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* caption = registrationCaption(box);
    auto* field = new QPushButton(box);
    field->setObjectName(QStringLiteral("kelmoServicesField"));
    field->setMinimumHeight(38);
    field->setCursor(Qt::PointingHandCursor);
    ui::setVariant(field, QStringLiteral("field"));
    // The button carries its own layout with icon, text and arrow, so that a long list of services
    // can wrap, which a button's plain text does not do.
    auto* inner = new QHBoxLayout(field);
    inner->setContentsMargins(10, 2, 10, 2);
    auto* icon = new QLabel(field);
    icon->setPixmap(ui::icon(ui::Icon::People, style::colours().brandText).pixmap(20));
    m_servicesText = new PlainLabel(field);
    m_servicesText->setObjectName(QStringLiteral("kelmoServicesText"));
    m_servicesText->setWordWrap(true);
    auto* arrow = new QLabel(field);
    arrow->setPixmap(ui::icon(ui::Icon::ChevronDown, style::colours().mutedText).pixmap(16));
    // The labels lie on top of the button and would take the mouse from it; letting the mouse
    // through makes the whole surface pressable.
    for (QLabel* l : {icon, m_servicesText, arrow})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(icon);
    inner->addWidget(m_servicesText, 1);
    inner->addWidget(arrow);
    m_servicesChips = new QWidget(box);
    m_servicesChips->setObjectName(QStringLiteral("kelmoServicesChips"));
    // Constructed with the widget as parent and not kept in a variable: refresh() reaches it again
    // through m_servicesChips->layout().
    new ui::FlowLayout(m_servicesChips, 6);
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    layout->addWidget(m_servicesChips);
    bindLabel([caption] { caption->setText(localized("kelmoServiceLabel", QStringLiteral("Huduma yako ndani ya KELMO"))); });
    connect(field, &QPushButton::clicked, this, [this] { _showKelmoServicesSelector(); });
    return box;
}

QWidget* RegistrationPage::_fingerprintCaptureBox()
{
    auto* box = new QWidget();
    // refresh() finds this box by its object name and uses the result unchecked, so the name must
    // be the same in both places.
    box->setObjectName(QStringLiteral("fingerprintBlock"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    QLabel* caption = ui::toneLabel(QString(), QStringLiteral("caption"), box);
    m_fingerprintButton = new QPushButton(box);
    m_fingerprintButton->setObjectName(QStringLiteral("fingerprintButton"));
    m_fingerprintButton->setMinimumHeight(40);
    m_fingerprintButton->setIcon(ui::icon(ui::Icon::Fingerprint, style::colours().onFill));
    m_fingerprintButton->setIconSize(QSize(20, 20));
    m_fingerprintHint = new QLabel(box);
    m_fingerprintHint->setObjectName(QStringLiteral("fingerprintHint"));
    m_fingerprintHint->setWordWrap(true);
    layout->addWidget(caption);
    layout->addWidget(m_fingerprintButton);
    layout->addWidget(m_fingerprintHint);
    bindLabel([caption] { caption->setText(localized("fingerprintPhotoLabel", QStringLiteral("Picha ya Kidole (Fingerprint)"))); });
    connect(m_fingerprintButton, &QPushButton::clicked, this, [this] { _scanFingerprintPlaceholder(); });
    return box;
}

// Creates the widgets in the order in which they appear on the screen. Nothing is shown or hidden
// by state here; the constructor calls refresh() for that once all the rows exist.
void RegistrationPage::buildForm()
{
    m_scaffold = new PageScaffold(localized("registrationTitle", QStringLiteral("USAJILI WANAJUMUIYA")), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    bindLabel([this] { m_scaffold->appBar()->setTitle(localized("registrationTitle", QStringLiteral("USAJILI WANAJUMUIYA"))); });

    QWidget* body = m_scaffold->body();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(10);
    auto* centred = new QWidget(body);
    centred->setMaximumWidth(820);
    auto* form = new QVBoxLayout(centred);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    auto* centreRow = new QHBoxLayout();
    centreRow->addStretch(1);
    // Stretch 100 against 1 on either side gives the column nearly all the width until it reaches
    // its maximum of 820; the rest is then split between the sides. With 1000 to share, the column
    // gets 820 and each side 90.
    centreRow->addWidget(centred, 100);
    centreRow->addStretch(1);
    column->addLayout(centreRow);
    column->addStretch(1);

    // 0: photo.
    form->addWidget(_sectionHeader(QStringLiteral("0"), QStringLiteral("registrationPhotoSection"),
                                   QStringLiteral("PICHA YA MWANAJUMUIYA")));
    form->addWidget(_photoSection());

    // 1: personal details.
    form->addWidget(_sectionHeader(QStringLiteral("1"), QStringLiteral("registrationPersonalSection"),
                                   QStringLiteral("TAARIFA BINAFSI")));
    QVBoxLayout* personal = nullptr;
    // card() sets `personal` to the new frame's layout, and the rows that follow go into it.
    form->addWidget(card(centred, &personal));
    _firstName = _inputField(personal, QStringLiteral("firstNameField"), QStringLiteral("firstNameLabel"),
                             QStringLiteral("Jina la Kwanza"), true);
    _middleName = _inputField(personal, QStringLiteral("middleNameField"), QStringLiteral("middleNameLabel"),
                              QStringLiteral("Jina la Kati"));
    _lastName = _inputField(personal, QStringLiteral("lastNameField"), QStringLiteral("lastNameLabel"),
                            QStringLiteral("Jina la Mwisho"), true);
    _otherName = _inputField(personal, QStringLiteral("otherNameField"), QStringLiteral("otherNameLabel"),
                             QStringLiteral("Jina Lingine"));
    {
        auto* row = new QHBoxLayout();
        auto* left = new QVBoxLayout();
        auto* right = new QVBoxLayout();
        _dob = _inputField(left, QStringLiteral("dobField"), QStringLiteral("dateOfBirthLabel"),
                           QStringLiteral("Tarehe ya Kuzaliwa"), false, true);
        _dob->setCursor(Qt::PointingHandCursor);
        _dob->addAction(ui::icon(ui::Icon::Calendar, style::colours().brandText), QLineEdit::LeadingPosition);
        // A read-only line edit has no signal for a press, so eventFilter() watches this field and
        // opens the date picker from it.
        _dob->installEventFilter(this);
        _age = _inputField(right, QStringLiteral("ageField"), QStringLiteral("ageLabel"), QStringLiteral("Umri"),
                           false, true);
        // Read-only and computed from the birth date: not a Tab stop.
        _age->setFocusPolicy(Qt::NoFocus);
        row->addLayout(left, 1);
        row->addLayout(right, 1);
        personal->addLayout(row);
    }
    m_genderBox = _dropdownField(personal, QStringLiteral("genderField"), QStringLiteral("genderLabel"),
                                 QStringLiteral("Jinsia"), choice_lists::genders(),
                                 [this](const QString& v) { _gender = v; });
    m_maritalBox = _dropdownField(personal, QStringLiteral("maritalStatusField"), QStringLiteral("maritalStatusLabel"),
                                  QStringLiteral("Hali ya Ndoa"), choice_lists::maritalStatuses(),
                                  [this](const QString& v) { _maritalStatus = v; });
    m_nationalityBox = _dropdownField(personal, QStringLiteral("nationalityField"), QStringLiteral("nationalityLabel"),
                                      QStringLiteral("Taifa"), choice_lists::nationalities(), [this](const QString& v) {
                                          _nationality = v;
                                          // Region and district belong to the Tanzanian lists, so
                                          // a changed nationality drops them along with the
                                          // district options. The free-text region and district
                                          // keep what was typed.
                                          _region.reset();
                                          _district.reset();
                                          _districtOptions.clear();
                                      });
    _phone = _inputField(personal, QStringLiteral("phoneField"), QStringLiteral("phoneNumberLabel"),
                         QStringLiteral("Namba ya Simu"));
    _email = _inputField(personal, QStringLiteral("emailField"), QStringLiteral("emailLabel"),
                         QStringLiteral("Barua Pepe (Email)"));
    _nida = _inputField(personal, QStringLiteral("nidaField"), QStringLiteral("nidaLabel"),
                        QStringLiteral("Namba ya NIDA"));
    m_educationBox = _dropdownField(personal, QStringLiteral("educationField"), QStringLiteral("educationLevelLabel"),
                                    QStringLiteral("Ngazi ya Elimu"), choice_lists::educationLevels(),
                                    [this](const QString& v) { _education = v; });
    _occupation = _inputField(personal, QStringLiteral("occupationField"), QStringLiteral("occupationLabel"),
                              QStringLiteral("Kazi"));
    {
        auto* box = new QWidget();
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        QLabel* caption = registrationCaption(box);
        _skills = new QPlainTextEdit(box);
        _skills->setObjectName(QStringLiteral("skillsField"));
        // Tab would otherwise be typed into the text, and the keyboard could not leave the box
        // with it.
        _skills->setTabChangesFocus(true);
        // Room for two lines plus 18 for frame and margins: with a line spacing of 17 the box is
        // 17 * 2 + 18 = 52 high.
        _skills->setFixedHeight(_skills->fontMetrics().lineSpacing() * 2 + 18);
        connect(_skills, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = _skills->toPlainText();
            const QString upper = UpperCaseTextFormatter::formatEditUpdate(text);
            // Text already in capitals ends the handler here, which leaves the cursor and the
            // document alone in the common case.
            if (upper == text)
                return;
            QTextCursor cursor = _skills->textCursor();
            const int pos = cursor.position();
            // setPlainText() emits textChanged again, and the blocker keeps this handler from
            // being entered a second time.
            const QSignalBlocker block(_skills);
            _skills->setPlainText(upper);
            // Replacing the text puts the cursor at the start, so it is fetched anew and moved
            // back to its old position, limited to the new length.
            cursor = _skills->textCursor();
            cursor.setPosition(qMin(pos, int(upper.size())));
            _skills->setTextCursor(cursor);
        });
        caption->setBuddy(_skills);
        l->addWidget(caption);
        l->addWidget(_skills);
        bindLabel([caption] { caption->setText(localized("skillsLabel", QStringLiteral("Ujuzi Wako"))); });
        personal->addWidget(box);
    }

    // 1a: disability.
    personal->addWidget(_sectionHeader(QStringLiteral("1a"), QStringLiteral("registrationDisabilitySection"),
                                       QStringLiteral("TAARIFA ZA ULEMAVU")));
    m_hasDisabilityBox = _dropdownField(personal, QStringLiteral("hasDisabilityField"),
                                        QStringLiteral("hasDisabilityQuestion"), QStringLiteral("Je, una ulemavu?"),
                                        choice_lists::noThenYes(), [this](const QString& v) {
                                            _hasDisability = v;
                                            // The type's row is hidden after a "no", and
                                            // buildRecord() copies the state whether a row is
                                            // visible or not. Dropping the type here keeps a
                                            // hidden answer out of the record.
                                            if (v == choice_lists::no())
                                                _disabilityType.reset();
                                        });
    m_disabilityTypeBox = _dropdownField(personal, QStringLiteral("disabilityTypeField"),
                                         QStringLiteral("disabilityTypeLabel"), QStringLiteral("Aina ya ulemavu"),
                                         choice_lists::disabilityTypes(),
                                         [this](const QString& v) { _disabilityType = v; });

    // 1b: orphanhood (minors only).
    {
        auto* section = new QWidget();
        section->setObjectName(QStringLiteral("orphanSection"));
        auto* l = new QVBoxLayout(section);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        // This title, like the questions for orphanhood and repentance, is passed both as
        // translation key and as built-in text.
        const QString title = QStringLiteral("TAARIFA YA UYATIMA (CHINI YA MIAKA 18)");
        l->addWidget(_sectionHeader(QStringLiteral("1b"), title, title));
        const QString question = QStringLiteral("Je, ni yatima?");
        m_isOrphanBox = _dropdownField(l, QStringLiteral("isOrphanField"), question, question,
                                       choice_lists::noThenYes(), [this](const QString& v) {
                                           _isOrphan = v;
                                           // As with disability: a "no" hides the type's row, so
                                           // the earlier answer is dropped with it.
                                           if (v == choice_lists::no())
                                               _orphanType.reset();
                                       });
        m_orphanTypeBox = _dropdownField(l, QStringLiteral("orphanTypeField"), QStringLiteral("orphanTypeLabel"),
                                         QStringLiteral("Aina ya uyatima"), choice_lists::orphanTypes(),
                                         [this](const QString& v) { _orphanType = v; });
        personal->addWidget(section);
        // The whole section is entered as one row, so refresh() can show or hide header and
        // questions together for minors. The orphan type's row inside it is still switched on its
        // own.
        m_rows.insert(QStringLiteral("orphanSection"), section);
    }

    // 2: spiritual details.
    form->addWidget(_sectionHeader(QStringLiteral("2"), QStringLiteral("registrationSpiritualSection"),
                                   QStringLiteral("TAARIFA ZA KIROHO")));
    QVBoxLayout* spiritual = nullptr;
    form->addWidget(card(centred, &spiritual));
    {
        const QString question = QStringLiteral("Je, ametubu?");
        m_repentanceBox = _dropdownField(spiritual, QStringLiteral("repentanceField"), question, question,
                                         choice_lists::yesThenNo(), [this](const QString& v) {
                                             _repentance = v;
                                             // Year and place live in the fields, not in members,
                                             // so they are cleared there. Their rows are hidden
                                             // after a "no", but buildRecord() would still read
                                             // their text.
                                             if (v == choice_lists::no()) {
                                                 _repentanceYear->clear();
                                                 _repentancePlace->clear();
                                             }
                                         });
        auto* status = new QLabel();
        status->setObjectName(QStringLiteral("spiritualStatusLine"));
        ui::setTone(status, QStringLiteral("brand"));
        // The text comes from the translations alone; no answer in the form changes this line.
        bindLabel([status] { status->setText(localized("spiritualStatusLabel", QStringLiteral("Hali ya Kiroho: Yupo Hai"))); });
        spiritual->addWidget(status);
    }
    _repentanceYear = _inputField(spiritual, QStringLiteral("repentanceYearField"), QStringLiteral("repentanceYearLabel"),
                                  QStringLiteral("Mwaka uliotubu"));
    _repentancePlace = _inputField(spiritual, QStringLiteral("repentancePlaceField"),
                                   QStringLiteral("repentancePlaceLabel"), QStringLiteral("Faragha ulikotubia"));
    _currentRetreat = _inputField(spiritual, QStringLiteral("currentRetreatField"), QStringLiteral("currentRetreatLabel"),
                                  QStringLiteral("Faragha yako kwa sasa"));
    m_zoneBox = _dropdownField(spiritual, QStringLiteral("zoneField"), QStringLiteral("zoneLabel"),
                               QStringLiteral("Kanda"), choice_lists::zones(), [this](const QString& v) { _zone = v; });
    m_zoneLockNote = new PlainLabel();
    m_zoneLockNote->setObjectName(QStringLiteral("zoneLockNote"));
    ui::setTone(m_zoneLockNote, QStringLiteral("caption"));
    spiritual->addWidget(m_zoneLockNote);
    _subZone = _inputField(spiritual, QStringLiteral("subZoneField"), QStringLiteral("subZoneLabel"),
                           QStringLiteral("Kanda Ndogo"));
    spiritual->addWidget(_kelmoServicesField());
    m_denominationBox = _dropdownField(spiritual, QStringLiteral("denominationField"), QStringLiteral("denominationLabel"),
                                       QStringLiteral("Dhehebu"), choice_lists::denominations(),
                                       [this](const QString& v) { _denomination = v; });
    spiritual->addWidget(ui::divider());
    // The location: pickers for Tanzania, free text for any other nationality.
    auto addPicker = [this, spiritual](const QString& objectName, const QString& key, const QString& builtIn) {
        // The picker joins the `spiritual` layout at its current end and goes into m_rows under
        // its own name. Its label follows the locale like the captions do.
        auto* picker = new SearchablePicker();
        picker->setObjectName(objectName);
        bindLabel([picker, key, builtIn] { picker->setLabel(AppLocalizations::text(key, builtIn)); });
        spiritual->addWidget(picker);
        m_rows.insert(objectName, picker);
        return picker;
    };
    m_regionPicker = addPicker(QStringLiteral("regionPicker"), QStringLiteral("regionSearchLabel"),
                               QStringLiteral("Mkoa (Tafuta)"));
    m_regionPicker->setItems(choice_lists::regionChoices());
    connect(m_regionPicker, &SearchablePicker::picked, this, [this](const QString& region) {
        _region = region;
        _districtOptions = choice_lists::districtChoices(region);
        // Sorts by character code, with case counting and without regard to the language's own
        // order.
        std::sort(_districtOptions.begin(), _districtOptions.end(),
                  [](const QString& a, const QString& b) { return a.compare(b) < 0; });
        // A pick of any region drops the district, because the earlier one may not belong to the
        // new list. refresh() then hides the ward row until a district is chosen.
        _district.reset();
        refresh();
    });
    m_districtPicker = addPicker(QStringLiteral("districtPicker"), QStringLiteral("districtSearchLabel"),
                                 QStringLiteral("Wilaya (Tafuta)"));
    connect(m_districtPicker, &SearchablePicker::picked, this, [this](const QString& district) {
        _district = district;
        refresh();
    });
    _ward = _inputField(spiritual, QStringLiteral("wardField"), QStringLiteral("wardSelectLabel"), QStringLiteral("Kata"));
    _nonTzRegion = _inputField(spiritual, QStringLiteral("nonTzRegionField"), QStringLiteral("nonTzRegionLabel"),
                               QStringLiteral("Mkoa/State"));
    _nonTzDistrict = _inputField(spiritual, QStringLiteral("nonTzDistrictField"), QStringLiteral("nonTzDistrictLabel"),
                                 QStringLiteral("Wilaya/District"));
    _nonTzWard = _inputField(spiritual, QStringLiteral("nonTzWardField"), QStringLiteral("nonTzWardLabel"),
                             QStringLiteral("Kata/Ward"));
    // Both ward fields edit one text.
    connect(_ward, &QLineEdit::textChanged, this, [this](const QString& t) {
        // The comparison ends the exchange: a change here sets the other field, whose own signal
        // then finds both texts equal and stops. buildRecord() can therefore read _ward alone,
        // whichever field was typed in.
        if (_nonTzWard->text() != t)
            _nonTzWard->setText(t);
    });
    connect(_nonTzWard, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (_ward->text() != t)
            _ward->setText(t);
    });
    _street = _inputField(spiritual, QStringLiteral("streetField"), QStringLiteral("streetVillageLabel"),
                          QStringLiteral("Mtaa/Kijiji"));
    _citizenship = _inputField(spiritual, QStringLiteral("citizenshipField"), QStringLiteral("citizenshipLabel"),
                               QStringLiteral("Uraia"));
    spiritual->addWidget(_fingerprintCaptureBox());

    // 4: consent, 5: submit.
    m_consentBox = new QCheckBox(centred);
    m_consentBox->setObjectName(QStringLiteral("consentCheck"));
    auto* consentText = new QLabel(centred);
    consentText->setObjectName(QStringLiteral("consentText"));
    consentText->setWordWrap(true);
    consentText->setBuddy(m_consentBox);
    {
        auto* row = new QHBoxLayout();
        row->addWidget(m_consentBox, 0, Qt::AlignTop);
        row->addWidget(consentText, 1);
        form->addLayout(row);
    }
    // A press on a plain QLabel does not toggle its buddy, so eventFilter() does it and makes the
    // whole text part of the check box.
    consentText->installEventFilter(this);
    bindLabel([consentText] {
        consentText->setText(localized("consentText",
                                 QStringLiteral("Nakiri kuwa nimesoma na kuelewa Sera ya Taasisi ya KELMO. Natoa ridhaa yangu kwa "
                                                "taasisi kukusanya na kutumia taarifa zangu kwa malengo yaliyotajwa hapo juu kwa "
                                                "mujibu wa Sheria ya Ulinzi wa Taarifa Binafsi ya mwaka 2022.")));
    });
    connect(m_consentBox, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() calls setChecked(), which emits this signal too; the flag keeps that from
        // being taken for the user's answer.
        if (m_refreshing)
            return;
        _consent = on;
        refresh();
    });

    m_submitButton = new QPushButton(centred);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setFixedHeight(55);
    m_submitButton->setCursor(Qt::PointingHandCursor);
    // A filled button in larger type (the variant's rule sets the font's weight, so the size is
    // given by a rule too).
    ui::setVariant(m_submitButton, QStringLiteral("primary"));
    m_submitButton->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; font-weight: bold; }"));
    bindLabel([this] {
        m_submitButton->setText(localized("submitRegistrationButtonLabel", QStringLiteral("TUMA TAARIFA (SUBMIT)")));
    });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submitData(); });
    form->addWidget(m_submitButton);
}

// Returning true ends the event here, so neither the date field nor the consent text handles the
// press itself. Whatever is not listed goes on to the base class.
bool RegistrationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == _dob) {
            // The field takes the focus, so that it has it back when the picker closes.
            _dob->setFocus(Qt::MouseFocusReason);
            _selectDate();
            return true;
        }
        // Recognised by its object name because the label is a local of buildForm() and no member
        // points to it.
        if (watched->objectName() == QLatin1String("consentText")) {
            m_consentBox->toggle();
            return true;
        }
    }
    if (watched == _dob && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only these keys open the picker. Tab and the rest pass through, so the keyboard can
        // still move on from the field.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            _selectDate();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// State, then view

void RegistrationPage::refresh()
{
    // Copies the state into the widgets. The flag has to stay set for the whole run, since the
    // setters below emit the signals that users' choices emit; a return added before the last line
    // would leave it set and make the form ignore choices.
    m_refreshing = true;
    const bool minor = isMinor();
    const bool tanzanian = _nationality == choice_lists::defaultNationality();
    // Asked afresh here rather than taken from _zone, which may hold a free choice and does not
    // tell whether it is locked.
    const std::optional<QString> locked = _scopedZone();

    setComboValue(m_genderBox, _gender);
    setComboValue(m_maritalBox, _maritalStatus);
    setComboValue(m_nationalityBox, _nationality);
    setComboValue(m_educationBox, _education);
    setComboValue(m_hasDisabilityBox, _hasDisability);
    setComboValue(m_disabilityTypeBox, _disabilityType);
    setComboValue(m_isOrphanBox, _isOrphan);
    setComboValue(m_orphanTypeBox, _orphanType);
    setComboValue(m_repentanceBox, _repentance);
    setComboValue(m_zoneBox, _zone);
    setComboValue(m_denominationBox, _denomination);

    // For a minor the marital status, NIDA and fingerprint rows give way to the orphanhood
    // section. _selectDate() has already cleared the values behind the three hidden rows.
    m_rows.value(QStringLiteral("maritalStatusField"))->setVisible(!minor);
    m_rows.value(QStringLiteral("nidaField"))->setVisible(!minor);
    findChild<QWidget*>(QStringLiteral("fingerprintBlock"))->setVisible(!minor);
    m_rows.value(QStringLiteral("orphanSection"))->setVisible(minor);
    // An unanswered question compares unequal to "yes", so the follow-up row stays hidden until
    // that answer is given. The orphan type and the two repentance rows work the same way.
    m_rows.value(QStringLiteral("disabilityTypeField"))->setVisible(_hasDisability == choice_lists::yes());
    m_rows.value(QStringLiteral("orphanTypeField"))->setVisible(_isOrphan == choice_lists::yes());
    const bool repented = _repentance == choice_lists::yes();
    m_rows.value(QStringLiteral("repentanceYearField"))->setVisible(repented);
    m_rows.value(QStringLiteral("repentancePlaceField"))->setVisible(repented);

    m_zoneBox->setEnabled(!locked);
    m_zoneLockNote->setVisible(locked.has_value());
    m_zoneLockNote->setText(QStringLiteral("Kanda imefungwa kwa mtumiaji huyu: ") + locked.value_or(QString()));

    m_regionPicker->setVisible(tanzanian);
    m_regionPicker->setValue(_region);
    m_districtPicker->setItems(_districtOptions);
    m_districtPicker->setValue(_district);
    // The location opens step by step: with a region but no district, the two pickers show and the
    // ward does not. For another nationality all three are hidden and the free-text rows show
    // instead.
    m_districtPicker->setVisible(tanzanian && _region.has_value());
    m_rows.value(QStringLiteral("wardField"))->setVisible(tanzanian && _region.has_value() && _district.has_value());
    for (const char* name : {"nonTzRegionField", "nonTzDistrictField", "nonTzWardField"})
        m_rows.value(QString::fromLatin1(name))->setVisible(!tanzanian);

    // The service titles and their chips.
    if (_selectedKelmoServices.isEmpty()) {
        m_servicesText->setText(QStringLiteral("Chagua huduma moja au zaidi"));
        ui::setTone(m_servicesText, QStringLiteral("muted"));
    } else {
        m_servicesText->setText(_selectedKelmoServices.join(QStringLiteral(", ")));
        ui::setTone(m_servicesText, QString());
    }
    // The chips are rebuilt from nothing at each refresh. findChildren() returns a list of its
    // own, so deleting does not disturb the loop. Only direct children are taken: a chip's own
    // children go with it, and their pointers would be stale by the time the loop reached them.
    for (QWidget* chip : m_servicesChips->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete chip;
    for (const QString& title : _selectedKelmoServices) {
        auto* chip = new PlainLabel(title, m_servicesChips);
        chip->setObjectName(QStringLiteral("kelmoServiceChip"));
        chip->setProperty("chip", true);
        m_servicesChips->layout()->addWidget(chip);
    }
    m_servicesChips->setVisible(!_selectedKelmoServices.isEmpty());

    if (_fingerprintScanned) {
        m_fingerprintButton->setText(QStringLiteral("Fingerprint Ime-scan"));
        ui::setVariant(m_fingerprintButton, QStringLiteral("success"));
        m_fingerprintHint->setText(QStringLiteral("Scan ya muda imehifadhiwa. SDK ikija tutaunganisha moja kwa moja."));
        ui::setTone(m_fingerprintHint, QStringLiteral("success"));
    } else {
        m_fingerprintButton->setText(QStringLiteral("Bonyeza Kuscan Fingerprint"));
        ui::setVariant(m_fingerprintButton, QStringLiteral("primary"));
        m_fingerprintHint->setText(QStringLiteral("Bofya button hapo juu kuscan fingerprint."));
        ui::setTone(m_fingerprintHint, QStringLiteral("caption"));
    }

    m_consentBox->setChecked(_consent);
    m_photo->setPixmap(circularPhoto(_profileImage.value_or(QString()), 120));
    // From here on the change signals count as the user's choices again.
    m_refreshing = false;
}

// ---------------------------------------------------------------------------------------------
// Operations

QCoro::Task<void> RegistrationPage::_showKelmoServicesSelector()
{
    // The page can be destroyed while the picker is open, so the pointer is taken before the wait
    // and tested before any member is used.
    QPointer<RegistrationPage> self = this;
    const std::optional<QStringList> result =
        co_await service_title_picker::show(Navigator::of(this), _selectedKelmoServices);
    if (!self || !result)
        co_return;
    // No result keeps the earlier selection, whereas an empty list is a result and clears it.
    _selectedKelmoServices = *result;
    refresh();
}

QCoro::Task<void> RegistrationPage::_scanFingerprintPlaceholder()
{
    QPointer<RegistrationPage> self = this;
    // A pause of 650 ms stands in for the scan; no device is read. The page may close during it,
    // hence the test that follows.
    co_await QCoro::sleepFor(650ms);
    if (!self)
        co_return;
    _fingerprintScanned = true;
    // The stored code is the prefix PENDING_SDK_ followed by the current time in milliseconds
    // since the epoch, so it marks that the step was done and carries no fingerprint data.
    _fingerprintCode = QStringLiteral("PENDING_SDK_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    refresh();
    SnackBar::showFor(this, QStringLiteral("Fingerprint imescan (demo). SDK ikija tutaunganisha scan halisi."),
                      SnackBar::Kind::Success);
}

QCoro::Task<void> RegistrationPage::_selectDate()
{
    QPointer<RegistrationPage> self = this;
    date_picker::Options options;
    options.firstDate = QDate(1920, 1, 1);
    // The picker opens at this fixed date, even when the field already holds another one.
    options.initialDate = QDate(2000, 1, 1);
    options.lastDate = QDate::currentDate();
    options.title = localized("dateOfBirthLabel", QStringLiteral("Tarehe ya Kuzaliwa"));
    options.locale = LocaleProvider::instance().locale();
    const std::optional<QDate> picked = co_await date_picker::show(Navigator::of(this), options);
    if (!self || !picked)
        co_return;
    // The age in whole years: a year less while this year's birthday is still ahead.
    const QDate today = QDate::currentDate();
    int age = today.year() - picked->year();
    // Born on 2010-08-20 and picked on 2028-03-05: 2028 - 2010 = 18, but March comes before
    // August, so the age is 17. Someone born on 29 February turns a year older on 1 March in a
    // common year, as the 28th still counts as ahead.
    if (today.month() < picked->month() || (today.month() == picked->month() && today.day() < picked->day()))
        --age;
    _dob->setText(picked->toString(QStringLiteral("yyyy-MM-dd")));
    _age->setText(QString::number(age));
    // The rows of these values are about to be hidden, but buildRecord() copies them all the same.
    // They are cleared here so that an answer given before the date was picked does not end up in
    // a minor's record.
    if (age < 18) {
        _maritalStatus.reset();
        _nida->clear();
        _fingerprintCode.clear();
        _fingerprintScanned = false;
    }
    refresh();
}

QCoro::Task<void> RegistrationPage::_pickImage()
{
    QPointer<RegistrationPage> self = this;
    try {
        FileDialogs::OpenOptions options;
        options.type = FileDialogs::FileType::Image;
        // No path means the dialog was left without a choice, and the earlier photo stays.
        const std::optional<QString> path = co_await FileDialogs::instance().openFile(this, options);
        if (!self || !path)
            co_return;
        // Only the path is kept. The bytes are read at submission, so the file has to be there
        // still at that time.
        _profileImage = *path;
        refresh();
    } catch (const std::exception& e) {
        // The log line is written even if the page has gone meanwhile; the message needs the page.
        qDebug().noquote() << QStringLiteral("Error picking image: ") + errorText(e);
        if (self)
            SnackBar::showFor(self, QStringLiteral("Imeshindikana kuchukua picha: ") + errorText(e), SnackBar::Kind::Error);
    }
}

bool RegistrationPage::validateForm()
{
    const QString required = localized("fieldRequired", QStringLiteral("Sehemu hii ni lazima"));
    QLineEdit* firstFailing = nullptr;
    // Both names are examined without stopping at the first failure, so both error lines can show
    // at once. These two are the only fields whose absence holds up a submission.
    for (auto [edit, error] : {std::pair{_firstName, m_firstNameError}, std::pair{_lastName, m_lastNameError}}) {
        // A name of blanks alone is no name.
        const bool missing = edit->text().trimmed().isEmpty();
        // Set at each check, so the text follows the current language; the line is hidden again
        // once the name is filled in.
        error->setText(required);
        error->setVisible(missing);
        if (missing && !firstFailing)
            firstFailing = edit;
    }
    if (!firstFailing)
        return true;
    // The form scrolls back to the first field to mend, which takes the focus.
    firstFailing->setFocus(Qt::OtherFocusReason);
    // The field sits several widgets deep in the scaffold, so the parents are climbed until the
    // scroll area turns up. If there is none, the field still has the focus.
    for (QWidget* w = firstFailing->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // Laid out first, so the error line just shown is counted.
            if (QLayout* l = scroll->widget()->layout())
                l->activate();
            // Scrolls to the whole row, not the bare field, so the caption and the error line come
            // into view too, with a margin of 24 above and below.
            QWidget* row = m_rows.value(firstFailing->objectName(), firstFailing);
            scroll->ensureWidgetVisible(row, 0, 24);
            break;
        }
    }
    return false;
}

// Copies the form as it stands, without trimming and without asking which rows are visible; hidden
// values have to be cleared by the handlers beforehand. It throws when the photo cannot be opened,
// so callers need a try block.
Json RegistrationPage::buildRecord() const
{
    member_record::RegistrationValues v;
    v.firstname = _firstName->text();
    v.middlename = _middleName->text();
    v.lastname = _lastName->text();
    v.othername = _otherName->text();
    v.dob = _dob->text();
    v.ageText = _age->text();
    v.maritalStatus = _maritalStatus;
    v.gender = _gender;
    v.nationality = _nationality;
    v.phone = _phone->text();
    v.email = _email->text();
    v.nida = _nida->text();
    v.education = _education;
    v.occupation = _occupation->text();
    v.skills = _skills->toPlainText();
    v.hasDisability = _hasDisability;
    v.disabilityType = _disabilityType;
    v.isOrphan = _isOrphan;
    v.orphanType = _orphanType;
    v.repentance = _repentance;
    v.repentanceYear = _repentanceYear->text();
    v.repentancePlace = _repentancePlace->text();
    v.currentRetreat = _currentRetreat->text();
    // The user's locked zone wins over the stored choice, and with neither the zone is an empty
    // text.
    v.zone = _scopedZone().value_or(_zone.value_or(QString()));
    v.subZone = _subZone->text();
    v.kelmoRoles = _selectedKelmoServices;
    v.denomination = _denomination;
    v.region = _region;
    v.district = _district;
    v.foreignRegion = _nonTzRegion->text();
    v.foreignDistrict = _nonTzDistrict->text();
    v.ward = _ward->text();
    v.street = _street->text();
    v.citizenship = _citizenship->text();
    v.fingerprintCode = _fingerprintCode;
    if (_profileImage) {
        QFile file(*_profileImage);
        // A chosen photo that cannot be opened stops the record instead of being left out of it.
        // In _submitData() this ends in the failure message unless a second attempt to build the
        // record works.
        if (!file.open(QIODevice::ReadOnly))
            throw PlatformError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(*_profileImage, file.errorString()));
        v.profilePicture = file.readAll();
    }
    return member_record::forRegistration(v, currentUser);
}

QCoro::Task<void> RegistrationPage::_submitData()
{
    QPointer<RegistrationPage> self = this;
    // One submission at a time: a second press while one runs would register the member twice.
    if (_isSubmitting)
        co_return;
    // The checks that can turn the press away run before the cover is shown and the flag is set,
    // so these early returns have nothing to undo.
    if (!validateForm())
        co_return;
    if (!_consent) {
        SnackBar::showFor(this, localized("confirmInfoFirst", QStringLiteral("Tafadhali thibitisha taarifa kwanza")),
                          SnackBar::Kind::Warning);
        co_return;
    }

    const QString url = DualServerApi::mainLegacyUrl();
    // Kept apart from the page because it can outlive it: a message for a page that has been
    // closed is shown on the navigator.
    QPointer<Navigator> nav = Navigator::of(this);
    if (nav)
        nav->showProgressCover();
    // There is no wait between the test of this flag and this line, so a second press cannot slip
    // in between. It is cleared near the end, if the page still exists.
    _isSubmitting = true;

    // Once the press is taken the registration runs to its end, posted or queued, whether the
    // screen stays open or not: the steps below work on `record`, a copy held by this
    // submission. Only the cover, the messages and the reset need the screen.
    enum class Outcome { Duplicate, QueuedOffline, Replied, QueuedAfterError, Failed, MayHaveArrived } outcome = Outcome::Failed;
    // Stays empty when buildRecord() throws, which the queueing steps further down have to allow
    // for.
    std::optional<Json> record;
    QString firstError;
    bool accepted = false;
    int status = 0;
    QString message;
    // The servers that may hold the registration although none accepted it (a queued copy
    // notes them: the replay sends none there).
    QStringList mayHold;
    // MayHaveArrived: a server answered 2xx with an answer that cannot be read (it ran).
    bool ranUnread = false;
    // Counted from the press to its end: closing the main window meanwhile waits for it.
    SubmissionsInFlight::Token inFlight(QStringLiteral("Usajili wa Mwanajumuiya"));
    OfflineSyncService& queue = OfflineSyncService::instance();
    // Converts to true once the record was stored before its send. It stays false when offline,
    // for a duplicate, and when storing failed.
    OfflineSyncService::Held held;
    try {
        // Built once, before the first wait, while the page is certain to exist. The send and the
        // queue work on this copy, so later changes to the form do not reach it.
        record = buildRecord();
        if (co_await _isDuplicateMember(*record)) {
            outcome = Outcome::Duplicate;
        } else if (ConnectivityMonitor::instance().isOffline()) {
            // Offline, the record goes straight to the queue and no send is tried. If storing it
            // throws, the outcome is still Failed and the steps below try once more.
            co_await queue.enqueueJsonPost(*record, url, QStringLiteral("registration"));
            inFlight.setQueued(true);
            outcome = Outcome::QueuedOffline;
        } else {
            // Queued first, then sent: a window closed or a program killed during the send
            // leaves the registration queued for the next start. A store that cannot be written
            // does not stop the send.
            try {
                held = co_await queue.holdJsonPost(*record, url, QStringLiteral("registration"));
                inFlight.setQueued(bool(held));
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("The registration could not be queued before its send: ") + errorText(e);
            }
            const AddressWalk::Outcome sent = co_await DualServerApi::postMainThenMirror(*record, url);
            // Null when no server replied at all, in which case there is nothing to log.
            if (const AddressWalk::Attempt* last = sent.lastReply()) {
                qDebug().noquote() << QStringLiteral("Registration API Response Status: %1").arg(last->reply->status);
                qDebug().noquote() << QStringLiteral("Registration API Response Body: ") + last->reply->body;
            }
            mayHold = sent.mayHold;
            switch (sent.result) {
            case AddressWalk::Result::Accepted:
                accepted = true;
                status = sent.acceptedReply().status;
                // An accepted reply without readable JSON gives an empty message; the success
                // dialog then shows its icon without text.
                message = sent.acceptedJson ? json::text(json::field(*sent.acceptedJson, "message")) : QString();
                outcome = Outcome::Replied;
                break;
            case AddressWalk::Result::Refused:
                // The `!status` test keeps the first refusal's status: refusals with 409 and then
                // 500 leave 409. Attempts that ended in another way are passed over.
                for (const AddressWalk::Attempt& attempt : sent.attempts)
                    if (attempt.verdict == AddressWalk::Verdict::Refusal && !status)
                        status = attempt.reply->status;
                message = sent.refusalText;
                outcome = Outcome::Replied;
                break;
            case AddressWalk::Result::DoneUnreadable:
            case AddressWalk::Result::Unknown:
                qWarning().noquote() << AddressWalk::logLine(QStringLiteral("Registration"), sent);
                // Both results may mean a registered member, but only this one shows that the
                // server ran the request. The difference decides at the end whether the form is
                // emptied.
                ranUnread = sent.result == AddressWalk::Result::DoneUnreadable;
                outcome = Outcome::MayHaveArrived;
                break;
            case AddressWalk::Result::NotSent:
                // The throw leads to the catch below with `outcome` still at its initial Failed,
                // and the error's text becomes the one shown to the user.
                AddressWalk::replyOrThrow(sent); // throws the failure
                break;
            }
        }
    } catch (const std::exception& e) {
        firstError = errorText(e);
    }

    // Nobody is left to see the outcome on the screen: it was closed, or the window is closing.
    const bool unattended = !self || SubmissionsInFlight::instance().isClosing();
    // Then a reply with an error status is a failed post like no reply: kept for the replay
    // (while the screen is open, its message is shown and the form kept).
    if (outcome == Outcome::Replied && !accepted && unattended && (status < 200 || status > 299)) {
        // With the page closed, a refusal with status 500 turns into Failed and is kept for the
        // replay. A refusal sent with status 200 stays Replied: the server has decided, and its
        // message is shown on the navigator.
        outcome = Outcome::Failed;
        firstError = message;
    }
    if (held) {
        // A reply was read (accepted or refused), or the primary may hold the registration (it
        // is never posted there again): the entry written before the send goes. A failed
        // request keeps it for the next replay; when another server may hold it, a copy that
        // says so takes its place (the replay sends no copy there).
        bool drop = outcome == Outcome::Replied || outcome == Outcome::MayHaveArrived;
        if (outcome == Outcome::Failed && !mayHold.isEmpty() && record) {
            try {
                // The new entry is stored before the old one is marked for dropping. If storing
                // throws, `drop` stays false and the first entry remains, so the registration is
                // in the queue at every moment.
                co_await OfflineSyncService::instance().enqueueJsonPost(*record, url, QStringLiteral("registration"), mayHold);
                drop = true;
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("The registration kept for the replay could not note where it may be held: ")
                        + errorText(e);
            }
        }
        // Reached on every path that has a held entry, with `drop` telling whether the entry goes
        // or stays for the replay.
        queue.releaseHeld(held, drop);
        // Either the first entry was kept or its replacement was stored, so the failure now counts
        // as queued, and the block below does not store it a second time.
        if (outcome == Outcome::Failed)
            outcome = Outcome::QueuedAfterError;
    }
    if (outcome == Outcome::Failed) {
        // The request failed: keep the registration for the next replay. The record is built
        // again from the form while the screen is open; once it is closed, the copy taken at
        // the press is queued (none when even that could not be built).
        try {
            // Reached when nothing is held, for example because the store could not be written or
            // building the record failed. With the page closed and no record built, the value is
            // null and nothing is queued. A second failure here is swallowed, and the outcome
            // stays Failed.
            const Json again = self ? buildRecord() : record.value_or(Json());
            if (!again.is_null()) {
                co_await OfflineSyncService::instance().enqueueJsonPost(again, url, QStringLiteral("registration"), mayHold);
                outcome = Outcome::QueuedAfterError;
            }
        } catch (const std::exception&) {
        }
    }

    // Ended unaccepted with nothing queued: only the form and the message keep it, so a window
    // closing meanwhile stays open; a screen closed meanwhile has its message shown on the
    // screen now shown.
    const bool unkept = outcome == Outcome::Duplicate || outcome == Outcome::Failed || outcome == Outcome::MayHaveArrived
        || (outcome == Outcome::Replied && !accepted);
    // Duplicates, refusals, failures that could not be queued and unclear answers count as unkept;
    // an accepted or queued registration does not hold the window.
    if (unkept && unattended)
        SubmissionsInFlight::instance().keepWindowOpen();
    // The server may hold the registration: said plainly, never queued nor sent again.
    const QString mayHaveArrivedText = QStringLiteral("Hatukupata jibu kamili la server: huenda mwanajumuiya tayari amesajiliwa. "
                                                      "Angalia orodha ya wanajumuiya kabla ya kumsajili tena.");
    const QString duplicateText = QStringLiteral("Taarifa zinafanana na mwanajumuiya aliyesajiliwa tayari. Tafadhali hakiki taarifa.");
    const QString failedText = localized("errorGeneric", QStringLiteral("Kosa la Mtandao au Server:")) + QLatin1Char(' ') + firstError;
    // With the page gone, an accepted or queued registration ends without a message. An unkept one
    // is reported through the navigator, if that still exists. No member may be touched on this
    // path.
    if (!self) {
        if (unkept && nav)
            SnackBar::showFor(nav,
                              outcome == Outcome::Duplicate        ? duplicateText
                                  : outcome == Outcome::Failed         ? failedText
                                  : outcome == Outcome::MayHaveArrived ? mayHaveArrivedText
                                                                       : message,
                              SnackBar::Kind::Error);
        co_return;
    }
    _isSubmitting = false;
    if (nav)
        nav->hideProgressCover();

    // The form is emptied when the registration was accepted or queued. It stays filled for a
    // duplicate, a refusal or a failure, so that the user can correct it and press again.
    switch (outcome) {
    case Outcome::Duplicate:
        SnackBar::showFor(this, duplicateText, SnackBar::Kind::Error);
        break;
    case Outcome::QueuedOffline:
        SnackBar::showFor(this, QStringLiteral("Hakuna internet. Taarifa zimehifadhiwa kwenye kifaa na zitatumwa zikija mtandao."),
                          SnackBar::Kind::Warning);
        _resetForm();
        break;
    case Outcome::Replied:
        if (accepted) {
            _showSuccessDialog(message);
            _resetForm();
        } else {
            SnackBar::showFor(this, message, SnackBar::Kind::Error);
        }
        break;
    case Outcome::QueuedAfterError:
        SnackBar::showFor(this, QStringLiteral("Mtandao umevurugika. Taarifa zimehifadhiwa na zitatumwa auto zikija internet."),
                          SnackBar::Kind::Warning);
        // The queue holds the registration now; a form left filled would invite entering the same
        // member again.
        _resetForm();
        break;
    case Outcome::Failed:
        SnackBar::showFor(this, failedText, SnackBar::Kind::Error);
        break;
    case Outcome::MayHaveArrived:
        SnackBar::showFor(this, mayHaveArrivedText, SnackBar::Kind::Error, 8000);
        // A 2xx the script answered: the member was most likely registered, so the form is not
        // left filled for a second one.
        if (ranUnread)
            _resetForm();
        break;
    }
}

// Looks first in the local queue, which works offline, and then in the server's member list. The
// record is taken by value, so the coroutine's frame owns it during the waits, and no member of
// the page is used, so the test can finish after the page has closed.
QCoro::Task<bool> RegistrationPage::_isDuplicateMember(Json record)
{
    // An error of the queue test is not caught here: it ends the submission on its failure path.
    if (co_await OfflineSyncService::instance().hasPendingRegistrationDuplicate(record))
        co_return true;
    // Offline, the queue is all that can be asked, and the record passes if nothing there matches.
    if (ConnectivityMonitor::instance().isOffline())
        co_return false;
    try {
        const HttpResponse reply = co_await DualServerApi::getWithFallback(QStringLiteral("fetch_members.php"));
        // A status other than 200, an unreadable body and a failed request all count as "no
        // duplicate found", so trouble with the list lets the registration go on.
        if (reply.status != 200)
            co_return false;
        const std::optional<Json> decoded = json::tryParse(reply.body);
        if (!decoded)
            co_return false;
        for (const Json& row : json::list(*decoded)) {
            // Entries that are not objects are passed over, as the comparison reads named fields.
            // The first match ends the search.
            if (row.is_object() && member_record::isSameMember(record, row))
                co_return true;
        }
    } catch (const std::exception&) {
        // A server that cannot be asked never blocks a registration.
    }
    co_return false;
}

void RegistrationPage::_showSuccessDialog(const QString& message)
{
    // Without a navigator there is nowhere to show the dialog. The registration itself is already
    // complete, so the method just returns.
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    // Has no parent yet; it is handed to makeDialog() as the dialog's content.
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("successIcon"));
    icon->setPixmap(checkCircleIcon(56));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new PlainLabel(message, body);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(text);
    QWidget* dialog = nav->makeDialog(QString(), body,
                                      {{localized("okButton", QStringLiteral("SAWA")), QStringLiteral("okButton"), true}},
                                      QStringLiteral("registrationSuccessDialog"));
    Navigator::OverlayOptions options;
    options.dismissible = true;
    nav->openOverlay(dialog, options);
}

// Clears texts, choices and consent for the next member. The nationality is not among them and
// keeps its last value, and with it the choice between the location pickers and the free-text
// rows.
void RegistrationPage::_resetForm()
{
    for (QLineEdit* edit : m_textFields)
        edit->clear();
    // Birth date and age are read-only and so missing from m_textFields. With both empty isMinor()
    // returns false, and the form goes back to the adult rows.
    _dob->clear();
    _age->clear();
    _skills->clear();
    _selectedKelmoServices.clear();
    _profileImage.reset();
    _gender.reset();
    _maritalStatus.reset();
    _education.reset();
    _denomination.reset();
    _region.reset();
    _district.reset();
    _districtOptions.clear();
    _hasDisability.reset();
    _disabilityType.reset();
    _isOrphan.reset();
    _orphanType.reset();
    _repentance.reset();
    // The same start value as in the constructor: the user's locked zone, or none.
    _zone = _scopedZone();
    _fingerprintCode.clear();
    _fingerprintScanned = false;
    // Consent belongs to one registration, so it has to be ticked anew for each member.
    _consent = false;
    // Clearing the fields does not run validateForm(), so error lines from an earlier press would
    // otherwise stay on the screen.
    m_firstNameError->hide();
    m_lastNameError->hide();
    // Comes after all the resets because it copies the state as it finds it into the combos, rows,
    // chips and photo.
    refresh();
}
