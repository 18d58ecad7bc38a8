/*
 * Shows the feedback report: it loads analytics and submissions from the server, filters the held
 * rows by name, exports them as PDF, deletes single submissions and opens a sheet of extra
 * comments. User actions change the state fields and then reach refresh(), which redraws the
 * widgets from those fields. A successful loadRows() replaces the held data and advances
 * m_dataGeneration, which tells refresh() and refreshList() that their widgets are stale. The work
 * is done in coroutines; the page can be destroyed while one waits, so those that use members
 * afterwards hold a QPointer to the page and test it first.
 */
#include "katiba_feedback_report_page.h"

#include "core/address_walk.h"
#include "core/export_folder.h"
#include "core/server_config.h"
#include "core/signed_in_user.h"
#include "feedback_pdf.h"
#include "platform/app_error.h"
#include "platform/pdf_document.h"
#include "platform/share_service.h"
#include "platform/task_outcome.h"
#include "platform/url_opener.h"
#include "ui/tinted_disc.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/card_button.h"
#include "ui/flow_layout.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/state_stack.h"
#include "ui/style.h"
#include "ui/tab_order.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>

using namespace katiba_feedback;

namespace {

const QString kTitle = QStringLiteral("Maoni ya Katiba - Ripoti");
const QString kNoSubmissions = QStringLiteral("Bado hakuna maoni yaliyowasilishwa.");

// Gives the column as json::text() returns it, with no trimming here; a caller that needs it
// trimmed does that itself, as the extra comments sheet does with created_at.
QString textOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

// With 20 of 57 rows on display the button reads "Onesha zaidi (20/57)". The same text serves the
// submission list and the extra comments sheet.
QString showMoreText(int shown, int total)
{
    return QStringLiteral("Onesha zaidi (") + QString::number(shown) + QStringLiteral("/") + QString::number(total) + QStringLiteral(")");
}

// The look is selected by the dynamic property "card", not by a subclass. Callers that have no
// parent at hand pass nullptr, and the layout the frame is then added to gives it one.
QFrame* card(QWidget* parent, const QString& objectName)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("card", true);
    return frame;
}

// Runs a request started by `button`, which is busy (shows progress and takes no press) until
// the request ends; a press while it is busy starts nothing.
QCoro::Task<void> whileBusy(QPointer<ui::BusyButton> button, std::function<QCoro::Task<void>()> action)
{
    // The button may be deleted while the action runs, for instance when its row is rebuilt, so it
    // is tested here and again after the wait. A null button does not stop the action.
    if (button) {
        if (button->isBusy())
            co_return;
        button->setBusy(true);
    }
    // `action` is a by-value parameter, so the coroutine frame keeps it and its captures alive
    // until the awaited task ends. An action should report its own failures: an exception passing
    // through here would skip the lines that end the busy state.
    co_await action();
    if (button)
        button->setBusy(false);
}

// A line icon in a lightly tinted circle of its colour.
QPixmap dotIcon(const QColor& colour, ui::Icon glyph, int side = 40)
{
    QPixmap pixmap = ui::tintedDisc(colour, side, 40);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph takes 11/20 of the disc, in whole pixels, and is centred: a side of 40 gives a
    // glyph of 22 at offset 9, a side of 56 gives 30 at offset 13.
    const int inner = side * 11 / 20;
    ui::icon(glyph, colour).paint(&p, QRect((side - inner) / 2, (side - inner) / 2, inner, inner));
    return pixmap;
}

// A heading between the report's sections, in bold brand text a size above the body's.
QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    QLabel* label = ui::boldLabel(text, parent, QStringLiteral("sectionHeading"), 1.2);
    ui::setTone(label, QStringLiteral("brand"));
    return label;
}

// A small round icon with a text glyph, drawn in the given colour.
QPixmap dotIcon(const QColor& colour, const QString& glyph, int side = 40)
{
    return ui::glyphDisc(colour, glyph, side, 40);
}

// Puts the Tab stops inside `within` (in the order they were made) right after `after` in the
// Tab order and returns the last of them (`after` when there is none). Widgets made after the
// window was built, or made outside it and added later, otherwise join the order at its end.
QWidget* chainTabStops(QWidget* after, QWidget* within)
{
    // The search is recursive, so stops nested in inner widgets are found too, while `within`
    // itself is not among them.
    for (QWidget* w : within->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // Each stop found becomes the anchor of the next one: with `after` at the search field and
        // buttons A and B inside, the order becomes field, A, B. The caller passes the returned
        // widget on to chain the next container.
        QWidget::setTabOrder(after, w);
        after = w;
    }
    return after;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

KatibaFeedbackReportPage::KatibaFeedbackReportPage(Json currentUser, QWidget* parent)
    : QWidget(parent)
    , m_currentUser(std::move(currentUser))
{
    setObjectName(QStringLiteral("katibaFeedbackReportPage"));
    buildView();
    // Brings the new widgets in line with the initial state fields. No request is sent from here;
    // loading starts with a user action.
    refresh();
}

KatibaFeedbackReportPage::~KatibaFeedbackReportPage() = default;

namespace {
// A function-local static, so there is one value for all instances of the page, made on first use
// with 30 seconds.
std::chrono::milliseconds& timeoutSetting()
{
    static std::chrono::milliseconds timeout = std::chrono::seconds(30);
    return timeout;
}
} // namespace

std::chrono::milliseconds KatibaFeedbackReportPage::requestTimeout()
{
    return timeoutSetting();
}

void KatibaFeedbackReportPage::setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    // Applies to requests built from now on, since the request builders read requestTimeout() at
    // the moment they make a request.
    timeoutSetting() = timeout;
}

// ---------------------------------------------------------------------------------------------
// Rights

bool KatibaFeedbackReportPage::_isAdmin() const
{
    // The comparison ignores case, so "Admin" and "ADMIN" count as well; surrounding blanks are
    // not trimmed here.
    return signed_in_user::role(m_currentUser).toLower() == QLatin1String("admin");
}

QSet<QString> KatibaFeedbackReportPage::_permissions() const
{
    // Kept in a named variable because begin() and end() below must belong to the same list; two
    // separate calls would give iterators into two different temporaries.
    const QStringList keys = signed_in_user::permissions(m_currentUser);
    return QSet<QString>(keys.begin(), keys.end());
}

bool KatibaFeedbackReportPage::_canDeleteFeedback() const
{
    // An admin passes without holding the permission key; another user needs exactly this key, in
    // this case. The answer decides both whether a row offers the delete button and whether
    // _deleteFeedback() goes on.
    return _isAdmin() || _permissions().contains(QStringLiteral("katiba_feedback_delete"));
}

qint64 KatibaFeedbackReportPage::_requesterUserId() const
{
    // Sent to the server as requester_user_id. _deleteFeedback() treats zero or a negative value
    // as having no right to delete.
    return signed_in_user::id(m_currentUser);
}

// ---------------------------------------------------------------------------------------------
// Requests

QCoro::Task<KatibaFeedbackReportPage::FallbackReply> KatibaFeedbackReportPage::sendWithFallback(
    std::function<HttpRequest(const QUrl&)> makeRequest, QString path)
{
    // Builds one candidate address per base URL, in the order feedbackBaseUrls() gives them, and
    // lets AddressWalk try them under the rule below.
    AddressWalk::Plan walk;
    walk.name = QStringLiteral("Feedback ") + path;
    QStringList addresses;
    for (const QString& base : feedbackBaseUrls())
        addresses << base + QLatin1Char('/') + path;
    walk.steps = AddressWalk::direct(addresses);
    walk.request = std::move(makeRequest);
    // Any answer but 404 is the script's.
    walk.rule = [](const HttpResponse& r) { return r.status != 404 ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn; };
    const AddressWalk::Outcome outcome = co_await AddressWalk::run(std::move(walk));
    // Accepted means "not a 404", not "successful": a 500 comes back from here just as a 200 does,
    // so the callers check the status themselves. The address of the last attempt is returned with
    // the reply, for use in error texts.
    if (outcome.accepted)
        co_return FallbackReply{outcome.acceptedReply(), outcome.attempts.last().address.toString()};
    // Must come before the checks below. An unknown outcome has its own exception type, which
    // sendDeletion() handles apart from plain failures; returning a 404 or another address's error
    // first would hide that the request may have taken effect.
    AddressWalk::throwIfUnknown(outcome);
    // No address was accepted, so a reply found here is a 404. It is preferred to a connection
    // error because the caller can then name the status and the address.
    if (const AddressWalk::Attempt* notFound = outcome.lastReply())
        co_return FallbackReply{*notFound->reply, notFound->address.toString()};
    // Rethrown through the exception_ptr, so the caller sees the original exception type.
    if (const std::exception_ptr failure = outcome.lastError())
        std::rethrow_exception(failure);
    // Reached when the walk left neither a reply nor an error, as with an empty list of base URLs.
    throw AppError(QStringLiteral("Imeshindikana kufikia endpoint ya server."));
}

QCoro::Task<KatibaFeedbackReportPage::FallbackReply> KatibaFeedbackReportPage::_getWithFallback(QString path)
{
    // The GET carries no headers.
    return sendWithFallback([](const QUrl& url) { return HttpRequest::get(url, requestTimeout()); }, std::move(path));
}

