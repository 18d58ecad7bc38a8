/*
 * Runs the HR screen: a sidebar chooses the view, the registers are read from the server together,
 * and rows are added, edited, given a new status or deleted through forms and dialogs. State flows
 * one way: a load or a save changes the members, then refresh() carries them to the widgets, and
 * refills figures and tables when the data generation has moved. A change passes through
 * _saveWithLoader(), which admits one at a time and, when it succeeded or may have reached the
 * server, loads the registers again. Coroutines hold a QPointer to the page across their awaits,
 * since the page can be destroyed while a reply is pending.
 */
#include "hr_dashboard_page.h"

#include "core/address_walk.h"
#include "core/app_theme.h"
#include "hr_records_view.h"
#include "hr_register_view.h"
#include "hr_values.h"
#include "platform/app_error.h"
#include "platform/task_outcome.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/form_builder.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/state_stack.h"
#include "ui/style.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>
#include <exception>
#include <memory>

using hr::Family;
using hr::HrRegister;
using hr::Input;
using hr::RowAction;
using hr::Source;

namespace {

// The key ties the parts of a view together: it is the value _currentView takes, the key of the
// view's widget and sidebar button, and the end of the button's object name. Labels and titles are
// read as UTF-8, the key as Latin-1, so a key has to stay plain ASCII.
struct ViewEntry {
    const char* key;
    const char* label;
    ui::Icon icon;
    const char* title;
};

// The order here is the order of the sidebar. A register's entry must use the same key as the
// register's viewKey; a key without a widget makes refresh() show the dashboard under that entry's
// title.
const QList<ViewEntry>& viewTable()
{
    using G = ui::Icon;
    static const QList<ViewEntry> table{
        {"dashboard", "Dashibodi", G::Dashboard, "Dashibodi ya HR"},
        {"employees", "1. Watumishi", G::People, "Usimamizi wa Watumishi"},
        {"attendance", "2. Mahudhurio", G::Clock, "Usimamizi wa Mahudhurio"},
        {"leave", "3. Likizo", G::Umbrella, "Usimamizi wa Likizo"},
        {"payroll", "4. Payroll", G::Money, "Mfumo wa Mishahara"},
        {"performance", "5. Utendaji (OPRAS)", G::Trend, "Tathmini ya Utendaji"},
        {"recruitment", "6. Uajiri", G::Briefcase, "Uajiri na Onboarding"},
        {"training", "7. Mafunzo", G::School, "Usimamizi wa Mafunzo"},
        {"disciplinary", "8. Nidhamu", G::Gavel, "Rekodi za Nidhamu"},
        {"ess", "9. ESS", G::Person, "Employee Self-Service"},
        {"complaints", "10. Malalamiko", G::Report, "Mfumo wa Malalamiko"},
        {"reports", "11. Ripoti", G::BarChart, "Ripoti za HR"},
        {"analytics", "12. Analytics", G::Analytics, "Reporting na Analytics"},
    };
    return table;
}

// What each read is called on the load line when it fails.
const char* const kSourceNames[12] = {"Watumishi", "Mahudhurio", "Likizo",      "Payroll",    "Utendaji",   "Uajiri",
                                      "Mafunzo",   "Nidhamu",    "ESS",         "Malalamiko", "Muhtasari",  "Analytics"};

// Sorts a failed read: a read without a usable reply names its register on the load line; any
// other failure (a reply that is not JSON) fails the whole load.
struct LoadFailures {
    // The first failure that is not an HrReadError. While it is set the load replaces none of the
    // page's data, even for the reads that succeeded.
    std::exception_ptr hard;
    QStringList unreachable;
    // One reason stands for all the unreachable registers: the text of the first one taken. If
    // attendance and payroll both fail, both names are listed but the reason is that of
    // attendance, which is taken earlier.
    QString firstReason;

    // Returns true when the outcome has no error, so its value may be used. The stored exception
    // is thrown again just to sort it by type, and it is caught here in either case. The source
    // number indexes kSourceNames, so the caller must number the reads in that order.
    template <typename T>
    bool take(const TaskOutcome<T>& outcome, int source)
    {
        if (!outcome.error)
            return true;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const HrReadError& e) {
            unreachable << QString::fromUtf8(kSourceNames[source]);
            if (firstReason.isEmpty())
                firstReason = e.displayText();
        } catch (...) {
            if (!hard)
                hard = outcome.error;
        }
        return false;
    }
};

// The error must not be null, because rethrowing a null exception pointer is undefined; the load
// calls this with a failure it has stored. The last handler gives a text even for a thrown object
// that is not a std::exception.
QString hrExceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The sidebar: a dark column in both themes, so it takes the dark theme's named colours.
class HrSidebar : public QFrame {
public:
    using QFrame::QFrame;
    // The one-pixel rule under the title, drawn in the divider colour.
    void setRule(QWidget* rule) { m_rule = rule; }

protected:
    // The rule widget merely reserves its pixel in the layout, and the sidebar paints the line at
    // that widget's geometry. Geometry is relative to the parent, so the rule has to be a direct
    // child of the sidebar.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), darkTheme().appBarBackground);
        if (m_rule)
            p.fillRect(m_rule->geometry(), style::darkColours().divider);
    }

private:
    // Becomes null by itself if the rule is destroyed first, and painting then leaves the line
    // out.
    QPointer<QWidget> m_rule;
};

