/*
 * Lets an administrator edit the system-wide settings in one form, backed by
 * SystemSettingsService. Values travel in a circle: _load() fetches a SystemSettings and fill()
 * writes it into the form, then _save() validates, reads the form back with readForm() and sends
 * it. The two coroutines report their state through the flags _isLoading, _isSaving and
 * _showsDefaultsAfterFailedLoad, which refresh() turns into the visible stack page, the warning
 * and the busy button. Whoever changes a flag must call refresh() afterwards. The form finds its
 * fields by string key, so a key has to be spelled the same in formFields(), fill() and
 * readForm().
 */
#include "system_settings_admin_page.h"

#include "admin/admin_widgets.h"
#include "ui/spinner.h"
#include "core/address_walk.h"
#include "core/system_settings_service.h"
#include "core/theme_provider.h"
#include "platform/app_error.h"
#include "ui/labels.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using ui::FieldKind;
using ui::FieldSpec;

// Lengths are counted in characters (code points) of the trimmed text.
qsizetype settingsCharCount(const QString& text)
{
    // QString::size() would count UTF-16 units, so a character outside the basic plane, such as an
    // emoji, would count twice. Here "  ab " gives 2, and an emoji alone gives 1.
    return text.trimmed().toUcs4().size();
}

// A switch carries its state as the text "true" or "false", the same two words fill() writes
// later. The key is read as Latin-1, the label as UTF-8.
FieldSpec settingsSwitch(const char* key, const char* label, bool on)
{
    FieldSpec s{QString::fromLatin1(key), QString(), QString::fromUtf8(label), FieldKind::Check};
    s.initial = on ? QStringLiteral("true") : QStringLiteral("false");
    return s;
}

// The order here is the order of the switches on the card. Each key must also exist in
// formFields(); maintenance_mode is left out because it is placed below them, beside its message.
const char* const kEnableKeys[] = {"enable_registration", "enable_reports", "enable_assets", "enable_hr",
                                   "enable_katiba_feedback", "enable_app_updates", "enable_user_management"};

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its initial switch states last only until fill() puts loaded values over them.
const QList<ui::FieldSpec>& SystemSettingsAdminPage::formFields()
{
    static const QList<FieldSpec> fields{
        {QStringLiteral("app_title"), QString(), QStringLiteral("Jina la App (AppBar title)"), FieldKind::Text},
        {QStringLiteral("dashboard_subtitle"), QString(), QStringLiteral("Ujumbe wa juu (Dashboard subtitle)"), FieldKind::Text},
        settingsSwitch("enable_registration", "Washa/Zima Usajili", true),
        settingsSwitch("enable_reports", "Washa/Zima Ripoti", true),
        settingsSwitch("enable_assets", "Washa/Zima Mali", true),
        settingsSwitch("enable_hr", "Washa/Zima HR", true),
        settingsSwitch("enable_katiba_feedback", "Washa/Zima Maoni ya Katiba", true),
        settingsSwitch("enable_app_updates", "Washa/Zima App Updates", true),
        settingsSwitch("enable_user_management", "Washa/Zima User Management", true),
        settingsSwitch("maintenance_mode", "Maintenance Mode", false),
        {QStringLiteral("maintenance_message"), QString(), QStringLiteral("Ujumbe wa maintenance (optional)"),
         FieldKind::Multiline, false, {}, {}, 3},
    };
    return fields;
}