QCoro::Task<KatibaFeedbackReportPage::FallbackReply> KatibaFeedbackReportPage::_postWithFallback(QByteArray body)
{
    // The body is captured by value because the builder runs inside the coroutine, after this
    // function's own parameter may be gone, and can be called again for the next base when one
    // answers 404.
    return sendWithFallback([body](const QUrl& url) { return HttpRequest::postJson(url, body, requestTimeout()); },
                            QStringLiteral("delete_katiba_feedback.php"));
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<void> KatibaFeedbackReportPage::_loadData()
{
    // Sends the current search text to the server as the query. Trimming makes a search of blanks
    // the same as no search.
    return loadRows(_nameFilter.trimmed());
}

// Commits a new report only when both replies are usable. On a failure the rows and analytics held
// before stay as they are and only _loadError is set. `query` is passed by value so that it lives
// in the coroutine frame across the waits.
QCoro::Task<void> KatibaFeedbackReportPage::loadRows(QString query)
{
    QPointer<KatibaFeedbackReportPage> self = this;
    // A load started while another runs (a search submitted, a zone chosen, an edit that
    // widens the search) replaces it: the earlier one's answer is dropped when it comes.
    const quint64 serial = ++m_loadSerial;
    m_loadingQuery = query;
    _hasRequested = true;
    _loading = true;
    _loadError.reset();
    // QCoro tasks start at once, so this runs inside the caller's own call, before the first wait:
    // a press that begins a load shows its progress immediately. Callers may drop the returned
    // task; the coroutine still runs to its end.
    refresh();

    // A copy taken before the waits, since another zone may be chosen meanwhile. The same copy
    // builds both paths and is stored with the rows, so rows and zone stay a matching pair.
    const std::optional<QString> kanda = _selectedKanda;
    const QString analyticsPath = katiba_feedback::analyticsPath(kanda);
    const QString listPath = katiba_feedback::listPath(kanda, query);
    try {
        // Both requests run at once; the load waits for both.
        auto analyticsTask = capture(_getWithFallback(analyticsPath));
        auto listTask = capture(_getWithFallback(listPath));
        // A failure comes back in the outcome's `error` instead of being thrown at this co_await,
        // so a failed analytics request does not leave the function while the list request is
        // still running.
        TaskOutcome<FallbackReply> analytics = co_await std::move(analyticsTask);
        TaskOutcome<FallbackReply> list = co_await std::move(listTask);
        // With loads 4 and 5 under way m_loadSerial is 5: load 4 stops here and touches neither
        // the data nor _loading, and load 5 finishes the job. `self` is tested first because
        // m_loadSerial is a member.
        if (!self || serial != m_loadSerial)
            co_return;
        // When both requests failed, the analytics error is the one reported.
        if (analytics.error)
            std::rethrow_exception(analytics.error);
        if (list.error)
            std::rethrow_exception(list.error);
        const HttpResponse& a = analytics.value->response;
        const HttpResponse& l = list.value->response;
        // Stricter than sendWithFallback(): a reply that is not a 200 fails the load here, whether
        // it is a 404 that no base could better or an error status. The text names both statuses
        // and both addresses, as the two replies may come from different bases.
        if (a.status != 200 || l.status != 200) {
            throw AppError(QStringLiteral("Imeshindikana kupata taarifa kutoka server (analytics=") + QString::number(a.status)
                           + QStringLiteral(", list=") + QString::number(l.status) + QStringLiteral("). URL: analytics=")
                           + analytics.value->url + QStringLiteral(", list=") + list.value->url + QStringLiteral(". Majibu: ")
                           + a.body.left(120));
        }
        const auto analyticsJson = json::tryParse(a.body);
        const auto listJson = json::tryParse(l.body);
        // The excerpt is taken from the reply that could not be parsed: the list's when the
        // analytics reply was fine, otherwise the analytics reply's.
        if (!analyticsJson || !listJson)
            throw unreadableReply(QStringLiteral("Feedback load"), (analyticsJson ? l.body : a.body).left(200));
        // A reply whose "data" is absent or of the wrong kind does not fail the load: the analysis
        // then stays an empty object, and below, the list stays empty.
        Json analysis = Json::object();
        if (analyticsJson->is_object() && json::field(*analyticsJson, "data").is_object())
            analysis = json::field(*analyticsJson, "data");
        QList<Json> rows;
        if (listJson->is_object() && json::field(*listJson, "data").is_array()) {
            for (const Json& element : json::field(*listJson, "data")) {
                // One element that is not an object fails the whole load. The code that later
                // reads fields of _feedbackRows can therefore rely on objects.
                if (!element.is_object())
                    throw UnreadableReplyError(QStringLiteral("TypeError: a submission is not an object"));
                rows.append(element);
            }
        }
        // Must run before the two moves below, which empty `analysis` and `rows`. Nothing held by
        // the page has been changed up to this line, so the checks above can throw without leaving
        // a half-replaced report.
        _forms.reset(extractV2Ids(analysis), rows);
        _analyticsData = std::move(analysis);
        _feedbackRows = std::move(rows);
        // These two describe the rows held, in contrast to _selectedKanda and _nameFilter, which
        // the user may already have changed. The filtered export and the widened-search check
        // depend on that difference.
        m_rowsKanda = kanda;
        m_rowsQuery = query;
        _visibleFeedbackCount = kPageStep;
        _visibleExtraCount = kPageStep;
        // Tells refreshList() and refresh() to rebuild what they derived from the old data. It
        // also marks that a first report exists, because refresh() reads generation 0 as none yet.
        ++m_dataGeneration;
    } catch (const std::exception& e) {
        // A replaced load drops its failure too; otherwise an old error would appear over the
        // newer load.
        if (!self || serial != m_loadSerial)
            co_return;
        _loadError = errorText(e);
    }
    if (!self)
        co_return;
    // A replaced load has returned before this point, so the flag is cleared by the newest load
    // and not while a later one is still running.
    _loading = false;
    refresh();
    // After a deletion sendDeletion() chooses the focus itself, so it sets this flag to keep the
    // general rule from moving it first.
    if (!m_reloadAfterDeletion)
        placeFocusAfterLoad();
}

// Gives the keyboard a useful place once the body has changed, without taking the focus from a
// control the user is working in.
void KatibaFeedbackReportPage::placeFocusAfterLoad()
{
    QWidget* focus = QApplication::focusWidget();
    // Focus held by a widget outside this page is left there. The function goes on when nothing
    // has the focus or when it lies within the page.
    if (focus && !isAncestorOf(focus))
        return;
    // A control that shows its focus keeps it (the search field, the reload button); the
    // scroll area round the report and the hidden pages of the body do not show it.
    auto* scroll = qobject_cast<QScrollArea*>(focus);
    const bool shown = focus && focus->isVisible() && (focus->focusPolicy() & Qt::TabFocus)
                       && !(scroll && scroll->widget() && m_bodyStack->isAncestorOf(scroll));
    if (shown)
        return;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at
    // `body` and skips the widgets that lie outside it.
    QWidget* body = m_bodyStack->currentWidget();
    for (QWidget* w = body->nextInFocusChain(); w && w != body; w = w->nextInFocusChain()) {
        if (!body->isAncestorOf(w))
            continue;
        // isVisibleTo(body) asks whether the widget would show once `body` does, so it also works
        // while the page itself is not yet on screen. Scroll areas are passed over in favour of a
        // real control.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(body) && !qobject_cast<QScrollArea*>(w)) {
            ui::focusWhenShown(w);
            return;
        }
    }
}

void KatibaFeedbackReportPage::focusRowInPlace(int index)
{
    // Read from the layout and not from the children of m_listHost: rows removed with
    // deleteLater() remain children until the event loop deletes them, but have already left the
    // layout.
    QList<QWidget*> tiles;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (QWidget* tile = m_listLayout->itemAt(i)->widget())
            tiles << tile;
    QWidget* target = nullptr;
    // The index is clamped to the last row: after deleting the last of five rows, index 4 meets
    // four tiles, so the header of tile 3 takes the focus. With no tiles left it goes to the
    // search field.
    if (!tiles.isEmpty())
        target = tiles.at(std::min(index, int(tiles.size()) - 1))->findChild<QToolButton*>(QStringLiteral("tileHeader"));
    ui::focusWhenShown(target ? target : static_cast<QWidget*>(_nameSearchController));
}

// ---------------------------------------------------------------------------------------------
// Rows

bool KatibaFeedbackReportPage::_matchesNameFilter(const Json& row)
{
    return _forms.matchesNameFilter(row, _nameFilter);
}

QList<Json> KatibaFeedbackReportPage::_filteredFeedbackRows()
{
    // Filtered afresh on each call, in the order of _feedbackRows. refreshList() keeps a copy for
    // drawing, while the exports call this again and so follow the filter at the moment of the
    // press.
    QList<Json> out;
    for (const Json& row : _feedbackRows)
        if (_matchesNameFilter(row))
            out.append(row);
    return out;
}

