/*
 * Shows the form for a branch's details, checks it, and posts it with an optional certificate as
 * one JSON record, or queues it when there is no connection. Choices live in state members that
 * the combo handlers write and refresh() copies back to the widgets, while typed text stays in the
 * line edits. _submit() runs validateForm(), buildRecord() and the certificate read before its
 * first wait, then either enqueues the record or holds it in the queue, sends it and releases it.
 * Code after a wait must test that the page still exists before touching it.
 */
#include "taarifa_za_tawi.h"

#include "branch_form_widgets.h"
#include "branch_record.h"
#include "core/app_localizations.h"
#include "core/choice_lists.h"
#include "core/locale_provider.h"
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "core/address_walk.h"
#include "core/submissions_in_flight.h"
#include "platform/app_error.h"
#include "platform/connectivity_monitor.h"
#include "platform/file_dialogs.h"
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
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// These two texts are shown in the list, compared in refresh() and buildRecord() to decide which
// priest fields count, and sent to the server as the chosen value. Rewording one changes all three
// uses.
const QString kKuhani = QStringLiteral("KUHANI");
const QString kWawili = QStringLiteral("INAONGOZWA NA MAKUHANI WAWILI");
// Said when the record went into the offline queue instead of reaching the server.
const QString kQueuedMessage = QStringLiteral("Hakuna internet. Taarifa za tawi zimehifadhiwa na zitatumwa auto mtandao ukirudi.");

QStringList ownershipChoices()
{
    return {QStringLiteral("Tunamiliki"), QStringLiteral("Tumepanga"), QStringLiteral("Kwa Mpendwa")};
}

QStringList supervisionChoices()
{
    return {kKuhani, kWawili, QStringLiteral("INAONGOZWA NA KAMATI"), QStringLiteral("HAINA KUHANI")};
}

// Upper case is needed because refresh() finds the stored country by exact, case-sensitive text:
// the start value "TANZANIA" would not match an entry spelt "Tanzania", and the box would look
// empty.
QStringList countryChoices()
{
    QStringList out;
    for (const QString& country : choice_lists::nationalities())
        out << country.toUpper();
    return out;
}

QString lookup(const char* key, const QString& builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), builtIn);
}

// Keeps digits only: other characters are dropped as they are typed or pasted.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    // The result is Acceptable even for empty text, since the input is repaired here rather than
    // refused; validateForm() is what rejects an empty count or a zero.
    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int before = 0;
        for (int i = 0; i < input.size(); ++i) {
            // The comparison covers ASCII 0 to 9 alone. QChar::isDigit() would also let digits of
            // other scripts through.
            if (input[i] >= QLatin1Char('0') && input[i] <= QLatin1Char('9')) {
                digits += input[i];
                if (i < pos)
                    ++before;
            }
        }
        // The cursor moves to just after the digits that stood before it. With "12a3" and the
        // cursor at 3, the digits are "123" and two of them precede the cursor, so it lands at 2
        // and typing goes on in place.
        if (digits != input) {
            input = digits;
            pos = before;
        }
        return Acceptable;
    }
};

QString sizeMessage(qint64 bytes)
{
    // One MB is counted as 1048576 bytes, so 5767168 bytes are reported as 5.5. The limit is
    // printed by integer division and appears as a whole number of MB.
    const double mb = double(bytes) / 1048576.0;
    return QStringLiteral("Kosa: Faili lina ukubwa wa MB ") + QString::number(mb, 'f', 1)
           + QStringLiteral(". Tafadhali chagua faili lisilozidi MB ")
           + QString::number(TaarifaZaTawiPage::kMaxCertificateBytes / 1048576) + QLatin1Char('.');
}

} // namespace

TaarifaZaTawiPage::TaarifaZaTawiPage(QWidget* parent)
    : QWidget(parent)
    , _nchi(QStringLiteral("TANZANIA"))
{
    setObjectName(QStringLiteral("taarifaZaTawiPage"));
    // build() has to come before refresh(), which writes to the widgets that build() creates.
    build();
    // The window is back after a called-off close: the record queued while it was hidden is
    // told of again, so that nobody types it a second time.
    connect(&SubmissionsInFlight::instance(), &SubmissionsInFlight::closeCalledOff, this, [this] {
        // _submit() fills this text when a record stays queued while the window is closing. The
        // exchange below empties it as it is shown, so a later called-off close does not repeat an
        // old message.
        if (m_queuedWhileHidden.isEmpty())
            return;
        SnackBar::showFor(this, std::exchange(m_queuedWhileHidden, QString()), SnackBar::Kind::Warning);
    });
    refresh();
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
}

