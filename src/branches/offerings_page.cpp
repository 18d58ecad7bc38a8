#include "offerings_page.h"

#include "contribution_ledger.h"
#include "core/address_walk.h"
#include "core/submissions_in_flight.h"
#include "core/app_localizations.h"
#include "core/locale_provider.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/url_encoding.h"
#include "ui/app_bar.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/date_picker.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The screen itself sets no bound; a request that never answers would leave it busy for ever.
constexpr std::chrono::milliseconds kDefaultTimeout = 30s;
std::chrono::milliseconds g_timeout = kDefaultTimeout;

const QStringList& services()
{
    static const QStringList list{QStringLiteral("Siku kubwa"), QStringLiteral("Kusanyiko"),
                                  QStringLiteral("kipindi cha mchana"), QStringLiteral("Kipindi cha Jioni")};
    return list;
}

QString label(const char* key, const QString& builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), builtIn);
}

} // namespace

namespace offerings {

QStringList branchNames(const Json& reply)
{
    const Json* items = nullptr;
    if (reply.is_array()) {
        items = &reply;
    } else if (reply.is_object() && !json::field(reply, "data").is_null()) {
        items = &json::field(reply, "data");
        if (!items->is_array())
            throw AppError(QStringLiteral("data is not a list: ") + json::dump(*items));
    }
    QStringList names;
    if (!items)
        return names;
    for (const Json& element : *items) {
        const Json* name = &element;
        if (element.is_object()) {
            name = &json::field(element, "jina_tawi");
            if (name->is_null())
                name = &json::field(element, "jina");
        }
        // An object without either name, or a null, names no branch.
        if (name->is_null())
            continue;
        names << json::text(*name).toUpper();
    }
    return names;
}

bool isSaved(const Json& reply)
{
    if (json::isTrue(json::field(reply, "success")))
        return true;
    const Json& status = json::field(reply, "status");
    return status.is_string() && status.get<std::string>() == "success";
}

QString unknownOutcomeText()
{
    return QStringLiteral("Hatukupata jibu kamili la server: huenda sadaka hii tayari imehifadhiwa. "
                          "Angalia jumla ya sadaka kwenye dashboard kabla ya kuwasilisha tena.");
}

QString doneUnreadableText()
{
    return QStringLiteral("Sadaka imefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                          "Angalia jumla ya sadaka kwenye dashboard kabla ya kuwasilisha tena.");
}

} // namespace offerings

std::chrono::milliseconds OfferingsPage::requestTimeout()
{
    return g_timeout;
}

void OfferingsPage::setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_timeout = timeout;
}

void OfferingsPage::resetRequestTimeout()
{
    g_timeout = kDefaultTimeout;
}

OfferingsPage::OfferingsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("offeringsPage"));
    build();
    refresh();
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] { refresh(); });
    // initState: ask for the branch names without waiting; the form works at once.
    _fetchMatawi();
}