QList<Json> KatibaFeedbackReportPage::_extraCommentRows()
{
    // Narrows the name-filtered rows further, so the sheet and its export respect the search field
    // as well.
    QList<Json> out;
    for (const Json& row : _filteredFeedbackRows())
        if (!_extraCommentText(row).isEmpty())
            out.append(row);
    return out;
}

Summary KatibaFeedbackReportPage::summary() const
{
    return summaryOf(_analyticsData);
}

QStringList KatibaFeedbackReportPage::_kandaOptions() const
{
    return kandaOptions(_analyticsData);
}

std::optional<QString> KatibaFeedbackReportPage::_resolvedSelectedKanda(const QStringList& options) const
{
    return resolvedSelectedKanda(options, _selectedKanda);
}

// ---------------------------------------------------------------------------------------------
// Actions

void KatibaFeedbackReportPage::_showSnackBar(const QString& text)
{
    SnackBar::showFor(this, text, SnackBar::Kind::Default, 4000);
}

void KatibaFeedbackReportPage::onSearchEdited(const QString& text)
{
    // The rows held are filtered and redrawn first, so typing has an effect without waiting for
    // the server. The check at the end then starts a load when the new text could match rows that
    // were not fetched.
    _nameFilter = text;
    _visibleFeedbackCount = kPageStep;
    _visibleExtraCount = kPageStep;
    refresh();
    reloadIfWidened();
}

// Whether every row that passes `filter` was sent by a server asked for `query`: the server
// answers the rows whose name or region holds `query`, so a filter that holds it passes none
// that the server left out.
static bool withinQuery(const QString& query, const QString& filter)
{
    // Rows fetched for "juma" contain the matches of "juma h", so that is true; for the filter
    // "jum" it is false, as names with "jum" but not "juma" were left out. An empty query fetched
    // the whole list and covers any filter. The filter is trimmed here, the query was trimmed when
    // it was sent.
    return query.isEmpty() || filter.trimmed().toLower().contains(query.toLower());
}

// Example: "asha" was submitted and is then shortened to "ash". That is outside the fetched rows,
// so the whole list is loaded once; m_rowsQuery is then empty and further edits need no request.
void KatibaFeedbackReportPage::reloadIfWidened()
{
    // Measured against the load under way when there is one: its rows replace those shown.
    if (!_hasRequested || withinQuery(_loading ? m_loadingQuery : m_rowsQuery, _nameFilter))
        return;
    // As the clear button does: the list without a server filter, which every later edit then
    // filters here as the user types, until the search is submitted again.
    loadRows(QString());
}

// Names the filter that the exported rows really passed, which can be narrower than the text in
// the search field.
QString KatibaFeedbackReportPage::exportedNameFilter() const
{
    const QString filter = _nameFilter.trimmed();
    // With rows fetched for "juma": the filter "juma h" is printed as it stands, "jum" or an empty
    // filter is printed as "juma", and "asha" as "juma + asha", since such a row passed both. With
    // neither a query nor a filter the text is "Hakuna".
    QString shown = filter;
    // A reload for a wider filter failed: the rows held are those of the earlier search too.
    if (!withinQuery(m_rowsQuery, filter))
        shown = m_rowsQuery.toLower().contains(filter.toLower()) ? m_rowsQuery : m_rowsQuery + QStringLiteral(" + ") + filter;
    return shown.isEmpty() ? QStringLiteral("Hakuna") : shown;
}

void KatibaFeedbackReportPage::clearSearch()
{
    // QLineEdit::clear() does not emit textEdited, so onSearchEdited() does not run; the filter is
    // reset by hand and a single load follows.
    _nameSearchController->clear();
    _nameFilter.clear();
    _visibleFeedbackCount = kPageStep;
    _loadData();
}

void KatibaFeedbackReportPage::onZoneChosen(int index)
{
    // The selector stays usable while the report reloads: a zone chosen meanwhile is loaded.
    if (index < 0)
        return;
    // Item 0 is the "Zote" entry that refreshZoneSelector() puts before the zones, and it stands
    // for no zone at all.
    if (index == 0)
        _selectedKanda.reset();
    else
        _selectedKanda = m_zoneSelector->itemText(index);
    _loadData();
}

// Checks the right and the id and asks for confirmation; the request itself is sent by
// sendDeletion(). The row is taken by value because the coroutine can outlive the tile that
// started it.
QCoro::Task<void> KatibaFeedbackReportPage::_deleteFeedback(Json row)
{
    // The delete buttons are busy while a deletion runs (refreshDeleteButtons()).
    if (m_deleting)
        co_return;
    if (!_canDeleteFeedback() || _requesterUserId() <= 0) {
        _showSnackBar(QStringLiteral("Huna ruhusa ya kufuta maoni haya."));
        co_return;
    }
    // A missing id becomes 0 and is refused by the same test as a zero or negative one, before a
    // dialog is opened.
    const qint64 id = rowId(row).value_or(0);
    if (id < 1) {
        _showSnackBar(QStringLiteral("ID ya maoni si sahihi."));
        co_return;
    }
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QWidget* dialog = nullptr;
    {
        auto* text = ui::plainLabel(QStringLiteral("Una uhakika unataka kufuta maoni haya? Huwezi kuyarejesha."), nullptr, QStringLiteral("dialogText"));
        QList<Navigator::DialogButton> buttons{{QStringLiteral("Ghairi"), QStringLiteral("confirmCancel"), false},
                                               {QStringLiteral("Futa"), QStringLiteral("confirmYes"), true}};
        dialog = navigator->makeDialog(QStringLiteral("Futa Maoni"), text, buttons, QStringLiteral("confirmDialog"));
        // Setting a dynamic property to an invalid QVariant removes it, so the button no longer
        // counts as primary when the danger variant is applied. The press handler carries just the
        // id and does not depend on the row's widgets.
        if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"))) {
            // The red filled delete button.
            yes->setProperty("primary", QVariant());
            ui::setVariant(yes, QStringLiteral("danger"));
            // The deletion starts with the press itself, so the delete buttons are busy before
            // any further key or click arrives.
            connect(yes, &QPushButton::clicked, this, [this, id] { sendDeletion(id); });
        }
    }
    Navigator::OverlayOptions options;
    options.dismissible = true;
    // Nothing is read from the result: the confirm button has its own handler, so cancelling or
    // dismissing the dialog sends nothing.
    co_await navigator->showOverlay(dialog, options);
}

QCoro::Task<void> KatibaFeedbackReportPage::sendDeletion(qint64 id)
{
    // Tested again because time passes between opening the dialog and the press. The flag is set
    // below before the first wait, so a second call made meanwhile stops here.
    if (m_deleting)
        co_return;
    QPointer<KatibaFeedbackReportPage> self = this;
    const Json body{{"id", id}, {"requester_user_id", _requesterUserId()}};
    QString failure;
    bool deleted = false;
    bool unknown = false;
    // The script answered 2xx and its answer cannot be read: the row is most likely gone.
    bool ranUnread = false;
    // The server's own words, if it sent any: shown as the confirmation after a success and as the
    // reason after a refusal.
    QString message;
    m_deleting = true;
    refreshDeleteButtons();
    try {
        const HttpResponse response = (co_await _postWithFallback(json::dumpUtf8(body))).response;
        if (!self)
            co_return;
        const auto reply = json::tryParse(response.body);
        // The log gets the status and an excerpt, the user a general text. The exception thrown
        // here is caught below and becomes an ordinary failure.
        if (!reply) {
            qWarning().noquote() << QStringLiteral("Feedback deletion: the answer (status %1) is not JSON: %2")
                                        .arg(QString::number(response.status), response.body.left(200));
            throw AppError(unreadableReplyText());
        }
        if (reply->is_object() && json::has(*reply, "message"))
            message = json::text(json::field(*reply, "message"));
        // Needs all three: an object, "success" true, and status 200. A reply of {"success": true}
        // with status 500 is thus reported as a failure.
        deleted = reply->is_object() && json::isTrue(json::field(*reply, "success")) && response.status == 200;
        if (!deleted)
            failure = QStringLiteral("Exception: ") + (message.isEmpty() ? QStringLiteral("Imeshindikana kufuta maoni.") : message);
    } catch (const OutcomeUnknownError& e) {
        qWarning().noquote() << QStringLiteral("Feedback deletion, outcome unknown:") << e.message();
        if (!self)
            co_return;
        // Kept apart from `failure`, because telling the user that the deletion failed could be
        // false here.
        unknown = true;
        ranUnread = e.doneUnreadable();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        failure = errorText(e);
    }
    if (!self)
        co_return;
    // Cleared before the reload, so the buttons of rows opened from now on start idle; the next
    // line frees those already on screen.
    m_deleting = false;
    refreshDeleteButtons();
    if (deleted) {
        // The next row takes the deleted one's place: nothing there is opened or chosen for the
        // user. While the list reloads the focus leaves the rows (whose widgets are rebuilt) for
        // the scroll area itself; then it goes to the row in the deleted one's place, and the
        // list keeps its place over the reload.
        auto* scroll = findChild<QScrollArea*>(QStringLiteral("reportScroll"));
        // Read before the reload, because rebuilding the rows can move the scroll bar.
        const int at = scroll ? scroll->verticalScrollBar()->value() : 0;
        QWidget* focus = QApplication::focusWidget();
        // No focus at all counts as focus in the list, so the keyboard is led back to the rows in
        // that case too.
        const bool focusInList = !focus || m_listHost->isAncestorOf(focus);
        int place = -1;
        // Finds the row position to return to. The tile that holds the focus wins wherever it
        // stands in the loop; the tile with the deleted id is used only while no place is known.
        // The id is compared as text because the property was stored as text.
        for (QWidget* tile : m_listHost->findChildren<QWidget*>(QStringLiteral("feedbackTile"), Qt::FindDirectChildrenOnly))
            if ((focus && tile->isAncestorOf(focus)) || (place < 0 && tile->property("feedbackId").toString() == QString::number(id)))
                place = tile->property("tileIndex").toInt();
        if (scroll && focusInList)
            scroll->setFocus(Qt::OtherFocusReason);
        _showSnackBar(message.isEmpty() ? QStringLiteral("Maoni yamefutwa.") : message);
        // Stays set during the reload, so loadRows() leaves the focus alone and the lines below
        // can place it.
        m_reloadAfterDeletion = true;
        co_await _loadData();
        if (!self)
            co_return;
        m_reloadAfterDeletion = false;
        if (scroll) {
            scroll->verticalScrollBar()->setValue(at);
            // Again once the rebuilt rows are laid out and the old ones are gone.
            QTimer::singleShot(0, scroll, [scroll, at] { scroll->verticalScrollBar()->setValue(at); });
        }
        // A place of -1, when no tile matched, becomes the first row. After a failed reload the
        // old rows are still on display, so the general rule decides instead.
        if (focusInList && !_loadError)
            focusRowInPlace(std::max(place, 0));
        else
            placeFocusAfterLoad();
        co_return;
    }
    if (unknown) {
        _showSnackBar(QStringLiteral("Hatukupata jibu kamili la server: huenda maoni haya tayari yamefutwa. "
                                     "Pakia upya orodha kuona kama bado yapo kabla ya kufuta tena."));
        // The script ran but its answer was unreadable, so the list is fetched again to show
        // whether the row is still there. In the other unknown case the message leaves the reload
        // to the user.
        if (ranUnread)
            co_await _loadData();
        co_return;
    }
    // The rows held are still right after a plain failure, so there is no reload and the list
    // stays untouched.
    _showSnackBar(QStringLiteral("Kuna tatizo la kufuta maoni: ") + failure);
}

