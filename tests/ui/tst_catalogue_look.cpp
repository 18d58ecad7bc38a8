// Every screen of the catalogue (and the sign-in screen, the dashboard, and the dialogs, sheets,
// drawer and views they open, see overlayRows) shown at 1366 x 768 (and at 1024 x 640) for an administrator, against
// fake servers that answer the lists with a row or two and every other request with an empty,
// valid reply, and checked as drawn, every page of a tab widget and every page of scrolled
// content included:
//   catalogueLook      (rows "<screen>/light", "<screen>/dark", "<screen>><overlay>/<theme>", at
//                       1366 x 768 and again at 1024 x 640 as "<row>@1024x640/<theme>")
//     - text of every shown, enabled label and button stands out from what is behind it by 4.5:1
//       (3:1 for large text: 24 px, or 18.66 px bold); a disabled one's by 3:1;
//     - the border of every field (line edit, combo box, spin box, text box, field-like picker)
//       stands out from what is just outside it by 3:1;
//     - the hint (placeholder) of every empty line edit stands out from the field by 4.5:1;
//     - the edge of every quick-action card stands out from what is just outside it by 3:1;
//     - the frame of every check box and radio indicator stands out from what surrounds it by 3:1;
//     - in every list, table and calendar, each cell shown (with a row selected, as a user
//       leaves one) reads against the cell's own fill: its text by 4.5:1, its icon and any
//       mark a delegate paints (a row's action buttons) by 3:1; cells drawn in the disabled
//       tone (days of another month) are left out;
//     - every control that Tab reaches changes, once focused, at least as many pixels (of its
//       rect and 3 px around it) as its shorter side, each by 3:1 (its focus ring);
//     - every drop-down list, opened, shows all its items without scrolling (up to the box's
//       visible-item count), each with text, and its highlighted item stands out from the list
//       by 3:1 (its fill, or a frame round it) with its text at 4.5:1 on it; so does the
//       selected row of every other list (the row Enter picks in a search-and-pick list);
//     - every filled button (brand, red, green) stands out from what is just outside it by 3:1
//       (one laid over a picture is left out);
//     - the handle of every scroll bar shown stands out from its groove by 3:1;
//     - the edge of every dialog and sheet stands out from the dimmed page round it by 3:1;
//     - every disabled button's text or icon reads at 3:1 and is dimmed: fainter than it is
//       enabled (its contrast at most 1/1.25 of that);
//     - every busy button keeps its size while busy, and the controls beside it their places;
//     - every busy indicator of unknown length is the shared one (the circle, ui::Spinner, or
//       the bar, ui::BusyBar; a hand-built QProgressBar with no range is a fault), and each
//       one the page holds in sight, shown as its busy state shows it, stands out from what it
//       is drawn on by 3:1.
//   catalogueKeyboard  (rows "<screen>", "<screen>><overlay>", light theme, at 1366 x 768 and
//                       again at 1024 x 640 as "<row>@1024x640")
//     - the first focus is inside the page (or the overlay), is the control the screen chose,
//       else a field, else a control (not the app bar while the page has controls of its own);
//     - Tab from there never leaves the page (or the top overlay), reaches every shown, enabled
//       button and field that takes Tab, brings each control it focuses into sight (scrolled to
//       where the whole of it shows, or as much of it as its scroll area can), and Shift+Tab
//       walks the same way back, bringing each into sight too; a field comes into sight with
//       its caption (the label that names it as its buddy, or the label just above it), either
//       way, where the two fit the scroll area together.
//     - a control in a scroll area that does not scroll sideways is shown whole across;
//   messageActionByKeys (rows "<screen>"): the action of a message is reached by F6 and by Tab
//       from the page's last control, named with its key in its tool tip, pressed by Enter,
//       and the focus comes back to the page afterwards.
// Each row fails once, with every fault of its screen listed (class, object name, text, the
// measured ratio and the two colours). theChecksFindKnownFaults keeps the checks honest on a small
// page with one known fault each.
//
// Environment:
//   KELMO_LOOK_SCREENS=Id1,Id2   only the rows of these screens (ids as in the catalogue, or
//                                LoginPage, DashboardPage) and of their overlays; "Id>overlay"
//                                picks one overlay row
//   KELMO_LOOK_SHOTS=/some/dir   saves "<row>-<theme>.png" of every screen and overlay there
//                                (">" of an overlay row written "_")
//   e.g. KELMO_LOOK_SCREENS=HrDashboardPage KELMO_LOOK_SHOTS=/tmp/look \
//            build/tests/tst_ui -class CatalogueLookTest catalogueLook
#include "app/screen_catalogue.h"
#include "core/app_session.h"
#include "core/app_theme.h"
#include "core/dashboard_page.h"
#include "core/login_page.h"
#include "core/theme_provider.h"
#include "hr/hr_records_view.h"
#include "members/edit_member_page.h"
#include "hr/hr_registers.h"
#include "support/app_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/busy_bar.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QListView>
#include <QListWidget>
#include <QStyleOptionViewItem>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolButton>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>

using testing_support::contrastRatio;
using testing_support::waitUntil;

namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;
// The small window the keyboard walk is also made in (a laptop's screen with the desktop's bars).
constexpr QSize kSmall(1024, 640);
// Pages of scrolled content checked per screen, at most.
constexpr int kScrollSteps = 10;

Json lookAdmin()
{
    return Json{{"id", 1}, {"name", "Neema Mwakyusa"}, {"email", "neema@kelmo.example"}, {"role", "admin"},
                {"permissions", ""}, {"zone_scope", ""}, {"branch", "Nyibuko"}};
}

// What every request without a route of its own gets: success with nothing in it.
FakeReply benignReply(const RecordedRequest&)
{
    return FakeReply::json(Json{{"success", true}, {"status", "success"}, {"message", ""}, {"data", Json::array()},
                                {"total", 0}, {"count", 0}});
}

// A few rows for the lists the screens open with, so that their rows and cards are drawn too.
// A request for counts only, or for a later page, gets the empty reply.
Json lookMembers()
{
    return Json::array({Json{{"id", 11}, {"firstname", "Asha"}, {"middlename", "Juma"}, {"lastname", "Mushi"}, {"jinsia", "KE"},
                             {"simu", "0712000001"}, {"kanda", "KATI"}, {"tawi", "Nyibuko"}, {"created_at", "2026-12-01 09:00:00"}},
                        Json{{"id", 12}, {"firstname", "Baraka"}, {"middlename", ""}, {"lastname", "Mwita"}, {"jinsia", "ME"},
                             {"simu", "0712000002"}, {"kanda", "KASKAZINI"}, {"tawi", "Iyunga"}, {"created_at", "2026-12-02 10:30:00"}}});
}

Json lookAssets()
{
    return Json::array({Json{{"id", 1}, {"nchi", "TANZANIA"}, {"kanda", "KATI"}, {"mkoa", "MBEYA"}, {"wilaya", "Mbeya Mjini"},
                             {"jina_la_mali", "Kiwanja cha Kanisa"}, {"gps_location", ""}, {"mahali_mali_ilipo", ""},
                             {"created_at", "2026-05-01 08:00:00"}}});
}

FakeReply sampleReply(const RecordedRequest& r)
{
    const QString offset = r.query.queryItemValue(QStringLiteral("offset"));
    const bool firstPage = offset.isEmpty() || offset == QLatin1String("0");
    const bool countsOnly = r.query.hasQueryItem(QStringLiteral("count_only")) || r.query.hasQueryItem(QStringLiteral("stats_only"));
    if (countsOnly || !firstPage)
        return benignReply(r);
    const QString script = r.script;
    if (script == QLatin1String("fetch_members.php"))
        return FakeReply::json(Json{{"success", true}, {"data", lookMembers()}});
    if (script == QLatin1String("get_users.php"))
        return FakeReply::json(Json{{"success", true},
                                    {"users", Json::array({Json{{"id", 5}, {"name", "Juma Hassan"}, {"email", "juma@kelmo.example"},
                                                                {"role", "user"}, {"zone_scope", "KATI"}, {"permissions", "registration"}}})}});
    if (script == QLatin1String("pata_matawi.php"))
        return FakeReply::json(Json::array({"Nyibuko", "Iyunga"}));
    if (script == QLatin1String("pata_taarifa_za_tawi.php"))
        return FakeReply::json(Json{{"data", Json::array({Json{{"id", 1}, {"jina_tawi", "NYIBUKO"}, {"kanda", "KATI"}},
                                                          Json{{"id", 2}, {"jina_tawi", "IYUNGA"}, {"kanda", "KATI"}}})}});
    if (script == QLatin1String("pata_wajumbe_mkutano.php"))
        return FakeReply::json(Json{{"data", Json::array({Json{{"id", 1}, {"majina", "Asha Juma"}, {"kanda", "KATI"},
                                                               {"faragha", "NYIBUKO"}, {"nafasi", "Katibu"}}})}});
    if (script == QLatin1String("get_app_updates.php"))
        return FakeReply::json(Json{{"success", true},
                                    {"data", Json::array({Json{{"latest_version", "1.4.2"}, {"force_update", 0}, {"is_active", 1},
                                                               {"created_at", "2026-12-01 10:00:00"}}})}});
    if (script.startsWith(QLatin1String("get_mali_")) && !script.endsWith(QLatin1String("_report.php")))
        return FakeReply::json(lookAssets());
    if (script == QLatin1String("get_hr_employees.php"))
        return FakeReply::json(Json{{"success", true},
                                    {"data", Json::array({Json{{"id", 1}, {"employee_name", "Asha Mushi"}, {"full_name", "Asha Mushi"},
                                                               {"position", "Mhasibu"}, {"department", "Fedha"}, {"status", "Active"}}})}});
    if (script == QLatin1String("db_list_tables.php"))
        return FakeReply::json(Json{{"success", true}, {"tables", Json::array({"wanachama"})}});
    if (script == QLatin1String("db_get_table_rows.php"))
        return FakeReply::json(Json{{"success", true}, {"columns", Json::array({"id", "jina", "simu"})},
                                    {"rows", Json::array({Json{{"id", 1}, {"jina", "Asha Mushi"}, {"simu", "0712000001"}},
                                                          Json{{"id", 2}, {"jina", "Baraka Mwita"}, {"simu", nullptr}}})},
                                    {"primary_key", "id"}, {"total", 2}, {"offset", 0}});
    if (script == QLatin1String("get_hr_leave_requests.php"))
        return FakeReply::json(Json{{"success", true},
                                    {"data", Json::array({Json{{"id", 1}, {"employee_name", "Asha Mushi"}, {"days_requested", 5},
                                                               {"status", "Inasubiri"}}})}});
    return benignReply(r);
}

// ---- the screens

using Opener = std::function<QWidget*()>;

struct ScreenRow {
    QString id;
    Opener make;
};

QList<ScreenRow> screenRows()
{
    QList<ScreenRow> rows;
    rows << ScreenRow{QStringLiteral("LoginPage"), [] { return static_cast<QWidget*>(new LoginPage()); }};
    rows << ScreenRow{QStringLiteral("DashboardPage"), [] { return static_cast<QWidget*>(new DashboardPage(lookAdmin())); }};
    // Opened from a member's sheet, not from the catalogue.
    rows << ScreenRow{QStringLiteral("EditMemberPage"), [] { return static_cast<QWidget*>(new EditMemberPage(lookMembers()[0], 1, true)); }};
    for (const ScreenEntry& e : app_catalogue::entries()) {
        if (!e.isBuilt())
            continue;
        const ScreenFactory factory = e.factory;
        rows << ScreenRow{e.id, [factory] { return factory(ScreenArgs{lookAdmin()}); }};
    }
    return rows;
}

// A dialog, sheet or drawer a screen opens (with the sample rows at most): the controls
// clicked to open it, and, for a layer of the screen's own (not a navigator overlay), the name
// of the widget that holds it ("page": another part of the page itself, such as a view its
// navigation shows).
struct OverlayRow {
    QString screen;
    QString name;
    QString trigger;
    QString layer;
};

QList<OverlayRow> overlayRows()
{
    auto row = [](const char* screen, const char* name, const char* trigger, const char* layer = "") {
        return OverlayRow{QString::fromLatin1(screen), QString::fromLatin1(name), QString::fromLatin1(trigger),
                          QString::fromLatin1(layer)};
    };
    return {
        row("DashboardPage", "password", "changePasswordButton"),
        row("DashboardPage", "drawer", "menuButton", "dashboardDrawerLayer"),
        row("OfferingsPage", "datePicker", "dateField"),
        row("TithesPage", "memberSheet", "memberField"),
        row("TithesPage", "datePicker", "dateField"),
        row("RegistrationPage", "birthDate", "dobField"),
        row("RegistrationPage", "services", "kelmoServicesField"),
        row("RegistrationPage", "regionPicker", "regionPicker"),
        row("WajumbeMkutanoMkuuPage", "faragha", "faraghaField"),
        row("UserManagementPage", "deleteUser", "tab:1|deleteUserButton"),
        row("HrDashboardPage", "employees", "hrNav_employees", "page"),
        row("HrDashboardPage", "leave", "hrNav_leave", "page"),
        row("HrDashboardPage", "editDialog", "hrNav_employees|row:edit"),
        row("HrDashboardPage", "statusDialog", "hrNav_leave|row:status"),
        row("HrDashboardPage", "deleteDialog", "hrNav_employees|row:delete"),
        row("UserManagementPage", "editAccess", "tab:2|editAccessButton"),
    };
}