SystemSettingsAdminPage::SystemSettingsAdminPage(QWidget* parent)
    : PageScaffold(QStringLiteral("System Customization"), parent)
{
    setObjectName(QStringLiteral("systemSettingsAdminPage"));
    // The callback runs the same _load() as the constructor, so edits not yet saved are replaced
    // by the fetched values.
    admin_ui::setUpPage(this, QStringLiteral("reloadSettingsButton"), [this] { _load(); });

    m_form = new ui::FormBuilder(formFields(), this);
    // An empty result means the value is accepted. Emptiness is tested on the trimmed text, so a
    // title of spaces alone is refused; 120 characters pass and 121 do not.
    m_form->setValidator(QStringLiteral("app_title"), [](const QString& v) {
        if (v.trimmed().isEmpty())
            return QStringLiteral("Jaza jina la app");
        if (settingsCharCount(v) > 120)
            return QStringLiteral("Lisizidi herufi 120");
        return QString();
    });
    // Unlike the title, the subtitle may be empty; 255 characters pass and 256 do not.
    m_form->setValidator(QStringLiteral("dashboard_subtitle"), [](const QString& v) {
        return settingsCharCount(v) > 255 ? QStringLiteral("Lisizidi herufi 255") : QString();
    });
    // A submit from the form does not go through the save button. _save() itself tests only
    // _isSaving, so the _isLoading test here keeps a submit from sending fields that a running
    // load is about to replace.
    connect(m_form, &ui::FormBuilder::submitRequested, this, [this] {
        if (!_isSaving && !_isLoading)
            _save();
    });

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(16, 16, 16, 16);
    m_stack = new QStackedWidget();
    m_stack->setObjectName(QStringLiteral("settingsStack"));
    outer->addWidget(m_stack);
    outer->addStretch(1);

    // Page 0: the progress indicator alone.
    auto* loading = new QWidget();
    loading->setObjectName(QStringLiteral("settingsLoading"));
    auto* ll = new QVBoxLayout(loading);
    ll->addStretch(1);
    ll->addWidget(new ui::Spinner(36, loading), 0, Qt::AlignCenter);
    ll->addStretch(1);
    loading->setMinimumHeight(240);
    // Added first, so it gets index 0; refresh() selects pages by number and depends on this
    // order.
    m_stack->addWidget(loading);

    // Page 1: the form card.
    QVBoxLayout* cl = nullptr;
    QFrame* card = admin_ui::card(QStringLiteral("settingsFormCard"), cl);
    m_defaultsWarning = ui::boldLabel(QString(), nullptr, QStringLiteral("settingsDefaultsWarning"));
    ui::setTone(m_defaultsWarning, QStringLiteral("error"));
    m_defaultsWarning->setText(QStringLiteral(
        "Imeshindikana kupakia settings kutoka server. Fomu inaonyesha settings za kawaida (defaults); "
        "ukihifadhi sasa, zitachukua nafasi ya settings halisi za server."));
    cl->addWidget(m_defaultsWarning);
    cl->addWidget(admin_ui::heading(QStringLiteral("Mwonekano wa Mfumo"), QStringLiteral("appearanceHeading")));
    // One form is spread over several addTo() calls, so headings and dividers can stand between
    // its fields while validation and reading still go through the single m_form.
    m_form->addTo(cl, {QStringLiteral("app_title"), QStringLiteral("dashboard_subtitle")});
    cl->addWidget(ui::divider());
    cl->addWidget(admin_ui::heading(QStringLiteral("Udhibiti wa Mfumo"), QStringLiteral("controlHeading")));
    QStringList switches;
    for (const char* key : kEnableKeys)
        switches << QString::fromLatin1(key);
    m_form->addTo(cl, switches);
    cl->addWidget(ui::divider());
    m_form->addTo(cl, {QStringLiteral("maintenance_mode"), QStringLiteral("maintenance_message")});
    m_saveButton = new AdminBusyButton(QStringLiteral("Hifadhi Settings"), QStringLiteral("Inahifadhi..."), ui::Icon::Save);
    m_saveButton->setObjectName(QStringLiteral("saveSettingsButton"));
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    cl->addSpacing(6);
    cl->addWidget(m_saveButton);
    m_stack->addWidget(card);

    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, [this] { refresh(); });
    // The first field is the focus the page chose for itself (the navigator gives it when the
    // page is shown); a focus proxy on the page would send Tab, once it wraps round, past the
    // app bar's buttons straight back to this field.
    m_form->input(QStringLiteral("app_title"))->setFocus(Qt::OtherFocusReason);
    refresh();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. The widgets and validators must therefore all exist before this call.
    _load();
}

SystemSettingsAdminPage::~SystemSettingsAdminPage() = default;

// Touches no field values, so it can be called at any moment, even while the user is typing.
void SystemSettingsAdminPage::refresh()
{
    m_stack->setCurrentIndex(_isLoading ? 0 : 1);
    m_defaultsWarning->setVisible(_showsDefaultsAfterFailedLoad);
    m_saveButton->setBusy(_isSaving);
}

// Overwrites every field of the form. Errors are cleared last, since messages about the former
// values would otherwise remain beside the new ones.
void SystemSettingsAdminPage::fill(const SystemSettings& s)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    m_form->setText(QStringLiteral("app_title"), s.app_title);
    m_form->setText(QStringLiteral("dashboard_subtitle"), s.dashboard_subtitle);
    m_form->setText(QStringLiteral("maintenance_message"), s.maintenance_message);
    m_form->setText(QStringLiteral("maintenance_mode"), flag(s.maintenance_mode));
    m_form->setText(QStringLiteral("enable_registration"), flag(s.enable_registration));
    m_form->setText(QStringLiteral("enable_reports"), flag(s.enable_reports));
    m_form->setText(QStringLiteral("enable_assets"), flag(s.enable_assets));
    m_form->setText(QStringLiteral("enable_hr"), flag(s.enable_hr));
    m_form->setText(QStringLiteral("enable_katiba_feedback"), flag(s.enable_katiba_feedback));
    m_form->setText(QStringLiteral("enable_app_updates"), flag(s.enable_app_updates));
    m_form->setText(QStringLiteral("enable_user_management"), flag(s.enable_user_management));
    m_form->clearErrors();
}

