/*
 * Registers one assembly delegate at a time: it collects name, zone, branch and role, checks them
 * and posts them as JSON to a single address. The picks live in members, and refresh() copies them
 * to the widgets, so code that changes a member calls refresh() afterwards. The three coroutines
 * (branch listing, branch picker, submission) may outlive the page, so they test a QPointer after
 * a wait before touching members. The submission sorts the server's answer into registered,
 * possibly registered or not registered, which decides whether the form is emptied.
 */
#include "wajumbe_mkutano_mkuu_page.h"

#include "branch_form_widgets.h"
#include "branch_record.h"
#include "core/address_walk.h"
#include "core/submissions_in_flight.h"
#include "core/choice_lists.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/pick_list_dialog.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace delegates {

// These texts are both the visible choices and the `nafasi` value that _submit() posts. refresh()
// finds the chosen one again by its text, so the entries must stay distinct.
QStringList roles()
{
    return {QStringLiteral("NABII"), QStringLiteral("KUHANI"), QStringLiteral("MTENDAKAZI"), QStringLiteral("KWAYA"),
            QStringLiteral("MWALIKWA"), QStringLiteral("MANABII WA KIPINDI CHA ASUBUHI")};
}

// Throws UnreadableReplyError for a body that is not JSON, while JSON of another shape just gives
// an empty list. Rows named " B ", "a", "B" and "" give "B", "a".
QStringList branchNames(const QString& body)
{
    const std::optional<Json> decoded = json::tryParse(body.trimmed());
    if (!decoded)
        throw UnreadableReplyError(QStringLiteral("FormatException: the reply is not JSON"));
    // Points into `decoded` rather than copying the array, so `decoded` has to outlive the loop
    // below.
    const Json* items = nullptr;
    if (decoded->is_array())
        items = &*decoded;
    else if (decoded->is_object() && json::field(*decoded, "data").is_array())
        items = &json::field(*decoded, "data");
    QStringList names;
    if (!items)
        return names;
    QSet<QString> seen;
    for (const Json& row : *items) {
        const QString name = json::text(json::field(row, "jina_tawi")).trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names << name;
    }
    // Plain character-code order (upper case before lower case).
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return names;
}

} // namespace delegates

// build() has to come first, because refresh() dereferences the widgets it creates. The fetch runs
// up to its first wait and carries on after the constructor has returned; dropping its Task does
// not stop it.
WajumbeMkutanoMkuuPage::WajumbeMkutanoMkuuPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wajumbeMkutanoMkuuPage"));
    build();
    refresh();
    _fetchFaraghaOptions();
}