// The first shown, enabled widget of that name, scrolled into view.
QWidget* shownNamed(QWidget* page, const QString& name)
{
    for (QWidget* w : page->findChildren<QWidget*>(name)) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p))
                scroll->ensureWidgetVisible(w, 20, 20);
        QCoreApplication::processEvents();
        return w;
    }
    return nullptr;
}

QStringList wantedScreens()
{
    const QString v = qEnvironmentVariable("KELMO_LOOK_SCREENS");
    QStringList out;
    for (const QString& s : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << s.trimmed();
    return out;
}

bool wanted(const QString& screen)
{
    const QStringList w = wantedScreens();
    return w.isEmpty() || w.contains(screen);
}

// ---- the window

struct LookWindow {
    testing_support::TwoServers servers;
    QWidget window;
    Navigator* nav = nullptr;
    QWidget* page = nullptr;
    QPointer<QWidget> chosen;

    explicit LookWindow(QSize size = QSize(kWidth, kHeight))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(&window);
        layout->addWidget(nav);
        window.resize(size);
        servers.primary.route(QStringLiteral("*"), sampleReply);
        servers.secondary.route(QStringLiteral("*"), sampleReply);
    }

    int requests() const { return int(servers.primary.requests().size() + servers.secondary.requests().size()); }

    // Waits (bounded) until no request has come for a while and no progress cover is up.
    bool settle(int boundMs = 4000)
    {
        QElapsedTimer quiet;
        quiet.start();
        int seen = requests();
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (requests() != seen || nav->isProgressCoverShown()) {
                seen = requests();
                quiet.restart();
                return false;
            }
            return quiet.elapsed() >= 60;
        }, boundMs);
    }

    bool open(const Opener& make)
    {
        page = make();
        if (!page)
            return false;
        chosen = page->focusWidget() ? page->focusWidget() : page->focusProxy();
        nav->push(page);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        settle();
        return true;
    }

};

bool inside(const QWidget* w, const QWidget* area) { return w && (w == area || area->isAncestorOf(w)); }

QString describe(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        out += QStringLiteral(" \"") + text + QLatin1Char('"');
    return out;
}

// The widget's rect in the window's coordinates when the whole of it is shown (not cut by a
// scroll area or any other parent); an empty rect otherwise.
QRect shownRect(const QWidget* w, const QWidget* window)
{
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return {};
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect pr(p->mapTo(window, QPoint(0, 0)), p->size());
        if (!pr.contains(r))
            return {};
        if (p == window)
            break;
    }
    return r;
}

QString plainText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text.trimmed();
    QString t = text;
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return t.trimmed();
}

bool isLargeText(const QFont& font)
{
    const QFontInfo info(font);
    const int px = info.pixelSize();
    return px >= 24 || (px >= 19 && info.weight() >= QFont::Bold);
}

QString hex(QRgb c) { return QColor::fromRgb(c).name(); }

double pixelContrast(QRgb a, QRgb b) { return contrastRatio(QColor::fromRgb(a), QColor::fromRgb(b)); }

// The most common colour of a region (what is behind), and the pixel that stands out most.
struct Measure {
    QRgb background = 0;
    QRgb ink = 0;
    double contrast = 1.0;
};

// `ignore`: pixels of this colour are no ink (what shows round the corners of a filled badge
// or chip is the surface beneath it).
Measure measure(const QImage& image, const QRect& region, std::optional<QRgb> ignore = std::nullopt)
{
    QHash<QRgb, int> counts;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    Measure m;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            m.background = it.key();
        }
    m.ink = m.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (ignore && pixelContrast(*ignore, it.key()) < 1.1)
            continue;
        const double c = contrastRatio(QColor::fromRgb(m.background), QColor::fromRgb(it.key()));
        if (c > m.contrast) {
            m.contrast = c;
            m.ink = it.key();
        }
    }
    return m;
}


// The strokes of small text are smoothed: few of their pixels, or none, reach the full colour
// of the ink. When the ink the widget is drawn with (its palette, which its style sheet sets)
// is found in the region, that ink is measured instead.
void confirmInk(const QImage& image, const QRect& region, const QWidget* w, Measure& m)
{
    const bool button = qobject_cast<const QAbstractButton*>(w);
    QColor ink = w->palette().color(QPalette::Active, button ? QPalette::ButtonText : QPalette::WindowText);
    const QColor bg = QColor::fromRgb(m.background);
    if (ink.alpha() < 255) {
        const double a = ink.alphaF();
        ink = QColor::fromRgbF(ink.redF() * a + bg.redF() * (1 - a), ink.greenF() * a + bg.greenF() * (1 - a),
                               ink.blueF() * a + bg.blueF() * (1 - a));
    }
    const double inkContrast = contrastRatio(ink, bg);
    if (inkContrast <= m.contrast)
        return;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (contrastRatio(QColor::fromRgb(image.pixel(x, y)), ink) <= 1.2) {
                m.contrast = inkContrast;
                m.ink = ink.rgb();
                return;
            }
}

bool isField(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    return w->property("variant").toString() == QLatin1String("field") || w->property("pickerField").toBool();
}

// A widget inside a spin box or combo box (its line edit) is part of that field.
bool isPartOfField(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    return false;
}

// The sign-in screen's language switcher is a text control with an arrow, drawn with no panel
// (as a link is), not a field.
bool isSignInLanguageSwitcher(const QWidget* w, const QWidget* page)
{
    return page->objectName() == QLatin1String("loginPage") && w->objectName() == QLatin1String("languageSwitcher");
}

bool takesTab(const QWidget* w, const QWidget* area)
{
    return inside(w, area) && w != area && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
        && !w->focusProxy() && w->isVisible();
}

// The buttons and fields a keyboard user must be able to reach.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || isField(w);
}

QList<QWidget*> tabStops(QWidget* area)
{
    QList<QWidget*> out;
    for (QWidget* w : area->findChildren<QWidget*>())
        if (takesTab(w, area) && !qobject_cast<QScrollArea*>(w) && !isPartOfField(w))
            out << w;
    return out;
}

// ---- the look checks

struct Faults {
    QStringList lines;
    // Widgets already checked (at an earlier scroll position), per check.
    QSet<const QWidget*> texts, borders, indicators, rings, placeholders, cells, dropDowns, menus, busy, filled, scrollBars, disabled,
        spinners;
    void add(const QString& what, const QWidget* w, const QString& detail)
    {
        lines << QStringLiteral("%1 %2: %3").arg(what, describe(w), detail);
    }
};

void checkTexts(const QImage& image, QWidget* area, QWidget* window, Faults& faults)
{
    for (QWidget* w : area->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const bool disabled = !w->isEnabled();
        QString text;
        QRect region;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || (!label->pixmap().isNull()))
                continue;
            text = plainText(label->text());
            region = shownRect(w, window);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text().trimmed();
            if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                continue;
            region = shownRect(w, window);
            if (!region.isEmpty() && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
                QStyleOptionButton opt;
                opt.initFrom(w);
                opt.text = button->text();
                const QRect contents = w->style()->subElementRect(
                    qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, w);
                region = QRect(w->mapTo(window, contents.topLeft()), contents.size());
            } else if (region.width() > 16 && region.height() > 16) {
                // Inside the button's frame and rounded corners: what is behind its label.
                region.adjust(3, 3, -3, -3);
            }
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            // Each tab's label against its tab.
            const QRect shown = shownRect(w, window);
            if (shown.isEmpty() || faults.texts.contains(w))
                continue;
            faults.texts.insert(w);
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabText(i).trimmed().isEmpty() || !bar->isTabEnabled(i))
                    continue;
                const QRect tab = bar->tabRect(i).adjusted(3, 3, -3, -3);
                const Measure m = measure(image, QRect(w->mapTo(window, tab.topLeft()), tab.size()));
                if (m.contrast < 4.5)
                    faults.add(QStringLiteral("text"), w, QStringLiteral("tab \"%1\": %2 < 4.5 (%3 on %4)")
                                                              .arg(bar->tabText(i)).arg(m.contrast, 0, 'f', 2).arg(hex(m.ink), hex(m.background)));
            }
            continue;
        } else {
            continue;
        }
        if (text.isEmpty() || region.isEmpty() || faults.texts.contains(w))
            continue;
        faults.texts.insert(w);
        Measure m = measure(image, region);
        // A label with a fill of its own (a badge, a chip): the surface showing round its
        // corners is no ink.
        const QPoint beside(region.left() - 1, region.center().y());
        if (image.rect().contains(beside)) {
            const QRgb outside = image.pixel(beside) | 0xFF000000u;
            if (pixelContrast(outside, m.background) >= 1.1)
                m = measure(image, region, outside);
        }
        // A text of symbols only (an arrow, a cross) is a glyph standing for an icon: 3:1.
        static const QRegularExpression letterOrDigit(QStringLiteral("[\\p{L}\\p{N}]"));
        const bool glyph = !text.contains(letterOrDigit);
        // A disabled control's text is dimmed, yet still read: 3:1.
        const double need = disabled || glyph || isLargeText(w->font()) ? 3.0 : 4.5;
        if (m.contrast < need && !disabled)
            confirmInk(image, region, w, m);
        if (m.contrast < need)
            faults.add(disabled ? QStringLiteral("disabled text") : QStringLiteral("text"), w, QStringLiteral("%1 < %2 (%3 on %4)")
                                                       .arg(m.contrast, 0, 'f', 2).arg(need).arg(hex(m.ink), hex(m.background)));
    }
}

// The border of a field against what is just outside it, at the middle of each side.
void checkFieldBorders(const QImage& image, QWidget* area, QWidget* window, Faults& faults)
{
    for (QWidget* w : area->findChildren<QWidget*>()) {
        const bool edged = w->property("actionCard").toBool();
        if (!w->isVisible() || !w->isEnabled() || !(isField(w) || edged) || isPartOfField(w) || isSignInLanguageSwitcher(w, area))
            continue;
        const QRect r = shownRect(w, window);
        if (r.isEmpty() || faults.borders.contains(w))
            continue;
        faults.borders.insert(w);
        struct Side {
            QPoint outside;
            QPoint in1;
            QPoint in2;
        };
        const int cx = r.center().x();
        const int cy = r.center().y();
        const Side sides[] = {
            {{r.left() - 2, cy}, {r.left(), cy}, {r.left() + 1, cy}},
            {{r.right() + 2, cy}, {r.right(), cy}, {r.right() - 1, cy}},
            {{cx, r.top() - 2}, {cx, r.top()}, {cx, r.top() + 1}},
            {{cx, r.bottom() + 2}, {cx, r.bottom()}, {cx, r.bottom() - 1}},
        };
        double worst = 100;
        QRgb worstIn = 0;
        QRgb worstOut = 0;
        for (const Side& s : sides) {
            if (!image.rect().contains(s.outside))
                continue;
            const QRgb out = image.pixel(s.outside);
            const QRgb a = image.pixel(s.in1);
            const QRgb b = image.pixel(s.in2);
            const double c = std::max(pixelContrast(out, a), pixelContrast(out, b));
            if (c < worst) {
                worst = c;
                worstIn = pixelContrast(out, a) >= pixelContrast(out, b) ? a : b;
                worstOut = out;
            }
        }
        if (worst < 3.0)
            faults.add(edged ? QStringLiteral("edge") : QStringLiteral("border"), w, QStringLiteral("%1 < 3 (%2 against %3)")
                                                         .arg(worst, 0, 'f', 2).arg(hex(worstIn), hex(worstOut)));
    }
}

// The indicator of a check box or radio button against the ring of pixels around it.
void checkIndicators(const QImage& image, QWidget* area, QWidget* window, Faults& faults)
{
    for (QWidget* w : area->findChildren<QWidget*>()) {
        const bool check = qobject_cast<QCheckBox*>(w);
        const bool radio = qobject_cast<QRadioButton*>(w);
        if ((!check && !radio) || !w->isVisible() || !w->isEnabled() || shownRect(w, window).isEmpty()
            || faults.indicators.contains(w))
            continue;
        faults.indicators.insert(w);
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.text = static_cast<QAbstractButton*>(w)->text();
        const QRect ind = w->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, w);
        if (ind.isEmpty())
            continue;
        const QRect r(w->mapTo(window, ind.topLeft()), ind.size());
        QHash<QRgb, int> ring;
        const QRect outer = r.adjusted(-3, -3, 3, 3).intersected(image.rect());
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (!r.contains(x, y))
                    ++ring[image.pixel(x, y) | 0xFF000000u];
        QRgb around = 0;
        int best = -1;
        for (auto it = ring.cbegin(); it != ring.cend(); ++it)
            if (it.value() > best) {
                best = it.value();
                around = it.key();
            }
        double c = 1.0;
        QRgb frame = around;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.rect().contains(x, y)) {
                    const double v = pixelContrast(around, image.pixel(x, y));
                    if (v > c) {
                        c = v;
                        frame = image.pixel(x, y);
                    }
                }
        if (c < 3.0)
            faults.add(QStringLiteral("indicator"), w, QStringLiteral("%1 < 3 (%2 against %3)")
                                                            .arg(c, 0, 'f', 2).arg(hex(frame), hex(around)));
    }
}