// One sidebar entry: the current one filled with the brand colour, white icon and text; the
// others transparent with a grey icon and light text; a ring while it has the focus.
class HrNavButton : public QToolButton {
public:
    // Being checkable lets the exclusive button group keep one entry marked as current. WA_Hover
    // asks for a repaint when the pointer enters or leaves, which the underMouse() fill in
    // paintEvent() depends on.
    HrNavButton(ui::Icon glyph, const QString& text, QWidget* parent) : QToolButton(parent), m_glyph(glyph)
    {
        setText(text);
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height follows the font but never drops below 40: a font height of 16 gives 40, one of
    // 28 gives 48. The minimum size uses the same height, so a narrow sidebar shortens an entry in
    // width alone.
    QSize sizeHint() const override { return QSize(200, std::max(40, fontMetrics().height() + 20)); }
    // Narrower when the list beside it needs its scroll bar: the label is elided, the entry
    // stays whole (a tool button's least size is otherwise its size hint).
    QSize minimumSizeHint() const override { return QSize(88, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const style::Colours& c = style::darkColours();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The one-pixel inset keeps the smoothed edges of the rounded box inside the widget, where
        // they are not clipped.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.brandStrong);
            p.drawRoundedRect(box, 8, 8);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.divider);
            p.drawRoundedRect(box, 8, 8);
        }
        if (hasFocus()) {
            // The pen is 2 pixels wide and centred on its path. The path lies 1.5 pixels inside
            // the widget (1 from the box, 0.5 more here), so the ring covers 0.5 to 2.5 pixels and
            // is not cut at the edge.
            p.setPen(QPen(isChecked() ? c.focusOnFill : c.focus, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        // The icon's box spans 12 to 32 across and the text starts at 44, leaving 12 between them.
        // The text width of width() - 52 also leaves 8 free on the right: an entry 200 wide has
        // 148 for its label before it is elided.
        const QRectF icon(12, (height() - 20) / 2.0, 20, 20);
        ui::icon(m_glyph, isChecked() ? c.onFill : c.mutedText).paint(&p, icon.adjusted(1, 1, -1, -1).toRect());
        p.setPen(isChecked() ? c.onFill : c.text);
        p.setFont(font());
        p.drawText(QRectF(44, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - 52));
    }

private:
    ui::Icon m_glyph;
};

// The labels of the sidebar: drawn on its dark surface in the dark theme's text colours.
void onSidebar(QWidget* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

HrCard* hrCard(QWidget* parent, const QString& objectName, HrCard::Accent accent = HrCard::Accent::None)
{
    auto* frame = new HrCard(parent, accent);
    frame->setObjectName(objectName);
    return frame;
}

// The scroll area takes ownership of the content, but is itself returned without a parent, so the
// caller must place it in a layout or a stack. setWidget() also turns on the content's background
// filling, which matters to a caller that wants it transparent.
QScrollArea* hrScrolling(QWidget* content, const QString& objectName)
{
    auto* area = new QScrollArea();
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

// One figure card of a view's two-by-two grid: its label and a large bold value named after
// the card + "Value", which the view's `values` find by that name.
struct StatCard {
    const char* name;
    const char* label;
    HrCard::Accent accent;
};

// Cards fill the grid row by row: index 3, the fourth, lands in row 1, column 1. The values start
// empty and are filled by refreshData(), which looks them up as the card's name plus "Value", so
// renaming a card means renaming it there too. The grid has no parent until the caller adds it to
// a layout.
QGridLayout* statCardGrid(QWidget* content, std::initializer_list<StatCard> cards, QHash<QString, QLabel*>& values)
{
    auto* grid = new QGridLayout();
    grid->setSpacing(16);
    int i = 0;
    for (const StatCard& entry : cards) {
        QFrame* c = hrCard(content, QString::fromLatin1(entry.name), entry.accent);
        auto* v = new QVBoxLayout(c);
        v->setContentsMargins(18, 16, 18, 16);
        v->addWidget(ui::plainLabel(QString::fromUtf8(entry.label), c));
        QLabel* value = ui::boldLabel(QString(), c, QString::fromLatin1(entry.name) + QStringLiteral("Value"), 1.7);
        v->addWidget(value);
        values.insert(value->objectName(), value);
        grid->addWidget(c, i / 2, i % 2);
        ++i;
    }
    return grid;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Values

qint64 HrDashboardPage::_toId(const Json& value) { return hr_values::toId(value); }
qint64 HrDashboardPage::_toInt(const Json& value) { return hr_values::toInt(value); }
double HrDashboardPage::_toDouble(const Json& value) { return hr_values::toDouble(value); }

// A key that is not in the table gets the plain title "HR" rather than an empty header.
QString HrDashboardPage::headerTitle(const QString& viewKey)
{
    for (const ViewEntry& v : viewTable())
        if (viewKey == QLatin1String(v.key))
            return QString::fromUtf8(v.title);
    return QStringLiteral("HR");
}

// ---------------------------------------------------------------------------------------------
// Construction

HrDashboardPage::HrDashboardPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hrDashboardPage"));
    // The widgets must exist before refresh() and the load touch them. The load runs at once up to
    // its first pending await, so it has already marked itself as running when the constructor
    // returns; its task is deliberately not awaited here.
    build();
    refresh();
    _loadAllData();
}

HrDashboardPage::~HrDashboardPage() = default;

// The back button depends on the navigator around the page, which may not be reachable yet while
// the page is being constructed. Refreshing on each show brings that button up to date with the
// page's present place.
void HrDashboardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Creates every widget once; later calls change only their contents and visibility. The register
// views have to be made before the search field is fetched from the employees' view at the end.
void HrDashboardPage::build()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_buildSidebar());

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("hrContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(ui::divider(content));
    m_loadErrorLabel = ui::toneLabel(QString(), QStringLiteral("error"), content, QStringLiteral("hrLoadError"));
    m_loadErrorLabel->setContentsMargins(20, 8, 20, 0);
    m_loadErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_loadErrorLabel);

    m_body = new ui::StateStack(content);
    m_body->setObjectName(QStringLiteral("hrBody"));
    m_body->loadingIndicator()->setObjectName(QStringLiteral("hrLoadingIndicator"));

    m_views = new QStackedWidget(m_body);
    m_views->setObjectName(QStringLiteral("hrViews"));
    // The map answers which widget belongs to _currentView, while the stack owns and shows the
    // widget. A view added to the stack alone could never be selected by refresh().
    auto addView = [this](const QString& key, QWidget* view) {
        m_viewWidgets.insert(key, view);
        m_views->addWidget(view);
    };
    addView(QStringLiteral("dashboard"), _buildDashboardView());
    for (const HrRegister& reg : hr::registers()) {
        auto* view = new HrRegisterView(reg, m_views);
        m_registerViews.insert(reg.viewKey, view);
        // The handlers keep a reference to the register, not a copy, so the list behind
        // hr::registers() has to outlive the page and must not be reallocated while the page
        // exists.
        connect(view, &HrRegisterView::addRequested, this, [this, &reg] { _submit(reg); });
        connect(view, &HrRegisterView::actionRequested, this, [this, &reg](int row, RowAction action) { onRowAction(reg, row, action); });
        addView(reg.viewKey, view);
    }
    addView(QStringLiteral("reports"), _buildReportsView());
    addView(QStringLiteral("analytics"), _buildAnalyticsView());
    m_body->setContent(m_views);
    column->addWidget(m_body, 1);
    row->addWidget(content, 1);

    // The registers must include one with the view key "employees", since the view found here is
    // used without a check.
    _employeeSearch = m_registerViews.value(QStringLiteral("employees"))->searchField();
    connect(_employeeSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query is lower-cased because indexEmployees() stores lower-cased keys, and trimmed
        // so stray blanks at the ends do not hide matches: " Asha " searches for "asha". The edit
        // refilters the rows already held and asks the server for nothing.
        _employeeQuery = text.trimmed().toLower();
        refreshEmployees();
    });
}

// Builds the fixed title part and, below it, the entries in a scroll area of their own, so on a
// low window the entries scroll while the title stays in place.
QWidget* HrDashboardPage::_buildSidebar()
{
    auto* sidebar = new HrSidebar(this);
    sidebar->setObjectName(QStringLiteral("hrSidebar"));
    sidebar->setFixedWidth(236);
    const style::Colours& night = style::darkColours();
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(14, 18, 14, 14);
    layout->setSpacing(4);
    auto* title = ui::boldLabel(QStringLiteral("KELMO HRMS"), sidebar, QStringLiteral("hrSidebarTitle"), 1.25);
    onSidebar(title, night.text);
    layout->addWidget(title);
    auto* subtitle = ui::plainLabel(QStringLiteral("Mfumo Kamili wa HR"), sidebar, QStringLiteral("hrSidebarSubtitle"));
    onSidebar(subtitle, night.mutedText);
    QFont small = subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    subtitle->setFont(small);
    layout->addWidget(subtitle);
    layout->addSpacing(10);
    auto* divider = new QWidget(sidebar);
    divider->setObjectName(QStringLiteral("hrSidebarDivider"));
    divider->setFixedHeight(1);
    sidebar->setRule(divider);
    layout->addWidget(divider);
    layout->addSpacing(8);

    auto* entries = new QWidget();
    entries->setObjectName(QStringLiteral("hrSidebarEntries"));
    auto* list = new QVBoxLayout(entries);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    m_navGroup = new QButtonGroup(this);
    // Exclusive means that checking one entry unchecks the previous one, so refresh() only has to
    // check the current entry.
    m_navGroup->setExclusive(true);
    for (const ViewEntry& v : viewTable()) {
        const QString key = QString::fromLatin1(v.key);
        auto* button = new HrNavButton(v.icon, QString::fromUtf8(v.label), entries);
        button->setObjectName(QStringLiteral("hrNav_") + key);
        m_navGroup->addButton(button);
        m_navButtons.insert(key, button);
        // The handler is tied to clicked, which a user's press emits and setChecked() does not.
        // refresh() can therefore check the button itself without coming back in here.
        connect(button, &QToolButton::clicked, this, [this, key] {
            _currentView = key;
            refresh();
        });
        list->addWidget(button);
    }
    list->addStretch(1);
    auto* scroll = hrScrolling(entries, QStringLiteral("hrSidebarScroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Where the entries need the scroll bar, they end a little before it: their fill and their
    // focus ring whole beside it.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, entries, [list](int, int max) {
        // The right margin is 6 while there is a range to scroll and 0 otherwise.
        list->setContentsMargins(0, 0, max > 0 ? 6 : 0, 0);
    });
    // The entries take the focus themselves (Tab scrolls to them); the list around them is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The entries are drawn straight on the sidebar.
    scroll->viewport()->setAutoFillBackground(false);
    // This must come after hrScrolling(), because putting a widget into a scroll area switches its
    // background filling on; set earlier, it would be undone and a light panel could cover the
    // dark sidebar.
    entries->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    return sidebar;
}

// The title, the back button's visibility, the refresh button's busy state and the spinner are
// left unset here; refresh() sets them from the page's state.
QWidget* HrDashboardPage::_buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("hrHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 20, 10);
    row->setSpacing(10);
    m_backButton = new QToolButton(header);
    m_backButton->setObjectName(QStringLiteral("hrBackButton"));
    m_backButton->setToolTip(QStringLiteral("Rudi"));
    m_backButton->setAutoRaise(true);
    m_backButton->setIcon(ui::icon(ui::Icon::Back, style::colours().text));
    m_backButton->setIconSize(QSize(22, 22));
    // The navigator is looked up at the press, not when the header is built, because the page may
    // be placed in it later. Without one the press does nothing.
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this))
            nav->popPage(this);
    });
    row->addWidget(m_backButton);
    m_headerTitle = ui::boldLabel(QString(), header, QStringLiteral("hrHeaderTitle"), 1.35);
    m_headerTitle->setWordWrap(false);
    row->addWidget(m_headerTitle, 1);
    m_refreshButton = new ui::BusyButton(QStringLiteral("Refresh"), header);
    m_refreshButton->setObjectName(QStringLiteral("hrRefreshButton"));
    m_refreshButton->setIdleIcon(ui::icon(ui::Icon::Refresh, style::colours().brandText));
    m_refreshButton->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { _loadAllData(); });
    row->addWidget(m_refreshButton);
    m_savingIndicator = new ui::Spinner(20, header);
    m_savingIndicator->setObjectName(QStringLiteral("hrSavingIndicator"));
    row->addWidget(m_savingIndicator, 0, Qt::AlignVCenter);
    return header;
}

