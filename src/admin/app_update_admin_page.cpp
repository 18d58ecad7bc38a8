/*
 * Draws and runs the screen for application update records. A table of field specs builds the
 * form, `_saveUpdate` posts its trimmed values as JSON, and `_loadUpdates` fetches the stored
 * records into `_updates`. Both coroutines keep their progress in a flag and call `refresh`, which
 * sets the save button and rebuilds the list from that state. The page can be closed while a
 * request runs, so each coroutine holds a guarded pointer to it and tests that pointer after a
 * wait before touching members.
 */
#include "app_update_admin_page.h"

#include "admin/admin_widgets.h"
#include "ui/spinner.h"
#include "core/address_walk.h"
#include "core/server_config.h"
#include "core/theme_provider.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "ui/app_icons.h"
#include "ui/icon_canvas.h"
#include "ui/labels.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

using namespace std::chrono_literals;
using ui::FieldKind;
using ui::FieldSpec;

constexpr std::chrono::seconds kUpdatesTimeout = 20s;

// Put together on each call, not stored, so a request goes to the base that ServerConfig gives at
// that moment.
QString updatesListAddress()
{
    return ServerConfig::primaryApiBase() + QStringLiteral("get_app_updates.php?limit=30");
}

QString updatesSaveAddress()
{
    return ServerConfig::primaryApiBase() + QStringLiteral("set_app_update.php");
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("Ndiyo") : QStringLiteral("Hapana");
}

// The round mark at the start of a record: a green tick on a green tint for the active
// record, a grey history mark on a grey disc for the others, in the current theme's colours.
QPixmap recordDisc(bool active)
{
    const style::Colours& c = style::colours();
    const int size = 40;
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint is the theme's success colour made translucent: alpha 56 of 255 is about 22 per
    // cent on a dark theme, 40 about 16 per cent on a light one. The glyph on top keeps the full
    // colour.
    QColor tint = c.success;
    tint.setAlpha(style::darkTheme() ? 56 : 40);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? tint : c.divider);
    p.drawEllipse(QRectF(0, 0, size, size));
    // The glyph is centred by equal margins: (40 - 24) / 2 leaves 8 pixels on each side.
    const int glyph = 24;
    ui::icon(active ? ui::Icon::CheckCircle : ui::Icon::History, active ? c.success : c.text)
        .paint(&p, QRect((size - glyph) / 2, (size - glyph) / 2, glyph, glyph));
    return pm;
}

} // namespace

// The first entry of each row is the field's key. The validators in the constructor and the reads
// in `_saveUpdate` look fields up by the same strings, so a key changed here must be changed there
// too.
const QList<ui::FieldSpec>& AppUpdateAdminPage::formFields()
{
    static const QList<FieldSpec> fields{
        {QStringLiteral("latest_version"), QString(), QStringLiteral("Version (mfano 1.0.3)"), FieldKind::Text},
        {QStringLiteral("android_url"), QString(), QStringLiteral("Android APK URL"), FieldKind::Text},
        {QStringLiteral("windows_url"), QString(), QStringLiteral("Windows Installer URL"), FieldKind::Text},
        {QStringLiteral("notes"), QString(), QStringLiteral("Maelezo ya update (notes)"), FieldKind::Multiline, false, {}, {}, 3},
        {QStringLiteral("force_update"), QString(), QStringLiteral("Force Update (Lazimisha update)"), FieldKind::Check,
         false, {}, QStringLiteral("false")},
        {QStringLiteral("is_active"), QString(), QStringLiteral("Weka kama Active Update"), FieldKind::Check, false, {},
         QStringLiteral("true")},
    };
    return fields;
}

bool AppUpdateAdminPage::_flagIsOn(const Json& value)
{
    return json::text(value) == QLatin1String("1");
}

bool AppUpdateAdminPage::_isValidVersion(const QString& trimmed)
{
    // Anchored, so the whole text has to match. "1.0.3" is one group and two repeats of dot and
    // digits; "7" fails for want of a repeat, "1.2.3.4.5" because it needs four, and "1.0.3b"
    // because of the letter. The caller trims first, since a space would fail as well.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){1,3}")));
    return pattern.match(trimmed).hasMatch();
}