// The hint of an empty line edit against the field, over the part of the field where text is
// typed (clear of the icons of its actions).
void checkPlaceholders(const QImage& image, QWidget* area, QWidget* window, Faults& faults)
{
    for (QLineEdit* edit : area->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || !edit->isEnabled() || !edit->text().isEmpty() || edit->placeholderText().isEmpty()
            || faults.placeholders.contains(edit))
            continue;
        const QRect shown = shownRect(edit, window);
        if (shown.isEmpty())
            continue;
        faults.placeholders.insert(edit);
        int left = 3;
        int right = edit->width() - 4;
        for (QWidget* child : edit->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            if (child->geometry().center().x() < edit->width() / 2)
                left = std::max(left, child->geometry().right() + 1);
            else
                right = std::min(right, child->geometry().left() - 1);
        }
        const QRect local(left, 3, right - left, edit->height() - 6);
        if (local.width() <= 4 || local.height() <= 4)
            continue;
        const QRect region(edit->mapTo(window, local.topLeft()), local.size());
        Measure m = measure(image, region);
        // Smoothed strokes: the hint's own colour, when it is found there.
        QColor ink = edit->palette().color(QPalette::Active, QPalette::PlaceholderText);
        const QColor bg = QColor::fromRgb(m.background);
        if (ink.alpha() < 255) {
            const double a = ink.alphaF();
            ink = QColor::fromRgbF(ink.redF() * a + bg.redF() * (1 - a), ink.greenF() * a + bg.greenF() * (1 - a),
                                   ink.blueF() * a + bg.blueF() * (1 - a));
        }
        if (m.contrast < 4.5 && contrastRatio(ink, bg) > m.contrast) {
            const QRect r = region.intersected(image.rect());
            bool found = false;
            for (int y = r.top(); y <= r.bottom() && !found; ++y)
                for (int x = r.left(); x <= r.right() && !found; ++x)
                    found = contrastRatio(QColor::fromRgb(image.pixel(x, y)), ink) <= 1.2;
            if (found) {
                m.contrast = contrastRatio(ink, bg);
                m.ink = ink.rgb();
            }
        }
        if (m.contrast < 4.5)
            faults.add(QStringLiteral("hint"), edit, QStringLiteral("\"%1\": %2 < 4.5 (%3 on %4)")
                                                         .arg(edit->placeholderText()).arg(m.contrast, 0, 'f', 2)
                                                         .arg(hex(m.ink), hex(m.background)));
    }
}

// The strongest contrast of any pixel of `region` against `background`.
Measure strongestAgainst(const QImage& image, const QRect& region, QRgb background)
{
    Measure m;
    m.background = background;
    m.ink = background;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double c = pixelContrast(background, image.pixel(x, y));
            if (c > m.contrast) {
                m.contrast = c;
                m.ink = image.pixel(x, y);
            }
        }
    return m;
}

void checkHighlightedRow(const QImage& image, const QRect& row, const QColor& ink, const QString& text, const QString& what,
                         const QWidget* w, Faults& faults);

// The cells of the item views shown: text, icon and painted marks against the cell's fill.
void checkCells(LookWindow& lw, QWidget* area, Faults& faults)
{
    QWidget* window = &lw.window;
    for (QAbstractItemView* view : area->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (qobject_cast<QHeaderView*>(view) || !view->isVisible() || !view->isEnabled() || !model || model->rowCount() == 0
            || faults.cells.contains(view))
            continue;
        const QRect port = shownRect(view->viewport(), window);
        if (port.isEmpty())
            continue;
        faults.cells.insert(view);
        // A row selected, as a user leaves one: its cells are drawn on the selection's fill.
        QItemSelectionModel* selection = view->selectionModel();
        bool selectedHere = false;
        if (selection && !selection->hasSelection() && view->selectionMode() != QAbstractItemView::NoSelection) {
            selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selectedHere = true;
        }
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor disabledInk = view->palette().color(QPalette::Disabled, QPalette::Text);
        auto* table = qobject_cast<QTableView*>(view);
        auto* list = qobject_cast<QListView*>(view);
        // The selected row of a list (the one Enter picks where a search field leads it) stands
        // out from the list round it.
        const QByteArray listClass = view->metaObject()->className();
        if (list && selection && (listClass == "QListWidget" || listClass == "QListView") && list->viewMode() == QListView::ListMode) {
            const QModelIndexList chosen = selection->selectedIndexes();
            if (!chosen.isEmpty()) {
                const QRect r = list->visualRect(chosen.first()).intersected(list->viewport()->rect());
                const QImage shot = image.copy(port);
                if (r.height() >= 6 && r.height() * 2 < shot.height())
                    checkHighlightedRow(shot, r, list->palette().color(QPalette::HighlightedText), chosen.first().data().toString(),
                                        QStringLiteral("list"), view, faults);
            }
        }
        QSet<QString> seen;  // one fault per view and kind
        const int rows = std::min(model->rowCount(), 12);
        for (int row = 0; row < rows; ++row) {
            if ((table && table->isRowHidden(row)) || (list && list->isRowHidden(row)))
                continue;
            for (int column = 0; column < model->columnCount(); ++column) {
                if (table && table->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column);
                if (!(model->flags(index) & Qt::ItemIsEnabled))
                    continue;
                const QVariant fore = index.data(Qt::ForegroundRole);
                if (fore.isValid() && qvariant_cast<QBrush>(fore).color() == disabledInk)
                    continue;
                QRect cell = view->visualRect(index).intersected(view->viewport()->rect()).adjusted(1, 1, -1, -1);
                if (cell.width() < 6 || cell.height() < 6)
                    continue;
                cell = QRect(view->viewport()->mapTo(window, cell.topLeft()), cell.size()).intersected(port);
                const QRgb fill = measure(image, cell).background;
                const bool selected = selection && selection->isSelected(index);
                const QString where = QStringLiteral("row %1, column %2%3").arg(row).arg(column).arg(selected ? QStringLiteral(" (selected)") : QString());
                const QString text = index.data(Qt::DisplayRole).toString().trimmed();
                const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
                QRect textPart = cell;
                if (!icon.isNull()) {
                    const QSize size = view->iconSize().isValid() ? view->iconSize()
                                                                  : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                                          view->style()->pixelMetric(QStyle::PM_SmallIconSize));
                    // Where the style puts the icon of such an item (the text beside it is left out).
                    QStyleOptionViewItem option;
                    option.initFrom(view);
                    option.rect = view->visualRect(index);
                    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
                    option.text = text;
                    option.icon = icon;
                    option.decorationSize = size;
                    option.decorationPosition = QStyleOptionViewItem::Left;
                    option.decorationAlignment = Qt::AlignCenter;
                    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
                    option.font = view->font();
                    option.fontMetrics = QFontMetrics(view->font());
                    const QRect decoration = view->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, view);
                    const QRect iconPart = QRect(view->viewport()->mapTo(window, decoration.topLeft()), decoration.size()).intersected(cell);
                    textPart.setLeft(iconPart.right() + 1);
                    const Measure m = strongestAgainst(image, iconPart, fill);
                    if (m.contrast < 3.0 && !seen.contains(QStringLiteral("icon%1").arg(selected))) {
                        seen.insert(QStringLiteral("icon%1").arg(selected));
                        faults.add(QStringLiteral("icon"), view, QStringLiteral("%1: %2 < 3 (%3 on %4)")
                                                                     .arg(where).arg(m.contrast, 0, 'f', 2).arg(hex(m.ink), hex(fill)));
                    }
                }
                if (!text.isEmpty()) {
                    Measure m = strongestAgainst(image, textPart, fill);
                    QColor ink = fore.isValid() ? qvariant_cast<QBrush>(fore).color()
                                                : view->palette().color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
                    const double inkContrast = contrastRatio(ink, QColor::fromRgb(fill));
                    if (m.contrast < 4.5 && inkContrast > m.contrast && ink.alpha() == 255) {
                        const QRect r = textPart.intersected(image.rect());
                        bool found = false;
                        for (int y = r.top(); y <= r.bottom() && !found; ++y)
                            for (int x = r.left(); x <= r.right() && !found; ++x)
                                found = contrastRatio(QColor::fromRgb(image.pixel(x, y)), ink) <= 1.2;
                        if (found) {
                            m.contrast = inkContrast;
                            m.ink = ink.rgb();
                        }
                    }
                    if (m.contrast < 4.5 && !seen.contains(QStringLiteral("text%1").arg(selected))) {
                        seen.insert(QStringLiteral("text%1").arg(selected));
                        faults.add(QStringLiteral("cell"), view, QStringLiteral("%1 \"%2\": %3 < 4.5 (%4 on %5)")
                                                                     .arg(where, text.left(20)).arg(m.contrast, 0, 'f', 2)
                                                                     .arg(hex(m.ink), hex(fill)));
                    }
                } else if (icon.isNull()) {
                    // Marks a delegate paints (buttons of an actions cell): each group of
                    // columns with ink, apart from the next by a few plain columns, against
                    // its own most common colour (a chip under a glyph is its fill).
                    const QRect r = cell.intersected(image.rect());
                    int start = -1;
                    int plain = 0;
                    auto checkGroup = [&](int from, int to) {
                        const QRect group(from, r.top(), to - from + 1, r.height());
                        const Measure local = measure(image, group);
                        if (local.contrast < 3.0 && local.contrast > 1.05 && !seen.contains(QStringLiteral("mark%1").arg(selected))) {
                            seen.insert(QStringLiteral("mark%1").arg(selected));
                            faults.add(QStringLiteral("mark"), view, QStringLiteral("%1, x %2-%3: %4 < 3 (%5 on %6)")
                                                                         .arg(where).arg(from - cell.left()).arg(to - cell.left())
                                                                         .arg(local.contrast, 0, 'f', 2).arg(hex(local.ink), hex(local.background)));
                        }
                    };
                    for (int x = r.left(); x <= r.right(); ++x) {
                        bool ink = false;
                        for (int y = r.top(); y <= r.bottom() && !ink; ++y)
                            ink = pixelContrast(fill, image.pixel(x, y)) >= 1.1;
                        if (ink) {
                            if (start < 0)
                                start = x;
                            plain = 0;
                        } else if (start >= 0 && ++plain >= 3) {
                            checkGroup(start, x - plain);
                            start = -1;
                        }
                    }
                    if (start >= 0)
                        checkGroup(start, r.right());
                }
            }
        }
        if (selectedHere)
            selection->clearSelection();
    }
}

// The focus ring of a control shown at `shown` (window coordinates), from the grabs of
// `region` (its rect and 3 px round it) before and after it took the focus: at least as many
// pixels as its shorter side change by 3:1 ("" when they do).
QString ringFault(const QImage& before, const QImage& after, const QRect& shown, const QRect& region)
{
    int changed = 0;
    QRgb from = 0;
    QRgb to = 0;
    double strongest = 1.0;
    const int h = std::min(before.height(), after.height());
    const int wd = std::min(before.width(), after.width());
    // Only the band along the edge counts: a ring is drawn there, while the text cursor or
    // a selection that focusing shows inside is no ring.
    const QRect inner = shown.adjusted(5, 5, -5, -5).translated(-region.topLeft());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < wd; ++x) {
            if (inner.contains(x, y))
                continue;
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (a == b)
                continue;
            const double c = pixelContrast(a, b);
            if (c >= 3.0)
                ++changed;
            if (c > strongest) {
                strongest = c;
                from = a;
                to = b;
            }
        }
    const int need = std::min(shown.width(), shown.height());
    if (changed >= need)
        return {};
    return QStringLiteral("%1 pixels changed by 3:1, need %2 (strongest %3: %4 to %5)")
        .arg(changed).arg(need).arg(strongest, 0, 'f', 2).arg(hex(from), hex(to));
}