// The cards and the lines below them have different sources: the cards show the server's summary,
// the lines count the rows loaded into the page. The two can differ, for instance when the summary
// arrived and a register's read failed.
QWidget* HrDashboardPage::_buildDashboardView()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    column->addLayout(statCardGrid(content,
                                   {{"summaryEmployees", "Jumla ya Watumishi", HrCard::Accent::None},
                                    {"summaryLeave", "Waliopo Likizo", HrCard::Accent::None},
                                    {"summaryComplaints", "Malalamiko Mapya", HrCard::Accent::Red},
                                    {"summaryTrainingBudget", "Bajeti ya Mafunzo", HrCard::Accent::Green}},
                                   m_values));

    QFrame* overview = hrCard(content, QStringLiteral("hrOverviewCard"));
    auto* lines = new QVBoxLayout(overview);
    lines->setContentsMargins(18, 16, 18, 16);
    lines->setSpacing(6);
    lines->addWidget(ui::boldLabel(QStringLiteral("Muhtasari wa Mfumo wa HR"), overview, {}, 1.1));
    // These names are the lookup keys refreshData() uses to set the lines. Unlike the cards'
    // values they carry no "Value" ending.
    for (const char* name : {"countEmployees", "countLeave", "countAttendance", "countPayroll", "countPerformance", "countRecruitment",
                             "countTraining", "countDisciplinary", "countEss", "countComplaints"}) {
        QLabel* line = ui::plainLabel(QString(), overview, QString::fromLatin1(name));
        lines->addWidget(line);
        m_values.insert(line->objectName(), line);
    }
    column->addWidget(overview);
    column->addStretch(1);
    return hrScrolling(content, QStringLiteral("hrView_dashboard"));
}

// These figures are counted from the loaded registers, so they need no read of their own.
QWidget* HrDashboardPage::_buildReportsView()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->addLayout(statCardGrid(content,
                                   {{"reportEmployees", "Ripoti ya Watumishi", HrCard::Accent::Indigo},
                                    {"reportLeave", "Ripoti ya Likizo", HrCard::Accent::Amber},
                                    {"reportTraining", "Ripoti ya Mafunzo", HrCard::Accent::Green},
                                    {"reportDisciplinary", "Ripoti ya Nidhamu", HrCard::Accent::Red}},
                                   m_values));
    column->addStretch(1);
    return hrScrolling(content, QStringLiteral("hrView_reports"));
}

QWidget* HrDashboardPage::_buildAnalyticsView()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    // The key is both the field of the analytics reply that holds the table's rows and the end of
    // the object names. A key that differs from the reply's field gives an empty table, not an
    // error.
    struct Table {
        const char* title;
        const char* key;
        QList<hr::HrColumn> columns;
    };
    const QList<Table> tables{
        {"Idadi ya Watumishi kwa Idara", "employeesByDepartment",
         {{QStringLiteral("Idara"), QStringLiteral("department")}, {QStringLiteral("Idadi"), QStringLiteral("total")}}},
        {"Idadi ya Watumishi kwa Jinsia", "employeesByGender",
         {{QStringLiteral("Jinsia"), QStringLiteral("gender")}, {QStringLiteral("Idadi"), QStringLiteral("total")}}},
        {"Gharama za Mishahara kwa Mwezi", "monthlyPayrollCost",
         {{QStringLiteral("Mwezi"), QStringLiteral("month")}, {QStringLiteral("Jumla Net Salary"), QStringLiteral("total")}}},
        {"Wanaokaribia Kustaafu", "nearRetirement",
         {{QStringLiteral("Jina"), QStringLiteral("fullName")},
          {QStringLiteral("Idara"), QStringLiteral("department")},
          {QStringLiteral("Cheo"), QStringLiteral("role")},
          {QStringLiteral("Umri Makadirio"), QStringLiteral("ageEstimate")}}},
    };
    for (const Table& t : tables) {
        const QString key = QString::fromLatin1(t.key);
        QFrame* c = hrCard(content, QStringLiteral("analyticsCard_") + key);
        auto* v = new QVBoxLayout(c);
        v->setContentsMargins(18, 16, 18, 16);
        v->setSpacing(10);
        v->addWidget(ui::boldLabel(QString::fromUtf8(t.title), c, {}, 1.1));
        auto* table = new HrRecordsView(c);
        table->setObjectName(QStringLiteral("analytics_") + key);
        table->setColumns(t.columns, QString(), {});
        table->setMinimumHeight(200);
        v->addWidget(table);
        m_analyticsTables.insert(key, table);
        column->addWidget(c);
    }
    column->addStretch(1);
    return hrScrolling(content, QStringLiteral("hrView_analytics"));
}