// Tries the form's own address and, if that is refused, the server's root. The message appears
// when both are refused; an exception from either attempt is just logged and ends the function.
QCoro::Task<void> KatibaFeedbackReportPage::_openPublicForm()
{
    QPointer<KatibaFeedbackReportPage> self = this;
    try {
        if (co_await openInExternalApp(QUrl(publicFormUrl())))
            co_return;
        if (co_await openInExternalApp(QUrl(ServerConfig::primaryServerRoot())))
            co_return;
        if (self)
            _showSnackBar(QStringLiteral("Imeshindikana kufungua link ya fomu."));
    } catch (const std::exception& e) {
        qDebug() << "Public form link:" << e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// PDF exports

QString KatibaFeedbackReportPage::_resolveExportDirectory() const
{
    return exportFolder();
}

// `document` is a reference used across the wait for the rendering, so the caller must keep it
// alive until this task ends. The three exports do so by holding it as a local in their own
// coroutine.
QCoro::Task<QString> KatibaFeedbackReportPage::saveDocument(const PdfDocument& document, QString fileName)
{
    const QString folder = _resolveExportDirectory();
    const QString path = folder + QLatin1Char('/') + fileName;
    // The name is built from safe parts; still, a file is never written outside the folder.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || QFileInfo(path).absolutePath() != QDir(folder).absolutePath())
        throw AppError(QStringLiteral("Jina la faili si sahihi: ") + fileName);
    // Rendered completely before the file is opened, so a failure while rendering leaves no empty
    // or shortened file behind.
    const QByteArray bytes = co_await document.renderAsync();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(file.errorString());
    // write() returns the count of bytes taken, or -1, so a short write is an error as well. The
    // flush brings buffered bytes out now, so that a failure such as a full disk is noticed before
    // the path is returned.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(file.errorString());
    file.close();
    co_return path;
}

QCoro::Task<void> KatibaFeedbackReportPage::_shareOrOpenSavedPdf(QString filePath, QString doneText, QString subject, QString shareText)
{
    // Runs after the file was saved, so a failing share does not count as a failed export: the
    // message still confirms the document, names its path and offers to open it.
    QPointer<KatibaFeedbackReportPage> self = this;
    bool shareFailed = false;
    try {
        co_await ShareService::instance().shareFile(filePath, subject, shareText);
    } catch (const std::exception& e) {
        qDebug() << "Share:" << e.what();
        shareFailed = true;
    }
    if (!self)
        co_return;
    QString text = doneText + QStringLiteral("\nFaili: ") + filePath;
    if (shareFailed)
        text += QStringLiteral("\n(Share haikufunguka, fungua faili moja kwa moja.)");
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The action on the message captures this URL and not the page, so it still works if the page
    // is gone when it is pressed.
    const QUrl fileUrl = QUrl::fromLocalFile(filePath);
    navigator->snackBar()->show(text, SnackBar::Kind::Default, 0, QStringLiteral("Fungua"), [fileUrl] {
        // Opened without waiting; neither a refusal nor a platform error shows anything.
        [](QUrl url) -> QCoro::Task<void> {
            // The address is a parameter and not a capture on purpose: the lambda object is
            // destroyed as soon as the call returns at its first wait, whereas parameters are
            // copied into the coroutine frame and stay valid.
            try {
                co_await openInExternalApp(url);
            } catch (const std::exception& e) {
                qDebug() << "Open file:" << e.what();
            }
        }(fileUrl);
    });
}

QCoro::Task<void> KatibaFeedbackReportPage::_exportSingleFeedbackPdf(Json row)
{
    QPointer<KatibaFeedbackReportPage> self = this;
    try {
        // The document and the name are both made from _forms before the first wait, while the
        // page is certain to exist.
        const PdfDocument document = feedback_pdf::singleSubmission(row, _forms);
        const QString name = feedback_pdf::singleSubmissionName(row, _forms);
        // saveDocument() refuses a name with a slash or backslash, so the person's name goes
        // through safeName(). The milliseconds keep two exports for the same person apart.
        const QString fileName = QStringLiteral("katiba_maoni_") + safeName(name) + QLatin1Char('_')
            + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".pdf");
        const QString path = co_await saveDocument(document, fileName);
        if (!self)
            co_return;
        co_await _shareOrOpenSavedPdf(path, QStringLiteral("Ripoti ya mtu mmoja imeandaliwa."), QStringLiteral("Ripoti ya maoni ya katiba"),
                                      QStringLiteral("Ripoti ya maoni ya katiba: ") + name);
    } catch (const std::exception& e) {
        if (self)
            _showSnackBar(QStringLiteral("Imeshindikana kutengeneza PDF: ") + errorText(e));
    }
}

QCoro::Task<void> KatibaFeedbackReportPage::_exportFilteredFeedbackPdf()
{
    QPointer<KatibaFeedbackReportPage> self = this;
    // Covers the rows that pass the filter, including those not yet on screen behind "Onesha
    // zaidi". The copy also keeps the count in the final message equal to the rows in the
    // document, even if a load replaces the data meanwhile.
    const QList<Json> rows = _filteredFeedbackRows();
    if (rows.isEmpty()) {
        _showSnackBar(QStringLiteral("Hakuna maoni ya ku-export kwa sasa."));
        co_return;
    }
    try {
        const QString time = feedback_pdf::exportTime(QDateTime::currentDateTime());
        const QString filter = exportedNameFilter();
        // The zone the rows were loaded under, not one chosen since by a load that failed.
        const QString zone = !m_rowsKanda || m_rowsKanda->trimmed().isEmpty() ? QStringLiteral("Zote") : m_rowsKanda->trimmed();
        const PdfDocument document = feedback_pdf::filteredExport(rows, _forms, time, filter, zone);
        const QString fileName = QStringLiteral("katiba_feedback_export_") + QString::number(QDateTime::currentMSecsSinceEpoch())
            + QStringLiteral(".pdf");
        const QString path = co_await saveDocument(document, fileName);
        if (!self)
            co_return;
        const QString n = QString::number(rows.size());
        co_await _shareOrOpenSavedPdf(path, QStringLiteral("Export imekamilika (") + n + QStringLiteral(" maoni)."),
                                      QStringLiteral("Export ya Maoni ya Katiba"),
                                      QStringLiteral("Export ya Maoni ya Katiba (") + n + QStringLiteral(" maoni)"));
    } catch (const std::exception& e) {
        if (self)
            _showSnackBar(QStringLiteral("Imeshindikana ku-export PDF: ") + errorText(e));
    }
}

QCoro::Task<void> KatibaFeedbackReportPage::_exportExtraCommentsPdf()
{
    QPointer<KatibaFeedbackReportPage> self = this;
    // Collected at the press and not handed over by the sheet, so the filter and rows of this
    // moment apply.
    const QList<Json> rows = _extraCommentRows();
    if (rows.isEmpty()) {
        _showSnackBar(QStringLiteral("Hakuna maoni ya ziada ya ku-export."));
        co_return;
    }
    try {
        const QString time = feedback_pdf::exportTime(QDateTime::currentDateTime());
        const PdfDocument document = feedback_pdf::extraComments(rows, _forms, time);
        const QString fileName = QStringLiteral("katiba_maoni_ziada_") + QString::number(QDateTime::currentMSecsSinceEpoch())
            + QStringLiteral(".pdf");
        const QString path = co_await saveDocument(document, fileName);
        if (!self)
            co_return;
        co_await _shareOrOpenSavedPdf(path, QStringLiteral("Ripoti ya maoni ya ziada imeandaliwa."), QStringLiteral("Ripoti ya maoni ya ziada"),
                                      QStringLiteral("Ripoti ya maoni ya ziada (") + QString::number(rows.size()) + QStringLiteral(")"));
    } catch (const std::exception& e) {
        if (self)
            _showSnackBar(QStringLiteral("Imeshindikana ku-export maoni ya ziada: ") + errorText(e));
    }
}

// ---------------------------------------------------------------------------------------------
// View

void KatibaFeedbackReportPage::buildView()
{
    // Builds the fixed widgets once. Their texts, visibility and enabled state are set later by
    // refresh(), while rows and analysis cards are made on demand by refreshList() and
    // rebuildAnalysis().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(kTitle, this);
    // The bar's buttons start requests: they show progress while theirs runs. Their icons are
    // drawn in the bar's text colour.
    const QColor onBar = style::colours().onFill;
    m_exportButton = new ui::BusyButton(QStringLiteral("PDF"), m_appBar);
    m_exportButton->setObjectName(QStringLiteral("exportPdfButton"));
    m_exportButton->setToolTip(QStringLiteral("Export PDF"));
    m_exportButton->setIdleIcon(ui::icon(ui::Icon::Download, onBar));
    m_exportButton->setAutoDefault(false);
    m_appBar->actionsLayout()->addWidget(m_exportButton);
    connect(m_exportButton, &QPushButton::clicked, this, [this] {
        whileBusy(m_exportButton, [this] { return _exportFilteredFeedbackPdf(); });
    });
    // The visible reload, as F5 below: it reloads once a first request was made.
    m_refreshButton = new ui::BusyButton(QString(), m_appBar);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setIdleIcon(ui::icon(ui::Icon::Refresh, onBar));
    m_refreshButton->setIconSize(QSize(22, 22));
    m_refreshButton->setAutoDefault(false);
    m_appBar->actionsLayout()->addWidget(m_refreshButton);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // The _loading test keeps a repeated press from replacing a running load by an identical
        // one.
        if (_hasRequested && !_loading)
            _loadData();
    });
    layout->addWidget(m_appBar);

    // A reload's failure, above the report that stays: the text and "Jaribu tena".
    m_reloadError = new QFrame(this);
    m_reloadError->setObjectName(QStringLiteral("reloadErrorBar"));
    {
        auto* row = new QHBoxLayout(m_reloadError);
        row->setContentsMargins(16, 8, 16, 8);
        m_reloadErrorText = ui::plainLabel(QString(), m_reloadError, QStringLiteral("reloadErrorText"));
        m_reloadErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ui::setTone(m_reloadErrorText, QStringLiteral("error"));
        row->addWidget(m_reloadErrorText, 1);
        auto* retry = new QPushButton(QStringLiteral("Jaribu tena"), m_reloadError);
        retry->setObjectName(QStringLiteral("reloadRetryButton"));
        retry->setAutoDefault(false);
        connect(retry, &QPushButton::clicked, this, [this] {
            if (!_loading)
                _loadData();
        });
        row->addWidget(retry, 0, Qt::AlignVCenter);
    }
    m_reloadError->hide();
    layout->addWidget(m_reloadError);

    m_bodyStack = new ui::StateStack(this);
    m_bodyStack->setObjectName(QStringLiteral("feedbackBody"));
    layout->addWidget(m_bodyStack, 1);

    // 0: not requested yet.
    {
        auto* page = new QWidget(m_bodyStack);
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(16, 16, 16, 16);
        QFrame* intro = card(page, QStringLiteral("requestCard"));
        intro->setMaximumWidth(560);
        intro->setMinimumWidth(400);
        auto* v = new QVBoxLayout(intro);
        v->setContentsMargins(24, 24, 24, 24);
        v->setSpacing(10);
        auto* icon = new QLabel(intro);
        icon->setPixmap(dotIcon(style::colours().brandText, ui::Icon::Document, 56));
        icon->setMinimumHeight(56); // the wrapped texts below must not squeeze the badge
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        QLabel* title = ui::boldLabel(QStringLiteral("Ripoti ya maoni haijapakiwa bado."), intro, QStringLiteral("requestTitle"), 1.1);
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
        QLabel* hint = ui::plainLabel(QStringLiteral("Bonyeza Omba Ripoti ili kuvuta taarifa kutoka server."), intro, QStringLiteral("requestHint"));
        hint->setAlignment(Qt::AlignCenter);
        v->addWidget(hint);
        auto* request = new ui::BusyButton(QStringLiteral("Omba Ripoti"), intro);
        request->setObjectName(QStringLiteral("requestReportButton"));
        ui::setVariant(request, QStringLiteral("primary"));
        request->setIdleIcon(ui::icon(ui::Icon::Download, style::colours().onFill));
        request->setDefault(true);
        // The button need not be made busy here: loadRows() calls refresh() at once, which swaps
        // this page for the loading view.
        connect(request, &QPushButton::clicked, this, [this] { _loadData(); });
        v->addWidget(request, 0, Qt::AlignCenter);
        outer->addStretch(1);
        outer->addWidget(intro, 0, Qt::AlignHCenter);
        outer->addStretch(2);
        // The position matters: refresh() selects this page by index 0 as long as nothing was
        // requested.
        m_bodyStack->insertWidget(0, page);
    }
    // 1: loading (the stack's busy bar). 2: the first load's failure, with "Jaribu tena".
    m_errorText = m_bodyStack->messageLabel();
    m_errorText->setObjectName(QStringLiteral("loadErrorText"));
    ui::setTone(m_errorText, QStringLiteral("error"));
    // For the failure of a first load. Once a report exists a failure goes to the bar above
    // instead, and this page is not used.
    m_bodyStack->addRetry([this] {
        if (!_loading)
            _loadData();
    });
    // 3: the report.
    {
        // sendDeletion() finds the scroll area by the name "reportScroll" in order to keep the
        // list's place, so the name must stay the same in both.
        QVBoxLayout* v = m_bodyStack->setScrollingColumn(QStringLiteral("reportScroll"), QStringLiteral("reportColumn"));
        QWidget* page = v->parentWidget();
        v->setContentsMargins(16, 12, 16, 72);  // room below for the floating sync button
        v->setSpacing(12);

        auto* metrics = new QWidget(page);
        auto* metricsLayout = new ui::FlowLayout(metrics, 12);
        metricsLayout->addWidget(_metricCard(QStringLiteral("Jumla ya Maoni"), &m_totalValue, QStringLiteral("metricTotal"), style::brand()));
        metricsLayout->addWidget(_metricCard(QStringLiteral("Fomu Mpya (V2)"), &m_v2Value, QStringLiteral("metricV2"), style::success()));
        metricsLayout->addWidget(_metricCard(QStringLiteral("Fomu ya Zamani"), &m_legacyValue, QStringLiteral("metricLegacy"), style::warning()));
        v->addWidget(metrics);

        QFrame* zoneCard = card(page, QStringLiteral("zoneCard"));
        auto* zoneRow = new QHBoxLayout(zoneCard);
        zoneRow->setContentsMargins(16, 10, 16, 10);
        zoneRow->addWidget(ui::boldLabel(QStringLiteral("Chagua Kanda: "), zoneCard));
        m_zoneSelector = new QComboBox(zoneCard);
        m_zoneSelector->setObjectName(QStringLiteral("zoneSelector"));
        m_zoneSelector->setMinimumWidth(220);
        // QComboBox emits activated for a choice by the user and not for setCurrentIndex(), so
        // refreshZoneSelector() can set the shown item without starting a load.
        connect(m_zoneSelector, &QComboBox::activated, this, [this](int index) { onZoneChosen(index); });
        zoneRow->addWidget(m_zoneSelector);
        zoneRow->addStretch(1);
        v->addWidget(zoneCard);

        QFrame* linkCard = card(page, QStringLiteral("publicFormCard"));
        auto* linkLayout = new QVBoxLayout(linkCard);
        linkLayout->setContentsMargins(16, 12, 16, 12);
        linkLayout->addWidget(ui::boldLabel(QStringLiteral("Link ya Fomu kwa Wajazaji"), linkCard));
        auto* linkRow = new QHBoxLayout();
        QLabel* address = ui::plainLabel(publicFormUrl(), linkCard, QStringLiteral("publicFormAddress"));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        linkRow->addWidget(address, 1);
        auto* open = new QPushButton(QStringLiteral("Fungua"), linkCard);
        open->setObjectName(QStringLiteral("openPublicFormButton"));
        open->setProperty("primary", true);
        connect(open, &QPushButton::clicked, this, [this] { _openPublicForm(); });
        linkRow->addWidget(open);
        linkLayout->addLayout(linkRow);
        v->addWidget(linkCard);

        // The analysis has a host and a layout of its own, so rebuildAnalysis() can empty that
        // layout without disturbing the widgets around it.
        m_analysisHost = new QWidget(page);
        m_analysisHost->setObjectName(QStringLiteral("analysisSections"));
        m_analysisLayout = new QVBoxLayout(m_analysisHost);
        m_analysisLayout->setContentsMargins(0, 0, 0, 0);
        m_analysisLayout->setSpacing(10);
        v->addWidget(m_analysisHost);

        auto* sentRow = new QHBoxLayout();
        QLabel* sent = sectionHeading(QStringLiteral("Maoni Yaliyotumwa"), page);
        sentRow->addWidget(sent, 1);
        auto* extra = new QPushButton(QStringLiteral("Fungua Ripoti ya Maoni ya Ziada"), page);
        extra->setObjectName(QStringLiteral("extraCommentsButton"));
        extra->setIcon(ui::icon(ui::Icon::Document, style::colours().text));
        connect(extra, &QPushButton::clicked, this, [this] { _openExtraCommentsReport(); });
        sentRow->addWidget(extra);
        v->addLayout(sentRow);

        v->addWidget(ui::boldLabel(QStringLiteral("Tafuta kwa jina la mtu"), page, QStringLiteral("searchLabel")));
        _nameSearchController = new QLineEdit(page);
        _nameSearchController->setObjectName(QStringLiteral("nameSearchField"));
        _nameSearchController->setPlaceholderText(QStringLiteral("Andika jina kamili au sehemu ya jina..."));
        _nameSearchController->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
        _nameSearchController->setMinimumHeight(34);
        m_clearAction = _nameSearchController->addAction(ui::icon(ui::Icon::Clear, style::colours().mutedText), QLineEdit::TrailingPosition);
        m_clearAction->setObjectName(QStringLiteral("clearSearchAction"));
        m_clearAction->setToolTip(QStringLiteral("Futa"));
        connect(m_clearAction, &QAction::triggered, this, [this] { clearSearch(); });
        // textEdited reports typing but not changes made by the program. Typing filters the rows
        // held, whereas Return, below, sends the text to the server as a new query.
        connect(_nameSearchController, &QLineEdit::textEdited, this, [this](const QString& text) { onSearchEdited(text); });
        connect(_nameSearchController, &QLineEdit::returnPressed, this, [this] { _loadData(); });
        v->addWidget(_nameSearchController);

        m_listHost = new QWidget(page);
        m_listHost->setObjectName(QStringLiteral("feedbackList"));
        m_listLayout = new QVBoxLayout(m_listHost);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        m_listLayout->setSpacing(8);
        v->addWidget(m_listHost);
        m_listEmpty = ui::plainLabel(QString(), page, QStringLiteral("feedbackListEmpty"));
        m_listEmpty->setProperty("card", true);
        m_listEmpty->setContentsMargins(16, 16, 16, 16);
        v->addWidget(m_listEmpty);
        m_showMore = new QPushButton(page);
        m_showMore->setObjectName(QStringLiteral("showMoreButton"));
        connect(m_showMore, &QPushButton::clicked, this, [this] {
            // Neither the data nor the filter changes here, so refreshList() keeps the existing
            // tiles and appends the next ones.
            _visibleFeedbackCount += kPageStep;
            refresh();
        });
        v->addWidget(m_showMore, 0, Qt::AlignHCenter);
        v->addStretch(1);
    }

    // The desktop's pull-to-refresh: F5 reloads once a first request was made.
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    // Limits the key to times when the focus is in this page or its children, so it does not act
    // for other pages of the same window.
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] {
        if (_hasRequested && !_loading)
            _loadData();
    });
}

