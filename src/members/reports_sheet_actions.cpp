// The members report's member sheet: opening it from a card, member editing and face
// verification from it, and the spiritual-status dialog with its request.
#include "edit_member_page.h"
#include "member_sheet.h"
#include "reports_page.h"
#include "verification_page.h"

#include "core/app_localizations.h"
#include "core/address_walk.h"
#include "core/server_config.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/url_encoding.h"
#include "ui/labels.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

const QString kNoEditRight = QStringLiteral("Huna access ya kuhariri. Wasiliana na admin.");
// This text and the next are both the choices shown in the status box and the values written to
// the row and posted as `spiritual_status`, so rewording them changes the data that is sent.
const QString kInside = QStringLiteral("Yupo Hai");
const QString kOutside = QStringLiteral("Yupo Nje");
// The spiritual-status change is bounded so that a server that never answers is reported.
constexpr auto kSpiritualTimeout = 30s;

} // namespace

// Opens the member sheet for a card on a left click or on Return, Enter or Space. `watched` is
// looked up by pointer in `m_cardRows`, so events of other objects go straight to the base class;
// the cast to QWidget relies on that map holding only card widgets as keys.
bool ReportsPage::eventFilter(QObject* watched, QEvent* event)
{
    const auto row = m_cardRows.constFind(watched);
    if (row != m_cardRows.constEnd()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* card = static_cast<QWidget*>(watched);
            // The click counts on release, and only while the pointer is still inside the card:
            // pressing on a card, dragging off it and letting go opens nothing.
            if (mouse->button() == Qt::LeftButton && card->rect().contains(mouse->position().toPoint())) {
                _showMemberDetails(*row);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                _showMemberDetails(*row);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReportsPage::showNoEditRight()
{
    _showSnackBar(kNoEditRight, SnackBar::Kind::Warning);
}

// The sheet gets the same shared row object that the report holds, not a copy, so a status change
// made through the sheet also changes the report's row.
void ReportsPage::_showMemberDetails(std::shared_ptr<Json> member)
{
    Navigator* nav = Navigator::of(this);
    if (!nav || !member)
        return;
    auto* sheet = new MemberSheet(member, _canEditMembers(), _memberProfileUrl(*member), _memberFingerUrl(*member));
    // The handlers keep a guarded pointer because their work may go on after the sheet is gone; it
    // then reads as null instead of dangling.
    QPointer<MemberSheet> guard = sheet;
    connect(sheet, &MemberSheet::editRequested, this, [this, member, guard] {
        // The right is worked out again on each request; the value given to the sheet's
        // constructor is only what held when the sheet opened.
        if (!_canEditMembers()) {
            showNoEditRight();
            return;
        }
        // The returned task is not awaited: the coroutine starts at once and carries on by itself
        // after its first suspension. It takes the row and the guard by value, so both stay valid
        // in its frame when this handler has returned.
        _openEditMember(member, guard);
    });
    connect(sheet, &MemberSheet::spiritualEditRequested, this, [this, member, guard] {
        if (!_canEditMembers()) {
            showNoEditRight();
            return;
        }
        _showEditSpiritualDialog(member, guard);
    });
    connect(sheet, &MemberSheet::verifyRequested, this, [this, member, guard] { _verifyMember(member, guard); });
    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    options.heightFraction = 0.85;
    nav->openOverlay(sheet, options);
}

// Pushes the edit page, waits for its result, and on a change closes the sheet and reloads the
// report. Any other result leaves both as they are.
QCoro::Task<void> ReportsPage::_openEditMember(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    // The report may be destroyed while the edit page is open, so `self` must be tested after the
    // wait before any member is used.
    QPointer<ReportsPage> self = this;
    QPointer<EditMemberPage> page = new EditMemberPage(*member, _requesterUserId(), _canEditMembers());
    nav->push(page);
    const QVariant result = co_await EditMemberPage::awaitResult(page);
    if (!self)
        co_return;
    // Only a true boolean or the exact text "deleted" counts as a change. The type is tested first
    // because QVariant turns most non-empty strings into true, so another text would otherwise
    // pass as a change.
    const bool changed = (result.typeId() == QMetaType::Bool && result.toBool())
        || (result.typeId() == QMetaType::QString && result.toString() == QLatin1String("deleted"));
    if (!changed)
        co_return;
    // The navigator is looked up again since the pointer taken before the wait may no longer hold.
    // The sheet is closed before the reload because it shows the row as it was before the edit.
    if (Navigator* n = Navigator::of(this); n && sheet)
        n->closeOverlay(sheet);
    _reloadReportData();
}

void ReportsPage::_verifyMember(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    if (sheet)
        nav->closeOverlay(sheet);
    nav->push(new VerificationPage(*member));
}

// Runs the whole status change: fill the dialog from the row, wait for it to close, update the
// row, post the values and report the outcome. `m_spiritualSaving` lets only one such request run
// at a time.
QCoro::Task<void> ReportsPage::_showEditSpiritualDialog(std::shared_ptr<Json> member, QPointer<MemberSheet> sheet)
{
    Navigator* nav = Navigator::of(this);
    if (!nav || m_spiritualSaving)
        co_return;
    QPointer<ReportsPage> self = this;

    // Starting values: "hai" or "nje" in any letter case name the two states; any other
    // text chooses nothing.
    const QString stored = json::text(json::field(*member, "spiritual_status"));
    QString status = stored;
    if (status.compare(QLatin1String("hai"), Qt::CaseInsensitive) == 0)
        status = kInside;
    else if (status.compare(QLatin1String("nje"), Qt::CaseInsensitive) == 0)
        status = kOutside;
    // This comparison is case-sensitive, unlike the two above: "HAI" has become "Yupo Hai" by now,
    // while "yupo hai" matches neither choice and is cleared.
    if (status != kInside && status != kOutside)
        status.clear();

    auto* body = new QWidget();
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    auto caption = [body](const QString& text) {
        auto* label = new QLabel(text, body);
        ui::setTone(label, QStringLiteral("muted"));
        return label;
    };
    form->addWidget(caption(AppLocalizations::text(QStringLiteral("spiritualStatusLabel"), QStringLiteral("Hali ya Kiroho"))));
    auto* statusBox = new QComboBox(body);
    statusBox->setObjectName(QStringLiteral("spiritualStatusChoice"));
    statusBox->addItems({kInside, kOutside});
    statusBox->setPlaceholderText(QStringLiteral(" "));
    // Index -1 selects nothing and leaves the blank placeholder showing, so an unrecognised stored
    // status is not passed off as one of the two choices.
    statusBox->setCurrentIndex(status.isEmpty() ? -1 : statusBox->findText(status));
    form->addWidget(statusBox);
    form->addWidget(caption(AppLocalizations::text(QStringLiteral("outsideLabel"), QStringLiteral("Yupo Nje (ndiyo/hapana)"))));
    auto* outField = new QLineEdit(json::text(json::field(*member, "spiritual_out")), body);
    outField->setObjectName(QStringLiteral("spiritualOutField"));
    form->addWidget(outField);
    form->addWidget(caption(AppLocalizations::text(QStringLiteral("fallenLabel"), QStringLiteral("Ameanguka (ndiyo/hapana)"))));
    auto* fallenField = new QLineEdit(json::text(json::field(*member, "spiritual_fallen")), body);
    fallenField->setObjectName(QStringLiteral("spiritualFallenField"));
    form->addWidget(fallenField);
    body->setMinimumWidth(360);

    QWidget* dialog = nav->makeDialog(
        AppLocalizations::text(QStringLiteral("changeSpiritualStatusTitle"), QStringLiteral("Badili Hali ya Kiroho")), body,
        {{QStringLiteral("Ghairi"), QStringLiteral("spiritualCancel"), false},
         {QStringLiteral("Hifadhi"), QStringLiteral("spiritualSave"), true}},
        QStringLiteral("spiritualDialog"));
    QPointer<QWidget> dialogGuard = dialog;
    QPointer<Navigator> navGuard = nav;
    // Return in either text field closes the dialog with 1, the one result that the code after the
    // wait takes as a save.
    auto submit = [navGuard, dialogGuard] {
        if (navGuard && dialogGuard)
            navGuard->closeOverlay(dialogGuard, 1);
    };
    connect(outField, &QLineEdit::returnPressed, dialog, submit);
    connect(fallenField, &QLineEdit::returnPressed, dialog, submit);

    // The dialog's values are read when it closes, before its widgets go.
    QString chosen = status;
    QString out = outField->text();
    QString fallen = fallenField->text();
    // These handlers write into locals of the suspended coroutine, which stay alive across the
    // wait. With the dialog as context object, the connections end when it is destroyed.
    connect(statusBox, &QComboBox::currentTextChanged, dialog, [&chosen](const QString& t) { chosen = t; });
    connect(outField, &QLineEdit::textChanged, dialog, [&out](const QString& t) { out = t; });
    connect(fallenField, &QLineEdit::textChanged, dialog, [&fallen](const QString& t) { fallen = t; });

    Navigator::OverlayOptions options;
    options.dismissible = true;
    statusBox->setFocus();
    const QVariant result = co_await nav->showOverlay(dialog, options);
    // Without the result 1 nothing is changed or sent. The saving flag is tested a second time
    // because another save may have begun while this dialog was open.
    if (!self || !result.isValid() || result.toInt() != 1 || m_spiritualSaving)
        co_return;

    // Saving without a choice keeps the stored status rather than wiping it.
    const QString newStatus = chosen.isEmpty() ? stored : chosen;
    (*member)["spiritual_status"] = json::str(newStatus);
    (*member)["spiritual_out"] = json::str(out);
    (*member)["spiritual_fallen"] = json::str(fallen);
    if (sheet)
        sheet->refresh();
    refresh();

    const QByteArray form_body = url::formBody({{QStringLiteral("member_id"), json::text(json::field(*member, "id"))},
                                                {QStringLiteral("spiritual_status"), newStatus},
                                                {QStringLiteral("spiritual_out"), out},
                                                {QStringLiteral("spiritual_fallen"), fallen}});
    // An empty text means that no reason is known, and the closing message then leaves it out.
    QString failure;
    bool saved = false;
    m_spiritualSaving = true;
    bool unknown = false;
    try {
        // A 2xx answer without `"success": false` is a save, whatever else its body holds.
        AddressWalk::Rule rule = [](const HttpResponse& reply) {
            const std::optional<Json> parsed = json::tryParse(reply.body);
            const bool refused = parsed && parsed->is_object() && json::field(*parsed, "success").is_boolean()
                && !json::field(*parsed, "success").get<bool>();
            // A JSON object with `"success": false` is a refusal under any status, 200 included. A
            // JSON object with a failing status such as 500 is one too, but a 404 is not unless it
            // carries that false flag.
            if (refused || (reply.status / 100 != 2 && reply.status != 404 && parsed && parsed->is_object()))
                return AddressWalk::Verdict::Refusal;
            // Integer division groups the codes, so 200 and 204 both give 2 and are accepted. What
            // is left, such as a 500 with an HTML body or a plain 404, moves on.
            return reply.status / 100 == 2 ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::MoveOn;
        };
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
            HttpRequest::postForm(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("update_spiritual.php")), form_body,
                                  kSpiritualTimeout),
            QStringLiteral("update_spiritual.php"), std::move(rule));
        // The report may have gone during the request. Its members, the saving flag among them,
        // must not be touched then.
        if (!self)
            co_return;
        const AddressWalk::Attempt* last = outcome.lastReply();
        switch (outcome.result) {
        case AddressWalk::Result::Accepted:
            saved = true;
            break;
        case AddressWalk::Result::DoneUnreadable:
            // A 2xx whose body is not JSON: it does not say `"success": false`, so it saved.
            saved = true;
            break;
        // Kept apart from a failure: the change may have been stored, so the message asks the user
        // to check the list before saving again.
        case AddressWalk::Result::Unknown:
            unknown = true;
            break;
        case AddressWalk::Result::Refused:
            failure = outcome.refusalText;
            break;
        case AddressWalk::Result::NotSent:
            // With no reply at all, the outcome is handed on to raise its error, whose text the
            // catch block shows. With a reply, `failure` stays empty and the general message is
            // used.
            if (!last)
                AddressWalk::replyOrThrow(outcome);
            break;
        }
        if (!saved)
            qDebug().noquote() << AddressWalk::logLine(QStringLiteral("update_spiritual.php"), outcome);
    } catch (const std::exception& e) {
        // Errors end here instead of leaving the coroutine, so the code below still clears the
        // saving flag and tells the user.
        failure = errorText(e);
        qDebug() << "update_spiritual.php failed:" << failure;
    }
    if (!self)
        co_return;
    // Every path that gets here with the report alive clears the flag; if it stayed set, the
    // dialog would not open again on this page.
    m_spiritualSaving = false;
    if (saved)
        _showSnackBar(QStringLiteral("Imehifadhiwa!"), SnackBar::Kind::Success);
    else if (unknown)
        _showSnackBar(QStringLiteral("Hatukupata jibu kamili la server: huenda hali ya kiroho tayari imehifadhiwa. "
                                     "Angalia taarifa za mwanajumuiya kwenye orodha kabla ya kuhifadhi tena."),
                      SnackBar::Kind::Error);
    else if (failure.isEmpty())
        _showSnackBar(QStringLiteral("Imeshindwa kuhifadhi!"), SnackBar::Kind::Error);
    else
        _showSnackBar(QStringLiteral("Imeshindwa kuhifadhi! ") + failure, SnackBar::Kind::Error);
}