// Creates a text field and registers it in m_requiredText, which makes it compulsory:
// validateForm() checks that list and resetForm() clears it. An optional field must therefore not
// be made here.
branch_ui::TextField* TaarifaZaTawiPage::_buildTextField(const QString& objectName, const QString& label, bool phone,
                                                         bool numeric)
{
    auto* field = new branch_ui::TextField(objectName, std::nullopt, this);
    field->setLabel(label);
    // validateForm() reads this property back to name the field in its message, for example
    // "Tafadhali jaza Kata".
    field->setProperty("label", label);
    QLineEdit* edit = field->edit();
    // The hints steer on-screen keyboards and input methods; on their own they filter nothing that
    // is typed.
    edit->setInputMethodHints(phone     ? Qt::ImhDialableCharactersOnly
                              : numeric ? Qt::ImhDigitsOnly
                                        : Qt::ImhPreferUppercase);
    // Upper case as typed or pasted, the cursor at the end after a change.
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // setText() emits textChanged again, and the comparison ends that second pass: "dar"
        // becomes "DAR", which already equals its upper case. The cursor uses the new length
        // because upper-casing can lengthen a text, as "ß" becomes "SS".
        const QString upper = text.toUpper();
        if (upper != text) {
            edit->setText(upper);
            edit->setCursorPosition(int(upper.size()));
        }
    });
    connect(edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    // The list follows the order of creation in build(), and validateForm() gives the focus to the
    // first failing field it meets in that order.
    m_requiredText << field;
    return field;
}

QLabel* TaarifaZaTawiPage::_buildSectionHeader(const QString& title)
{
    QLabel* header = ui::toneLabel(title, QStringLiteral("brand"), this, QStringLiteral("sectionHeader"));
    QFont f = header->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.05);
    header->setFont(f);
    header->setContentsMargins(0, 12, 0, 2);
    return header;
}

// Makes a drop-down with nothing chosen. It holds no state of its own: build() connects its
// activated signal to a state member, and refresh() selects the entry that matches that member.
branch_ui::ChoiceField* TaarifaZaTawiPage::choiceField(const QString& objectName, const QString& label,
                                                       const QStringList& items)
{
    auto* field = new branch_ui::ChoiceField(objectName, this);
    field->setLabel(label);
    field->combo()->addItems(items);
    // Adding items to an empty combo box selects the first one. Without this reset the box would
    // show a choice that the state does not have.
    field->combo()->setCurrentIndex(-1);
    field->combo()->setPlaceholderText(QStringLiteral("Chagua"));
    return field;
}

// Builds the certificate row with its fixed parts only. The status text, the file name and the
// button's caption depend on _chetiPath, so refresh() sets them.
QWidget* TaarifaZaTawiPage::certificateBox()
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("chetiBox"));
    box->setProperty("tile", true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(ui::icon(ui::Icon::Upload, style::colours().brandText).pixmap(30));
    row->addWidget(symbol);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    m_chetiStatus = ui::plainLabel(QString(), box, QStringLiteral("chetiStatus"));
    m_chetiFile = new PlainLabel(box);
    m_chetiFile->setObjectName(QStringLiteral("chetiFileName"));
    // A long file name must not widen the form: the Ignored policy leaves the text's own width out
    // of the layout, and the minimum keeps the label from vanishing. refresh() shortens the name
    // to fit.
    m_chetiFile->setMinimumWidth(40);
    m_chetiFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = m_chetiFile->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_chetiFile->setFont(small);
    column->addWidget(m_chetiStatus);
    column->addWidget(m_chetiFile);
    row->addLayout(column, 1);
    m_chetiButton = new QPushButton(box);
    m_chetiButton->setObjectName(QStringLiteral("chetiButton"));
    ui::setVariant(m_chetiButton, QStringLiteral("primary"));
    // The returned task is dropped; the coroutine still runs to its end, possibly after the page
    // is gone, which is why it guards itself with a QPointer.
    connect(m_chetiButton, &QPushButton::clicked, this, [this] { _chaguaCheti(); });
    row->addWidget(m_chetiButton);
    return box;
}