// ---------------------------------------------------------------------------------------------
// State to view

void HrDashboardPage::refresh()
{
    // Carries the page's state to the widgets and may be called at any time after build(). A
    // _currentView without a widget falls back to the dashboard further down, while the header
    // still takes its title from the key itself.
    const bool known = m_viewWidgets.contains(_currentView);
    m_headerTitle->setText(headerTitle(_currentView));
    if (QToolButton* nav = m_navButtons.value(_currentView))
        nav->setChecked(true);
    Navigator* navigator = Navigator::of(this);
    // At index 0 there is no page before this one to return to, and -1 means the page is not among
    // the navigator's pages; the button is hidden in both cases.
    m_backButton->setVisible(navigator && navigator->pages().indexOf(this) > 0);
    m_refreshButton->setBusy(_isLoading);
    // Changes run one at a time: while one is saved, every control that starts a change (the
    // add buttons, the rows' actions) shows that it is busy and takes no press, so nothing the
    // user enters meanwhile is dropped behind the running change's success message.
    for (HrRegisterView* view : std::as_const(m_registerViews)) {
        view->addButton()->setBusy(_isSaving);
        view->table()->setActionsEnabled(!_isSaving);
    }
    m_savingIndicator->setVisible(_isSaving);
    m_loadErrorLabel->setVisible(_loadError.has_value());
    m_loadErrorLabel->setText(_loadError.value_or(QString()));
    // The circle covers the body until the first load has ended. After that the views stay
    // shown while the registers reload (the refresh button shows the load), so the search
    // field, the forms and the tables stay usable: keys typed meanwhile are kept, the search
    // filters the rows held, and the rows a reload brings are filtered by the text in the field.
    if (_isLoading && !m_loadEnded)
        m_body->showLoading();
    else
        m_body->showContent();
    m_views->setCurrentWidget(m_viewWidgets.value(known ? _currentView : QStringLiteral("dashboard")));
    // The generation rises when a load has replaced the lists. Comparing it here keeps the
    // frequent refreshes, such as a change of view or the start of a save, from refilling every
    // table.
    if (m_dataShown != m_dataGeneration) {
        m_dataShown = m_dataGeneration;
        refreshData();
    }
}

// Fills the figures and tables from the members as they stand, so indexEmployees() must have run
// since the employees last changed: the employee rows come from its index, not from _employees.
void HrDashboardPage::refreshData()
{
    // A name without a label is passed over silently, so a misspelt name shows up as a figure that
    // stays empty.
    auto set = [this](const char* name, const QString& text) {
        if (QLabel* label = m_values.value(QString::fromLatin1(name)))
            label->setText(text);
    };
    set("summaryEmployeesValue", QString::number(_toInt(json::field(_summary, "employees"))));
    set("summaryLeaveValue", QString::number(_toInt(json::field(_summary, "leave"))));
    set("summaryComplaintsValue", QString::number(_toInt(json::field(_summary, "complaints"))));
    set("summaryTrainingBudgetValue", QStringLiteral("TSh ") + hr_values::roundedText(_toDouble(json::field(_summary, "trainingBudget"))));
    auto count = [](const char* label, qsizetype n) { return QString::fromUtf8(label) + QString::number(n); };
    set("countEmployees", count("Watumishi: ", _employees.size()));
    set("countLeave", count("Maombi ya Likizo: ", _leaveRequests.size()));
    set("countAttendance", count("Mahudhurio: ", _attendance.size()));
    set("countPayroll", count("Payroll Records: ", _payroll.size()));
    set("countPerformance", count("Tathmini za Utendaji: ", _performances.size()));
    set("countRecruitment", count("Uajiri/Onboarding: ", _recruitments.size()));
    set("countTraining", count("Rekodi za Mafunzo: ", _trainings.size()));
    set("countDisciplinary", count("Mashauri ya Nidhamu: ", _disciplinaryCases.size()));
    set("countEss", count("ESS Requests: ", _essRequests.size()));
    set("countComplaints", count("Malalamiko: ", _complaints.size()));

    // Counts the leave requests whose status is "imepitishwa" in whatever letter case:
    // "Imepitishwa" counts, any other status does not. The leave report shows this count, while
    // the three other report cards show all their rows.
    qsizetype approved = 0;
    for (const Json& row : _leaveRequests)
        if (json::text(json::field(row, "status")).toLower() == QLatin1String("imepitishwa"))
            ++approved;
    set("reportEmployeesValue", QString::number(_employees.size()) + QStringLiteral(" Rekodi"));
    set("reportLeaveValue", QString::number(approved) + QStringLiteral(" Zimepitishwa"));
    set("reportTrainingValue", QString::number(_trainings.size()) + QStringLiteral(" Rekodi"));
    set("reportDisciplinaryValue", QString::number(_disciplinaryCases.size()) + QStringLiteral(" Rekodi"));

    for (auto it = m_analyticsTables.cbegin(); it != m_analyticsTables.cend(); ++it) {
        QList<Json> rows;
        const Json& list = json::field(_analytics, it.key());
        // A missing field or one that is not an array leaves the rows empty, and showing them
        // clears what an earlier load had put in the table. Items that are not objects are
        // dropped, since the columns are read by field name.
        if (list.is_array())
            for (const Json& item : list)
                if (item.is_object())
                    rows.append(item);
        it.value()->showRows(std::move(rows));
    }

    for (HrRegisterView* view : std::as_const(m_registerViews))
        if (view->reg().family != Family::Employees)
            view->table()->showRows(rowsOf(view->reg().source));
    // The employees are left out of the loop above because their table also takes the search
    // filter, which must be applied again to the new rows.
    refreshEmployees();
}

// Passes the full row list together with the indexes that match the search, so typing does not
// convert the employees to JSON again.
void HrDashboardPage::refreshEmployees()
{
    if (HrRegisterView* view = m_registerViews.value(QStringLiteral("employees")))
        view->table()->showRows(m_employeeRows, _filteredEmployees());
}