void OfferingsPage::build()
{
    m_scaffold = new PageScaffold(QString(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    QFrame* card = branch_ui::centredCard(m_scaffold->body(), QStringLiteral("offeringForm"), 720);

    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(18, 16, 18, 18);
    form->setSpacing(10);
    m_heading = ui::boldLabel(QString(), card, QStringLiteral("offeringFormHeading"), 1.2);
    form->addWidget(m_heading);

    // 1. Branch, with the server's names as suggestions.
    m_branchField = new branch_ui::TextField(QStringLiteral("branchField"), ui::Icon::Building, card);
    m_branchField->edit()->setInputMethodHints(Qt::ImhPreferUppercase);
    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    m_completer->setObjectName(QStringLiteral("branchSuggestions"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->popup()->setObjectName(QStringLiteral("branchSuggestionList"));
    m_branchField->edit()->setCompleter(m_completer);
    m_branchField->edit()->installEventFilter(this);
    connect(m_branchField->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty())
            showAllSuggestions();
    });
    form->addWidget(m_branchField);

    // 2. Service.
    m_serviceField = new branch_ui::ChoiceField(QStringLiteral("serviceField"), card);
    m_serviceField->combo()->addItems(services());
    m_serviceField->combo()->setCurrentIndex(-1);
    connect(m_serviceField->combo(), &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        _selectedHuduma = m_serviceField->combo()->itemText(index);
        refresh();
    });
    form->addWidget(m_serviceField);

    // 3. Date.
    m_dateField = new branch_ui::TapField(QStringLiteral("dateField"), ui::Icon::Calendar, card);
    connect(m_dateField, &branch_ui::TapField::activated, this, [this] { _selectDate(); });
    form->addWidget(m_dateField);

    // 4. Amount.
    m_amountField = new branch_ui::TextField(QStringLiteral("amountField"), ui::Icon::Money, card);
    m_amountField->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_amountField->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
    form->addWidget(m_amountField);

    // 5. Submit.
    m_submitButton = new ui::BusyButton(QString(), card);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    ui::setVariant(m_submitButton, QStringLiteral("primary"));
    m_submitButton->setMinimumHeight(44);
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    form->addSpacing(4);
    form->addWidget(m_submitButton);

    // The first focus, chosen while the page is built (a focus proxy on the page would make
    // Tab skip the app bar).
    m_branchField->setFocus();
}

void OfferingsPage::refresh()
{
    m_refreshing = true;
    m_scaffold->appBar()->setTitle(label("offeringsTitle", QStringLiteral("Sadaka")));
    m_heading->setText(label("offeringsNewCollection", QStringLiteral("Weka Makusanyo Mapya")));
    m_branchField->setLabel(label("branchNameLabel", QStringLiteral("Jina la Tawi")));
    m_branchField->setError(m_branchError);
    m_serviceField->setLabel(label("serviceNameLabel", QStringLiteral("Jina la Huduma")));
    const int service = _selectedHuduma ? int(services().indexOf(*_selectedHuduma)) : -1;
    if (m_serviceField->combo()->currentIndex() != service)
        m_serviceField->combo()->setCurrentIndex(service);
    m_serviceField->setError(m_serviceError);
    m_dateField->setLabel(label("collectionDateLabel", QStringLiteral("Tarehe ya Makusanyo")));
    m_dateField->setValue(_selectedDate ? std::optional<QString>(_selectedDate->toString(QStringLiteral("yyyy-MM-dd")))
                                        : std::nullopt,
                          label("collectionDateHint", QStringLiteral("Bonyeza hapa kuchagua tarehe")));
    // The date's error line shows while no date is chosen, from the moment the screen opens.
    m_dateField->setError(_selectedDate ? QString() : QStringLiteral("Chagua tarehe"));
    m_amountField->setLabel(label("amountLabel", QStringLiteral("Kiasi (TSH)")));
    m_amountField->setError(m_amountError);
    m_submitButton->setIdleText(label("submit", QStringLiteral("Wasilisha")));
    m_submitButton->setBusy(_isSubmitting);
    if (m_suggestions->stringList() != _matawi)
        m_suggestions->setStringList(_matawi);
    m_refreshing = false;
}

void OfferingsPage::showAllSuggestions()
{
    if (_matawi.isEmpty() || !m_branchField->edit()->hasFocus())
        return;
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

bool OfferingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // An empty branch field offers every name when clicked or on the Down key.
    if (watched == m_branchField->edit() && m_branchField->edit()->text().isEmpty()) {
        if (event->type() == QEvent::MouseButtonRelease
            || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down)) {
            showAllSuggestions();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> OfferingsPage::_fetchMatawi()
{
    QPointer<OfferingsPage> self = this;
    try {
        const HttpResponse reply = co_await HttpClient::send(
            HttpRequest::get(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("pata_matawi.php")), g_timeout));
        if (!self)
            co_return;
        // Any status but 200 changes nothing and reports nothing.
        if (reply.status != 200)
            co_return;
        const QStringList names = offerings::branchNames(json::parse(reply.body));
        _matawi = names;
        refresh();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Kosa wakati wa kuvuta matawi: ") + errorText(e);
    }
}

QCoro::Task<void> OfferingsPage::_selectDate()
{
    QPointer<OfferingsPage> self = this;
    date_picker::Options options;
    options.firstDate = QDate(2000, 1, 1);
    options.lastDate = QDate(2101, 1, 1);
    options.initialDate = _selectedDate.value_or(ContributionLedger::today());
    options.title = label("collectionDateLabel", QStringLiteral("Tarehe ya Makusanyo"));
    options.locale = LocaleProvider::instance().locale();
    const std::optional<QDate> picked = co_await date_picker::show(Navigator::of(this), options);
    if (!self)
        co_return;
    if (picked && picked != _selectedDate) {
        _selectedDate = *picked;
        refresh();
    }
    m_dateField->target()->setFocus();
}

bool OfferingsPage::validateForm()
{
    m_branchError = m_branchField->text().isEmpty() ? QStringLiteral("Jaza jina la tawi") : QString();
    m_serviceError = _selectedHuduma ? QString() : QStringLiteral("Chagua huduma");
    m_amountError = m_amountField->text().isEmpty() ? QStringLiteral("Jaza kiasi") : QString();
    return m_branchError.isEmpty() && m_serviceError.isEmpty() && m_amountError.isEmpty();
}

QCoro::Task<void> OfferingsPage::_submit()
{
    QPointer<OfferingsPage> self = this;
    // One post at a time: a second press or Enter while one waits would record the offering twice.
    if (_isSubmitting)
        co_return;
    // 1. The date first: without one, nothing else is checked.
    if (!_selectedDate) {
        SnackBar::showFor(this, label("chooseDateError", QStringLiteral("Tafadhali chagua tarehe ya makusanyo!")),
                          SnackBar::Kind::Default);
        co_return;
    }
    // 2. The form's fields.
    const bool valid = validateForm();
    refresh();
    if (!valid)
        co_return;

    // 3. A modal cover that a click does not close, closed once when the post ends.
    _isSubmitting = true;
    // Counted from the press to its end: closing the main window meanwhile waits for it.
    SubmissionsInFlight::Token inFlight(QStringLiteral("Sadaka"));
    m_submitButton->setBusy(true);
    QPointer<Navigator> nav = Navigator::of(this);
    if (nav)
        nav->showProgressCover();

    // 4. The record, four fields in order.
    const QByteArray body = url::formBody({{QStringLiteral("tawi"), m_branchField->text()},
                                           {QStringLiteral("huduma"), *_selectedHuduma},
                                           {QStringLiteral("tarehe"), _selectedDate->toString(QStringLiteral("yyyy-MM-dd"))},
                                           {QStringLiteral("kiasi"), m_amountField->text()}});
    HttpRequest request = HttpRequest::postForm(
        QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("hifadhi_sadaka.php")), body, g_timeout);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};

    // The reply is read as JSON whatever its status: an object that says it saved is the
    // answer, any other object the server's refusal.
    const AddressWalk::Rule rule = [](const HttpResponse& reply) {
        const std::optional<Json> decoded = json::tryParse(reply.body);
        if (!decoded || !decoded->is_object())
            return AddressWalk::Verdict::MoveOn;
        return offerings::isSaved(*decoded) ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
    };
    QString failure;
    bool saved = false;
    // The server answered 2xx but its answer cannot be read: the offering is most likely kept.
    bool done = false;
    bool unknown = false;
    try {
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(std::move(request), QStringLiteral("Offering"), rule);
        AddressWalk::replyOrThrow(outcome);
        saved = true;
    } catch (const OutcomeUnknownError& e) {
        (e.doneUnreadable() ? done : unknown) = true;
    } catch (const RefusedError& e) {
        failure = AppError(e.message().isEmpty() ? QStringLiteral("Imeshindwa kuhifadhi") : e.message()).displayText();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Nothing queues an offering: one that was not saved is kept only by the form and its
    // message, so a window closing meanwhile stays open, and a screen closed meanwhile has its
    // message shown on the screen now shown.
    const QString failureText = unknown ? offerings::unknownOutcomeText()
                                        : label("errorGeneric", QStringLiteral("Kosa:")) + QLatin1Char(' ') + failure;
    // Whatever the answer, once the server may hold the offering only its message tells of it.
    if (!saved && !done && (!self || SubmissionsInFlight::instance().isClosing()))
        SubmissionsInFlight::instance().keepWindowOpen();
    if (!self) {
        if (done && nav)
            SnackBar::showFor(nav, offerings::doneUnreadableText(), SnackBar::Kind::Warning);
        else if (!saved && nav)
            SnackBar::showFor(nav, failureText, SnackBar::Kind::Error);
        co_return;
    }
    _isSubmitting = false;
    m_submitButton->setBusy(false);
    if (nav)
        nav->hideProgressCover();

    if (saved || done) {
        m_branchField->edit()->clear();
        m_amountField->edit()->clear();
        _selectedHuduma.reset();
        _selectedDate.reset();
        m_branchError.clear();
        m_serviceError.clear();
        m_amountError.clear();
        refresh();
        if (done)
            SnackBar::showFor(this, offerings::doneUnreadableText(), SnackBar::Kind::Warning);
        else
            SnackBar::showFor(this, label("savedSuccess", QStringLiteral("Imewasilishwa na kuhifadhiwa!")), SnackBar::Kind::Success);
    } else {
        SnackBar::showFor(this, failureText, SnackBar::Kind::Error);
    }
}