// Creates the widgets in screen order and connects them. Values, errors and visibility are left to
// refresh(), which the constructor calls straight afterwards.
void TaarifaZaTawiPage::build()
{
    m_scaffold = new PageScaffold(QString(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    QFrame* card = branch_ui::centredCard(m_scaffold->body(), QStringLiteral("taarifaZaTawiForm"), 820);

    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(18, 8, 18, 18);
    form->setSpacing(8);
    // The equal stretch factors give both fields the same share of the row, whatever their
    // contents.
    auto sideBySide = [&](QWidget* left, QWidget* right) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        form->addLayout(row);
    };

    // 1. The branch.
    form->addWidget(_buildSectionHeader(QStringLiteral("TAARIFA ZA TAWI (FARAGHA)")));
    m_jinaTawi = _buildTextField(QStringLiteral("jinaTawiField"), QStringLiteral("Jina la Tawi"));
    form->addWidget(m_jinaTawi);
    m_nchiBox = choiceField(QStringLiteral("nchiField"), QStringLiteral("Nchi"), countryChoices());
    form->addWidget(m_nchiBox);
    m_mkoaBox = choiceField(QStringLiteral("mkoaField"), QStringLiteral("Mkoa"), _mikoaOptions());
    // Starts empty because the districts depend on the region; refresh() fills the list once a
    // region is chosen.
    m_wilayaBox = choiceField(QStringLiteral("wilayaField"), QStringLiteral("Wilaya"), {});
    sideBySide(m_mkoaBox, m_wilayaBox);
    m_kata = _buildTextField(QStringLiteral("kataField"), QStringLiteral("Kata"));
    m_mtaa = _buildTextField(QStringLiteral("mtaaField"), QStringLiteral("Mtaa"));
    sideBySide(m_kata, m_mtaa);
    m_alamaKaribu = _buildTextField(QStringLiteral("alamaKaribuField"), QStringLiteral("Alama ya Karibu"));
    form->addWidget(m_alamaKaribu);
    m_nambaKitalu = _buildTextField(QStringLiteral("nambaKitaluField"), QStringLiteral("Namba ya Kitalu"));
    m_nambaKiwanja = _buildTextField(QStringLiteral("nambaKiwanjaField"), QStringLiteral("Namba ya Kiwanja"));
    sideBySide(m_nambaKitalu, m_nambaKiwanja);
    m_nambaNyumba = _buildTextField(QStringLiteral("nambaNyumbaField"), QStringLiteral("Namba ya Nyumba"));
    m_mwakaKuanza = _buildTextField(QStringLiteral("mwakaKuanzaField"), QStringLiteral("Mwaka wa Kuanza Faragha"), false, true);
    sideBySide(m_nambaNyumba, m_mwakaKuanza);
    // The label is left blank here since it is a translated text: refresh() sets it, and sets it
    // again when the language changes.
    m_umilikiBox = choiceField(QStringLiteral("umilikiField"), QString(), ownershipChoices());
    form->addWidget(m_umilikiBox);

    // 2. The members.
    form->addWidget(_buildSectionHeader(QStringLiteral("TAARIFA ZA WANAJUMUIYA")));
    // Built by hand instead of with _buildTextField(), so it stays out of m_requiredText. Its rule
    // is stricter than "not blank", and validateForm() and resetForm() treat it separately.
    m_waliotubu = new branch_ui::TextField(QStringLiteral("waliotubuField"), std::nullopt, this);
    m_waliotubu->setLabel(QStringLiteral("Idadi ya WANAJUMUIYA Waliotubu"));
    m_waliotubu->edit()->setValidator(new DigitsOnly(m_waliotubu->edit()));
    m_waliotubu->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_waliotubu->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
    form->addWidget(m_waliotubu);

    // 3. The supervision.
    form->addWidget(_buildSectionHeader(QStringLiteral("TAARIFA ZA KUHANI/MSIMAMIZI")));
    m_msimamiziBox = choiceField(QStringLiteral("msimamiziField"), QStringLiteral("Faragha ina Msimamizi?"), supervisionChoices());
    form->addWidget(m_msimamiziBox);
    // Both fields of a priest sit in one container, so refresh() shows or hides them together.
    // Hiding the container also makes isVisibleTo() false for them, which is how validateForm()
    // knows to skip them.
    m_firstPriest = new QWidget(card);
    auto* first = new QVBoxLayout(m_firstPriest);
    first->setContentsMargins(0, 0, 0, 0);
    m_jinaKuhani = _buildTextField(QStringLiteral("jinaKuhaniField"), QStringLiteral("Jina la Kuhani wa Kwanza (Msimamizi)"));
    m_nambaKuhani = _buildTextField(QStringLiteral("nambaKuhaniField"), QStringLiteral("Namba ya Simu ya Kuhani wa Kwanza"), true);
    first->addWidget(m_jinaKuhani);
    first->addWidget(m_nambaKuhani);
    form->addWidget(m_firstPriest);
    m_nextButton = new QPushButton(QStringLiteral("NEXT"), card);
    m_nextButton->setObjectName(QStringLiteral("nextPriestButton"));
    ui::setVariant(m_nextButton, QStringLiteral("primary"));
    // refresh() reveals the second pair, and then its first field takes the focus so that typing
    // can go on at once.
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        _showSecondPriest = true;
        refresh();
        m_jinaKuhaniWaPili->edit()->setFocus();
    });
    auto* nextRow = new QHBoxLayout();
    nextRow->addStretch(1);
    nextRow->addWidget(m_nextButton);
    form->addLayout(nextRow);
    m_secondPriest = new QWidget(card);
    auto* second = new QVBoxLayout(m_secondPriest);
    second->setContentsMargins(0, 0, 0, 0);
    m_jinaKuhaniWaPili = _buildTextField(QStringLiteral("jinaKuhaniWaPiliField"), QStringLiteral("Jina la Kuhani wa Pili"));
    m_nambaKuhaniWaPili = _buildTextField(QStringLiteral("nambaKuhaniWaPiliField"), QStringLiteral("Namba ya Simu ya Kuhani wa Pili"), true);
    second->addWidget(m_jinaKuhaniWaPili);
    second->addWidget(m_nambaKuhaniWaPili);
    form->addWidget(m_secondPriest);

    // 4. The zone.
    form->addWidget(_buildSectionHeader(QStringLiteral("TAARIFA ZA KANDA")));
    m_kandaBox = choiceField(QStringLiteral("kandaField"), QStringLiteral("Kanda"), choice_lists::zones());
    m_kandaNdogo = _buildTextField(QStringLiteral("kandaNdogoField"), QStringLiteral("Kanda Ndogo"));
    sideBySide(m_kandaBox, m_kandaNdogo);

    // 5. The certificate.
    form->addWidget(_buildSectionHeader(QStringLiteral("CHETI KILICHOTOLEWA NA KATIBU MKUU")));
    form->addWidget(certificateBox());

    // 6. Send.
    m_submitButton = new ui::BusyButton(QString(), card);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    ui::setVariant(m_submitButton, QStringLiteral("primary"));
    m_submitButton->setMinimumHeight(44);
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    form->addSpacing(8);
    form->addWidget(m_submitButton);

    // The choices: each one copies itself into the state, then the view follows.
    connect(m_nchiBox->combo(), &QComboBox::activated, this, [this](int index) {
        _nchi = m_nchiBox->combo()->itemText(index);
        refresh();
    });
    connect(m_mkoaBox->combo(), &QComboBox::activated, this, [this](int index) {
        _selectedMkoa = m_mkoaBox->combo()->itemText(index);
        // The old district belongs to the previous region and must go before refresh() loads the
        // new list. activated also fires when the same entry is picked again, so picking the same
        // region clears the district too.
        _selectedWilaya.reset();
        refresh();
    });
    connect(m_wilayaBox->combo(), &QComboBox::activated, this, [this](int index) {
        _selectedWilaya = m_wilayaBox->combo()->itemText(index);
        refresh();
    });
    connect(m_umilikiBox->combo(), &QComboBox::activated, this, [this](int index) {
        _umiliki = m_umilikiBox->combo()->itemText(index);
        refresh();
    });
    connect(m_msimamiziBox->combo(), &QComboBox::activated, this, [this](int index) {
        _msimamizi = m_msimamiziBox->combo()->itemText(index);
        // A new kind of supervision starts with empty priest fields and the second pair folded
        // away, so names typed for the earlier choice cannot reappear under this one.
        _showSecondPriest = false;
        for (branch_ui::TextField* f : {m_jinaKuhani, m_nambaKuhani, m_jinaKuhaniWaPili, m_nambaKuhaniWaPili})
            f->edit()->clear();
        refresh();
    });
    connect(m_kandaBox->combo(), &QComboBox::activated, this, [this](int index) {
        _kanda = m_kandaBox->combo()->itemText(index);
        refresh();
    });

    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    m_jinaTawi->setFocus();
}