void WajumbeMkutanoMkuuPage::build()
{
    m_scaffold = new PageScaffold(QStringLiteral("Wajumbe wa Mkutano Mkuu"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    QFrame* card = branch_ui::centredCard(m_scaffold->body(), QStringLiteral("wajumbeForm"), 720);

    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(18, 16, 18, 18);
    form->setSpacing(10);
    QLabel* heading = ui::boldLabel(QStringLiteral("Sajili Mjumbe wa Mkutano Mkuu wa Makuhani na Manabii"), card,
                                    QStringLiteral("wajumbeHeading"), 1.2);
    form->addWidget(heading);

    m_majina = new branch_ui::TextField(QStringLiteral("majinaField"), ui::Icon::Person, card);
    m_majina->setLabel(QStringLiteral("Majina Matatu ya Mjumbe"));
    m_majina->edit()->setInputMethodHints(Qt::ImhPreferUppercase);
    form->addWidget(m_majina);

    // A drop-down that starts with nothing chosen ("Chagua") and keeps what is picked in `chosen`.
    auto choiceField = [this, card, form](const QString& name, const QString& label, const QStringList& items,
                                          std::optional<QString>* chosen) {
        auto* field = new branch_ui::ChoiceField(name, card);
        field->setLabel(label);
        field->combo()->addItems(items);
        // Adding items to an empty QComboBox selects the first one, so the index is put back to
        // -1; otherwise a choice would be shown while the member is still empty.
        field->combo()->setCurrentIndex(-1);
        field->combo()->setPlaceholderText(QStringLiteral("Chagua"));
        // `activated` comes from the user's pick and not from setCurrentIndex(), so refresh() can
        // move the combo without coming back here. `chosen` points at a member of this page, and
        // the connection ends with the page.
        connect(field->combo(), &QComboBox::activated, this, [this, field, chosen](int index) {
            *chosen = field->combo()->itemText(index);
            refresh();
        });
        form->addWidget(field);
        return field;
    };
    m_kanda = choiceField(QStringLiteral("kandaField"), QStringLiteral("Kanda"), choice_lists::zones(), &_selectedKanda);

    auto* branchRow = new QHBoxLayout();
    branchRow->setSpacing(8);
    m_faraghaField = new branch_ui::TapField(QStringLiteral("faraghaField"), ui::Icon::Building, card);
    m_faraghaField->setLabel(QStringLiteral("Faragha"));
    connect(m_faraghaField, &branch_ui::TapField::activated, this, [this] { pickFaragha(); });
    branchRow->addWidget(m_faraghaField, 1);
    // The circle stands level with the middle of the refresh button beside it.
    m_faraghaBusy = new ui::Spinner(20, card);
    m_faraghaBusy->setObjectName(QStringLiteral("faraghaLoading"));
    auto* busyColumn = new QVBoxLayout();
    busyColumn->setContentsMargins(0, 10, 0, 0);
    busyColumn->addWidget(m_faraghaBusy, 0, Qt::AlignTop);
    branchRow->addLayout(busyColumn);
    m_faraghaRefresh = new ui::BusyButton(QString(), card);
    m_faraghaRefresh->setObjectName(QStringLiteral("faraghaRefreshButton"));
    m_faraghaRefresh->setIdleIcon(ui::icon(ui::Icon::Refresh));
    m_faraghaRefresh->setToolTip(QStringLiteral("Sasisha faragha"));
    m_faraghaRefresh->setAccessibleName(QStringLiteral("Sasisha faragha"));
    m_faraghaRefresh->setMinimumSize(40, 40);
    connect(m_faraghaRefresh, &QPushButton::clicked, this, [this] { _fetchFaraghaOptions(); });
    branchRow->addWidget(m_faraghaRefresh, 0, Qt::AlignTop);
    form->addLayout(branchRow);

    m_nafasi = choiceField(QStringLiteral("nafasiField"), QStringLiteral("Nafasi ya Mjumbe"), delegates::roles(), &_selectedNafasi);

    m_submitButton = new ui::BusyButton(QStringLiteral("WASILISHA TAARIFA YA MJUMBE"), card);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    ui::setVariant(m_submitButton, QStringLiteral("primary"));
    m_submitButton->setMinimumHeight(44);
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    form->addSpacing(4);
    form->addWidget(m_submitButton);
    // Enter goes the same way as the button, so the guard against a second submission sits in
    // _submit() and does not rest on the button's busy state.
    connect(m_majina->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    m_majina->setFocus();
}

// Brings the widgets in line with the members, in that direction alone: from the combos it reads
// just the index, to skip a needless change.
void WajumbeMkutanoMkuuPage::refresh()
{
    // An empty optional becomes index -1, which shows the placeholder again; this is how the
    // combos are emptied after a registration.
    const int zone = _selectedKanda ? int(m_kanda->combo()->findText(*_selectedKanda)) : -1;
    if (m_kanda->combo()->currentIndex() != zone)
        m_kanda->combo()->setCurrentIndex(zone);
    const int role = _selectedNafasi ? int(m_nafasi->combo()->findText(*_selectedNafasi)) : -1;
    if (m_nafasi->combo()->currentIndex() != role)
        m_nafasi->combo()->setCurrentIndex(role);
    const QString chosen = _faragha.trimmed().isEmpty() ? QString() : _faragha;
    m_faraghaField->setValue(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen), QStringLiteral("Chagua faragha"));
    m_faraghaBusy->setVisible(_loadingFaragha);
    m_faraghaRefresh->setBusy(_loadingFaragha);
    m_kanda->setError(m_kandaError);
    m_faraghaField->setError(m_faraghaError);
    m_nafasi->setError(m_nafasiError);
    m_submitButton->setBusy(_submitting);
}

// Loads the branch names, at opening and on the refresh button. The loading flag is shown before
// the request and cleared on the path shared by success and failure, so an error does not leave
// the spinner turning.
QCoro::Task<void> WajumbeMkutanoMkuuPage::_fetchFaraghaOptions()
{
    QPointer<WajumbeMkutanoMkuuPage> self = this;
    _loadingFaragha = true;
    refresh();
    try {
        const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(
            QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("pata_taarifa_za_tawi.php")), branch_record::requestTimeout()));
        // Another status or a blank body leaves the earlier names in place. If branchNames()
        // throws, the assignment is not reached and the old list survives that too.
        if (self && reply.status == 200 && !reply.body.trimmed().isEmpty())
            _faraghaOptions = delegates::branchNames(reply.body);
    } catch (const std::exception& e) {
        // Silent for the user: the names offered stay as they were.
        qDebug().noquote() << QStringLiteral("Kosa la kupakia faragha: ") + errorText(e);
    }
    if (!self)
        co_return;
    _loadingFaragha = false;
    refresh();
}