// Prepares the table rows and search texts once per load, so a keystroke has only to search. The
// rows, the keys and the starting offsets share one index: entry i of each belongs to employee i.
// They must be rebuilt together whenever _employees changes.
void HrDashboardPage::indexEmployees()
{
    m_employeeRows.clear();
    m_employeeRows.reserve(_employees.size());
    m_employeeSearchKeys.clear();
    m_employeeSearchKeys.reserve(size_t(_employees.size()));
    m_employeeSearched.clear();
    m_employeeSearchFrom.clear();
    m_employeeSearchFrom.reserve(size_t(_employees.size()) + 1);
    for (const HrEmployee& e : std::as_const(_employees)) {
        m_employeeRows.append(e.toJson());
        m_employeeSearchKeys.push_back({e.fullName.toLower(), e.role.toLower(), e.station.toLower(), e.phone.toLower(), e.contract.toLower()});
        m_employeeSearchFrom.push_back(m_employeeSearched.size());
        // The line break keeps a match inside one text. A name "asha" followed by a role "afisa"
        // would otherwise join to "ashaafisa" and be found by "haaf". With texts "asha", "afisa",
        // "hq", "07" and an empty contract, the entry takes 5 + 6 + 3 + 3 + 1 = 18 bytes.
        for (const QString& key : m_employeeSearchKeys.back())
            m_employeeSearched += key.toUtf8() + '\n';
    }
    // A closing offset, so the end of the last employee is read like the others. Two employees of
    // 18 and 25 bytes give 0, 18, 43, and employee 1 is the bytes from 18 up to 43.
    m_employeeSearchFrom.push_back(m_employeeSearched.size());
}

// Returns the indexes of the matching employees in loaded order; an empty query matches all of
// them.
QList<int> HrDashboardPage::_filteredEmployees() const
{
    QList<int> out;
    out.reserve(qsizetype(m_employeeSearchKeys.size()));
    // A text is contained in one of the five texts exactly when its UTF-8 bytes are found in
    // that text's bytes (the texts come from UTF-8, so they have no unpaired surrogates): one
    // byte search over the five, each ended by a line break, tells the same as five searches
    // for a query without a line break that UTF-8 carries unchanged; any other query is looked
    // for in each of the five in turn.
    const QByteArray query = _employeeQuery.toUtf8();
    // Converting back and comparing detects a query that UTF-8 cannot carry, such as half of a
    // surrogate pair, which would come back as a replacement character. Such a query takes the
    // slower path.
    const bool byBytes = !query.contains('\n') && QString::fromUtf8(query) == _employeeQuery;
    const std::string_view needle(query.constData(), size_t(query.size()));
    for (size_t i = 0; i < m_employeeSearchKeys.size(); ++i) {
        bool shown = _employeeQuery.isEmpty();
        if (!shown && byBytes) {
            // A view into the joined bytes, not a copy. It is valid because nothing changes
            // m_employeeSearched during the loop.
            const std::string_view joined(m_employeeSearched.constData() + m_employeeSearchFrom[i],
                                          size_t(m_employeeSearchFrom[i + 1] - m_employeeSearchFrom[i]));
            shown = joined.find(needle) != std::string_view::npos;
        } else if (!shown) {
            const std::array<QString, 5>& keys = m_employeeSearchKeys[i];
            shown = std::any_of(keys.begin(), keys.end(), [this](const QString& key) { return key.contains(_employeeQuery); });
        }
        if (shown)
            out.append(int(i));
    }
    return out;
}

// The employees come back as the JSON rows made by indexEmployees(), unfiltered; the other
// registers as the rows the server sent. The switch has no default, so a compiler can warn when a
// new source is not handled, and the empty list below covers a value outside the enum.
QList<Json> HrDashboardPage::rowsOf(Source source) const
{
    switch (source) {
    case Source::Employees:
        return m_employeeRows;
    case Source::Attendance:
        return _attendance;
    case Source::Leave:
        return _leaveRequests;
    case Source::Payroll:
        return _payroll;
    case Source::Performance:
        return _performances;
    case Source::Recruitment:
        return _recruitments;
    case Source::Training:
        return _trainings;
    case Source::Disciplinary:
        return _disciplinaryCases;
    case Source::Ess:
        return _essRequests;
    case Source::Complaints:
        return _complaints;
    }
    return {};
}