// The value label is handed back through `value`, so that refresh() can write the figure later;
// until then it shows "0". The frame has no parent until the caller's layout takes it.
QFrame* KatibaFeedbackReportPage::_metricCard(const QString& label, QLabel** value, const QString& objectName, const QColor& colour)
{
    QFrame* frame = card(nullptr, objectName);
    frame->setFixedWidth(220);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 12, 14, 12);
    auto* icon = new QLabel(frame);
    icon->setPixmap(dotIcon(colour, QStringLiteral("#")));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    QLabel* caption = ui::plainLabel(label, frame, objectName + QStringLiteral("Label"));
    ui::setTone(caption, QStringLiteral("muted"));
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    caption->setFont(small);
    texts->addWidget(caption);
    *value = ui::boldLabel(QStringLiteral("0"), frame, objectName + QStringLiteral("Value"), 1.8);
    texts->addWidget(*value);
    row->addLayout(texts, 1);
    return frame;
}

QWidget* KatibaFeedbackReportPage::_sectionHeader(const QString& title, QWidget* parent)
{
    auto* band = new QFrame(parent);
    band->setObjectName(QStringLiteral("sectionBand"));
    band->setProperty("tile", true);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(10, 6, 10, 6);
    QLabel* heading = ui::boldLabel(title, band, QStringLiteral("sectionBandTitle"));
    ui::setTone(heading, QStringLiteral("brand"));
    row->addWidget(heading);
    return band;
}