// Opens the searchable branch list and waits for its result. When the dialog gives no value, the
// earlier branch stays; the focus returns to the field in both cases.
QCoro::Task<void> WajumbeMkutanoMkuuPage::pickFaragha()
{
    QPointer<WajumbeMkutanoMkuuPage> self = this;
    Navigator* nav = Navigator::of(this);
    // A second activation while the list is open would stack another dialog, so it is dropped. The
    // flag is set before the wait and cleared after it.
    if (!nav || m_pickerOpen)
        co_return;
    m_pickerOpen = true;
    ui::PickListOptions options;
    options.title = QStringLiteral("Faragha");
    options.placeholder = QStringLiteral("Tafuta faragha");
    options.dialogName = QStringLiteral("faraghaPicker");
    options.searchName = QStringLiteral("faraghaSearch");
    options.listName = QStringLiteral("faraghaList");
    const std::optional<QString> chosen = co_await ui::pickFromList(nav, _faraghaOptions, options);
    if (!self)
        co_return;
    m_pickerOpen = false;
    if (chosen) {
        _faragha = *chosen;
        m_faraghaError.clear();
        refresh();
    }
    m_faraghaField->target()->setFocus();
}

// Sets the four error texts in one pass, so the user sees all gaps at once, and returns true when
// there is none. The same assignments clear the errors of fields filled since the last check.
bool WajumbeMkutanoMkuuPage::validateForm()
{
    m_majina->setError(m_majina->text().trimmed().isEmpty() ? QStringLiteral("Weka majina ya mjumbe") : QString());
    m_kandaError = _selectedKanda ? QString() : QStringLiteral("Chagua kanda ya mjumbe");
    m_faraghaError = _faragha.trimmed().isEmpty() ? QStringLiteral("Weka Faragha ya mjumbe") : QString();
    m_nafasiError = _selectedNafasi ? QString() : QStringLiteral("Chagua nafasi ya mjumbe");
    refresh();
    // Finds the first faulty field in the form's top-to-bottom order: with names and role both
    // missing, names gets the focus. The casts give the conditional one common pointer type.
    QWidget* first = !m_majina->error().isEmpty() ? static_cast<QWidget*>(m_majina)
                     : !m_kandaError.isEmpty()    ? static_cast<QWidget*>(m_kanda)
                     : !m_faraghaError.isEmpty()  ? m_faraghaField->target()
                     : !m_nafasiError.isEmpty()   ? static_cast<QWidget*>(m_nafasi)
                                                  : nullptr;
    if (first)
        first->setFocus();
    return !first;
}