void HrDashboardPage::showMessage(const QString& text)
{
    SnackBar::showFor(this, text, SnackBar::Kind::Default, 4000);
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<void> HrDashboardPage::_loadAllData()
{
    // The awaits below can outlast the page, so after them no member may be touched until this
    // pointer has been checked.
    QPointer<HrDashboardPage> self = this;
    // The latest load wins. If load 1 is still waiting when load 2 starts, load 1 finds 2 here
    // when it ends and leaves without storing anything; it does not clear _isLoading either,
    // because that now belongs to load 2.
    const quint64 number = ++m_loadNumber;
    _isLoading = true;
    _loadError.reset();
    refresh();

    // All twelve are in flight before the first is awaited.
    auto employees = capture(_repository.getEmployees());
    auto attendance = capture(_repository.getAttendance());
    auto leave = capture(_repository.getLeaveRequests());
    auto payroll = capture(_repository.getPayroll());
    auto performances = capture(_repository.getPerformances());
    auto recruitments = capture(_repository.getRecruitments());
    auto trainings = capture(_repository.getTrainings());
    auto disciplinary = capture(_repository.getDisciplinaryCases());
    auto ess = capture(_repository.getEssRequests());
    auto complaints = capture(_repository.getComplaints());
    auto summary = capture(_repository.getDashboardSummary());
    auto analytics = capture(_repository.getAnalytics());
    // The reads already run side by side, so waiting for them one after another takes about as
    // long as the slowest. A failure is kept in its outcome instead of being thrown here, so one
    // failed read does not discard the others.
    auto r1 = co_await std::move(employees);
    auto r2 = co_await std::move(attendance);
    auto r3 = co_await std::move(leave);
    auto r4 = co_await std::move(payroll);
    auto r5 = co_await std::move(performances);
    auto r6 = co_await std::move(recruitments);
    auto r7 = co_await std::move(trainings);
    auto r8 = co_await std::move(disciplinary);
    auto r9 = co_await std::move(ess);
    auto r10 = co_await std::move(complaints);
    auto r11 = co_await std::move(summary);
    auto r12 = co_await std::move(analytics);
    if (!self || number != m_loadNumber)
        co_return;

    LoadFailures failures;
    // The numbers must match both kSourceNames and the order of the reads. The braces guarantee
    // evaluation from left to right, so the first reason kept is that of the lowest-numbered
    // register that could not be reached.
    const bool ok[12] = {failures.take(r1, 0), failures.take(r2, 1),  failures.take(r3, 2),  failures.take(r4, 3),
                         failures.take(r5, 4), failures.take(r6, 5),  failures.take(r7, 6),  failures.take(r8, 7),
                         failures.take(r9, 8), failures.take(r10, 9), failures.take(r11, 10), failures.take(r12, 11)};
    QStringList errorLines;
    if (failures.hard) {
        // Everything stays as the previous load left it.
        errorLines << hrExceptionText(failures.hard);
    } else {
        // A register that could not be reached is emptied rather than left with its old rows, and
        // the load line names it, so an empty table there does not mean that the server has no
        // records.
        _employees = ok[0] ? std::move(*r1.value) : QList<HrEmployee>();
        _attendance = ok[1] ? std::move(*r2.value) : QList<Json>();
        _leaveRequests = ok[2] ? std::move(*r3.value) : QList<Json>();
        _payroll = ok[3] ? std::move(*r4.value) : QList<Json>();
        _performances = ok[4] ? std::move(*r5.value) : QList<Json>();
        _recruitments = ok[5] ? std::move(*r6.value) : QList<Json>();
        _trainings = ok[6] ? std::move(*r7.value) : QList<Json>();
        _disciplinaryCases = ok[7] ? std::move(*r8.value) : QList<Json>();
        _essRequests = ok[8] ? std::move(*r9.value) : QList<Json>();
        _complaints = ok[9] ? std::move(*r10.value) : QList<Json>();
        _summary = ok[10] ? std::move(*r11.value) : Json::object();
        _analytics = ok[11] ? std::move(*r12.value) : Json::object();
        // Has to follow the new _employees and precede refresh(), because the table and the search
        // read the index. Skipping it would show the previous load's employees.
        indexEmployees();
        // Tells refresh() to refill the view. After a hard failure it does not move, so the tables
        // keep what they show.
        ++m_dataGeneration;
    }
    // A hard failure and unreachable registers can occur in one load; each then gets its own line,
    // the hard failure first.
    if (!failures.unreachable.isEmpty())
        errorLines << QStringLiteral("Imeshindikana kupakia ") + failures.unreachable.join(QStringLiteral(", ")) + QStringLiteral(": ")
                          + failures.firstReason;
    if (!errorLines.isEmpty())
        _loadError = errorLines.join(QLatin1Char('\n'));
    _isLoading = false;
    // Set after a failed load too, so a first load that fails still uncovers the views together
    // with the error text, and the refresh button leads to another try.
    m_loadEnded = true;
    refresh();
}

// Runs one change from start to message. The action is taken by value because it must live in the
// coroutine until the change and the reload are over, long after the press handler that made it
// has returned.
QCoro::Task<void> HrDashboardPage::_saveWithLoader(std::function<QCoro::Task<void>()> action)
{
    // Nothing starts a change while one runs (see refresh()).
    if (_isSaving)
        co_return;
    QPointer<HrDashboardPage> self = this;
    // Set before the first await, with nothing suspended between the check and this line, so a
    // second press handled before the reply finds the flag and is refused.
    _isSaving = true;
    refresh();
    std::optional<QString> failure;
    // The server may hold the change (no whole answer), or answered 2xx with an answer that
    // cannot be read (the script ran): the lists are loaded again and the message says what to
    // check, never a failure to try again.
    std::optional<bool> doneUnreadable;
    // The handler for an unknown outcome stands first so the general one cannot take it: a plain
    // failure keeps the lists and shows the error, while an unknown outcome has to load them
    // again.
    try {
        co_await action();
    } catch (const OutcomeUnknownError& e) {
        doneUnreadable = e.doneUnreadable();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (doneUnreadable) {
        // The reload comes before the message, so when the text asks the user to check the list,
        // the list has already been read again. The page can vanish during this second wait as
        // well, hence the repeated check.
        co_await _loadAllData();
        if (!self)
            co_return;
        if (*doneUnreadable)
            showMessage(QStringLiteral("Rekodi imefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                                       "Angalia orodha kabla ya kujaribu tena."));
        else
            SnackBar::showFor(this,
                              QStringLiteral("Hatukupata jibu kamili la server: huenda rekodi hii tayari imehifadhiwa. "
                                             "Angalia orodha kabla ya kujaribu tena."),
                              SnackBar::Kind::Error, 8000);
    } else if (failure) {
        showMessage(QStringLiteral("Imeshindikana kuhifadhi: ") + *failure);
    } else {
        co_await _loadAllData();
        if (!self)
            co_return;
        showMessage(QStringLiteral("Imehifadhiwa kikamilifu."));
    }
    // Released after the reload, not right after the reply, so another change cannot start from
    // rows that the saved one has just made out of date.
    _isSaving = false;
    refresh();
}

// Asks before deleting; the word names the kind of record in the question. Outside a navigator
// there is nowhere to show the dialog, so nothing is deleted.
QCoro::Task<void> HrDashboardPage::_confirmDelete(QString word, std::function<QCoro::Task<void>()> action)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QLabel* text = ui::plainLabel(QStringLiteral("Unataka kufuta rekodi hii ya ") + word + QStringLiteral("?"), nullptr,
                                  QStringLiteral("dialogText"));
    QWidget* dialog = nav->makeDialog(QStringLiteral("Thibitisha Kufuta"), text,
                                      {Navigator::DialogButton{QStringLiteral("Hapana"), QStringLiteral("hrConfirmNo"), false},
                                       Navigator::DialogButton{QStringLiteral("Ndio, Futa"), QStringLiteral("hrConfirmYes"), true}},
                                      QStringLiteral("hrConfirmDeleteDialog"));
    if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("hrConfirmYes"))) {
        // The red filled delete button.
        yes->setProperty("primary", QVariant());
        ui::setVariant(yes, QStringLiteral("danger"));
        // The deletion starts with the press itself, so the controls are busy before any
        // further key or click arrives.
        connect(yes, &QPushButton::clicked, this, [this, action] { _saveWithLoader(action); });
    }
    Navigator::OverlayOptions options;
    options.dismissible = true;
    // Waits just for the dialog to close and ignores its result, because the deletion was already
    // started by the button's own handler. Closing the dialog in another way therefore deletes
    // nothing.
    co_await nav->showOverlay(dialog, options);
}

// Maps a register's module key to its repository call. An unknown key throws from inside the task,
// so the error comes out at the await in _saveWithLoader() instead of passing as a successful
// deletion. Employees are not handled here; _deleteRow() calls their deletion directly.
QCoro::Task<void> HrDashboardPage::deleteInModule(QString module, qint64 id)
{
    if (module == QLatin1String("likizo"))
        co_await _repository.deleteLeaveRequest(id);
    else if (module == QLatin1String("utendaji"))
        co_await _repository.deletePerformance(id);
    else if (module == QLatin1String("mafunzo"))
        co_await _repository.deleteTraining(id);
    else if (module == QLatin1String("nidhamu"))
        co_await _repository.deleteDisciplinaryCase(id);
    else if (module == QLatin1String("lalamiko"))
        co_await _repository.deleteComplaint(id);
    else
        throw AppError(QStringLiteral("Module haijulikani"));
}

// Empties the form once the addition has gone through. After an ordinary failure the form keeps
// what was typed, so the user can try again without entering it anew. The form is held weakly
// because it may be gone by the time the reply arrives.
QCoro::Task<void> HrDashboardPage::addAndClear(const HrRegister* reg, Json body, QPointer<HrRegisterView> form)
{
    try {
        co_await reg->add(_repository, std::move(body));
    } catch (const OutcomeUnknownError& e) {
        // The script ran: the form is emptied as after an addition, so nothing invites a second.
        if (e.doneUnreadable() && form)
            form->clearAfterAdd();
        // Passed on so that _saveWithLoader() still reloads the lists and shows the matching
        // message.
        throw;
    }
    if (form)
        form->clearAfterAdd();
}

// An id of 0 or below cannot name a stored record here, so the request ends before the question is
// shown.
QCoro::Task<void> HrDashboardPage::_deleteByModule(QString module, qint64 id)
{
    if (id <= 0)
        co_return;
    std::function<QCoro::Task<void>()> action = [this, module, id] { return deleteInModule(module, id); };
    co_await _confirmDelete(module, std::move(action));
}

// ---------------------------------------------------------------------------------------------
// The register families

QCoro::Task<void> HrDashboardPage::_submit(const HrRegister& reg)
{
    // Checks the form, builds the body and then saves. Nothing is sent until both the register's
    // rule and the reading of each field have passed, so a refused entry leaves the server and the
    // form as they were.
    HrRegisterView* view = m_registerViews.value(reg.viewKey);
    // While another change is saved the add button is busy; Enter in the form is not taken either.
    if (!view || _isSaving)
        co_return;
    // The register's rule: its required texts, and the numbers that must be above 0.
    for (const hr::HrField& f : reg.fields) {
        // A field without a label is not typed by the user; its value is set from the register
        // when the body is built, so there is nothing to check.
        if (f.label.isEmpty())
            continue;
        const QString typed = view->text(f.key);
        bool fails = f.required && typed.isEmpty();
        if (f.positive) {
            // Text that cannot be read as a number counts as 0 and so fails, and an empty positive
            // field fails even when it is not marked as required. Writing the test as !(value > 0)
            // also refuses a value that is not a number.
            const double value = f.input == Input::Whole ? double(hr_values::parseWhole(typed).value_or(0))
                                                         : hr_values::parseAmount(typed).value_or(0);
            fails = fails || !(value > 0);
        }
        if (fails) {
            showMessage(reg.addMessage);
            co_return;
        }
    }
    // The body, in the register's key order; a number field holding something else stops it.
    Json body = Json::object();
    for (const QString& key : reg.addBody) {
        const std::string k = key.toStdString();
        if (key == reg.computedKey && reg.compute) {
            // The computation sees just the keys already placed in the body, so in addBody the
            // fields it uses must come before the computed key.
            body[k] = reg.compute(body);
            continue;
        }
        if (reg.family == Family::Employees && key == QLatin1String("id")) {
            // An employee's id travels as text, here "0" for a record that has none yet. This is
            // handled before the field lookup, which would otherwise decide what happens to the
            // id.
            body[k] = "0";
            continue;
        }
        const hr::HrField* f = reg.field(key);
        // A key the register has no field for is left out of the body without a message.
        if (!f)
            continue;
        if (f->label.isEmpty()) {
            body[k] = json::str(f->fixedOnAdd);
        } else if (f->input == Input::Status) {
            const QString chosen = view->text(key);
            // With no status chosen the register's default is sent, so the body does not carry an
            // empty status.
            body[k] = json::str(chosen.isEmpty() ? reg.defaultStatus() : chosen);
        } else {
            const hr::FieldValue value = hr::readField(*f, view->text(key));
            if (!value.error.isEmpty()) {
                showMessage(value.error);
                view->focusField(key);
                co_return;
            }
            body[k] = value.value;
        }
    }
    QPointer<HrRegisterView> form = view;
    QPointer<HrDashboardPage> self = this;
    // Remembers which form's addition is running. It is cleared after the save only if it still
    // points to this form and no save is under way, so a later addition's mark is not wiped.
    m_addingView = view;
    // The body and the weak form pointer are copied into the action, which makes it independent of
    // this function's locals; the register is kept as a pointer into the lasting register list.
    std::function<QCoro::Task<void>()> action = [this, reg = &reg, body, form] { return addAndClear(reg, body, form); };
    co_await _saveWithLoader(std::move(action));
    if (self && m_addingView == form && !_isSaving) {
        m_addingView = nullptr;
        refresh();
    }
}

// Opens the edit dialog on its own copy of the row, so a reload while it is open does not change
// what is being edited. Saving starts from the button, not from the end of this coroutine, which
// merely waits for the dialog to close.
QCoro::Task<void> HrDashboardPage::_showEditDialog(const HrRegister& reg, Json row)
{
    const qint64 id = _toId(json::field(row, "id"));
    // Employees are let through whatever their numeric id is, because their update sends the id as
    // the text held in the row.
    if (reg.family != Family::Employees && id <= 0)
        co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<HrDashboardPage> self = this;

    // The dialog's own fields, filled from the row.
    const hr::HrField* statusField = reg.statusField();
    // A row whose status is null starts from the register's default. The same text is used again
    // on saving when the choice is empty.
    const QString storedStatus = json::field(row, "status").is_null() ? reg.defaultStatus() : json::text(json::field(row, "status"));
    QList<ui::FieldSpec> specs;
    for (const QString& key : reg.editKeys()) {
        const hr::HrField* f = reg.field(key);
        if (!f)
            continue;
        ui::FieldSpec spec;
        spec.key = key;
        spec.label = f->editLabel.isEmpty() ? f->label : f->editLabel;
        if (f->input == Input::Status) {
            spec.kind = ui::FieldKind::Choice;
            spec.label.clear();
            spec.choices = reg.statuses;
            spec.initial = storedStatus;
        } else {
            const int lines = f->editLines > 0 ? f->editLines : f->lines;
            spec.kind = lines > 1 ? ui::FieldKind::Multiline : (f->input == Input::Text ? ui::FieldKind::Text : ui::FieldKind::Number);
            spec.maxLines = lines;
            spec.initial = json::text(json::field(row, key));
        }
        specs << spec;
    }
    auto* body = new QWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(10);
    auto* fields = new QWidget();
    auto* form = new ui::FormBuilder(specs, fields);
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 10, 0);
    fieldsLayout->setSpacing(8);
    form->addTo(fieldsLayout);
    // The status choice is shown without a caption. Its label was cleared above, and hiding the
    // caption widget, found by its object name, also removes the gap it would leave.
    if (statusField)
        if (auto* caption = fields->findChild<QLabel*>(QStringLiteral("statusLabel")))
            caption->hide();
    fieldsLayout->addStretch(1);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("hrEditScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(fields);
    scroll->setMinimumWidth(460);
    // Allows 62 pixels for each field up to seven: 4 fields ask for 248, while 10 ask for 434 and
    // scroll beyond that.
    scroll->setMinimumHeight(std::min(int(specs.size()), 7) * 62);
    bodyLayout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Ghairi"));
    cancel->setObjectName(QStringLiteral("hrDialogCancel"));
    cancel->setProperty("flat", true);
    cancel->setFlat(true);
    auto* save = new QPushButton(reg.editSaveText);
    save->setObjectName(QStringLiteral("hrDialogSave"));
    save->setProperty("primary", true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    bodyLayout->addLayout(buttons);
    QWidget* dialog = nav->makeDialog(reg.editTitle, body, {}, QStringLiteral("hrEditDialog"));

    // The update body is read when "Hifadhi" is pressed, and its saving starts with the press
    // (so the rows' actions are busy before any further key or click arrives); a number field
    // that holds something else keeps the dialog open with a message.
    QPointer<QWidget> guard = dialog;
    // The navigator is the receiver, so the connection ends with it. The guard turns null when the
    // dialog is destroyed, which keeps a late press from closing something that no longer exists.
    connect(cancel, &QPushButton::clicked, nav, [nav, guard] {
        if (guard)
            nav->closeOverlay(guard, 0);
    });
    // Shared by the save button and by submitting the form. The form lives inside the dialog, so
    // checking the guard also covers the plain form pointer. If a field cannot be read, the
    // function returns before anything is sent and the dialog stays open.
    auto trySave = [self, nav, guard, form, &reg, id, row, storedStatus] {
        if (!guard || !self)
            return;
        Json out = Json::object();
        for (const QString& key : reg.updateBody) {
            const std::string k = key.toStdString();
            if (key == QLatin1String("id")) {
                // An employee's id is sent as the text that HrEmployee reads from the row; the
                // other registers send the number checked when the dialog was opened.
                if (reg.family == Family::Employees)
                    out[k] = json::str(HrEmployee::fromJson(row).id);
                else
                    out[k] = id;
                continue;
            }
            const hr::HrField* f = reg.field(key);
            // A key with no field, or with no control in this dialog, is left out of the update.
            if (!f || !form->has(key))
                continue;
            if (f->input == Input::Status) {
                const QString chosen = form->text(key);
                out[k] = json::str(chosen.isEmpty() ? storedStatus : chosen);
                continue;
            }
            const hr::FieldValue value = hr::readField(*f, form->text(key));
            if (!value.error.isEmpty()) {
                // The error text is worded with the add form's label. Where the dialog shows
                // another caption, that caption is put in its place, so the message names the
                // field as the user sees it.
                self->showMessage(QString(value.error).replace(f->label, f->editLabel.isEmpty() ? f->label : f->editLabel));
                form->input(key)->setFocus();
                return;
            }
            out[k] = value.value;
        }
        HrDashboardPage* page = self;
        std::function<QCoro::Task<void>()> action = [page, reg = &reg, out] { return reg->update(page->_repository, out); };
        // The saving marks the page as busy before this call returns, and only then is the dialog
        // closed. The dialog does not wait for the reply; the result appears as a message on the
        // page.
        page->_saveWithLoader(std::move(action));
        nav->closeOverlay(guard, 1);
    };
    connect(save, &QPushButton::clicked, nav, trySave);
    connect(form, &ui::FormBuilder::submitRequested, nav, trySave);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    // Limits Escape to the time when the focus is inside this dialog, so the key keeps its meaning
    // elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, nav, [nav, guard] {
        if (guard)
            nav->closeOverlay(guard, 0);
    });
    if (!specs.isEmpty()) {
        QWidget* first = form->input(specs.first().key);
        // The focus is set from the event loop, after the dialog has been put on show below;
        // setting it now would be too early. With the field as context, the call is dropped if the
        // field is destroyed first.
        QTimer::singleShot(0, first, [first] { first->setFocus(); });
    }
    Navigator::OverlayOptions options;
    options.dismissible = true;
    co_await nav->showOverlay(dialog, options);
}