// Focuses each control in turn: its rect and 3 px around it must change, in at least as many
// pixels as its shorter side, by 3:1.
void checkFocusRings(LookWindow& lw, QWidget* area, Faults& faults)
{
    QWidget* window = &lw.window;
    const int overlaysBefore = int(lw.nav->overlays().size());
    QPointer<QWidget> restore = QApplication::focusWidget();
    for (QWidget* w : tabStops(area)) {
        const QRect shown = shownRect(w, window);
        if (shown.isEmpty() || !isControl(w) && !qobject_cast<QAbstractItemView*>(w) && !w->property("card").toBool()
                                   && !w->property("outlinedCard").toBool()
            || faults.rings.contains(w))
            continue;
        faults.rings.insert(w);
        const QRect region = shown.adjusted(-3, -3, 3, 3).intersected(window->rect());
        if (QApplication::focusWidget() == w)
            w->clearFocus();
        QCoreApplication::processEvents();
        const QImage before = window->grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        w->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        if (QApplication::focusWidget() != w) {
            faults.add(QStringLiteral("ring"), w, QStringLiteral("does not take the focus"));
            continue;
        }
        const QImage after = window->grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        w->clearFocus();
        if (lw.nav->overlays().size() != overlaysBefore) {
            faults.add(QStringLiteral("ring"), w, QStringLiteral("opens an overlay when focused"));
            if (QWidget* top = lw.nav->topOverlay())
                lw.nav->closeOverlay(top);
            QCoreApplication::processEvents();
            continue;
        }
        if (const QString fault = ringFault(before, after, shown, region); !fault.isEmpty())
            faults.add(QStringLiteral("ring"), w, fault);
    }
    if (restore && restore->isVisible())
        restore->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

void saveShot(const QImage& image, const QString& row, const QString& theme);

// A highlighted row of a list (a drop-down's or a menu's) as drawn in `image`: it stands out
// from the list round it by 3:1 (its fill, or a frame round it) and its text reads on it by 4.5:1
// (`ink`: the colour the text is drawn in, found where the strokes are smoothed).
void checkHighlightedRow(const QImage& image, const QRect& row, const QColor& ink, const QString& text, const QString& what,
                         const QWidget* w, Faults& faults)
{
    const QRect r = row.intersected(image.rect());
    QHash<QRgb, int> outside;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!r.contains(x, y))
                ++outside[image.pixel(x, y) | 0xFF000000u];
    if (r.isEmpty() || outside.isEmpty())
        return;
    QRgb list = 0;
    int best = -1;
    for (auto it = outside.cbegin(); it != outside.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            list = it.key();
        }
    int band = 0;
    int strong = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (x > r.left() + 1 && x < r.right() - 1 && y > r.top() + 1 && y < r.bottom() - 1)
                continue;
            ++band;
            if (pixelContrast(list, image.pixel(x, y)) >= 3.0)
                ++strong;
        }
    Measure m = measure(image, r.adjusted(3, 3, -3, -3));
    if (strong * 2 < band)
        faults.add(what, w,
                   QStringLiteral("highlighted item \"%1\" stands out %2 < 3 (fill %3 in list %4)")
                       .arg(text).arg(pixelContrast(list, m.background), 0, 'f', 2).arg(hex(m.background), hex(list)));
    if (m.contrast < 4.5) {
        const QRect inner = r.adjusted(3, 3, -3, -3);
        for (int y = inner.top(); y <= inner.bottom() && m.contrast < 4.5; ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                if (contrastRatio(QColor::fromRgb(image.pixel(x, y)), ink) <= 1.2) {
                    m.contrast = contrastRatio(ink, QColor::fromRgb(m.background));
                    m.ink = ink.rgb();
                    break;
                }
    }
    if (m.contrast < 4.5 && !text.trimmed().isEmpty())
        faults.add(what, w, QStringLiteral("highlighted item's text %1 < 4.5 (%2 on %3)")
                                .arg(m.contrast, 0, 'f', 2).arg(hex(m.ink), hex(m.background)));
}

// Opens each drop-down list of the area (once per box) and checks it as drawn.
void checkDropDowns(LookWindow& lw, QWidget* area, const QString& row, const QString& theme, Faults& faults)
{
    for (QComboBox* box : area->findChildren<QComboBox*>()) {
        if (!box->isVisible() || !box->isEnabled() || box->count() == 0 || shownRect(box, &lw.window).isEmpty()
            || faults.dropDowns.contains(box))
            continue;
        faults.dropDowns.insert(box);
        box->showPopup();
        QAbstractItemView* view = box->view();
        QWidget* popup = view->window();
        if (!waitUntil([&] { return popup->isVisible(); })) {
            faults.add(QStringLiteral("drop-down"), box, QStringLiteral("does not open"));
            continue;
        }
        // The item Enter picks: the list's current one (the chosen item, or the first when the
        // box has no choice yet), as the list has it once it has the keyboard.
        waitUntil([&] { return view->hasFocus() && view->currentIndex().isValid(); });
        const QModelIndex item = view->currentIndex();
        if (!item.isValid()) {
            faults.add(QStringLiteral("drop-down"), box, QStringLiteral("opens with no item that Enter would pick"));
            box->hidePopup();
            waitUntil([&] { return !popup->isVisible(); });
            continue;
        }
        QCoreApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!qEnvironmentVariableIsEmpty("KELMO_LOOK_SHOTS"))
            saveShot(popup->grab().toImage(), row + QStringLiteral("_dropDown_") + box->objectName(), theme);
        // Every item without scrolling.
        bool scrolls = view->verticalScrollBar()->maximum() > 0;
        for (QWidget* w : popup->findChildren<QWidget*>())
            if (w->isVisible() && QByteArray(w->metaObject()->className()).contains("Scroller"))
                scrolls = true;
        if (box->count() <= box->maxVisibleItems() && scrolls)
            faults.add(QStringLiteral("drop-down"), box,
                       QStringLiteral("%1 items open in a list %2 px high that scrolls").arg(box->count()).arg(view->viewport()->height()));
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).trimmed().isEmpty() && box->itemIcon(i).isNull()) {
                faults.add(QStringLiteral("drop-down"), box, QStringLiteral("item %1 is blank").arg(i));
                break;
            }
        // The highlighted item against the list round it.
        checkHighlightedRow(image, view->visualRect(item), view->palette().color(QPalette::HighlightedText),
                            box->itemText(item.row()), QStringLiteral("drop-down"), box, faults);
        box->hidePopup();
        waitUntil([&] { return !popup->isVisible(); });
        QCoreApplication::processEvents();
    }
}

// The weakest contrast, at the middle of each side of `r`, between what is just outside and
// the button's edge (its border or its fill `fill`); 100 for a button drawn with no panel of
// its own (text or icon on what is behind), which has no edge to see.
struct Edge {
    double contrast = 100;
    QRgb in = 0;
    QRgb out = 0;
};
Edge buttonEdge(const QImage& image, const QRect& r, QRgb fill)
{
    const int cx = r.center().x();
    const int cy = r.center().y();
    const QPoint sides[][3] = {{{r.left() - 2, cy}, {r.left(), cy}, {r.left() + 1, cy}},
                               {{r.right() + 2, cy}, {r.right(), cy}, {r.right() - 1, cy}},
                               {{cx, r.top() - 2}, {cx, r.top()}, {cx, r.top() + 1}},
                               {{cx, r.bottom() + 2}, {cx, r.bottom()}, {cx, r.bottom() - 1}}};
    Edge e;
    bool filled = false;
    for (const auto& side : sides) {
        if (!image.rect().contains(side[0]))
            continue;
        const QRgb out = image.pixel(side[0]);
        if (pixelContrast(out, fill) >= 1.1)
            filled = true;
        const QRgb a = image.pixel(side[1]);
        const QRgb b = image.pixel(side[2]);
        const double c = std::max({pixelContrast(out, a), pixelContrast(out, b), pixelContrast(out, fill)});
        if (c < e.contrast) {
            e.contrast = c;
            e.in = pixelContrast(out, a) >= pixelContrast(out, b) ? a : b;
            e.out = out;
        }
    }
    return filled ? e : Edge{};
}

// A busy button (a request running, its label replaced by a turning circle) as drawn focused
// (`focused`, the window's grab) and not (`unfocused`), against its idle look (`idle`): the
// circle (and any busy text) stands out from the button's fill by 3:1, its edge stands out
// from what is round it by 3:1 unless it stands out no less while idle, and its focus ring
// changes its edge as any control's does.
void checkBusyButton(const QImage& idle, const QImage& unfocused, const QImage& focused, QAbstractButton* button, QWidget* window,
                     Faults& faults)
{
    const QRect r = shownRect(button, window);
    if (r.isEmpty())
        return;
    const QRect inner = r.adjusted(8, 8, -8, -8);
    if (inner.width() > 4 && inner.height() > 4) {
        const Measure m = measure(unfocused, inner);
        if (m.contrast < 3.0)
            faults.add(QStringLiteral("busy"), button, QStringLiteral("circle %1 < 3 (%2 on %3)")
                                                            .arg(m.contrast, 0, 'f', 2).arg(hex(m.ink), hex(m.background)));
    }
    // The edge: the fill (or a border) against what is just outside.
    const QRect body = inner.width() > 4 && inner.height() > 4 ? inner : r;
    const Edge busy = buttonEdge(unfocused, r, measure(unfocused, body).background);
    const Edge before = buttonEdge(idle, r, measure(idle, body).background);
    if (busy.contrast < 3.0 && busy.contrast < before.contrast - 0.05)
        faults.add(QStringLiteral("busy"), button, QStringLiteral("edge %1 < 3 (%2 against %3; %4 while idle)")
                                                        .arg(busy.contrast, 0, 'f', 2).arg(hex(busy.in), hex(busy.out))
                                                        .arg(std::min(before.contrast, 21.0), 0, 'f', 2));
    const QRect region = r.adjusted(-3, -3, 3, 3).intersected(window->rect());
    if (const QString fault = ringFault(unfocused.copy(region), focused.copy(region), r, region); !fault.isEmpty())
        faults.add(QStringLiteral("busy"), button, QStringLiteral("ring: ") + fault);
}