// One "label: value" row of the opened details. An empty value is shown as "-", so a blank answer
// is still recognisable as a row.
QWidget* KatibaFeedbackReportPage::_line(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    QLabel* l = ui::boldLabel(label + QStringLiteral(": "), row, QStringLiteral("lineLabel"));
    l->setWordWrap(false);
    h->addWidget(l, 0, Qt::AlignTop);
    QLabel* v = ui::plainLabel(value.isEmpty() ? QStringLiteral("-") : value, row, QStringLiteral("lineValue"));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(v, 1);
    return row;
}

// The denominator is the total that chipText() gets along with each count. A group without entries
// keeps its card and says "Hakuna data", so the set of cards does not change with the answers.
QWidget* KatibaFeedbackReportPage::_groupSection(const QString& title, const QList<CountEntry>& entries, qint64 denominator,
                                                 const QString& objectName)
{
    QFrame* frame = card(nullptr, objectName);
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 12, 14, 12);
    v->addWidget(ui::boldLabel(title, frame, QStringLiteral("groupTitle")));
    if (entries.isEmpty()) {
        QLabel* none = ui::plainLabel(QStringLiteral("Hakuna data"), frame, QStringLiteral("groupNoData"));
        ui::setTone(none, QStringLiteral("muted"));
        v->addWidget(none);
        return frame;
    }
    auto* chips = new QWidget(frame);
    auto* flow = new ui::FlowLayout(chips, 8);
    for (const CountEntry& entry : entries) {
        QLabel* chip = ui::plainLabel(chipText(entry, denominator), chips, QStringLiteral("countChip"));
        chip->setWordWrap(false);
        chip->setProperty("chip", true);
        flow->addWidget(chip);
    }
    v->addWidget(chips);
    return frame;
}