// Offers the register's statuses for one row. A register without statuses, or a row without a
// positive id, opens no dialog.
QCoro::Task<void> HrDashboardPage::_changeStatus(const HrRegister& reg, Json row)
{
    const qint64 id = _toId(json::field(row, "id"));
    if (id <= 0 || reg.statuses.isEmpty())
        co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString choice = json::field(row, "status").is_null() ? reg.defaultStatus() : json::text(json::field(row, "status"));
    auto* combo = new QComboBox();
    combo->setObjectName(QStringLiteral("hrStatusChoice"));
    combo->addItems(reg.statuses);
    // A stored status that is not in the list gives index -1 and leaves the box without a
    // selection. The handler below ignores negative indexes, so saving without a choice sends the
    // stored status unchanged.
    combo->setCurrentIndex(int(reg.statuses.indexOf(choice)));
    combo->setMinimumWidth(320);
    combo->setMinimumHeight(34);
    QWidget* dialog = nav->makeDialog(reg.statusTitle, combo,
                                      {Navigator::DialogButton{QStringLiteral("Ghairi"), QStringLiteral("hrDialogCancel"), false},
                                       Navigator::DialogButton{QStringLiteral("Hifadhi"), QStringLiteral("hrDialogSave"), true}},
                                      QStringLiteral("hrStatusDialog"));
    // Both handlers share this text, so the save button does not need the combo box. It starts as
    // the stored status, because the change handler is connected after the first selection and
    // does not see it.
    auto chosen = std::make_shared<QString>(choice);
    connect(combo, &QComboBox::currentIndexChanged, combo, [combo, chosen](int index) {
        if (index >= 0)
            *chosen = combo->itemText(index);
    });
    QTimer::singleShot(0, combo, [combo] { combo->setFocus(); });
    // "Hifadhi" starts the saving with the press itself (as the edit dialog's does).
    if (auto* save = dialog->findChild<QPushButton*>(QStringLiteral("hrDialogSave")))
        connect(save, &QPushButton::clicked, this, [this, &reg, row, id, chosen] { _saveStatus(reg, row, id, *chosen); });
    Navigator::OverlayOptions options;
    options.dismissible = true;
    co_await nav->showOverlay(dialog, options);
}