// Sends the form once and turns the outcome into a message, its kind and the flags `saved` and
// `done`. When both stay false, the form keeps its contents.
QCoro::Task<void> WajumbeMkutanoMkuuPage::_submit()
{
    QPointer<WajumbeMkutanoMkuuPage> self = this;
    // One registration at a time: a press while one runs would register the delegate again.
    if (_submitting)
        co_return;
    if (!validateForm())
        co_return;
    // The body is built before the first wait, so later typing cannot change what is sent.
    // validateForm() has just returned true, so both optionals hold a value.
    Json body = Json::object();
    body["majina"] = json::str(m_majina->text().trimmed());
    body["kanda"] = json::str(*_selectedKanda);
    body["faragha"] = json::str(_faragha.trimmed());
    body["nafasi"] = json::str(*_selectedNafasi);
    _submitting = true;
    // Counted from the press to its end: closing the main window meanwhile waits for it.
    SubmissionsInFlight::Token inFlight(QStringLiteral("Mjumbe wa Mkutano Mkuu"));
    // Taken while the page still exists: after the wait `this` may be gone, and its Navigator
    // could no longer be looked up.
    QPointer<Navigator> nav = Navigator::of(this);
    refresh();
    QString message;
    SnackBar::Kind kind = SnackBar::Kind::Error;
    bool saved = false;
    // The server answered 2xx but its answer cannot be read: the delegate is most likely kept.
    bool done = false;
    // A 2xx JSON object is the script's answer (its `success` says which); another status with
    // a JSON object is the server's refusal; anything else is not its answer.
    const AddressWalk::Rule rule =
        AddressWalk::jsonObjectAccepting([](const Json& reply) { return json::isTrue(json::field(reply, "success")); });
    try {
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
            HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("sajili_wajumbe_mkutano.php")),
                                  json::dumpUtf8(body), branch_record::requestTimeout()),
            QStringLiteral("Delegate registration"), rule);
        // Points into `outcome`, so it is valid as long as that object is; null when the request
        // ended in an error and not in a reply.
        const AddressWalk::Attempt* last = outcome.lastReply();
        switch (outcome.result) {
        case AddressWalk::Result::Accepted:
            saved = true;
            message = json::text(json::field(outcome.acceptedJson.value_or(Json()), "message"));
            if (message.isEmpty())
                message = QStringLiteral("Mjumbe amesajiliwa kikamilifu.");
            kind = SnackBar::Kind::Success;
            break;
        case AddressWalk::Result::DoneUnreadable:
            done = true;
            message = QStringLiteral("Mjumbe amefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                     "Angalia orodha ya wajumbe kabla ya kusajili tena.");
            kind = SnackBar::Kind::Warning;
            break;
        case AddressWalk::Result::Unknown:
            message = QStringLiteral("Hatukupata jibu kamili la server: huenda mjumbe huyu tayari amesajiliwa. "
                                     "Angalia orodha ya wajumbe kabla ya kusajili tena.");
            break;
        case AddressWalk::Result::Refused:
            // The server's own text; without one, the screen's.
            message = outcome.refusalText;
            // A 403 whose object has no text gives the line with "403"; a 200 with `success` false
            // and no text falls through to the plain sentence below.
            if (message.isEmpty() && last && last->reply->status / 100 != 2)
                message = QStringLiteral("Server error: ") + QString::number(last->reply->status)
                          + QStringLiteral(". Imeshindwa kusajili mjumbe.");
            if (message.isEmpty())
                message = QStringLiteral("Imeshindwa kusajili mjumbe.");
            break;
        // A 404, or an error status without a JSON object such as an HTML 500 page, arrives here
        // and is named by its status. With no reply, replyOrThrow() rethrows the network error and
        // the catch below words it.
        case AddressWalk::Result::NotSent:
            if (last && last->reply->status / 100 != 2)
                message = QStringLiteral("Server error: ") + QString::number(last->reply->status)
                          + QStringLiteral(". Imeshindwa kusajili mjumbe.");
            else
                AddressWalk::replyOrThrow(outcome);
            break;
        }
    } catch (const std::exception& e) {
        message = QStringLiteral("Kosa la mtandao: ") + errorText(e);
        kind = SnackBar::Kind::Error;
    }
    // Nothing queues a delegate: one that was not registered is kept only by the form and its
    // message, so a window closing meanwhile stays open, and a screen closed meanwhile has its
    // message shown on the screen now shown.
    if (!saved && !done && (!self || SubmissionsInFlight::instance().isClosing()))
        SubmissionsInFlight::instance().keepWindowOpen();
    // With the page gone, a success goes unmentioned, while the warning and the errors are shown
    // through the Navigator taken earlier, if that still exists.
    if (!self) {
        if (!saved && nav)
            SnackBar::showFor(nav, message, kind);
        co_return;
    }
    _submitting = false;
    // An unreadable 2xx empties the form too, because keeping the entries would invite a second
    // registration of the same delegate. A refusal or an unknown outcome leaves them in place.
    if (saved || done) {
        m_majina->edit()->clear();
        m_majina->setError(QString());
        _faragha.clear();
        _selectedKanda.reset();
        _selectedNafasi.reset();
        m_kandaError.clear();
        m_faraghaError.clear();
        m_nafasiError.clear();
    }
    refresh();
    SnackBar::showFor(this, message, kind);
    if (saved || done)
        m_majina->edit()->setFocus();
}