// Texts are trimmed just as the validators measure them, so the length checked is the length sent.
// A setting without a line here would go out with the struct's default instead of the user's
// choice.
SystemSettings SystemSettingsAdminPage::readForm() const
{
    SystemSettings s;
    s.app_title = m_form->text(QStringLiteral("app_title")).trimmed();
    s.dashboard_subtitle = m_form->text(QStringLiteral("dashboard_subtitle")).trimmed();
    s.maintenance_mode = m_form->checked(QStringLiteral("maintenance_mode"));
    s.maintenance_message = m_form->text(QStringLiteral("maintenance_message")).trimmed();
    s.enable_registration = m_form->checked(QStringLiteral("enable_registration"));
    s.enable_reports = m_form->checked(QStringLiteral("enable_reports"));
    s.enable_assets = m_form->checked(QStringLiteral("enable_assets"));
    s.enable_hr = m_form->checked(QStringLiteral("enable_hr"));
    s.enable_katiba_feedback = m_form->checked(QStringLiteral("enable_katiba_feedback"));
    s.enable_app_updates = m_form->checked(QStringLiteral("enable_app_updates"));
    s.enable_user_management = m_form->checked(QStringLiteral("enable_user_management"));
    return s;
}

QCoro::Task<> SystemSettingsAdminPage::_load()
{
    // The page can be destroyed while the coroutine waits. The QPointer then turns null, and it
    // must be tested after the co_await before any member is used.
    QPointer<SystemSettingsAdminPage> self = this;
    _isLoading = true;
    refresh();
    const SystemSettings settings = co_await SystemSettingsService::fetchSafe();
    if (!self)
        co_return;
    // Filled while the loading page still covers the form, so the card appears with its final
    // values.
    fill(settings);
    // fetchSafe never fails; when its fetch failed and it had nothing but the built-in
    // defaults, saving this form would overwrite the server's real settings unannounced.
    _showsDefaultsAfterFailedLoad = !SystemSettingsService::hasServerSettings();
    _isLoading = false;
    refresh();
    // A hidden widget cannot hold the keyboard focus, so it is requested again now that the form
    // page is current.
    m_form->input(QStringLiteral("app_title"))->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> SystemSettingsAdminPage::_save()
{
    // The flag is tested first, so a second click during a save returns without validating again.
    if (_isSaving || !m_form->validate())
        co_return;
    QPointer<SystemSettingsAdminPage> self = this;
    _isSaving = true;
    refresh();
    try {
        // readForm() runs before the coroutine suspends: what is typed during the wait is not part
        // of this save.
        co_await SystemSettingsService::save(readForm());
        if (self) {
            // The server has now accepted the form's values, so the warning about defaults no
            // longer applies. After an exception it stays as it was.
            _showsDefaultsAfterFailedLoad = false;
            SnackBar::showFor(this, QStringLiteral("System settings zimehifadhiwa."), SnackBar::Kind::Success, 4000);
        }
    } catch (const OutcomeUnknownError& e) {
        // The server may hold the settings: what to check, never a failure to try again.
        if (self && e.doneUnreadable())
            SnackBar::showFor(this,
                              QStringLiteral("Settings zimefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                             "Fungua ukurasa huu upya kuona kabla ya kuhifadhi tena."),
                              SnackBar::Kind::Warning, 8000);
        else if (self)
            SnackBar::showFor(this,
                              QStringLiteral("Hatukupata jibu kamili la server: huenda settings hizi tayari zimehifadhiwa. "
                                             "Fungua ukurasa huu upya kuona kabla ya kuhifadhi tena."),
                              SnackBar::Kind::Error, 8000);
    } catch (const std::exception& e) {
        // OutcomeUnknownError is caught by the handler above, which must stay first if that type
        // derives from std::exception.
        if (self)
            SnackBar::showFor(this, QStringLiteral("Kosa: ") + errorText(e), SnackBar::Kind::Error, 4000);
    }
    // Success and caught errors alike arrive here, so the button is released after a failure too,
    // with the user's input still in the form.
    if (!self)
        co_return;
    _isSaving = false;
    refresh();
}