// Each busy button of the area (ui::BusyButton), made busy as a running request makes it,
// checked unfocused and focused (it keeps the focus while busy), and made idle again.
void checkBusyButtons(LookWindow& lw, QWidget* area, Faults& faults)
{
    QPointer<QWidget> restore = QApplication::focusWidget();
    for (ui::BusyButton* button : area->findChildren<ui::BusyButton*>()) {
        if (!button->isVisible() || !button->isEnabled() || button->isBusy() || shownRect(button, &lw.window).isEmpty()
            || faults.busy.contains(button))
            continue;
        faults.busy.insert(button);
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
        QCoreApplication::processEvents();
        const QImage idle = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Busy, it keeps its size, and the controls beside it keep their places.
        QHash<QWidget*, QRect> places;
        for (QWidget* w : button->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                places.insert(w, w->geometry());
        button->setBusy(true);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            if (it.key()->geometry() != it.value()) {
                const QRect now = it.key()->geometry();
                faults.add(QStringLiteral("busy"), button,
                           it.key() == button
                               ? QStringLiteral("%1 x %2 while busy, %3 x %4 idle").arg(now.width()).arg(now.height())
                                     .arg(it.value().width()).arg(it.value().height())
                               : QStringLiteral("%1 is moved by %2 px and widened by %3 px while busy")
                                     .arg(describe(it.key())).arg(now.x() - it.value().x()).arg(now.width() - it.value().width()));
            }
        const QImage unfocused = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setBusy(false);
        button->setFocus(Qt::TabFocusReason);
        button->setBusy(true);
        QCoreApplication::processEvents();
        const QImage focused = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setBusy(false);
        button->clearFocus();
        checkBusyButton(idle, unfocused, focused, button, &lw.window, faults);
    }
    if (restore && restore->isVisible())
        restore->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

// The busy indicators of unknown length: each is the shared circle or bar; each one whose place
// is in sight (its parent shown: a busy state beside a field, in a header, at the top of a
// body) is shown for a moment as its busy state shows it, and its strokes stand out from what
// is around them by 3:1.
void checkBusyIndicators(LookWindow& lw, QWidget* area, Faults& faults)
{
    for (QProgressBar* bar : area->findChildren<QProgressBar*>()) {
        if (bar->minimum() == 0 && bar->maximum() == 0 && !qobject_cast<ui::BusyBar*>(bar) && !faults.spinners.contains(bar)) {
            faults.spinners.insert(bar);
            faults.add(QStringLiteral("busy"), bar, QStringLiteral("a busy bar of its own, not the shared one"));
        }
    }
    QList<QWidget*> shared;
    for (ui::Spinner* spinner : area->findChildren<ui::Spinner*>())
        shared << spinner;
    for (ui::BusyBar* bar : area->findChildren<ui::BusyBar*>())
        shared << bar;
    for (QWidget* w : shared) {
        QWidget* parent = w->parentWidget();
        if (faults.spinners.contains(w) || !parent || !parent->isVisible())
            continue;
        const bool wasHidden = w->isHidden();
        w->show();
        QCoreApplication::processEvents();
        const QRect r = shownRect(w, &lw.window);
        if (!r.isEmpty()) {
            faults.spinners.insert(w);
            const QImage image = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const testing_support::Ink ink = testing_support::inkIn(image, r.adjusted(-3, -3, 3, 3));
            if (ink.contrast < 3.0)
                faults.add(QStringLiteral("busy"), w, QStringLiteral("%1:1 on %2").arg(ink.contrast, 0, 'f', 2).arg(ink.background.name()));
        }
        if (wasHidden)
            w->hide();
        QCoreApplication::processEvents();
    }
}

// The menus the area's buttons open (a QMenu held by the button), each opened as a press of
// its button opens it and its first row highlighted by Down: the highlighted row stands out
// from the menu as a drop-down's does, and every row's text reads on what it is drawn on.
void checkMenus(LookWindow& lw, QWidget* area, const QString& row, const QString& theme, Faults& faults)
{
    for (QMenu* menu : area->findChildren<QMenu*>()) {
        auto* button = qobject_cast<QAbstractButton*>(menu->parentWidget());
        if (!button || !button->isVisible() || !button->isEnabled() || shownRect(button, &lw.window).isEmpty()
            || faults.menus.contains(menu) || menu->actions().isEmpty())
            continue;
        faults.menus.insert(menu);
        // A menu set on the button opens in a loop of its own when pressed: it is opened here
        // where the button would open it.
        auto* push = qobject_cast<QPushButton*>(button);
        auto* tool = qobject_cast<QToolButton*>(button);
        if ((push && push->menu() == menu) || (tool && tool->menu() == menu))
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        else
            QTest::keyClick(button, Qt::Key_Space);
        if (!waitUntil([&] { return menu->isVisible(); })) {
            faults.add(QStringLiteral("menu"), button, QStringLiteral("does not open its menu"));
            continue;
        }
        QTest::keyClick(menu, Qt::Key_Down);
        QCoreApplication::processEvents();
        QAction* active = menu->activeAction();
        const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!qEnvironmentVariableIsEmpty("KELMO_LOOK_SHOTS"))
            saveShot(image, row + QStringLiteral("_menu_") + button->objectName(), theme);
        if (!active) {
            faults.add(QStringLiteral("menu"), button, QStringLiteral("Down highlights no row"));
        } else {
            checkHighlightedRow(image, menu->actionGeometry(active), menu->palette().color(QPalette::HighlightedText),
                                active->text(), QStringLiteral("menu"), button, faults);
        }
        // The other rows' text against the menu.
        for (QAction* action : menu->actions()) {
            if (action == active || action->isSeparator() || !action->isEnabled() || !action->isVisible())
                continue;
            const QRect r = menu->actionGeometry(action).adjusted(3, 3, -3, -3);
            Measure m = measure(image, r);
            QColor ink = menu->palette().color(QPalette::Active, QPalette::WindowText);
            if (m.contrast < 4.5 && ink.alpha() == 255 && contrastRatio(ink, QColor::fromRgb(m.background)) > m.contrast) {
                const QRect in = r.intersected(image.rect());
                bool found = false;
                for (int y = in.top(); y <= in.bottom() && !found; ++y)
                    for (int x = in.left(); x <= in.right() && !found; ++x)
                        found = contrastRatio(QColor::fromRgb(image.pixel(x, y)), ink) <= 1.2;
                if (found) {
                    m.contrast = contrastRatio(ink, QColor::fromRgb(m.background));
                    m.ink = ink.rgb();
                }
            }
            if (m.contrast < 4.5)
                faults.add(QStringLiteral("menu"), button, QStringLiteral("item \"%1\": %2 < 4.5 (%3 on %4)")
                                                                .arg(action->text()).arg(m.contrast, 0, 'f', 2)
                                                                .arg(hex(m.ink), hex(m.background)));
        }
        menu->hide();
        waitUntil([&] { return !menu->isVisible(); });
        QCoreApplication::processEvents();
    }
}

// A filled button (brand, red or green, white label) against what is just outside it.
void checkFilledButtons(const QImage& image, QWidget* area, QWidget* window, Faults& faults)
{
    for (QPushButton* button : area->findChildren<QPushButton*>()) {
        const QString variant = button->property("variant").toString();
        const bool filled = button->property("primary").toBool() || variant == QLatin1String("primary")
            || variant == QLatin1String("danger") || variant == QLatin1String("success");
        if (!filled || !button->isVisible() || !button->isEnabled() || faults.filled.contains(button))
            continue;
        const QRect r = shownRect(button, window);
        if (r.width() < 12 || r.height() < 12)
            continue;
        // A button laid over a picture (a photo's camera button) has no one colour beneath it.
        bool overPicture = false;
        for (const QLabel* picture : button->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            overPicture = overPicture || (picture->isVisible() && !picture->pixmap().isNull() && picture->geometry().intersects(button->geometry()));
        if (overPicture)
            continue;
        faults.filled.insert(button);
        const Edge e = buttonEdge(image, r, measure(image, r.adjusted(4, 4, -4, -4)).background);
        if (e.contrast < 3.0)
            faults.add(QStringLiteral("filled"), button, QStringLiteral("edge %1 < 3 (%2 against %3)")
                                                             .arg(e.contrast, 0, 'f', 2).arg(hex(e.in), hex(e.out)));
    }
}

// The edge of a dialog or sheet (the area itself, or the frame round it) against the dimmed
// page just outside it.
void checkOverlayEdge(const QImage& image, QWidget* area, LookWindow& lw, Faults& faults)
{
    for (QWidget* w = area; w && w != lw.nav && w != &lw.window; w = w->parentWidget()) {
        if (!w->property("dialogFrame").toBool() && !w->property("sheet").toBool())
            continue;
        if (faults.filled.contains(w))
            return;
        faults.filled.insert(w);
        const QRect r(w->mapTo(&lw.window, QPoint(0, 0)), w->size());
        const Edge e = buttonEdge(image, r, measure(image, r.adjusted(20, 20, -20, -20)).background);
        if (e.contrast < 3.0)
            faults.add(QStringLiteral("edge"), w, QStringLiteral("%1 < 3 (%2 against %3)").arg(e.contrast, 0, 'f', 2).arg(hex(e.in), hex(e.out)));
        return;
    }
}

// Each disabled button (not a busy one, which keeps its look) against itself enabled: its
// text or icon reads at 3:1 and is dimmed, so that it does not look as it does enabled.
void checkDisabledButtons(LookWindow& lw, QWidget* area, Faults& faults)
{
    for (QAbstractButton* button : area->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->isEnabled() || faults.disabled.contains(button)
            || (button->parentWidget() && !button->parentWidget()->isEnabled()) || button->property("busy").toBool()
            || (button->text().trimmed().isEmpty() && button->icon().isNull()))
            continue;
        QRect r = shownRect(button, &lw.window);
        if (r.width() < 12 || r.height() < 12)
            continue;
        faults.disabled.insert(button);
        r.adjust(3, 3, -3, -3);
        QCoreApplication::processEvents();
        const Measure off = measure(lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32), r);
        button->setEnabled(true);
        QCoreApplication::processEvents();
        const Measure on = measure(lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32), r);
        button->setEnabled(false);
        QCoreApplication::processEvents();
        // A label's contrast is the text check's (checkTexts); an icon alone is measured here.
        if (off.contrast < 3.0 && button->text().trimmed().isEmpty())
            faults.add(QStringLiteral("disabled"), button, QStringLiteral("%1 < 3 (%2 on %3)")
                                                               .arg(off.contrast, 0, 'f', 2).arg(hex(off.ink), hex(off.background)));
        else if (off.contrast >= 3.0 && off.contrast > on.contrast / 1.25)
            faults.add(QStringLiteral("disabled"), button, QStringLiteral("looks enabled: %1 (%2 on %3), %4 enabled")
                                                               .arg(off.contrast, 0, 'f', 2).arg(hex(off.ink), hex(off.background))
                                                               .arg(on.contrast, 0, 'f', 2));
    }
}

// The handle of a scroll bar against its groove, each measured at the middle of the bar's width.
void checkScrollBars(QWidget* area, QWidget* window, Faults& faults)
{
    for (QScrollBar* bar : area->findChildren<QScrollBar*>()) {
        if (!bar->isVisible() || bar->maximum() <= bar->minimum() || shownRect(bar, window).isEmpty() || faults.scrollBars.contains(bar))
            continue;
        faults.scrollBars.insert(bar);
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.subControls = QStyle::SC_All;
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.singleStep = bar->singleStep();
        opt.pageStep = bar->pageStep();
        if (bar->orientation() == Qt::Horizontal)
            opt.state |= QStyle::State_Horizontal;
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const bool vertical = bar->orientation() == Qt::Vertical;
        // The groove: the longer stretch of the bar beside the handle.
        const int before = vertical ? handle.top() : handle.left();
        const int after = (vertical ? bar->height() : bar->width()) - 1 - (vertical ? handle.bottom() : handle.right());
        const int along = before >= after ? before / 2 : (vertical ? handle.bottom() : handle.right()) + 1 + after / 2;
        const int across = (vertical ? bar->width() : bar->height()) / 2;
        const QRgb groove = image.pixel(vertical ? QPoint(across, along) : QPoint(along, across));
        const QRgb knob = image.pixel(handle.center());
        if (std::max(before, after) < 4 || pixelContrast(groove, knob) < 3.0)
            faults.add(QStringLiteral("scroll bar"), bar, QStringLiteral("handle %1 < 3 (%2 in groove %3)")
                                                             .arg(pixelContrast(groove, knob), 0, 'f', 2).arg(hex(knob), hex(groove)));
    }
}

void saveShot(const QImage& image, const QString& row, const QString& theme)
{
    const QString dir = qEnvironmentVariable("KELMO_LOOK_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QString name = row;
    name.replace(QLatin1Char('>'), QLatin1Char('_'));
    image.save(QDir(dir).filePath(name + QLatin1Char('-') + theme + QStringLiteral(".png")));
}

QStringList lookFaults(LookWindow& lw, QWidget* area, const QString& row, const QString& theme)
{
    lw.nav->snackBar()->hide();
    Faults faults;
    // Borders and frames are measured unfocused (a focused field shows its ring instead); the
    // ring check focuses each control itself.
    QPointer<QWidget> focused = QApplication::focusWidget();
    auto pass = [&](bool shot) {
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
        QCoreApplication::processEvents();
        const QImage image = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shot)
            saveShot(image, row, theme);
        checkTexts(image, area, &lw.window, faults);
        checkFieldBorders(image, area, &lw.window, faults);
        checkIndicators(image, area, &lw.window, faults);
        checkPlaceholders(image, area, &lw.window, faults);
        checkFilledButtons(image, area, &lw.window, faults);
        checkScrollBars(area, &lw.window, faults);
        checkOverlayEdge(image, area, lw, faults);
        checkDisabledButtons(lw, area, faults);
        checkCells(lw, area, faults);
        checkFocusRings(lw, area, faults);
        checkDropDowns(lw, area, row, theme, faults);
        checkMenus(lw, area, row, theme, faults);
        checkBusyButtons(lw, area, faults);
        checkBusyIndicators(lw, area, faults);
    };
    // What a scroll area holds below its first page is checked a page at a time (each widget
    // once, where the whole of it is shown).
    int steps = 0;
    auto scrolled = [&] {
    for (QScrollArea* scroll : area->findChildren<QScrollArea*>()) {
        QScrollBar* bar = scroll->verticalScrollBar();
        if (!scroll->isVisible() || bar->maximum() <= 0 || shownRect(scroll->viewport(), &lw.window).isEmpty())
            continue;
        const int start = bar->value();
        const int step = std::max(40, bar->pageStep() - 60);
        for (int v = bar->minimum() + step; steps < kScrollSteps; v += step) {
            bar->setValue(std::min(v, bar->maximum()));
            ++steps;
            pass(false);
            if (v >= bar->maximum())
                break;
        }
        bar->setValue(start);
    }
    };
    pass(true);
    scrolled();
    // The other pages of its tab widgets.
    for (QTabWidget* tabs : area->findChildren<QTabWidget*>()) {
        if (!tabs->isVisible() || tabs->count() < 2)
            continue;
        const int start = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == start || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentIndex(i);
            lw.settle();
            pass(false);
            scrolled();
        }
        tabs->setCurrentIndex(start);
    }
    if (focused && focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return faults.lines;
}

// ---- the Tab walk

// Why a focused control is not in sight ("" when it is): cut by the parents that clip it, more
// than they need to (one larger than its scroll area shows as much as fits).
QString outOfSight(const QWidget* w, const QWidget* window)
{
    // Once the focus move has ended: a program's scroll into view may wait for the event loop.
    QCoreApplication::processEvents();
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    QRect clip = window->rect();
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        clip &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    // A scroll area that does not scroll sideways shows all of a control's width or cuts it
    // for good (a scroll bar laid over the entries of a narrow list).
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        auto* scroll = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (!scroll || p != scroll->viewport()
            || (scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && scroll->horizontalScrollBar()->maximum() > 0))
            continue;
        const QRect view(p->mapTo(window, QPoint(0, 0)), p->size());
        if (r.left() < view.left() || r.right() > view.right())
            return QStringLiteral("%1 of its %2 px wide shown by %3, which does not scroll sideways")
                .arg((r & view).width()).arg(r.width()).arg(describe(scroll));
    }
    const QRect seen = r & clip;
    if (seen.width() >= std::min(r.width(), clip.width()) && seen.height() >= std::min(r.height(), clip.height()))
        return {};
    return QStringLiteral("%1 x %2 of %3 x %4 shown").arg(seen.width()).arg(seen.height()).arg(r.width()).arg(r.height());
}

// The caption of a field as a user reads it: the label that names it as its buddy, else the
// label just above it (at most 12 px above, side by side with it) in the same box. A field's
// caption, or the box round a field that holds it and its caption.
const QLabel* captionOf(const QWidget* w)
{
    if (!isField(w) && !w->property("pickerField").toBool())
        return nullptr;
    const QWidget* field = w;
    // A part of a field (a combo box's line edit) is captioned as its field is.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p))
            field = p;
    const QWidget* parent = field->parentWidget();
    if (!parent)
        return nullptr;
    const QRect r = field->geometry();
    const QLabel* best = nullptr;
    int bestGap = 13;
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!label->isVisible() || plainText(label->text()).isEmpty())
            continue;
        if (label->buddy() == field)
            return label;
        const QRect l = label->geometry();
        const int gap = r.top() - l.bottom() - 1;
        if (gap < 0 || gap >= bestGap || l.right() < r.left() || l.left() > r.right())
            continue;
        best = label;
        bestGap = gap;
    }
    return best;
}

// Why the caption of a focused field is not in sight with it ("" when it is, when it has none,
// or when the two do not fit its scroll area together).
QString captionOutOfSight(const QWidget* w, const QWidget* window)
{
    const QLabel* caption = captionOf(w);
    if (!caption)
        return {};
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    const QRect c(caption->mapTo(window, QPoint(0, 0)), caption->size());
    // What the caption is cut by, and the room it and its field have together: the part in
    // sight of the scroll area round them (the window where none is).
    QRect clip = window->rect();
    QRect room = window->rect();
    bool inScroll = false;
    for (const QWidget* p = caption->parentWidget(); p && p != window; p = p->parentWidget()) {
        const QRect pr(p->mapTo(window, QPoint(0, 0)), p->size());
        clip &= pr;
        if (!inScroll && p->parentWidget() && qobject_cast<const QAbstractScrollArea*>(p->parentWidget())) {
            inScroll = true;
            room = pr;
        } else if (inScroll) {
            room &= pr;
        }
    }
    const QRect both = r | c;
    if (both.height() > room.height() || both.width() > room.width())
        return {};
    const QRect seen = c & clip;
    if (seen == c)
        return {};
    return QStringLiteral("its caption \"%1\" %2 x %3 of %4 x %5 shown")
        .arg(plainText(caption->text())).arg(seen.width()).arg(seen.height()).arg(c.width()).arg(c.height());
}