void KatibaFeedbackReportPage::rebuildAnalysis()
{
    // takeAt() hands the layout item to the caller but does not touch its widget, so the two are
    // freed separately. deleteLater() lets a widget that is still handling an event finish first.
    while (QLayoutItem* item = m_analysisLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const Summary s = summary();
    // A form without submissions gets neither a heading nor cards.
    if (s.v2Total > 0) {
        m_analysisLayout->addWidget(sectionHeading(QStringLiteral("Uchambuzi wa Fomu Mpya (V2)"), m_analysisHost));
        const Json& v2 = json::field(_analyticsData, "v2");
        for (const GroupCard& group : v2GroupCards())
            m_analysisLayout->addWidget(_groupSection(group.title, countList(json::field(v2, group.key)), s.v2Total,
                                                      QStringLiteral("v2Group_") + QString::fromLatin1(group.key)));
    }
    if (s.legacyTotal > 0) {
        m_analysisLayout->addWidget(sectionHeading(QStringLiteral("Uchambuzi wa Fomu ya Zamani"), m_analysisHost));
        for (const GroupCard& group : legacyGroupCards())
            m_analysisLayout->addWidget(_groupSection(group.title, countList(json::field(_analyticsData, group.key)), s.total,
                                                      QStringLiteral("legacyGroup_") + QString::fromLatin1(group.key)));
    }
    // Shown at once, as the rows are (refreshList()).
    for (int i = 0; i < m_analysisLayout->count(); ++i)
        if (QWidget* w = m_analysisLayout->itemAt(i)->widget())
            w->show();
    // With no submissions of either form the host is hidden, so it takes up no room in the column.
    m_analysisHost->setVisible(m_analysisLayout->count() > 0);
}

void KatibaFeedbackReportPage::refreshZoneSelector()
{
    const QStringList options = _kandaOptions();
    QStringList items{QStringLiteral("Zote")};
    items += options;
    // refresh() runs on each edit of the search text, so the items are replaced only when they
    // differ. The flag makes the first call fill the list in any case.
    if (!m_zoneItemsValid || items != m_zoneItemsShown) {
        m_zoneSelector->blockSignals(true);
        m_zoneSelector->clear();
        m_zoneSelector->addItems(items);
        m_zoneSelector->blockSignals(false);
        m_zoneItemsShown = items;
        m_zoneItemsValid = true;
    }
    const std::optional<QString> shown = _resolvedSelectedKanda(options);
    // The list index is moved by one for the leading "Zote": option 2 is item 3. A zone not found
    // would give -1 + 1 = 0, which is "Zote" again.
    m_zoneSelector->setCurrentIndex(shown ? int(options.indexOf(*shown)) + 1 : 0);
}

// Builds the opened part of a row. `row` is a reference that is valid during this call, so the
// button handlers below copy it: m_listRows can be replaced while the tile still exists.
QWidget* KatibaFeedbackReportPage::buildTileDetails(const Json& row, QWidget* parent)
{
    auto* details = new QWidget(parent);
    details->setObjectName(QStringLiteral("tileDetails"));
    auto* v = new QVBoxLayout(details);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(4);
    if (_isV2Row(row)) {
        const V2Answers answers = _parseV2Answers(row);
        auto addKeys = [&](const QString& band, const QStringList& keys) {
            v->addWidget(_sectionHeader(band, details));
            for (const QString& key : keys) {
                // Questions absent from this submission are left out, and form_version is not an
                // answer to show. A key that is present but blank still gets its line, with "-".
                if (key == QLatin1String("form_version") || !answers.contains(key))
                    continue;
                v->addWidget(_line(v2AnswerLabel(key), answers.value(key).trimmed(), details));
            }
        };
        addKeys(QStringLiteral("Hatua 1/2: Maswali ya Msingi"), v2BasicKeys());
        addKeys(QStringLiteral("Hatua 2/2: Maoni ya Kina ya Katiba"), v2DetailKeys());
    } else {
        // Legacy rows have fixed columns, so each field gets a line, with "-" where the column is
        // empty.
        for (const LabelledKey& field : legacyTileFields())
            v->addWidget(_line(field.label, textOf(row, field.key), details));
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* print = new ui::BusyButton(QStringLiteral("Print/PDF ya Maoni Haya"), details);
    print->setObjectName(QStringLiteral("singlePdfButton"));
    print->setIdleIcon(ui::icon(ui::Icon::Print, style::colours().text));
    print->setAutoDefault(false);
    connect(print, &QPushButton::clicked, this, [this, row, print] {
        // If the list is rebuilt during the export the button is deleted with its tile;
        // whileBusy() holds it by QPointer and then skips the reset, and the export goes on with
        // its own copy of the row.
        whileBusy(print, [this, row] { return _exportSingleFeedbackPdf(row); });
    });
    buttons->addWidget(print);
    if (_canDeleteFeedback()) {
        auto* remove = new ui::BusyButton(QStringLiteral("Futa Maoni Haya"), details);
        remove->setObjectName(QStringLiteral("deleteFeedbackButton"));
        ui::setVariant(remove, QStringLiteral("danger"));
        remove->setIdleIcon(ui::icon(ui::Icon::Delete, style::colours().onFill));
        // A row opened while a deletion runs must start with a busy button, because
        // refreshDeleteButtons() reached only the buttons that existed when it was called.
        remove->setBusy(m_deleting);
        connect(remove, &QPushButton::clicked, this, [this, row] { _deleteFeedback(row); });
        buttons->addWidget(remove);
    }
    v->addLayout(buttons);
    return details;
}

QWidget* KatibaFeedbackReportPage::_feedbackTile(const Json& row, int index)
{
    QFrame* tile = card(nullptr, QStringLiteral("feedbackTile"));
    // sendDeletion() reads these two properties to find where the deleted row stood. The index is
    // the position in m_listRows, that is, among the filtered rows.
    tile->setProperty("feedbackId", textOf(row, "id"));
    tile->setProperty("tileIndex", index);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(14, 10, 14, 10);
    v->setSpacing(2);

    QString title;
    QString subtitle;
    const QString created = textOf(row, "created_at");
    // A V2 row takes its title and region from the parsed answers, a legacy row from its columns.
    // A V2 subtitle reads "Dodoma | 2025-03-07 14:05:09", or just the time when the region is
    // blank.
    if (_isV2Row(row)) {
        const V2Answers answers = _parseV2Answers(row);
        title = answers.value(QStringLiteral("full_name")).trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Maoni ya Katiba (Fomu Mpya V2)");
        const QString region = answers.value(QStringLiteral("region")).trimmed();
        subtitle = region.isEmpty() ? created : region + QStringLiteral(" | ") + created;
    } else {
        title = textOf(row, "full_name");
        if (title.isEmpty())
            title = QStringLiteral("Bila jina");
        subtitle = textOf(row, "region") + QStringLiteral(" | ") + textOf(row, "overall_rating");
    }

    // The whole header row opens and closes the row, not only its arrow.
    auto* headerArea = new QWidget(tile);
    headerArea->setObjectName(QStringLiteral("tileHeaderArea"));
    auto* header = new QToolButton(headerArea);
    // focusRowInPlace() looks the button up by this name.
    header->setObjectName(QStringLiteral("tileHeader"));
    header->setCheckable(true);
    header->setAutoRaise(true);
    header->setArrowType(Qt::RightArrow);
    header->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button shows just an arrow, so a screen reader needs the row's title from here.
    header->setAccessibleName(title);
    auto* headerRow = new QHBoxLayout(headerArea);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(header, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(ui::boldLabel(title, headerArea, QStringLiteral("tileTitle")));
    QLabel* sub = ui::plainLabel(subtitle, headerArea, QStringLiteral("tileSubtitle"));
    ui::setTone(sub, QStringLiteral("muted"));
    texts->addWidget(sub);
    headerRow->addLayout(texts, 1);
    v->addWidget(headerArea);
    pressToggleFromArea(headerArea, header);

    // The details are built the first time the row is opened.
    QPointer<QWidget> details;
    // The lambda owns its copy of `details` and keeps it between toggles, which is why it is
    // mutable: the first opening fills it, and later ones merely show or hide the same widget. It
    // goes away with the header, which is the sender.
    connect(header, &QToolButton::toggled, this, [this, tile, header, v, row, details](bool open) mutable {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (!details) {
            details = buildTileDetails(row, tile);
            v->addWidget(details);
            // Its buttons come right after the row's header, before the next row.
            chainTabStops(header, details);
        }
        details->setVisible(open);
    });
    return tile;
}

// Brings the tiles in line with the data, the filter and the count to show, doing as little as
// possible. m_listShown must equal the number of tiles in the layout, so it goes back to 0
// wherever the layout is emptied.
void KatibaFeedbackReportPage::refreshList()
{
    // The generation stands for the data, so the rows need not be compared. When both match, the
    // tiles are kept and opened rows stay open.
    const bool sameRows = m_listGeneration == m_dataGeneration && m_listFilter == _nameFilter;
    if (!sameRows) {
        m_listRows = _filteredFeedbackRows();
        while (QLayoutItem* item = m_listLayout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        m_listShown = 0;
        m_listGeneration = m_dataGeneration;
        m_listFilter = _nameFilter;
    }
    const int n = int(m_listRows.size());
    // A limit of 20 with 7 matching rows gives 7, so the loops below stay within m_listRows.
    const int wanted = std::min(_visibleFeedbackCount, n);
    if (wanted < m_listShown) {
        // Fewer to show than before: rebuild from the start.
        while (QLayoutItem* item = m_listLayout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        m_listShown = 0;
    }
    // The rows follow the search field in the Tab order, each after the one before it.
    QWidget* lastStop = _nameSearchController;
    // Existing tiles are chained again as well, which yields the last stop that new tiles have to
    // follow and puts opened details in their right place.
    for (int i = 0; i < m_listShown; ++i)
        lastStop = chainTabStops(lastStop, m_listLayout->itemAt(i)->widget());
    // Builds just what is missing: with 20 tiles present and 40 wanted it makes rows 20 to 39.
    for (int i = m_listShown; i < wanted; ++i) {
        QWidget* tile = _feedbackTile(m_listRows[i], i);
        m_listLayout->addWidget(tile);
        // Shown at once, not once the event loop has run: the list shown while the report
        // reloads is laid out with its rows, so the place it keeps is not lost to an empty one.
        tile->show();
        lastStop = chainTabStops(lastStop, tile);
    }
    m_listShown = wanted;

    // Keeps two cases apart: no rows are held at all, or rows are held but none passes the filter,
    // in which case the text repeats what was searched for.
    if (_feedbackRows.isEmpty()) {
        m_listEmpty->setText(kNoSubmissions);
    } else if (n == 0) {
        const QString q = _nameFilter.trimmed();
        m_listEmpty->setText(q.isEmpty() ? kNoSubmissions : QStringLiteral("Hakuna maoni yanayolingana na jina: ") + q);
    }
    m_listEmpty->setVisible(n == 0);
    m_listHost->setVisible(n > 0);
    m_showMore->setVisible(wanted < n);
    m_showMore->setText(showMoreText(wanted, n));
}

void KatibaFeedbackReportPage::refreshDeleteButtons()
{
    // One deletion at a time: while it runs every delete button shows that it is busy and takes
    // no press (a second deletion is neither asked for nor dropped behind the first's message).
    for (auto* button : m_listHost->findChildren<ui::BusyButton*>(QStringLiteral("deleteFeedbackButton")))
        button->setBusy(m_deleting);
}

// Derives the visible state from the fields and sends no request, so it can be called after any
// change to them. It must run on each change, as the widgets do not watch the fields.
void KatibaFeedbackReportPage::refresh()
{
    // An export that runs keeps its button busy; a load shows on the reload button.
    if (!m_exportButton->isBusy())
        m_exportButton->setEnabled(!_loading);
    m_refreshButton->setBusy(_hasRequested && _loading);
    // While busy the button's state is left to setBusy(). Before a first request it stays
    // disabled, in line with its handler, which would do nothing.
    if (!m_refreshButton->isBusy())
        m_refreshButton->setEnabled(_hasRequested);
    // Hidden first, so the early returns below leave no old failure on display.
    m_reloadError->setVisible(false);
    if (!_hasRequested) {
        m_bodyStack->setCurrentIndex(0);
        return;
    }
    // Until a first report came, the body shows the load or its failure. Once one is shown it
    // stays, with its search field and selector usable, while it reloads (what is typed
    // meanwhile filters the rows held and is never lost), and after a reload that failed,
    // above which the failure is said with a way to try again.
    if (m_dataGeneration == 0) {
        if (_loading) {
            m_bodyStack->showLoading();
            return;
        }
        // A failure of the first load takes the whole body, as there is no earlier report to keep;
        // its text comes with the retry added in buildView().
        if (_loadError) {
            m_bodyStack->showMessage(QStringLiteral("Kuna tatizo: ") + *_loadError);
            return;
        }
    }
    m_reloadError->setVisible(_loadError.has_value() && !_loading);
    m_reloadErrorText->setText(_loadError ? QStringLiteral("Kuna tatizo: ") + *_loadError : QString());
    const Summary s = summary();
    m_totalValue->setText(QString::number(s.total));
    m_v2Value->setText(QString::number(s.v2Total));
    m_legacyValue->setText(QString::number(s.legacyTotal));
    refreshZoneSelector();
    // The analysis depends on the loaded data and not on the name filter, so typing in the search
    // field does not rebuild its cards.
    if (m_analysisShown != m_dataGeneration) {
        rebuildAnalysis();
        m_analysisShown = m_dataGeneration;
    }
    m_clearAction->setVisible(!_nameFilter.trimmed().isEmpty());
    refreshList();
    // Switched to last, when the figures and rows are already filled in, so the old content does
    // not show first.
    m_bodyStack->showContent();
}

// ---------------------------------------------------------------------------------------------
// Extra comments

QWidget* KatibaFeedbackReportPage::_extraCommentsSection(QWidget* sheet, const QList<Json>& rows)
{
    // Without rows the card holds just a title and a notice, with no export button. Otherwise it
    // lists the entries in steps, like the main list.
    QFrame* frame = card(nullptr, QStringLiteral("extraCommentsCard"));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    if (rows.isEmpty()) {
        auto* icon = new QLabel(frame);
        icon->setPixmap(dotIcon(style::colours().brandText, ui::Icon::Document));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* title = ui::boldLabel(QStringLiteral("Ripoti ya Maoni ya Ziada"), frame, QStringLiteral("extraCommentsTitle"));
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
        QLabel* none = ui::plainLabel(QStringLiteral("Hakuna maoni ya ziada kwa filter ya sasa."), frame, QStringLiteral("extraCommentsEmpty"));
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none);
        return frame;
    }
    auto* heading = new QHBoxLayout();
    auto* icon = new QLabel(frame);
    icon->setPixmap(dotIcon(style::colours().brandText, ui::Icon::Document, 28));
    heading->addWidget(icon);
    heading->addWidget(ui::boldLabel(QStringLiteral("Ripoti ya Maoni ya Ziada (") + QString::number(rows.size()) + QStringLiteral(")"), frame,
                                 QStringLiteral("extraCommentsTitle")),
                       1);
    auto* exportButton = new ui::BusyButton(QStringLiteral("Export PDF"), frame);
    exportButton->setObjectName(QStringLiteral("extraCommentsExportButton"));
    exportButton->setIdleIcon(ui::icon(ui::Icon::Download, style::colours().text));
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, [this, exportButton] {
        whileBusy(exportButton, [this] { return _exportExtraCommentsPdf(); });
    });
    heading->addWidget(exportButton);
    v->addLayout(heading);

    auto* entries = new QWidget(frame);
    auto* entriesLayout = new QVBoxLayout(entries);
    entriesLayout->setContentsMargins(0, 0, 0, 0);
    entriesLayout->setSpacing(8);
    v->addWidget(entries);
    auto* more = new QPushButton(frame);
    more->setObjectName(QStringLiteral("extraShowMoreButton"));
    v->addWidget(more, 0, Qt::AlignHCenter);

    // Shared because `fill` is copied into the button's handler: the call below and later presses
    // must count the same entries. If the first call builds 20, the next one continues at index 20
    // and does not repeat them.
    auto shown = std::make_shared<int>(0);
    QPointer<KatibaFeedbackReportPage> self = this;
    // Captures its own copy of the rows, so the sheet keeps the entries it was opened with even if
    // the page loads others behind it.
    auto fill = [self, rows, entries, entriesLayout, more, shown] {
        if (!self)
            return;
        const int n = int(rows.size());
        // A load that ends while the sheet is open sets _visibleExtraCount back to kPageStep. The
        // loop then adds nothing, and the max() after it keeps the count at the entries already
        // built.
        const int wanted = std::min(self->_visibleExtraCount, n);
        for (int i = *shown; i < wanted; ++i) {
            const Json& row = rows[i];
            auto* entry = new QFrame(entries);
            entry->setObjectName(QStringLiteral("extraCommentEntry"));
            entry->setProperty("tile", true);
            auto* ev = new QVBoxLayout(entry);
            ev->setContentsMargins(12, 10, 12, 10);
            ev->setSpacing(4);
            ev->addWidget(ui::boldLabel(self->_personName(row), entry, QStringLiteral("extraCommentName")));
            QLabel* meta = ui::plainLabel(nonEmptyOrDash(self->_personRegion(row)) + QStringLiteral(" | ")
                                          + nonEmptyOrDash(textOf(row, "created_at").trimmed()),
                                      entry, QStringLiteral("extraCommentMeta"));
            ui::setTone(meta, QStringLiteral("muted"));
            QFont small = meta->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            meta->setFont(small);
            ev->addWidget(meta);
            QLabel* text = ui::plainLabel(self->_extraCommentText(row), entry, QStringLiteral("extraCommentText"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ev->addWidget(text);
            entriesLayout->addWidget(entry);
        }
        *shown = std::max(*shown, wanted);
        more->setVisible(wanted < n);
        more->setText(showMoreText(wanted, n));
    };
    // The sheet is the connection's context, so the handler ends with it; `self` covers the page
    // going away before the sheet.
    connect(more, &QPushButton::clicked, sheet, [self, rows, fill] {
        if (!self)
            return;
        // Limited to the number of rows: 20 plus 20 with 27 rows gives 27. The count is held by
        // the page, so a sheet opened again starts at the number reached, until an edit or a load
        // resets it.
        self->_visibleExtraCount = std::min(self->_visibleExtraCount + kPageStep, int(rows.size()));
        fill();
    });
    fill();
    return frame;
}

void KatibaFeedbackReportPage::_openExtraCommentsReport()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The entries of the name filter in force now.
    const QList<Json> rows = _extraCommentRows();

    auto* sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("extraCommentsSheet"));
    sheet->setProperty("dialogFrame", true);
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(sheet);
    icon->setPixmap(dotIcon(style::colours().brandText, ui::Icon::Document, 28));
    top->addWidget(icon);
    top->addWidget(ui::boldLabel(QStringLiteral("Ripoti ya Maoni ya Ziada"), sheet, QStringLiteral("extraSheetTitle"), 1.15), 1);
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("extraCommentsClose"));
    close->setIcon(ui::icon(ui::Icon::Clear, style::colours().text));
    close->setToolTip(QStringLiteral("Funga"));
    close->setAccessibleName(QStringLiteral("Funga"));
    close->setAutoRaise(true);
    QPointer<QFrame> sheetGuard = sheet;
    connect(close, &QToolButton::clicked, sheet, [navigator, sheetGuard] {
        if (sheetGuard)
            navigator->closeOverlay(sheetGuard);
    });
    top->addWidget(close);
    v->addLayout(top);
    v->addWidget(ui::divider(sheet));
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(QStringLiteral("extraCommentsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because QScrollArea::setWidget() below takes ownership of it.
    auto* column = new QWidget();
    auto* cv = new QVBoxLayout(column);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(_extraCommentsSection(sheet, rows));
    cv->addStretch(1);
    scroll->setWidget(column);
    v->addWidget(scroll, 1);

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    options.heightFraction = 0.88;
    navigator->openOverlay(sheet, options);
    // Done after the overlay is open, so keyboard use starts inside the sheet and not on the page
    // behind it.
    close->setFocus();
}