// The update sends the register's whole status body, not the status alone, and takes the remaining
// values from the row as it was when the dialog opened.
void HrDashboardPage::_saveStatus(const HrRegister& reg, const Json& row, qint64 id, const QString& chosen)
{
    // Built from the row as loaded, with the chosen status.
    Json body = Json::object();
    for (const QString& key : reg.statusBody) {
        const std::string k = key.toStdString();
        if (key == QLatin1String("id")) {
            body[k] = id;
            continue;
        }
        const hr::HrField* f = reg.field(key);
        // The kind of field decides the form of the value: the status takes the choice, whole
        // numbers go through storedWhole(), a null uses the field's emptySends text if there is
        // one, and the rest is sent as text. Unlike in _submit(), a key without a field is still
        // sent, copied from the row.
        const Json& stored = json::field(row, key);
        if (f && f->input == Input::Status)
            body[k] = json::str(chosen);
        else if (f && f->input == Input::Whole)
            body[k] = hr_values::storedWhole(stored);
        else if (stored.is_null() && f && !f->emptySends.isEmpty())
            body[k] = json::str(f->emptySends);
        else
            body[k] = json::str(json::text(stored));
    }
    std::function<QCoro::Task<void>()> action = [this, reg = &reg, body] { return reg->update(_repository, body); };
    _saveWithLoader(std::move(action));
}

// The other registers share _deleteByModule(), while employees have a repository call of their
// own. Both ways end in the same question and the same saving path, with the module key as the
// word shown.
QCoro::Task<void> HrDashboardPage::_deleteRow(const HrRegister& reg, Json row)
{
    const qint64 id = _toId(json::field(row, "id"));
    if (reg.family != Family::Employees) {
        co_await _deleteByModule(reg.moduleKey, id);
        co_return;
    }
    if (id <= 0)
        co_return;
    std::function<QCoro::Task<void>()> action = [this, id] { return _repository.deleteEmployee(id); };
    co_await _confirmDelete(reg.moduleKey, std::move(action));
}

// The row number refers to the table's model as it is now, which for employees may be filtered, so
// the record is taken from that model and not from the loaded list. A number outside the model is
// ignored.
void HrDashboardPage::onRowAction(const HrRegister& reg, int row, RowAction action)
{
    HrRegisterView* view = m_registerViews.value(reg.viewKey);
    if (!view || row < 0 || row >= view->table()->recordsModel()->rowCount())
        return;
    // A copy, because the dialogs opened below stay open after this function returns and the model
    // may be refilled meanwhile.
    const Json record = view->table()->recordsModel()->rowAt(row);
    switch (action) {
    case RowAction::Edit:
        _showEditDialog(reg, record);
        break;
    case RowAction::Status:
        _changeStatus(reg, record);
        break;
    case RowAction::Delete:
        _deleteRow(reg, record);
        break;
    }
}