QStringList tabWalkFaults(LookWindow& lw, QWidget* area);

// `firstFocus`: the area was just opened, so where the focus is now is its first focus.
QStringList keyboardFaults(LookWindow& lw, QWidget* area, QWidget* chosen, bool firstFocus = true)
{
    QStringList faults;
    QWidget* first = QApplication::focusWidget();
    if (!firstFocus) {
        if (!first || !inside(first, area))
            if (QWidget* stop = tabStops(area).value(0))
                stop->setFocus(Qt::OtherFocusReason);
    } else if (!first || !inside(first, area)) {
        faults << QStringLiteral("first focus %1 is outside").arg(first ? describe(first) : QStringLiteral("(none)"));
        if (!area->isVisible())
            return faults;
        QWidget* stop = tabStops(area).value(0);
        if (!stop)
            return faults;
        stop->setFocus(Qt::OtherFocusReason);
        first = stop;
    } else if (chosen && chosen != area && inside(chosen, area) && chosen->isVisible() && chosen->isEnabled()) {
        if (first != chosen && !inside(first, chosen) && !isField(first))
            faults << QStringLiteral("first focus %1, the screen chose %2").arg(describe(first), describe(chosen));
    } else if (!isField(first)) {
        // The screen chose nothing: its first field gets the focus, else its first control.
        QWidget* firstField = nullptr;
        int steps = 0;
        for (QWidget* w = area->nextInFocusChain(); w && w != area && steps < 100000; w = w->nextInFocusChain(), ++steps)
            if (takesTab(w, area) && !w->focusProxy() && isField(w) && !isPartOfField(w)
                && !(qobject_cast<QLineEdit*>(w) && static_cast<QLineEdit*>(w)->isReadOnly())) {
                firstField = w;
                break;
            }
        if (firstField)
            faults << QStringLiteral("first focus %1, while the screen has the field %2").arg(describe(first), describe(firstField));
        bool inBar = false;
        for (QWidget* p = first; p && p != area; p = p->parentWidget())
            if (p->property("appBar").toBool())
                inBar = true;
        if (inBar) {
            for (QWidget* w : tabStops(area)) {
                bool wInBar = false;
                for (QWidget* p = w; p && p != area; p = p->parentWidget())
                    if (p->property("appBar").toBool())
                        wInBar = true;
                if (!wInBar && isControl(w)) {
                    faults << QStringLiteral("first focus %1 is in the app bar while the page has %2").arg(describe(first), describe(w));
                    break;
                }
            }
        }
    }

    faults += tabWalkFaults(lw, area);
    // The other pages of its tab widgets, each walked from its tab bar.
    for (QTabWidget* tabs : area->findChildren<QTabWidget*>()) {
        if (!tabs->isVisible() || tabs->count() < 2)
            continue;
        const int start = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == start || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentIndex(i);
            tabs->tabBar()->setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            for (const QString& f : tabWalkFaults(lw, area))
                faults << QStringLiteral("[tab %1] %2").arg(i).arg(f);
        }
        tabs->setCurrentIndex(start);
    }
    return faults;
}