QStringList TaarifaZaTawiPage::_mikoaOptions() const
{
    return choice_lists::regionChoices();
}

// Gives an empty list while no region is chosen, which leaves the district box without entries.
QStringList TaarifaZaTawiPage::_wilayaOptions() const
{
    return _selectedMkoa ? choice_lists::districtChoices(*_selectedMkoa) : QStringList();
}

// Copies the state into the widgets and never the other way. Any code that changes a choice, an
// error text, the certificate or _showSecondPriest has to call this for the change to be seen.
void TaarifaZaTawiPage::refresh()
{
    m_refreshing = true;
    m_scaffold->appBar()->setTitle(lookup("branchInfoTitle", QStringLiteral("Taarifa za Tawi")));
    m_umilikiBox->setLabel(lookup("houseOwnershipLabel", QStringLiteral("Umiliki wa Nyumba")));

    // A blank value selects nothing. findText() returns -1 for a value that is not in the list, so
    // such a value also appears as nothing chosen.
    auto show = [](QComboBox* combo, const QString& value) {
        const int index = value.trimmed().isEmpty() ? -1 : combo->findText(value);
        if (combo->currentIndex() != index)
            combo->setCurrentIndex(index);
    };
    show(m_nchiBox->combo(), _nchi);
    show(m_mkoaBox->combo(), _selectedMkoa.value_or(QString()));
    // The district list is rebuilt only when it differs from what the chosen region requires. This
    // has to happen before the stored district is selected, because the selection searches the
    // box's present entries.
    const QStringList districts = _wilayaOptions();
    QStringList current;
    for (int i = 0; i < m_wilayaBox->combo()->count(); ++i)
        current << m_wilayaBox->combo()->itemText(i);
    if (current != districts) {
        m_wilayaBox->combo()->clear();
        m_wilayaBox->combo()->addItems(districts);
        // addItems() on the emptied box selects its first entry, which nobody chose; the stored
        // district, if there is one, is selected just below.
        m_wilayaBox->combo()->setCurrentIndex(-1);
    }
    show(m_wilayaBox->combo(), _selectedWilaya.value_or(QString()));
    show(m_umilikiBox->combo(), _umiliki.value_or(QString()));
    show(m_msimamiziBox->combo(), _msimamizi.value_or(QString()));
    show(m_kandaBox->combo(), _kanda);
    // The error texts are kept as members, so a refresh for another reason, such as a change of
    // language, does not wipe them. validateForm() and resetForm() are where they change.
    m_nchiBox->setError(m_nchiError);
    m_mkoaBox->setError(m_mkoaError);
    m_wilayaBox->setError(m_wilayaError);
    m_umilikiBox->setError(m_umilikiError);
    m_msimamiziBox->setError(m_msimamiziError);
    m_kandaBox->setError(m_kandaError);

    // An unset supervision equals neither text, so no priest fields show until a choice is made.
    // buildRecord() uses the same test and must be kept in step with this one.
    const bool firstPriest = _msimamizi == kKuhani || _msimamizi == kWawili;
    m_firstPriest->setVisible(firstPriest);
    m_nextButton->setVisible(_msimamizi == kWawili);
    m_secondPriest->setVisible(_msimamizi == kWawili && _showSecondPriest);

    if (_chetiPath) {
        m_chetiStatus->setText(QStringLiteral("Cheti kimewekwa"));
        ui::setTone(m_chetiStatus, QStringLiteral("success"));
        // One label serves both states, so the bold set here has to be taken off again in the
        // other branch.
        QFont bold = m_chetiStatus->font();
        bold.setBold(true);
        m_chetiStatus->setFont(bold);
        const QString name = _chetiName.value_or(branch_record::baseName(*_chetiPath));
        // Before the first layout the label's width says little, so at least 240 pixels are
        // assumed: a width of 40 gives 240, a width of 500 gives 500. The tooltip carries the full
        // name.
        m_chetiFile->setText(m_chetiFile->fontMetrics().elidedText(name, Qt::ElideRight, qMax(240, m_chetiFile->width())));
        m_chetiFile->setToolTip(plainToolTip(name));
        m_chetiFile->show();
        m_chetiButton->setText(QStringLiteral("Badilisha"));
    } else {
        m_chetiStatus->setText(QStringLiteral("Bado hujapakia cheti chochote (PDF, JPG, PNG)"));
        ui::setTone(m_chetiStatus, QStringLiteral("muted"));
        QFont plain = m_chetiStatus->font();
        plain.setBold(false);
        m_chetiStatus->setFont(plain);
        m_chetiFile->clear();
        m_chetiFile->hide();
        m_chetiButton->setText(QStringLiteral("Chagua"));
    }
    m_submitButton->setIdleText(QStringLiteral("Wasilisha Taarifa"));
    // Taken from the state, so that a refresh during a send, for instance on a change of language,
    // leaves the button busy.
    m_submitButton->setBusy(_isSubmitting);
    m_refreshing = false;
}