AppUpdateAdminPage::AppUpdateAdminPage(QWidget* parent)
    : PageScaffold(QStringLiteral("Usimamizi wa App Updates"), parent)
{
    setObjectName(QStringLiteral("appUpdateAdminPage"));
    // The returned task is dropped: the coroutine starts at once, runs to its first wait and then
    // finishes by itself from the event loop.
    admin_ui::setUpPage(this, QStringLiteral("reloadUpdatesButton"), [this] { _loadUpdates(); });

    m_form = new ui::FormBuilder(formFields(), this);
    m_form->setValidator(QStringLiteral("latest_version"), [](const QString& v) {
        // An empty result means the value is accepted. The blank test comes before the pattern, so
        // an untouched field is told to be filled in and not that its format is wrong.
        const QString t = v.trimmed();
        if (t.isEmpty())
            return QStringLiteral("Jaza version");
        return _isValidVersion(t) ? QString() : QStringLiteral("Version iwe kama 1.0.3");
    });
    m_form->setValidator(QStringLiteral("android_url"), [](const QString& v) {
        return v.trimmed().isEmpty() ? QStringLiteral("Jaza android url") : QString();
    });
    m_form->setValidator(QStringLiteral("windows_url"), [](const QString& v) {
        return v.trimmed().isEmpty() ? QStringLiteral("Jaza windows url") : QString();
    });
    // Submitting from the form's fields does the same as the save button. `_saveUpdate` repeats
    // the `_isSaving` test, which also covers the button's path.
    connect(m_form, &ui::FormBuilder::submitRequested, this, [this] {
        if (!_isSaving)
            _saveUpdate();
    });

    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QVBoxLayout* fl = nullptr;
    QFrame* formCard = admin_ui::card(QStringLiteral("updateFormCard"), fl);
    fl->addWidget(admin_ui::heading(QStringLiteral("Weka Toleo Jipya"), QStringLiteral("newReleaseHeading")));
    m_form->addTo(fl);
    m_saveButton = new AdminBusyButton(QStringLiteral("Hifadhi App Update"), QStringLiteral("Inahifadhi..."), ui::Icon::Save);
    m_saveButton->setObjectName(QStringLiteral("saveUpdateButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _saveUpdate(); });
    fl->addSpacing(6);
    fl->addWidget(m_saveButton);
    layout->addWidget(formCard);

    layout->addWidget(admin_ui::heading(QStringLiteral("Historia ya Updates"), QStringLiteral("historyHeading")));
    m_listArea = new QWidget();
    m_listArea->setObjectName(QStringLiteral("updatesList"));
    m_listLayout = new QVBoxLayout(m_listArea);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    layout->addWidget(m_listArea);
    layout->addStretch(1);

    // The record cards hold pixmaps painted in the colours of the moment; rebuilding the list
    // paints them again in the new theme's colours.
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, [this] { refresh(); });
    refresh();
    // The first field is the focus the page chose for itself (the navigator gives it when the
    // page is shown); a focus proxy on the page would send Tab, once it wraps round, past the
    // app bar's buttons straight back to this field.
    m_form->input(QStringLiteral("latest_version"))->setFocus(Qt::OtherFocusReason);
    // Comes last because the coroutine calls `refresh` before its first wait, and that needs the
    // save button and the list layout to exist.
    _loadUpdates();
}

AppUpdateAdminPage::~AppUpdateAdminPage() = default;

// Returns a card with no parent; the list layout it is added to in `refresh` gives it one. A null
// version is shown as "-".
QWidget* AppUpdateAdminPage::recordCard(const Json& record) const
{
    QVBoxLayout* cl = nullptr;
    QFrame* card = admin_ui::card(QStringLiteral("updateRecordCard"), cl);
    cl->setContentsMargins(14, 10, 14, 10);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    cl->addLayout(row);

    const bool active = _flagIsOn(json::field(record, "is_active"));
    const bool force = _flagIsOn(json::field(record, "force_update"));
    auto* disc = new QLabel();
    disc->setObjectName(active ? QStringLiteral("activeRecordIcon") : QStringLiteral("inactiveRecordIcon"));
    disc->setFixedSize(40, 40);
    disc->setAlignment(Qt::AlignCenter);
    disc->setPixmap(recordDisc(active));
    row->addWidget(disc, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const Json& version = json::field(record, "latest_version");
    texts->addWidget(ui::boldLabel(QStringLiteral("Version ") + (version.is_null() ? QStringLiteral("-") : json::text(version)),
                                   nullptr, QStringLiteral("updateRecordTitle")));
    texts->addWidget(ui::plainLabel(QStringLiteral("Force: ") + yesNo(force) + QStringLiteral(" | Active: ") + yesNo(active),
                                    nullptr, QStringLiteral("updateRecordFlags")));
    texts->addWidget(ui::toneLabel(json::text(json::field(record, "created_at")), QStringLiteral("muted"), nullptr,
                                   QStringLiteral("updateRecordCreated")));
    row->addLayout(texts, 1);
    return card;
}

// Brings the widgets in line with `_isSaving`, `_isLoading` and `_updates`, and can be called at
// any time after the widgets are built. The list is thrown away and built again on each call, so
// no pointer to a card may be kept.
void AppUpdateAdminPage::refresh()
{
    m_saveButton->setBusy(_isSaving);

    // `takeAt` hands the item to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted here. Without the first delete the old cards would stay on the
    // list area as children.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Tested before the empty case: during the first load `_updates` is still empty, and the page
    // would otherwise claim that nothing is stored.
    if (_isLoading) {
        auto* holder = new QWidget();
        holder->setObjectName(QStringLiteral("updatesLoading"));
        auto* hl = new QHBoxLayout(holder);
        hl->addWidget(new ui::Spinner(32, holder), 0, Qt::AlignCenter);
        m_listLayout->addWidget(holder);
        return;
    }
    if (_updates.isEmpty()) {
        QVBoxLayout* el = nullptr;
        QFrame* empty = admin_ui::card(QStringLiteral("noUpdatesCard"), el);
        el->addWidget(ui::plainLabel(QStringLiteral("Bado hakuna updates zilizohifadhiwa."), nullptr, QStringLiteral("noUpdatesText")));
        m_listLayout->addWidget(empty);
        return;
    }
    for (const Json& record : std::as_const(_updates))
        m_listLayout->addWidget(recordCard(record));
}

QCoro::Task<> AppUpdateAdminPage::_loadUpdates()
{
    // Becomes null if the page is destroyed while the request is on its way. The coroutine's frame
    // lives on in that case, with `this` dangling, so `self` is asked before each later use of the
    // page.
    QPointer<AppUpdateAdminPage> self = this;
    _isLoading = true;
    refresh();
    try {
        const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(QUrl(updatesListAddress()), kUpdatesTimeout));
        if (reply.status != 200)
            throw AppError(QStringLiteral("Server error ") + QString::number(reply.status));
        const Json decoded = json::parse(reply.body);
        // Filled apart from `_updates` and moved over after the last element passed: one element
        // that is not an object fails the load and leaves the earlier records in place.
        QList<Json> records;
        const Json& data = json::field(decoded, "data");
        if (decoded.is_object() && data.is_array()) {
            for (const Json& element : data) {
                if (!element.is_object())
                    throw UnreadableReplyError(QStringLiteral("FormatException: an update record is not an object: ") + json::dump(element));
                records.append(element);
            }
        }
        if (self)
            _updates = std::move(records);
    } catch (const std::exception& e) {
        if (self)
            SnackBar::showFor(this, QStringLiteral("Kosa la kupakia updates: ") + errorText(e), SnackBar::Kind::Default, 4000);
    }
    if (!self)
        co_return;
    // Reached after success and after a failure alike, so the spinner gives way to a list in both
    // cases; after a failure that is the list held before.
    _isLoading = false;
    refresh();
}

QCoro::Task<> AppUpdateAdminPage::_saveUpdate()
{
    // The form is checked before `_isSaving` is set, so a refused form leaves no busy state
    // behind.
    if (_isSaving || !m_form->validate())
        co_return;
    QPointer<AppUpdateAdminPage> self = this;
    _isSaving = true;
    refresh();
    // C++ does not allow `co_await` inside a catch handler, so the handler only notes the wish and
    // the reload is awaited after the try block.
    bool reloadAfterUnknown = false;
    try {
        Json body = Json::object();
        body["latest_version"] = json::str(m_form->text(QStringLiteral("latest_version")).trimmed());
        body["windows_url"] = json::str(m_form->text(QStringLiteral("windows_url")).trimmed());
        body["android_url"] = json::str(m_form->text(QStringLiteral("android_url")).trimmed());
        // The two flags travel as the numbers 1 and 0, not as JSON booleans.
        body["force_update"] = m_form->checked(QStringLiteral("force_update")) ? 1 : 0;
        body["notes"] = json::str(m_form->text(QStringLiteral("notes")).trimmed());
        body["is_active"] = m_form->checked(QStringLiteral("is_active")) ? 1 : 0;
        HttpRequest request = HttpRequest::postJson(QUrl(updatesSaveAddress()), json::dumpUtf8(body), kUpdatesTimeout);
        request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        // A JSON object is the script's answer whatever the status: one that says success
        // stored the record, any other is the server's refusal.
        const AddressWalk::Rule rule = [](const HttpResponse& reply) {
            const std::optional<Json> decoded = json::tryParse(reply.body);
            if (!decoded || !decoded->is_object())
                return AddressWalk::Verdict::MoveOn;
            // Two forms count as stored: {"success": true} and {"status": "success"}. An object
            // with neither, such as {"message": "x"}, is a refusal; text that is no JSON object
            // has already left through `MoveOn`.
            const bool stored = json::isTrue(json::field(*decoded, "success")) || json::field(*decoded, "status") == Json("success");
            return stored ? AddressWalk::Verdict::Accept : AddressWalk::Verdict::Refusal;
        };
        const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(request, QStringLiteral("App update"), rule);
        if (outcome.result == AddressWalk::Result::Refused) {
            // The rule gave back a verdict and not the parsed object, so the body is parsed again
            // for its message. Without a `message` field a fixed text is used.
            const Json decoded = json::tryParse(outcome.lastReply()->reply->body).value_or(Json());
            const Json& message = json::field(decoded, "message");
            throw AppError(message.is_null() ? QStringLiteral("Imeshindikana kuhifadhi update") : json::text(message));
        }
        // Turns an outcome that holds no accepted answer into an exception. One whose effect is
        // not known arrives at the `OutcomeUnknownError` handler, which has to stand before the
        // general one because handlers are tried in order.
        AddressWalk::replyOrThrow(outcome);
        if (self) {
            SnackBar::showFor(this, QStringLiteral("App update imehifadhiwa kikamilifu."), SnackBar::Kind::Success, 4000);
            m_form->reset();
            // `_isSaving` is still set during this reload, so the button stays busy until the new
            // record can be seen in the list.
            co_await _loadUpdates();
        }
    } catch (const OutcomeUnknownError& e) {
        // The server may hold the record: the list is loaded again and the message says what to
        // check. An answer that cannot be read after a 2xx is no failure: the form is emptied.
        if (self) {
            if (e.doneUnreadable()) {
                SnackBar::showFor(this,
                                  QStringLiteral("Update imefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                                 "Angalia orodha ya updates kabla ya kuhifadhi tena."),
                                  SnackBar::Kind::Warning, 8000);
                m_form->reset();
            } else {
                SnackBar::showFor(this,
                                  QStringLiteral("Hatukupata jibu kamili la server: huenda update hii tayari imehifadhiwa. "
                                                 "Angalia orodha ya updates kabla ya kuhifadhi tena."),
                                  SnackBar::Kind::Error, 8000);
            }
            reloadAfterUnknown = true;
        }
    } catch (const std::exception& e) {
        if (self)
            SnackBar::showFor(this, QStringLiteral("Kosa: ") + errorText(e), SnackBar::Kind::Error, 4000);
    }
    if (self && reloadAfterUnknown)
        co_await _loadUpdates();
    if (!self)
        co_return;
    // Common end of success, refusal and unknown outcome. Any new path that leaves earlier while
    // the page lives must clear the flag too, or the button stays busy.
    _isSaving = false;
    refresh();
}