// Tab from the focus round the area and back with Shift+Tab.
QStringList tabWalkFaults(LookWindow& lw, QWidget* area)
{
    QStringList faults;
    // Forward until the focus is back where it started (the whole cycle), within a bound.
    const QList<QWidget*> stops = tabStops(area);
    const int bound = 2 * int(stops.size()) + 8;
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> forward{start};
    QSet<QWidget*> reached{start};
    bool cycled = false;
    bool left = false;
    for (int i = 0; i < bound && !cycled; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            break;
        QTest::keyClick(f, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (!now || !inside(now, area)) {
            faults << QStringLiteral("Tab from %1 goes to %2, outside").arg(describe(f), now ? describe(now) : QStringLiteral("(none)"));
            left = true;
            break;
        }
        if (!now->isVisible()) {
            faults << QStringLiteral("Tab from %1 goes to %2, which is hidden").arg(describe(f), describe(now));
            left = true;
            break;
        }
        if (now == start) {
            cycled = true;
            break;
        }
        if (const QString hidden = outOfSight(now, &lw.window); !hidden.isEmpty())
            faults << QStringLiteral("Tab to %1 leaves it out of sight (%2)").arg(describe(now), hidden);
        else if (const QString caption = captionOutOfSight(now, &lw.window); !caption.isEmpty())
            faults << QStringLiteral("Tab to %1 leaves %2").arg(describe(now), caption);
        forward << now;
        reached.insert(now);
        if (lw.nav->modalOverlay() && lw.nav->modalOverlay() != area && area == lw.page) {
            faults << QStringLiteral("Tab on %1 opened an overlay").arg(describe(f));
            lw.nav->closeAllOverlays();
            break;
        }
    }
    // A page that is its own focus proxy is a stop of the Tab chain that hands the focus on
    // to its proxy: Tab wraps there, past whatever comes before it (the app bar).
    const QString wrapsTo = area->focusProxy()
        ? QStringLiteral(" (Tab wraps to the page's focus proxy %1)").arg(describe(area->focusProxy()))
        : QString();
    for (QWidget* w : stops) {
        if (!isControl(w) || reached.contains(w) || !w->isVisible())
            continue;
        faults << QStringLiteral("Tab never reaches %1%2").arg(describe(w), wrapsTo);
    }
    if (!cycled && !left) {
        auto* view = qobject_cast<QAbstractItemView*>(forward.last());
        faults << QStringLiteral("Tab does not come back to %1 within %2 presses (stuck at %3%4)")
                      .arg(describe(start)).arg(bound).arg(describe(forward.last()),
                                                           view && view->tabKeyNavigation()
                                                               ? QStringLiteral(", which moves between its cells on Tab")
                                                               : QString());
    }
    // Back the same way, from where the forward walk ended.
    if (QApplication::focusWidget() != forward.last() && forward.last()->isVisible())
        forward.last()->setFocus(Qt::OtherFocusReason);
    for (int i = int(forward.size()) - 1; i > 0; --i) {
        QWidget* f = QApplication::focusWidget();
        if (f != forward[i])
            break;
        QTest::keyClick(f, Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (now != forward[i - 1]) {
            faults << QStringLiteral("Shift+Tab from %1 goes to %2, not back to %3")
                          .arg(describe(f), now ? describe(now) : QStringLiteral("(none)"), describe(forward[i - 1]));
            break;
        }
        // Walked back, each control comes into sight as it did walked forward, from the
        // other side (a field at the top of the part in sight with its caption above it).
        if (const QString hidden = outOfSight(now, &lw.window); !hidden.isEmpty())
            faults << QStringLiteral("Shift+Tab to %1 leaves it out of sight (%2)").arg(describe(now), hidden);
        else if (const QString caption = captionOutOfSight(now, &lw.window); !caption.isEmpty())
            faults << QStringLiteral("Shift+Tab to %1 leaves %2").arg(describe(now), caption);
    }
    return faults;
}

QString report(const QString& row, const QStringList& faults)
{
    return QStringLiteral("%1: %2 fault(s)\n  %3").arg(row).arg(faults.size()).arg(faults.join(QStringLiteral("\n  ")));
}

void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// The rows' screens and overlays by id, filled while the rows are made.
QHash<QString, Opener>& openers()
{
    static QHash<QString, Opener> table;
    return table;
}

QHash<QString, OverlayRow>& overlays()
{
    static QHash<QString, OverlayRow> table;
    return table;
}

} // namespace

class CatalogueLookTest : public QObject {
    Q_OBJECT


    // `small`: each row once more in the small window ("<row>@1024x640").
    void addRows(bool withThemes, bool small = false)
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        const QList<OverlayRow> rows = overlayRows();
        for (const ScreenRow& s : screenRows()) {
            openers().insert(s.id, s.make);
            QStringList names{QString()};
            for (const OverlayRow& o : rows)
                if (o.screen == s.id) {
                    names << o.name;
                    overlays().insert(s.id + QLatin1Char('>') + o.name, o);
                }
            for (const QString& name : names) {
                const QString row = name.isEmpty() ? s.id : s.id + QLatin1Char('>') + name;
                if (!wanted(s.id) && !wanted(row))
                    continue;
                for (const QSize size : small ? QList<QSize>{QSize(kWidth, kHeight), kSmall} : QList<QSize>{QSize(kWidth, kHeight)}) {
                    const QString at = size == kSmall ? QStringLiteral("@%1x%2").arg(size.width()).arg(size.height()) : QString();
                    if (withThemes) {
                        QTest::newRow(qPrintable(row + at + QStringLiteral("/light"))) << s.id << name << false << size;
                        QTest::newRow(qPrintable(row + at + QStringLiteral("/dark"))) << s.id << name << true << size;
                    } else {
                        QTest::newRow(qPrintable(row + at)) << s.id << name << false << size;
                    }
                }
            }
        }
    }

    // Opens the screen (and the overlay) in a fresh window; the area to check, or nullptr.
    QWidget* openRow(LookWindow& lw, const QString& screen, const QString& overlay)
    {
        AppSession::instance().setCurrentUser(lookAdmin());
        if (!lw.open(openers().value(screen)))
            return nullptr;
        // The dashboard's welcome greeting covers it for its first seconds: it is ended now.
        for (auto* a : lw.page->findChildren<QVariantAnimation*>(QStringLiteral("welcomeAnimation")))
            if (a->state() == QAbstractAnimation::Running)
                a->setCurrentTime(a->totalDuration());
        for (QTimer* t : lw.page->findChildren<QTimer*>(QStringLiteral("welcomeTimer")))
            if (t->isActive()) {
                t->stop();
                QMetaObject::invokeMethod(t, "timeout");
            }
        waitUntil([&] {
            for (QWidget* w : lw.page->findChildren<QWidget*>(QStringLiteral("welcomeOverlay")))
                if (w->isVisible())
                    return false;
            return true;
        });
        if (overlay.isEmpty())
            return lw.page;
        const OverlayRow o = overlays().value(screen + QLatin1Char('>') + overlay);
        // Steps separated by "|": "tab:N" shows page N of the screen's tab widget, a name
        // clicks that widget.
        for (const QString& step : o.trigger.split(QLatin1Char('|'))) {
            if (step.startsWith(QLatin1String("tab:"))) {
                QTabWidget* tabs = lw.page->findChild<QTabWidget*>();
                if (!tabs)
                    return nullptr;
                tabs->setCurrentIndex(step.mid(4).toInt());
                lw.settle();
                continue;
            }
            if (step.startsWith(QLatin1String("row:"))) {
                // A button of the first row of the shown records table.
                static const QHash<QString, hr::RowAction> actions{{QStringLiteral("edit"), hr::RowAction::Edit},
                                                                   {QStringLiteral("status"), hr::RowAction::Status},
                                                                   {QStringLiteral("delete"), hr::RowAction::Delete}};
                HrRecordsView* table = nullptr;
                waitUntil([&] {
                    for (HrRecordsView* t : lw.page->findChildren<HrRecordsView*>())
                        if (t->isVisible() && t->model() && t->model()->rowCount() > 0)
                            table = t;
                    return table != nullptr;
                });
                if (!table)
                    return nullptr;
                const QRect r = table->actionRect(0, actions.value(step.mid(4)));
                if (r.isEmpty())
                    return nullptr;
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
                continue;
            }
            QWidget* trigger = shownNamed(lw.page, step);
            if (!trigger)
                return nullptr;
            QTest::mouseClick(trigger, Qt::LeftButton);
        }
        QWidget* layer = nullptr;
        if (o.layer == QLatin1String("page")) {
            lw.settle();
            return lw.page;
        }
        auto opened = [&] {
            if (o.layer.isEmpty())
                layer = lw.nav->modalOverlay();
            else
                for (QWidget* w : lw.page->findChildren<QWidget*>(o.layer))
                    if (w->isVisible())
                        layer = w;
            return layer != nullptr;
        };
        if (!waitUntil(opened))
            return nullptr;
        lw.settle();
        // An animated layer (a drawer sliding in) is checked where it comes to rest.
        QRect last;
        QElapsedTimer still;
        still.start();
        waitUntil([&] {
            const QRect now(layer->mapTo(&lw.window, QPoint(0, 0)), layer->size());
            if (now != last) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 60;
        });
        return layer;
    }

private slots:
    void init()
    {
        testing_support::resetApplicationState();
        LoginPage::resetRequestTimeout();
    }
    void cleanup()
    {
        useTheme(false);
        testing_support::resetApplicationState();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The checks themselves, on a small page with one known fault each (and one without any):
    // each fault is found, and named, and the sound page passes.
    void theChecksFindKnownFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("pale text") << QStringLiteral("paleText") << QStringLiteral("text QLabel#probeLabel");
        QTest::newRow("borderless field") << QStringLiteral("borderless") << QStringLiteral("border QLineEdit#probeField");
        QTest::newRow("button without ring") << QStringLiteral("ringless") << QStringLiteral("ring QPushButton#probeButton");
        QTest::newRow("pale check box") << QStringLiteral("paleCheck") << QStringLiteral("indicator QCheckBox#probeCheck");
        QTest::newRow("pale hint") << QStringLiteral("paleHint") << QStringLiteral("hint QLineEdit#probeField");
        QTest::newRow("pale cell text") << QStringLiteral("paleCell") << QStringLiteral("cell QListWidget#probeList");
        QTest::newRow("icon lost on the selected row") << QStringLiteral("selectedIcon") << QStringLiteral("icon QListWidget#probeList");
        QTest::newRow("Tab kept by a text box") << QStringLiteral("tabTrap") << QStringLiteral("Tab does not come back to");
        QTest::newRow("first focus off the field") << QStringLiteral("firstOnButton")
                                                   << QStringLiteral("first focus QPushButton#probeButton");
        QTest::newRow("unseen drop-down highlight") << QStringLiteral("paleHighlight")
                                                    << QStringLiteral("drop-down QComboBox#probeCombo: highlighted item");
        QTest::newRow("focus cut by its parent") << QStringLiteral("cutOff") << QStringLiteral("Tab to QPushButton#probeCut");
        QTest::newRow("no choice yet, the row Enter picks undrawn")
            << QStringLiteral("undrawnCurrent") << QStringLiteral("drop-down QComboBox#probeCombo: highlighted item");
        QTest::newRow("menu highlight without a frame") << QStringLiteral("paleMenu")
                                                        << QStringLiteral("menu QToolButton#probeMenuButton \"Badili\": highlighted item");
        QTest::newRow("pale busy button") << QStringLiteral("paleBusy") << QStringLiteral("busy ui::BusyButton#probeBusy");
        QTest::newRow("faint disabled button") << QStringLiteral("faintDisabled") << QStringLiteral("disabled text QPushButton#probeButton");
        QTest::newRow("disabled button drawn as enabled") << QStringLiteral("undimmedDisabled")
                                                         << QStringLiteral("disabled QPushButton#probeButton \"Hifadhi\": looks enabled");
        QTest::newRow("caption left behind by Shift+Tab") << QStringLiteral("captionBehind")
                                                          << QStringLiteral("Shift+Tab to QLineEdit#probeCaptioned");
        QTest::newRow("busy bar of its own") << QStringLiteral("ownBusyBar") << QStringLiteral("busy QProgressBar#probeBusyBar: a busy bar of its own");
        QTest::newRow("pale busy circle") << QStringLiteral("paleSpinner") << QStringLiteral("busy ui::Spinner#probeSpinner");
    }
    void theChecksFindKnownFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        useTheme(false);
        LookWindow lw;
        const bool ok = lw.open([fault]() -> QWidget* {
            auto* page = new QWidget();
            auto* layout = new QVBoxLayout(page);
            auto* bar = new QFrame(page);
            bar->setProperty("appBar", true);
            auto* barLayout = new QHBoxLayout(bar);
            auto* back = new QToolButton(bar);
            back->setObjectName(QStringLiteral("probeBack"));
            back->setText(QStringLiteral("Rudi"));
            barLayout->addWidget(back);
            layout->addWidget(bar);
            auto* label = new QLabel(QStringLiteral("Jina la Tawi"), page);
            label->setObjectName(QStringLiteral("probeLabel"));
            layout->addWidget(label);
            auto* field = new QLineEdit(page);
            field->setObjectName(QStringLiteral("probeField"));
            layout->addWidget(field);
            auto* check = new QCheckBox(QStringLiteral("Hai"), page);
            check->setObjectName(QStringLiteral("probeCheck"));
            layout->addWidget(check);
            auto* combo = new QComboBox(page);
            combo->setObjectName(QStringLiteral("probeCombo"));
            combo->addItems({QStringLiteral("Ke"), QStringLiteral("Me")});
            layout->addWidget(combo);
            auto* button = new QPushButton(QStringLiteral("Hifadhi"), page);
            button->setObjectName(QStringLiteral("probeButton"));
            layout->addWidget(button);
            // A button that opens a menu below itself, and a filled busy button.
            auto* menuButton = new QToolButton(page);
            menuButton->setObjectName(QStringLiteral("probeMenuButton"));
            menuButton->setText(QStringLiteral("Badili"));
            auto* menu = new QMenu(menuButton);
            menu->addAction(QStringLiteral("Fanya Admin"));
            menu->addAction(QStringLiteral("Fanya User"));
            QObject::connect(menuButton, &QToolButton::clicked, menu,
                             [menuButton, menu] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
            layout->addWidget(menuButton);
            auto* busy = new ui::BusyButton(QStringLiteral("Tuma"), page);
            busy->setObjectName(QStringLiteral("probeBusy"));
            busy->setProperty("primary", true);
            layout->addWidget(busy);
            layout->addStretch(1);
            if (fault == QLatin1String("undrawnCurrent")) {
                // The list draws its selected row only, and the box has no choice yet.
                combo->setPlaceholderText(QStringLiteral("Chagua"));
                combo->setCurrentIndex(-1);
                combo->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item:focus { background: transparent; color: black;"
                                                    " border: 2px solid transparent; }"));
            } else if (fault == QLatin1String("paleMenu")) {
                menu->setStyleSheet(QStringLiteral("QMenu { background: #1C2536; color: white; border: none; }"
                                                   " QMenu::item { padding: 4px 16px; }"
                                                   " QMenu::item:selected { background: #0A6F97; color: white; border: none; }"));
            } else if (fault == QLatin1String("paleBusy")) {
                busy->setSpinnerColor(Qt::white);
                busy->setStyleSheet(QStringLiteral("QPushButton:disabled { background: rgba(13, 138, 188, 153); border: none; }"));
            }
            if (fault == QLatin1String("paleHighlight"))
                combo->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { background: white; color: black;"
                                                    " selection-background-color: white; selection-color: black; }"
                                                    " QComboBox QAbstractItemView::item, QComboBox QAbstractItemView::item:selected"
                                                    " { background: white; color: black; border: none; }"));
            else if (fault == QLatin1String("cutOff")) {
                // A button half below the bottom of a box that does not scroll.
                auto* box = new QWidget(page);
                box->setFixedHeight(30);
                auto* cut = new QPushButton(QStringLiteral("Tuma"), box);
                cut->setObjectName(QStringLiteral("probeCut"));
                cut->setGeometry(0, 16, 120, 34);
                layout->insertWidget(layout->indexOf(button) + 1, box);
            }
            if (fault == QLatin1String("captionBehind")) {
                // A short scrolled column of captioned fields whose captions are plain labels
                // above them (not their buddies).
                auto* scroll = new QScrollArea(page);
                scroll->setWidgetResizable(true);
                scroll->setFixedHeight(140);
                auto* column = new QWidget();
                auto* fields = new QVBoxLayout(column);
                for (int i = 0; i < 6; ++i) {
                    auto* box = new QWidget(column);
                    auto* boxLayout = new QVBoxLayout(box);
                    boxLayout->setContentsMargins(0, 0, 0, 0);
                    boxLayout->setSpacing(2);
                    boxLayout->addWidget(new QLabel(QStringLiteral("Jina la %1").arg(i + 1), box));
                    auto* edit = new QLineEdit(box);
                    edit->setObjectName(QStringLiteral("probeCaptioned"));
                    edit->setMinimumHeight(34);
                    boxLayout->addWidget(edit);
                    fields->addWidget(box);
                }
                scroll->setWidget(column);
                layout->insertWidget(layout->indexOf(button), scroll);
            }
            if (fault == QLatin1String("ownBusyBar")) {
                auto* own = new QProgressBar(page);
                own->setObjectName(QStringLiteral("probeBusyBar"));
                own->setRange(0, 0);
                own->hide();
                layout->insertWidget(layout->indexOf(button), own);
            } else if (fault == QLatin1String("paleSpinner")) {
                // A circle in a pale colour of its own, hidden until a load starts.
                auto* spinner = new ui::Spinner(QColor(0xD8, 0xE4, 0xF0), 20, page);
                spinner->setObjectName(QStringLiteral("probeSpinner"));
                spinner->hide();
                layout->insertWidget(layout->indexOf(button), spinner);
            }
            if (fault == QLatin1String("paleText"))
                label->setStyleSheet(QStringLiteral("color: #B0B0B0;"));
            else if (fault == QLatin1String("borderless"))
                field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"
                                                    " QLineEdit:focus { border: 2px solid #0A6F97; }"));
            else if (fault == QLatin1String("faintDisabled")) {
                button->setStyleSheet(QStringLiteral("QPushButton:disabled { color: #D0D0D0; }"));
                button->setEnabled(false);
            } else if (fault == QLatin1String("undimmedDisabled")) {
                button->setStyleSheet(QStringLiteral("QPushButton:disabled { color: black; }"));
                button->setEnabled(false);
            } else if (fault == QLatin1String("ringless"))
                button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #7A808A; padding: 6px 14px; }"));
            else if (fault == QLatin1String("paleCheck"))
                check->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #EEEEEE;"
                                                    " background: #FFFFFF; }"));
            else if (fault == QLatin1String("paleHint")) {
                field->setPlaceholderText(QStringLiteral("Andika jina"));
                QPalette pale = field->palette();
                pale.setColor(QPalette::PlaceholderText, QColor(0xB0, 0xB0, 0xB0));
                field->setPalette(pale);
            } else if (fault == QLatin1String("paleCell") || fault == QLatin1String("selectedIcon")) {
                auto* list = new QListWidget(page);
                list->setObjectName(QStringLiteral("probeList"));
                list->setMaximumHeight(80);
                for (const char* day : {"Jumamosi", "Jumapili"}) {
                    auto* item = new QListWidgetItem(QString::fromLatin1(day), list);
                    if (fault == QLatin1String("paleCell")) {
                        item->setForeground(QColor(0xFF, 0x80, 0x80));
                    } else {
                        // An icon in the selection's own colour: invisible on the selected row.
                        QPixmap mark(16, 16);
                        mark.fill(style::colours().brandStrong);
                        item->setIcon(QIcon(mark));
                    }
                }
                layout->insertWidget(layout->indexOf(button), list);
            }
            else if (fault == QLatin1String("tabTrap"))
                layout->insertWidget(layout->indexOf(field) + 1, new QPlainTextEdit(page)); // takes Tab as a character
            else if (fault == QLatin1String("firstOnButton"))
                button->setFocus();
            return page;
        });
        QVERIFY(ok);
        QStringList faults = lookFaults(lw, lw.page, QStringLiteral("probe"), QStringLiteral("light"));
        if (fault == QLatin1String("firstOnButton"))
            lw.chosen = nullptr; // as if the screen had chosen nothing
        QWidget* first = QApplication::focusWidget();
        faults += keyboardFaults(lw, lw.page, lw.chosen.data());
        if (expected.isEmpty()) {
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            return;
        }
        // A control that keeps Tab breaks the whole walk, so its row names more than one fault.
        // A pale busy button fails on its circle, its edge and its ring at once.
        const bool found = fault == QLatin1String("tabTrap") || fault == QLatin1String("cutOff") || fault == QLatin1String("captionBehind")
                               ? std::any_of(faults.cbegin(), faults.cend(), [&](const QString& f) { return f.startsWith(expected); })
                           : fault == QLatin1String("paleBusy")
                               ? !faults.isEmpty() && std::all_of(faults.cbegin(), faults.cend(), [&](const QString& f) { return f.startsWith(expected); })
                               : faults.size() == 1 && faults.first().startsWith(expected);
        QVERIFY2(found,
                 qPrintable(QStringLiteral("first focus %1; found:\n").arg(first ? describe(first) : QString()) + faults.join(QLatin1Char('\n'))));
    }

    void catalogueLook_data() { addRows(true, true); }
    void catalogueLook()
    {
        QFETCH(QString, screen);
        QFETCH(QString, overlay);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        useTheme(dark);
        LookWindow lw(size);
        lw.window.setWindowTitle(screen);
        QWidget* area = openRow(lw, screen, overlay);
        const QString row = (overlay.isEmpty() ? screen : screen + QLatin1Char('>') + overlay)
            + (size == kSmall ? QStringLiteral("@%1x%2").arg(size.width()).arg(size.height()) : QString());
        QVERIFY2(area, qPrintable(row + QStringLiteral(": could not be opened")));
        const QStringList faults = lookFaults(lw, area, row, dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY2(faults.isEmpty(), qPrintable(report(row + (dark ? QStringLiteral("/dark") : QStringLiteral("/light")), faults)));
    }

    void messageActionByKeys_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char* id : {"DashboardPage", "ReportsPage", "TaarifaZaTawiPage", "TithesPage"})
            if (wanted(QString::fromLatin1(id)))
                QTest::newRow(id) << QString::fromLatin1(id);
    }
    void messageActionByKeys()
    {
        QFETCH(QString, screen);
        useTheme(false);
        LookWindow lw;
        for (const ScreenRow& r : screenRows())
            openers().insert(r.id, r.make);
        QVERIFY2(openRow(lw, screen, QString()), qPrintable(screen));
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start && lw.page->isAncestorOf(start));
        int pressed = 0;
        lw.nav->snackBar()->show(QStringLiteral("Ripoti imehifadhiwa"), SnackBar::Kind::Success, 0, QStringLiteral("Fungua"),
                                 [&pressed] { ++pressed; });
        auto* action = lw.nav->snackBar()->findChild<QPushButton*>(QStringLiteral("snackBarAction"));
        QVERIFY(action && action->isVisible());
        QVERIFY2(action->toolTip().contains(QStringLiteral("F6")), qPrintable(action->toolTip()));

        // F6 there and back.
        QTest::keyClick(start, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), start);

        // Tab round the page comes to the action after the page's last control, and goes on
        // from it to the page's first; Shift+Tab goes back the same way.
        const int bound = 2 * int(tabStops(lw.page).size()) + 8;
        QWidget* beforeAction = nullptr;
        for (int i = 0; i < bound && QApplication::focusWidget() != action; ++i) {
            beforeAction = QApplication::focusWidget();
            QTest::keyClick(beforeAction, Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now == action || inside(now, lw.page), qPrintable(now ? describe(now) : QStringLiteral("(none)")));
        }
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Tab);
        QWidget* afterAction = QApplication::focusWidget();
        QVERIFY(afterAction && inside(afterAction, lw.page));
        QTest::keyClick(afterAction, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), beforeAction);

        // Enter on the action presses it; the message goes and the focus is back on the page.
        QTest::keyClick(beforeAction, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Return);
        QCOMPARE(pressed, 1);
        QVERIFY(!lw.nav->snackBar()->isShowing());
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == beforeAction; }));
    }

    // A drop-down opened by keys, with a choice and with none yet (a placeholder shown), in
    // both themes: the row drawn highlighted is the one Enter then picks.
    void theRowEnterPicksIsDrawnHighlighted_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("picked");
        QTest::newRow("no choice yet/light") << false << -1 << 0;
        QTest::newRow("no choice yet/dark") << true << -1 << 0;
        QTest::newRow("a choice/light") << false << 1 << 1;
        QTest::newRow("a choice/dark") << true << 1 << 1;
    }
    void theRowEnterPicksIsDrawnHighlighted()
    {
        QFETCH(bool, dark);
        QFETCH(int, chosen);
        QFETCH(int, picked);
        useTheme(dark);
        LookWindow lw;
        QPointer<QComboBox> box;
        QVERIFY(lw.open([&box, chosen]() -> QWidget* {
            auto* page = new QWidget();
            auto* layout = new QVBoxLayout(page);
            box = new QComboBox(page);
            box->setObjectName(QStringLiteral("probeCombo"));
            box->setPlaceholderText(QStringLiteral("Je, ametubu?"));
            box->addItems({QStringLiteral("NDIYO"), QStringLiteral("HAPANA"), QStringLiteral("SIJUI")});
            box->setCurrentIndex(chosen);
            layout->addWidget(box);
            layout->addStretch(1);
            box->setFocus();
            return page;
        }));
        QVERIFY(box && box->hasFocus());
        Faults faults;
        checkDropDowns(lw, lw.page, QStringLiteral("probe"), dark ? QStringLiteral("dark") : QStringLiteral("light"), faults);
        QVERIFY2(faults.lines.isEmpty(), qPrintable(faults.lines.join(QLatin1Char('\n'))));
        // Opened by keys (F4), Enter picks the row the check found highlighted.
        QTest::keyClick(box, Qt::Key_F4);
        QWidget* popup = box->view()->window();
        QVERIFY(waitUntil([&] { return popup->isVisible() && box->view()->hasFocus(); }));
        QCOMPARE(box->view()->currentIndex().row(), picked);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !popup->isVisible(); }));
        QCOMPARE(box->currentIndex(), picked);
    }

    // A message shown while Tab walks the page: after each Tab, once the page has scrolled the
    // control into view, the message covers neither the focused control (where there is room
    // for it above or below the control) nor the page's app bar.
    void messageBarKeepsClearOfTheFocus_data()
    {
        QTest::addColumn<QString>("screen");
        for (const ScreenRow& r : screenRows()) {
            openers().insert(r.id, r.make);
            if (wanted(r.id))
                QTest::newRow(qPrintable(r.id)) << r.id;
        }
    }
    void messageBarKeepsClearOfTheFocus()
    {
        QFETCH(QString, screen);
        useTheme(false);
        LookWindow lw;
        QVERIFY2(openRow(lw, screen, QString()), qPrintable(screen));
        SnackBar* bar = lw.nav->snackBar();
        bar->showPersistent(QStringLiteral("Maoni yamefutwa."), SnackBar::Kind::Success);
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start && inside(start, lw.page));
        QStringList faults;
        const int bound = 2 * int(tabStops(lw.page).size()) + 8;
        for (int i = 0; i < bound; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QWidget* now = QApplication::focusWidget();
            if (!now || !inside(now, lw.page) || now == start)
                break;
            QVERIFY(bar->isVisible());
            const QRect shown = QRect(bar->mapTo(&lw.window, QPoint(0, 0)), bar->size());
            // The part of the control in sight.
            QRect control(now->mapTo(&lw.window, QPoint(0, 0)), now->size());
            for (QWidget* p = now->parentWidget(); p && p != &lw.window; p = p->parentWidget())
                control &= QRect(p->mapTo(&lw.window, QPoint(0, 0)), p->size());
            int appBarBottom = 0;
            for (QWidget* w : lw.page->findChildren<QWidget*>()) {
                if (!w->property("appBar").toBool() || !w->isVisible())
                    continue;
                const QRect appBar(w->mapTo(&lw.window, QPoint(0, 0)), w->size());
                appBarBottom = std::max(appBarBottom, appBar.bottom() + 1);
                if (shown.intersects(appBar))
                    faults << QStringLiteral("after Tab to %1 the message covers the app bar").arg(describe(now));
            }
            const QRect navRect(lw.nav->mapTo(&lw.window, QPoint(0, 0)), lw.nav->size());
            const bool room = control.top() - appBarBottom >= shown.height() + 16
                || navRect.bottom() - control.bottom() >= shown.height() + 16;
            if (room && !control.isEmpty() && shown.intersects(control))
                faults << QStringLiteral("after Tab to %1 the message covers it (%2 x %3 of it)")
                              .arg(describe(now)).arg((shown & control).width()).arg((shown & control).height());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(report(screen, faults)));
    }

    // The sign-in button while signing in (the server not answering yet), in both themes: its
    // circle, its edge and its focus ring stand out by 3:1.
    void theBusySignInButton_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theBusySignInButton()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        LookWindow lw;
        lw.servers.primary.route(QStringLiteral("login.php"), FakeReply::noAnswer());
        lw.servers.secondary.route(QStringLiteral("login.php"), FakeReply::noAnswer());
        QVERIFY(lw.open([] { return static_cast<QWidget*>(new LoginPage()); }));
        auto* email = lw.page->findChild<QLineEdit*>(QStringLiteral("emailField"));
        auto* password = lw.page->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        auto* button = lw.page->findChild<QPushButton*>(QStringLiteral("loginButton"));
        QVERIFY(email && password && button);
        QTest::keyClicks(email, QStringLiteral("neema@kelmo.example"));
        QTest::keyClicks(password, QStringLiteral("siri1234"));
        QCoreApplication::processEvents();
        const QImage idle = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return button->property("busy").toBool(); }, 5000));
        QCOMPARE(QApplication::focusWidget(), button);
        QCoreApplication::processEvents();
        const QImage focused = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != button);
        QCoreApplication::processEvents();
        const QImage unfocused = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        saveShot(focused, QStringLiteral("LoginPage_busy"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        Faults faults;
        checkBusyButton(idle, unfocused, focused, button, &lw.window, faults);
        QVERIFY2(faults.lines.isEmpty(), qPrintable(faults.lines.join(QLatin1Char('\n'))));
    }

    // The current cell of a focused table (a row selected or not) is ringed: its edge changes by
    // 3:1 from the same table unfocused, in at least as many pixels as the cell is high.
    void theCurrentCellIsRinged_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("selected");
        QTest::newRow("row selected/light") << false << true;
        QTest::newRow("row selected/dark") << true << true;
        QTest::newRow("nothing selected/light") << false << false;
        QTest::newRow("nothing selected/dark") << true << false;
    }
    void theCurrentCellIsRinged()
    {
        QFETCH(bool, dark);
        QFETCH(bool, selected);
        useTheme(dark);
        LookWindow lw;
        QPointer<QTableWidget> table;
        QVERIFY(lw.open([&table]() -> QWidget* {
            auto* page = new QWidget();
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(new QPushButton(QStringLiteral("Kwanza"), page));
            table = new QTableWidget(4, 3, page);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->setSelectionMode(QAbstractItemView::SingleSelection);
            table->setAlternatingRowColors(true);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    table->setItem(r, c, new QTableWidgetItem(QStringLiteral("Safu %1").arg(r)));
            layout->addWidget(table, 1);
            return page;
        }));
        const QModelIndex current = table->model()->index(1, 1);
        table->selectionModel()->setCurrentIndex(current, selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                                   : QItemSelectionModel::Clear);
        QVERIFY(table->currentIndex() == current);
        const QRect cell(table->viewport()->mapTo(&lw.window, table->visualRect(current).topLeft()), table->visualRect(current).size());
        const QRect region = cell.adjusted(-1, -1, 1, 1);
        table->clearFocus();
        QCoreApplication::processEvents();
        const QImage before = lw.window.grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        // By keys, as a user reaches the table.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(waitUntil([&] { return table->hasFocus(); }));
        QCOMPARE(table->currentIndex(), current);
        QCoreApplication::processEvents();
        const QImage after = lw.window.grab(region).toImage().convertToFormat(QImage::Format_RGB32);
        saveShot(lw.window.grab().toImage(), QStringLiteral("current-cell"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                changed += pixelContrast(before.pixel(x, y), after.pixel(x, y)) >= 3.0;
        QVERIFY2(changed >= 2 * cell.height(), qPrintable(QStringLiteral("%1 pixels changed by 3:1, need %2").arg(changed).arg(2 * cell.height())));
    }

    // The message bar of every kind has an edge that stands out from the page by 3:1 (the dark
    // fills alone are close to the dark page).
    void theMessageBarsEdgeIsSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("kind");
        for (bool dark : {false, true})
            for (SnackBar::Kind kind : {SnackBar::Kind::Default, SnackBar::Kind::Error, SnackBar::Kind::Warning, SnackBar::Kind::Success,
                                        SnackBar::Kind::Info})
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(int(kind)).arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))))
                    << dark << int(kind);
    }
    void theMessageBarsEdgeIsSeen()
    {
        QFETCH(bool, dark);
        QFETCH(int, kind);
        useTheme(dark);
        LookWindow lw;
        QVERIFY(lw.open([] { return new QWidget(); }));
        SnackBar* bar = lw.nav->snackBar();
        bar->showPersistent(QStringLiteral("Maoni yamefutwa."), SnackBar::Kind(kind));
        QCoreApplication::processEvents();
        const QImage image = lw.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        saveShot(image, QStringLiteral("message-%1").arg(kind), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QRect r(bar->mapTo(&lw.window, QPoint(0, 0)), bar->size());
        const Edge e = buttonEdge(image, r, SnackBar::colorOf(SnackBar::Kind(kind)).rgb());
        QVERIFY2(e.contrast >= 3.0, qPrintable(QStringLiteral("edge %1 (%2 against %3)").arg(e.contrast, 0, 'f', 2).arg(hex(e.in), hex(e.out))));
    }

    // A list of entries beside the page that needs its scroll bar (the HR sidebar in a window
    // too short for all its entries; under a desktop's larger font that is 1024 x 640): each
    // entry Tab reaches is whole beside the scroll bar, its fill and its focus ring not cut by it.
    void sidebarEntriesAreWholeBesideTheScrollBar()
    {
        useTheme(false);
        LookWindow lw(QSize(1024, 420));
        for (const ScreenRow& r : screenRows())
            openers().insert(r.id, r.make);
        QVERIFY(openRow(lw, QStringLiteral("HrDashboardPage"), QString()));
        auto* scroll = lw.page->findChild<QScrollArea*>(QStringLiteral("hrSidebarScroll"));
        QVERIFY(scroll);
        QVERIFY2(scroll->verticalScrollBar()->isVisible(), "the window is tall enough for every entry");
        QStringList faults;
        int entries = 0;
        for (QWidget* entry : scroll->widget()->findChildren<QWidget*>()) {
            if (!entry->objectName().startsWith(QLatin1String("hrNav_")))
                continue;
            ++entries;
            entry->setFocus(Qt::TabFocusReason);
            if (const QString hidden = outOfSight(entry, &lw.window); !hidden.isEmpty())
                faults << QStringLiteral("%1: %2").arg(describe(entry), hidden);
        }
        QVERIFY(entries > 5);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void catalogueKeyboard_data() { addRows(false, true); }
    void catalogueKeyboard()
    {
        QFETCH(QString, screen);
        QFETCH(QString, overlay);
        QFETCH(QSize, size);
        useTheme(false);
        LookWindow lw(size);
        QWidget* area = openRow(lw, screen, overlay);
        const QString row = overlay.isEmpty() ? screen : screen + QLatin1Char('>') + overlay;
        QVERIFY2(area, qPrintable(row + QStringLiteral(": could not be opened")));
        const bool part = !overlay.isEmpty() && overlays().value(screen + QLatin1Char('>') + overlay).layer == QLatin1String("page");
        const QStringList faults = keyboardFaults(lw, area, overlay.isEmpty() ? lw.chosen.data() : nullptr, !part);
        QVERIFY2(faults.isEmpty(), qPrintable(report(row, faults)));
    }
};

KELMO_TEST(CatalogueLookTest)
#include "tst_catalogue_look.moc"