// Lets the user pick a certificate and keeps its path and name, not its contents; _submit() reads
// the bytes. When no file is returned, or the file is too large, the earlier choice stays as it
// was.
QCoro::Task<void> TaarifaZaTawiPage::_chaguaCheti()
{
    // The page may be destroyed while the dialog is open. The pointer then becomes null, and the
    // code after the wait stops before it uses a member.
    QPointer<TaarifaZaTawiPage> self = this;
    FileDialogs::OpenOptions options;
    options.type = FileDialogs::FileType::Custom;
    options.extensions = {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    std::optional<QString> path;
    try {
        path = co_await FileDialogs::instance().openFile(this, options);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Kosa la kuchagua cheti: ") + errorText(e);
        if (self)
            SnackBar::showFor(self, lookup("errorGeneric", QStringLiteral("Kosa:")) + QLatin1Char(' ') + errorText(e),
                              SnackBar::Kind::Error);
        co_return;
    }
    if (!self || !path)
        co_return;
    // Checked here so that the user hears of it at once; _submit() checks again because the file
    // can change in between. A file of exactly the limit is accepted.
    const qint64 size = QFileInfo(*path).size();
    if (size > kMaxCertificateBytes) {
        SnackBar::showFor(this, sizeMessage(size), SnackBar::Kind::Error);
        co_return;
    }
    _chetiPath = *path;
    _chetiName = branch_record::baseName(*path);
    refresh();
    m_chetiButton->setFocus();
}

// Checks the whole form in one pass so that all messages appear together, then focuses the first
// failure. The order is that of the checks: text fields, then the number of members, then the
// choices. A blank Kanda Ndogo thus gets the focus ahead of an unchosen Nchi.
bool TaarifaZaTawiPage::validateForm()
{
    QWidget* firstFailing = nullptr;
    auto fail = [&](QWidget* w) {
        if (!firstFailing)
            firstFailing = w;
    };
    for (branch_ui::TextField* field : std::as_const(m_requiredText)) {
        // Hidden fields (the priests' when the supervision does not show them) are not checked.
        if (!field->isVisibleTo(this)) {
            // Clearing the error matters as well as skipping the check: otherwise an old message
            // would still be there when the field is shown again.
            field->setError(QString());
            continue;
        }
        const bool blank = field->text().trimmed().isEmpty();
        field->setError(blank ? QStringLiteral("Tafadhali jaza ") + field->property("label").toString() : QString());
        if (blank)
            fail(field);
    }
    const QString count = m_waliotubu->text().trimmed();
    bool ok = false;
    // The conversion fails for text that is not a number and for one beyond the 64-bit range, so a
    // 20-digit entry is refused like "0", which converts but is below 1. "007" passes as 7.
    const qlonglong value = count.toLongLong(&ok);
    m_waliotubu->setError(count.isEmpty()           ? QStringLiteral("Tafadhali jaza idadi ya wanajumuiya")
                          : (!ok || value < 1) ? QStringLiteral("Weka idadi sahihi zaidi ya 0")
                                               : QString());
    if (count.isEmpty() || !ok || value < 1)
        fail(m_waliotubu);

    // Stores the message in the member passed in and shows nothing yet. The refresh() after these
    // calls puts the messages on the boxes, so it must stay behind the last of them.
    auto choice = [&](const QString& value, QString& error, const char* message, branch_ui::ChoiceField* field) {
        error = value.trimmed().isEmpty() ? QString::fromUtf8(message) : QString();
        if (!error.isEmpty())
            fail(field);
    };
    choice(_nchi, m_nchiError, "Tafadhali chagua Nchi", m_nchiBox);
    choice(_selectedMkoa.value_or(QString()), m_mkoaError, "Tafadhali chagua Mkoa", m_mkoaBox);
    choice(_selectedWilaya.value_or(QString()), m_wilayaError, "Tafadhali chagua Wilaya", m_wilayaBox);
    choice(_umiliki.value_or(QString()), m_umilikiError, "Tafadhali chagua aina ya umiliki", m_umilikiBox);
    choice(_msimamizi.value_or(QString()), m_msimamiziError, "Tafadhali chagua aina ya usimamizi", m_msimamiziBox);
    choice(_kanda, m_kandaError, "Tafadhali chagua Kanda", m_kandaBox);
    refresh();
    if (firstFailing)
        firstFailing->setFocus();
    return !firstFailing;
}

// Collects the form into a JSON object in which each value is a string, the number of members
// included. It reads without checking, so validateForm() must have passed; _submit() adds the
// certificate's two keys afterwards.
Json TaarifaZaTawiPage::buildRecord() const
{
    const bool first = _msimamizi == kKuhani || _msimamizi == kWawili;
    const bool second = _msimamizi == kWawili;
    auto str = [](const QString& s) { return json::str(s); };
    Json record = Json::object();
    record["jina_tawi"] = str(m_jinaTawi->text());
    record["nchi"] = str(_nchi);
    record["mkoa"] = str(_selectedMkoa.value_or(QString()));
    record["wilaya"] = str(_selectedWilaya.value_or(QString()));
    record["kata"] = str(m_kata->text());
    record["mtaa"] = str(m_mtaa->text());
    record["alama_karibu"] = str(m_alamaKaribu->text());
    record["namba_kitalu"] = str(m_nambaKitalu->text());
    record["namba_kiwanja"] = str(m_nambaKiwanja->text());
    record["namba_nyumba"] = str(m_nambaNyumba->text());
    record["mwaka_kuanza_faragha"] = str(m_mwakaKuanza->text());
    record["umiliki_nyumba"] = str(_umiliki.value_or(QString()));
    record["wanajumuia_waliotubu"] = str(m_waliotubu->text());
    record["aina_msimamizi_faragha"] = str(_msimamizi.value_or(QString()));
    // Priest fields that the chosen supervision does not use are sent as empty strings, so the
    // record has the same keys for every kind of supervision.
    record["jina_kuhani"] = str(first ? m_jinaKuhani->text() : QString());
    record["namba_kuhani"] = str(first ? m_nambaKuhani->text() : QString());
    record["jina_kuhani_wa_pili"] = str(second ? m_jinaKuhaniWaPili->text() : QString());
    record["namba_kuhani_wa_pili"] = str(second ? m_nambaKuhaniWaPili->text() : QString());
    record["kanda"] = str(_kanda);
    record["kanda_ndogo"] = str(m_kandaNdogo->text());
    return record;
}

// Returns the page to its opening state, certificate and error texts included. It leaves
// _isSubmitting and m_queuedWhileHidden alone, so a message waiting for a called-off close
// survives it.
void TaarifaZaTawiPage::resetForm()
{
    for (branch_ui::TextField* field : std::as_const(m_requiredText)) {
        field->edit()->clear();
        field->setError(QString());
    }
    m_waliotubu->edit()->clear();
    m_waliotubu->setError(QString());
    // The country goes back to the constructor's start value instead of blank. The choices are
    // reset in the state, and the closing refresh() carries them to the boxes.
    _nchi = QStringLiteral("TANZANIA");
    _kanda.clear();
    _selectedMkoa.reset();
    _selectedWilaya.reset();
    _umiliki.reset();
    _msimamizi.reset();
    _showSecondPriest = false;
    _chetiPath.reset();
    _chetiName.reset();
    m_nchiError.clear();
    m_mkoaError.clear();
    m_wilayaError.clear();
    m_umilikiError.clear();
    m_msimamiziError.clear();
    m_kandaError.clear();
    refresh();
}

// Takes one press from validation to its final message. Up to the first wait the page is certain
// to exist; after that self may be null, while the local copies of the record, endpoint and texts
// let the send and the queue work finish without the page.
QCoro::Task<void> TaarifaZaTawiPage::_submit()
{
    QPointer<TaarifaZaTawiPage> self = this;
    // Fetched now because a destroyed page can no longer be asked for its navigator, and the
    // result of a send may still have to be shown there.
    QPointer<Navigator> nav = Navigator::of(this);
    // One submission at a time: a second press or Enter while one runs would send it twice.
    if (_isSubmitting)
        co_return;
    // 1. Validation runs only here.
    if (!validateForm())
        co_return;

    // 2. A modal cover that a click does not close; it is closed exactly once below. The
    // record and its certificate are read before the first wait, so the send or the queueing
    // runs to its end also when the screen is closed meanwhile.
    _isSubmitting = true;
    // Counted from the press to its end: closing the main window meanwhile waits for it.
    SubmissionsInFlight::Token inFlight(QStringLiteral("Taarifa za Tawi"));
    if (nav)
        nav->showProgressCover();
    m_submitButton->setBusy(true);
    // Ends the submission while the page exists: it frees the button, takes the cover away and
    // shows the message. It uses self unchecked, so a caller that has waited must test self first.
    auto finish = [&](const QString& message, SnackBar::Kind kind) {
        self->_isSubmitting = false;
        self->m_submitButton->setBusy(false);
        if (nav)
            nav->hideProgressCover();
        SnackBar::showFor(self, message, kind);
    };
    const QString generic = lookup("errorGeneric", QStringLiteral("Kosa:"));

    // 3. The record, then the certificate read whole. A certificate that can no longer be
    // read (moved, deleted, grown past the limit) stops the submission: nothing is sent.
    Json record = buildRecord();
    // Without a certificate the record carries neither cheti_base64 nor cheti_name, and the
    // submission goes ahead.
    if (_chetiPath) {
        QFile file(*_chetiPath);
        if (file.size() > kMaxCertificateBytes) {
            finish(sizeMessage(file.size()), SnackBar::Kind::Error);
            co_return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            finish(QStringLiteral("Kosa: Cheti hakiwezi kusomwa. Tafadhali chagua cheti tena."), SnackBar::Kind::Error);
            co_return;
        }
        const QByteArray bytes = file.readAll();
        // readAll() reports a failure only through error() and may return part of the file, so
        // without this check a truncated certificate could be sent.
        if (file.error() != QFileDevice::NoError) {
            finish(QStringLiteral("Kosa: Cheti hakiwezi kusomwa. Tafadhali chagua cheti tena."), SnackBar::Kind::Error);
            co_return;
        }
        // Base64 turns every 3 bytes into 4 characters, so a file of 3 MB adds about 4 MB to the
        // record. Its alphabet has no null character, so building the string from constData()
        // loses nothing.
        record["cheti_base64"] = std::string(bytes.toBase64().constData());
        record["cheti_name"] = json::str(_chetiName.value_or(branch_record::baseName(*_chetiPath)));
    }
    // The script's name is simply appended, so the root has to end with a slash.
    const QString endpoint = ServerConfig::primaryServerRoot() + QStringLiteral("hifadhi_tawi.php");

    // 4. Offline: into the queue; the form keeps its contents.
    if (ConnectivityMonitor::instance().isOffline()) {
        try {
            co_await OfflineSyncService::instance().enqueueJsonPost(record, endpoint, QStringLiteral("taarifa_tawi"));
            // Set only after the wait has succeeded; if the queue throws, the token is not marked
            // as queued and the error is shown instead.
            inFlight.setQueued(true);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("Kosa la kuhifadhi taarifa za tawi: ") + errorText(e);
            if (self)
                finish(generic, SnackBar::Kind::Error);
            co_return;
        }
        if (!self)
            co_return;
        finish(kQueuedMessage, SnackBar::Kind::Warning);
        co_return;
    }

    // 5. Online: the primary server only. The record is queued first, so a program killed
    // during the send leaves it queued for the next start. Once the send has ended the form
    // itself keeps a refused or failed record for another try, and the entry goes; when
    // nobody is left to try again (the screen is closed, or the window is closing), a failed
    // send (no answer, an error status, a reply that cannot be read) stays queued, and a
    // refusal is shown (a closing window stays open). A store that cannot be written does not
    // stop the send.
    OfflineSyncService& queue = OfflineSyncService::instance();
    // Stays empty if the hold throws. An empty value makes keptQueued false and skips
    // releaseHeld(), so the rest of the method works the same without a queue entry.
    OfflineSyncService::Held held;
    try {
        held = co_await queue.holdJsonPost(record, endpoint, QStringLiteral("taarifa_tawi"));
        inFlight.setQueued(bool(held));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Taarifa za tawi could not be queued before the send: ") + errorText(e);
    }
    HttpRequest request = HttpRequest::postJson(QUrl(endpoint), json::dumpUtf8(record), branch_record::requestTimeout());
    request.deadline = HttpRequest::Deadline::UploadInactivity;
    // A 2xx JSON object is the script's answer; a JSON object under another status is the
    // server's refusal; anything else is not its answer.
    const AddressWalk::Rule rule = AddressWalk::jsonObjectAccepting(branch_record::isSuccess);
    AddressWalk::Outcome outcome;
    // An exception is logged and not passed on, because the code below must still release the held
    // entry and end the submission.
    try {
        outcome = co_await AddressWalk::sendOne(std::move(request), QStringLiteral("Taarifa za tawi"), rule);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Kosa la kutuma taarifa za tawi: ") + errorText(e);
    }
    if (outcome.result != AddressWalk::Result::Accepted)
        qDebug().noquote() << AddressWalk::logLine(QStringLiteral("Kosa la kutuma taarifa za tawi"), outcome);
    // There is no last reply when nothing answered; the status is then 0, which cannot be mistaken
    // for a 2xx answer.
    const AddressWalk::Attempt* last = outcome.lastReply();
    const int status = last ? last->reply->status : 0;
    const bool saved = outcome.result == AddressWalk::Result::Accepted;
    // The server answered 2xx but its answer cannot be read: the record is most likely kept.
    const bool done = outcome.result == AddressWalk::Result::DoneUnreadable;
    const bool unknown = outcome.result == AddressWalk::Result::Unknown;
    // The script's own refusal (a 2xx object that does not say success).
    const bool answered = outcome.result == AddressWalk::Result::Refused && status / 100 == 2;
    // True when the page is gone or the main window is closing. In either case nobody can be
    // relied on to press the button again.
    const bool unattended = !self || SubmissionsInFlight::instance().isClosing();
    // Left queued for the replay only when no server may hold it (nothing reached one, or one
    // answered with an error status) and nobody is left to try again.
    const bool keptQueued = held && unattended && !saved && !done && !unknown && !answered;
    // The second argument is true when the entry is to go. If the page was closed and the server
    // refused with status 500, 500 / 100 is 5, so answered is false, keptQueued is true and the
    // entry stays. A refusal with status 200 counts as answered, and the entry goes.
    if (held)
        queue.releaseHeld(held, !keptQueued);
    // Applies when the outcome is a refusal, an uncertain answer or a failure that could not be
    // queued, and nobody is there to retry: the window has to stay so that the message can be
    // read.
    if (!saved && !done && !keptQueued && unattended)
        SubmissionsInFlight::instance().keepWindowOpen();
    // Makes the message for a 2xx answer that does not report success. A body that cannot be
    // parsed becomes a null value instead of an error, and a null message gives the built-in text.
    const auto refusal = [&] {
        const Json decoded = json::tryParse(last ? last->reply->body : QString()).value_or(Json());
        const Json& message = json::field(decoded, "message");
        return QStringLiteral("Kosa: ") + (message.is_null() ? QStringLiteral("Imeshindwa kuhifadhi") : json::text(message));
    };
    const QString unknownText = QStringLiteral("Hatukupata jibu kamili la server: huenda taarifa za tawi hili tayari zimehifadhiwa. "
                                               "Angalia ripoti ya matawi kabla ya kuwasilisha tena.");
    const QString doneText = QStringLiteral("Taarifa za tawi zimefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                            "Angalia ripoti ya matawi kabla ya kuwasilisha tena.");
    // A refusal under an error status shows the server's own text; without one, the generic.
    const QString failedText = outcome.result == AddressWalk::Result::Refused && !outcome.refusalText.isEmpty()
                                   ? QStringLiteral("Kosa: ") + outcome.refusalText
                                   : generic;
    // Without the page, finish() and resetForm() cannot be used, so the message goes to the
    // navigator. A saved or still queued record is passed over in silence.
    if (!self) {
        // Told on the screen now shown; a failed record is in the queue.
        if (!saved && !keptQueued && nav)
            SnackBar::showFor(nav, done ? doneText : unknown ? unknownText : answered ? refusal() : failedText,
                              done ? SnackBar::Kind::Warning : SnackBar::Kind::Error);
        co_return;
    }
    if (keptQueued) {
        // The window was closing: the record stays queued for the replay, and the text says why
        // it was not taken. Should the close be called off, the form holds it no more, so that no
        // press can post a second copy beside the queue's, and says so again once it is back.
        const QString why = last ? QStringLiteral("Server ilijibu kwa hitilafu (%1)").arg(status)
                                       + (outcome.refusalText.isEmpty() ? QString() : QStringLiteral(": ") + outcome.refusalText)
                                 : QStringLiteral("Server haikupatikana");
        const QString queuedText = why + QStringLiteral(". Taarifa za tawi zimehifadhiwa na zitatumwa auto baadaye.");
        // Kept for the closeCalledOff handler in the constructor, because the message shown by
        // finish() may go unseen while the window is hidden.
        if (SubmissionsInFlight::instance().isClosing())
            m_queuedWhileHidden = queuedText;
        finish(queuedText, SnackBar::Kind::Warning);
        resetForm();
        co_return;
    }
    if (done) {
        // Not a failure: the form is emptied as after a save, so nothing invites a second copy.
        finish(doneText, SnackBar::Kind::Warning);
        resetForm();
        m_jinaTawi->edit()->setFocus();
        co_return;
    }
    // The record may or may not have been stored, so the form keeps its contents and the message
    // asks the user to look at the report before sending again.
    if (unknown) {
        finish(unknownText, SnackBar::Kind::Error);
        co_return;
    }
    if (saved) {
        finish(lookup("branchInfoSavedSuccess", QStringLiteral("Taarifa za Tawi zimewasilishwa kikamilifu!")),
               SnackBar::Kind::Success);
        // Emptying the form keeps a second press from sending the same branch again, and the focus
        // returns to the first field, ready for the next one.
        resetForm();
        m_jinaTawi->edit()->setFocus();
        co_return;
    }
    // What remains is a refusal or a failed send with the page still attended. The form is left
    // filled for another try, and any held queue entry has been released by now, so that try does
    // not leave a second copy queued.
    finish(answered ? refusal() : failedText, SnackBar::Kind::Error);
}
