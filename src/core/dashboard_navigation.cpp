/*
 * Decides which screens a user may reach and presents them in two menus, the side drawer and the
 * quick-action grid. Both read the installed screen catalogue in their constructors to make their
 * rows and cards, so the catalogue must be installed before either is created. The widgets start
 * without texts; refresh() fills in words, icons and visibility from a NavigationState and has to
 * be called again when rights, settings, language or theme change. Rows and cards hold screen ids
 * and look the entry up when needed, and a press comes out as entryChosen with that id.
 */
#include "dashboard_navigation.h"

#include "app_localizations.h"
#include "ui/app_icons.h"
#include "ui/card_button.h"
#include "ui/icon_canvas.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Rights

Access Access::of(const Json& currentUser)
{
    // Permissions arrive as one comma-separated text: "device_verifications, ,user_mgmt" gives two
    // keys. A missing or blank text leaves the set empty, and the administrator flag stands on its
    // own.
    Access a;
    // The comparison is exact, so "Admin" or "admin " does not make an administrator.
    a.administrator = json::text(json::field(currentUser, "role")) == QLatin1String("admin");
    const QString text = json::text(json::field(currentUser, "permissions")).trimmed();
    if (text.isEmpty())
        return a;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString key = piece.trimmed();
        // Doubled or trailing commas leave empty pieces; these are dropped so that an empty key
        // never gets into the set.
        if (!key.isEmpty())
            a.permissions.insert(key);
    }
    return a;
}

// An empty key list gives false for everyone, administrators included, because granted() is then
// never asked.
bool Access::grantedAny(const QStringList& keys) const
{
    return std::any_of(keys.begin(), keys.end(), [this](const QString& k) { return granted(k); });
}

// ---------------------------------------------------------------------------------------------
// Entries

QString EntryLabel::text() const
{
    // Without a key the built-in text is shown in every language; with one, it serves as the
    // fallback handed to the lookup.
    return key.isEmpty() ? builtIn : AppLocalizations::text(key, builtIn);
}

namespace {
// Kept inside a function so that it exists from the first use, whatever order the program's other
// static objects are set up in.
QList<ScreenEntry>& catalogue()
{
    static QList<ScreenEntry> entries;
    return entries;
}
} // namespace

// Replaces the whole list. Entry pointers obtained earlier become invalid, and a drawer or grid
// that already exists gets no rows or cards for new ids.
void installScreenCatalogue(QList<ScreenEntry> entries)
{
    catalogue() = std::move(entries);
}

const QList<ScreenEntry>& screenCatalogue()
{
    return catalogue();
}

// Returns the first entry with this id, or null. The pointer leads into the catalogue, so use it
// at once and keep the id rather than the pointer.
const ScreenEntry* findScreenEntry(const QString& id)
{
    for (const ScreenEntry& e : catalogue())
        if (e.id == id)
            return &e;
    return nullptr;
}

// Gives null for an unknown id and for an entry that has no screen built yet. pushScreen() accepts
// that null, so the two calls can be chained without a check between them.
QWidget* createScreen(const QString& id, const ScreenArgs& args)
{
    const ScreenEntry* entry = findScreenEntry(id);
    return entry && entry->isBuilt() ? entry->factory(args) : nullptr;
}

// Takes over the page in every case: the navigator found from the given widget receives it, or it
// is deleted when there is no navigator. The caller must not use the page afterwards unless it
// knows it was pushed.
void pushScreen(const QWidget* from, QWidget* page)
{
    if (!page)
        return;
    if (Navigator* nav = Navigator::of(from))
        nav->push(page);
    else
        delete page;
}

QString quickActionLabel(const ScreenEntry& entry, const NavigationState& state)
{
    const QString label = entry.quickLabel.text();
    // The number goes in brackets after the label: a count of 12 gives "Label (12)", and loading
    // gives "Label (...)" even if an older count is present. A missing count shows as 0 for
    // members but as a dash for assets, where it stays distinct from a real zero.
    auto withCount = [&](const std::optional<qint64>& n, bool missingAsDash) {
        QString shown;
        if (state.metricsLoading)
            shown = QStringLiteral("...");
        else if (n)
            shown = QString::number(*n);
        else
            shown = missingAsDash ? QStringLiteral("-") : QStringLiteral("0");
        return label + QStringLiteral(" (") + shown + QLatin1Char(')');
    };
    switch (entry.count) {
    case EntryCount::None:
        return label;
    case EntryCount::Members:
        return withCount(state.memberCount, false);
    case EntryCount::ZoneAssets:
        return withCount(state.zoneAssets, true);
    case EntryCount::SubZoneAssets:
        return withCount(state.subZoneAssets, true);
    case EntryCount::BranchAssets:
        return withCount(state.branchAssets, true);
    }
    // Reached only by a value outside the listed cases, which then gets the plain label.
    return label;
}

namespace {

// Lets mouse events through to the button that contains the label, and shows names and other data
// as plain text, never as markup.
QLabel* passiveLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The dimming layer beside the open drawer: black at 54 % opacity, in both themes.
const QColor kDrawerDim(0, 0, 0, 138);

// Sizes are in pixels, so these labels do not grow with the application font's point size; the
// font family is kept.
void setFontOf(QWidget* label, int pixelSize, QFont::Weight weight)
{
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
}

// The icon in a tinted circle of a quick-action card.
QPixmap tintedCircle(ui::Icon icon)
{
    const style::Colours& c = style::colours();
    const int size = 48;
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = c.brandText;
    // The alpha is out of 255: about 24 % on the dark theme and 13 % on the light one.
    tint.setAlpha(style::darkTheme() ? 60 : 32);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(0, 0, size, size));
    // 12 + 24 + 12 fills the 48 of the circle, so the icon sits in the middle.
    ui::icon(icon, c.brandText).paint(&p, QRect(12, 12, 24, 24));
    return pm;
}

// The drawer's avatar: the person icon on a pale disc, on the header's fill.
QPixmap avatarPixmap()
{
    const style::Colours& c = style::colours();
    const int size = 64;
    QPixmap pm = ui::iconCanvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor disc = c.onFill;
    disc.setAlpha(60);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(0, 0, size, size));
    // The margins of 12 round an icon of 40 add up to the 64 of the disc, which is also the fixed
    // size of the avatar label.
    ui::icon(ui::Icon::Person, c.onFill).paint(&p, QRect(12, 12, 40, 40));
    return pm;
}

// An entry without a drawer label gets no row, even if it names a section. The pointers are meant
// for immediate use while rows are being made.
QList<const ScreenEntry*> drawerEntries(DrawerSection section)
{
    QList<const ScreenEntry*> out;
    for (const ScreenEntry& e : screenCatalogue())
        if (e.drawerSection == section && !e.drawerLabel.isEmpty())
            out << &e;
    // The stable sort leaves entries with equal positions in catalogue order.
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->drawerPosition < b->drawerPosition; });
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Painted cards and rows

ThemedCardButton::ThemedCardButton(Kind kind, QWidget* parent)
    : CardButton(parent)
    , m_kind(kind)
{
}

// Paints the whole background itself and reads the colours at each paint, so a theme change needs
// only a repaint. The child labels are drawn on top afterwards.
void ThemedCardButton::paintEvent(QPaintEvent*)
{
    const style::Colours& c = style::colours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() && isEnabled();
    const bool focused = hasFocus();
    QColor tint = c.brand;
    tint.setAlpha(style::darkTheme() ? 40 : 24);
    if (m_kind == Kind::Card) {
        // The inset of 1 leaves room for the focus ring. With the further half pixel below, the
        // one-pixel edge is centred on 1.5 and covers exactly the pixel from 1 to 2.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The card's edge stands out from the page by 3:1, as a field's border does, drawn on
        // whole pixels so that it keeps its full colour.
        p.setPen(QPen(hovered ? c.brandText : c.fieldBorder, 1.0));
        p.setBrush(c.card);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(box, 14, 14);
        }
        // Drawn last, so neither the edge nor the hover tint covers it. The pen is 2 wide and
        // centred on the box's line at 1, so it reaches from 0 to 2 and is not cut off by the
        // widget's edge.
        if (focused) {
            p.setPen(QPen(c.focus, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 14, 14);
        }
        return;
    }
    // A row at rest paints nothing and lets the panel's fill show through. Keyboard focus gets the
    // same tint as the mouse, and the ring below tells the two apart.
    if (hovered || focused) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRect(rect());
    }
    if (focused) {
        p.setPen(QPen(c.focus, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawer

namespace {
// The drawer's header, filled with the deeper brand shade that white text reads on.
class DrawerHeader : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), style::colours().brandStrong);
    }
};
} // namespace

// The drawer is a layer as large as the widget it covers, with the panel as a child at the left.
// The constructor makes the rows for every drawer entry, whatever the user's rights, and leaves
// them blank; refresh() must run before the first open() for the texts to be there.
DashboardDrawer::DashboardDrawer(QWidget* over)
    : QWidget(over)
    , m_panel(new QFrame(this))
{
    setObjectName(QStringLiteral("dashboardDrawerLayer"));
    hide();
    // The layer is in no layout, so it follows the covered widget's size by watching its resize
    // events.
    over->installEventFilter(this);
    setGeometry(over->rect());

    m_panel->setObjectName(QStringLiteral("dashboardDrawer"));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    // Header: the avatar, the name and the role, white on the deeper brand shade.
    auto* header = new DrawerHeader(m_panel);
    header->setObjectName(QStringLiteral("drawerHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 24, 16, 14);
    headerLayout->setSpacing(4);
    m_avatar = new QLabel(header);
    m_avatar->setObjectName(QStringLiteral("drawerAvatar"));
    m_avatar->setFixedSize(64, 64);
    m_avatar->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_avatar);
    headerLayout->addSpacing(6);
    m_name = passiveLabel(header);
    m_name->setObjectName(QStringLiteral("drawerUserName"));
    m_name->setWordWrap(true);
    setFontOf(m_name, 16, QFont::Bold);
    ui::setTone(m_name, QStringLiteral("onFill"));
    headerLayout->addWidget(m_name);
    m_role = passiveLabel(header);
    m_role->setObjectName(QStringLiteral("drawerUserRole"));
    setFontOf(m_role, 12, QFont::DemiBold);
    ui::setTone(m_role, QStringLiteral("onFill"));
    headerLayout->addWidget(m_role);
    panelLayout->addWidget(header);

    auto* scroll = new QScrollArea(m_panel);
    scroll->setObjectName(QStringLiteral("drawerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("drawerList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 6, 0, 12);
    rows->setSpacing(0);

    // This row stands for the page beneath, so a press just closes the drawer. It is not in m_rows
    // and has no catalogue entry; refresh() sets it separately.
    m_dashboardRow = makeRow(list, QStringLiteral("drawerDashboard"));
    rows->addWidget(m_dashboardRow);
    connect(m_dashboardRow, &QAbstractButton::clicked, this, &DashboardDrawer::close);

    auto addRows = [this](QWidget* parent, QVBoxLayout* into, DrawerSection section) {
        for (const ScreenEntry* e : drawerEntries(section)) {
            QAbstractButton* row = makeRow(parent, QStringLiteral("drawer") + e->id);
            // The mark is read in refresh(), which gives rows inside a group the muted text tone.
            if (section == DrawerSection::Contributions || section == DrawerSection::ReportsAndAssets)
                row->setProperty("nested", true);
            into->addWidget(row);
            // The id is copied for the handler; the entry pointer is not kept, since a newly
            // installed catalogue would invalidate it.
            const QString id = e->id;
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                // Every row closes the drawer; a row whose entry opens then opens its screen.
                close();
                const ScreenEntry* entry = findScreenEntry(id);
                // The rule is checked at the press against the state of the last refresh. Rows
                // outside the lower section stay visible to users without the right, and for them
                // a press closes the drawer and nothing more.
                if (entry && entry->opens(m_state.access, m_state.settings))
                    emit entryChosen(id);
            });
            m_rows.append({e->id, row});
        }
    };
    addRows(list, rows, DrawerSection::Top);

    auto addGroup = [&](const QString& objectName, QWidget** body, DrawerSection section) {
        auto* groupBody = new QWidget(list);
        groupBody->setObjectName(objectName + QStringLiteral("Rows"));
        auto* groupLayout = new QVBoxLayout(groupBody);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(0);
        // The header is created after its body because its handler needs the body to show or hide,
        // yet it is added to the layout first so that it stands above.
        QAbstractButton* headerButton = makeGroupHeader(list, objectName, groupBody);
        rows->addWidget(headerButton);
        addRows(groupBody, groupLayout, section);
        rows->addWidget(groupBody);
        // Matches the header's unchecked start. No toggled signal is sent for the initial state,
        // so the body has to be hidden by hand.
        groupBody->hide();
        *body = groupBody;
        return headerButton;
    };
    m_contributionsHeader = addGroup(QStringLiteral("drawerGroupContributions"), &m_contributionsBody, DrawerSection::Contributions);
    m_reportsHeader = addGroup(QStringLiteral("drawerGroupReportsAndAssets"), &m_reportsBody, DrawerSection::ReportsAndAssets);

    m_divider = ui::divider(list);
    m_divider->setObjectName(QStringLiteral("drawerDivider"));
    rows->addSpacing(4);
    rows->addWidget(m_divider);
    rows->addSpacing(4);
    addRows(list, rows, DrawerSection::Lower);
    rows->addStretch(1);

    scroll->setWidget(list);
    panelLayout->addWidget(scroll, 1);
}

// The child names rowIcon and rowText are a contract with refresh(), which finds the labels by
// them and uses the result without a check. Rename them in both places.
QAbstractButton* DashboardDrawer::makeRow(QWidget* parent, const QString& objectName)
{
    auto* row = new ThemedCardButton(ThemedCardButton::Kind::Row, parent);
    row->setObjectName(objectName);
    row->setProperty("drawerRow", true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 10, 16, 10);
    layout->setSpacing(18);
    auto* icon = passiveLabel(row);
    icon->setObjectName(QStringLiteral("rowIcon"));
    icon->setFixedSize(24, 24);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = passiveLabel(row);
    text->setObjectName(QStringLiteral("rowText"));
    text->setWordWrap(true);
    setFontOf(text, 14, QFont::Normal);
    layout->addWidget(text, 1);
    return row;
}

// A checkable row whose checked state is the group's expanded state. As with makeRow(), refresh()
// finds the labels groupText and groupChevron by name.
QAbstractButton* DashboardDrawer::makeGroupHeader(QWidget* parent, const QString& objectName, QWidget* body)
{
    auto* header = new ThemedCardButton(ThemedCardButton::Kind::Row, parent);
    header->setObjectName(objectName);
    header->setProperty("drawerGroup", true);
    header->setCheckable(true);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 12, 16, 12);
    layout->setSpacing(12);
    auto* text = passiveLabel(header);
    text->setObjectName(QStringLiteral("groupText"));
    setFontOf(text, 14, QFont::DemiBold);
    layout->addWidget(text, 1);
    auto* chevron = passiveLabel(header);
    chevron->setObjectName(QStringLiteral("groupChevron"));
    chevron->setFixedSize(20, 20);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(header, &QAbstractButton::toggled, this, [this, body](bool expanded) {
        body->setVisible(expanded);
        // Runs the full refresh with the stored state, mainly to turn the chevron. Here refresh()
        // receives its own member as the argument, so it must not clear m_state before copying
        // from it.
        refresh(m_state);
    });
    return header;
}

bool DashboardDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // On a window narrower than kWidth the panel takes the full width, leaving no dimmed strip
        // beside it.
        m_panel->setGeometry(0, 0, qMin(kWidth, width()), height());
    }
    // The event is only observed, so the covered widget still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Can be called while the drawer is already open; it then refits and raises the layer without
// losing the remembered opener.
void DashboardDrawer::open()
{
    setGeometry(parentWidget()->rect());
    m_panel->setGeometry(0, 0, qMin(kWidth, width()), height());
    // The control that opened the drawer (the menu button) gets the focus back when it closes.
    QWidget* focus = window()->focusWidget();
    // Recorded only when opening from the closed state. On a second call the focus is already on a
    // row, and storing that would send the focus into a hidden drawer on closing.
    if (!isVisible())
        m_opener = focus && focus != this && !isAncestorOf(focus) ? focus : nullptr;
    // One of the window's modal layers: the navigator dims the page and the floating control
    // round the panel, and a press on the dim closes the drawer.
    if (Navigator* navigator = Navigator::of(this); navigator && !m_heldByNavigator) {
        // Registered once in the drawer's life, guarded by the flag, not at each opening. From
        // then on paintEvent() leaves the dimming to the navigator, so the page is not darkened
        // twice.
        navigator->holdPageLayer(this, m_panel, [this] { close(); });
        m_heldByNavigator = true;
    }
    show();
    raise();
    m_dashboardRow->setFocus(Qt::OtherFocusReason);
}

// Ends every way out: a row, Escape, a press on the dim. Calling it on a closed drawer does
// nothing, so the focus is not moved without cause.
void DashboardDrawer::close()
{
    if (!isVisible())
        return;
    hide();
    // The opener may have been hidden or disabled while the drawer was open. The covered widget
    // then gets the focus, so that it is not left on a hidden row.
    if (m_opener && m_opener->isVisible() && m_opener->isEnabled())
        m_opener->setFocus(Qt::OtherFocusReason);
    else if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    m_opener = nullptr;
}

// Walks Qt's focus chain of the window from the current widget and stops at the first one in the
// drawer that can take the focus.
bool DashboardDrawer::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the drawer's rows while it is open, never to the page beneath.
    QWidget* current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current))
        return QWidget::focusNextPrevChild(next);
    QWidget* w = current;
    // The chain is a ring, so the walk normally ends on meeting the starting widget; the step
    // limit is a second stop that keeps Tab from hanging.
    for (int steps = 0; steps < 10000; ++steps) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == current)
            break;
        // isVisibleTo(this) leaves out rows of a collapsed group. The scroll area is skipped
        // because it accepts Tab focus itself and would add a stop between the rows.
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !qobject_cast<QScrollArea*>(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // True even when no other row was found: the focus stays where it is, and Qt does not go on to
    // look for a widget in the page.
    return true;
}

void DashboardDrawer::mousePressEvent(QMouseEvent* event)
{
    // A press beside the panel closes the drawer.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void DashboardDrawer::keyPressEvent(QKeyEvent* event)
{
    // Keys that the focused row does not use travel up to this layer, so Escape works from any
    // row.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_heldByNavigator)
        p.fillRect(rect(), kDrawerDim);
    // The panel's surface is painted here by the layer, under the rows, and follows the theme at
    // each paint.
    p.fillRect(m_panel->geometry(), style::colours().card);
}

// Brings every row in line with the given state and keeps a copy, which the row handlers and the
// group headers use later. Pixmaps are made anew because they carry the theme's colours.
void DashboardDrawer::refresh(const NavigationState& state)
{
    m_state = state;
    const style::Colours& c = style::colours();
    const QColor fg = c.text;
    const QColor iconColor = c.brandText;
    m_avatar->setPixmap(avatarPixmap());
    m_name->setText(state.userName);
    m_role->setText(state.userRole);

    auto setRow = [&](QAbstractButton* row, ui::Icon icon, const QString& text) {
        row->findChild<QLabel*>(QStringLiteral("rowIcon"))->setPixmap(ui::icon(icon, iconColor).pixmap(24));
        row->findChild<QLabel*>(QStringLiteral("rowText"))->setText(text);
        row->setAccessibleName(text);
    };
    setRow(m_dashboardRow, ui::Icon::Dashboard, QStringLiteral("Dashboard"));
    for (const Row& r : m_rows) {
        const ScreenEntry* e = findScreenEntry(r.id);
        // An id that has left the catalogue keeps its row with the old text, but a press on it
        // only closes the drawer.
        if (!e)
            continue;
        setRow(r.button, e->icon, e->drawerLabel.text());
        if (r.button->property("nested").toBool())
            ui::setTone(r.button->findChild<QLabel*>(QStringLiteral("rowText")), QStringLiteral("muted"));
        if (e->drawerSection == DrawerSection::Lower) {
            // Visibility is controlled here for the lower section alone. WhenEnabled rows need the
            // entry's whole rule, settings included; the others need one of the entry's keys, so
            // they stay visible while a settings switch is off.
            const bool shown = e->lowerRowShown == LowerRowShown::WhenEnabled ? e->ruleAdmits(state.access, state.settings)
                                                                               : state.access.grantedAny(e->keys);
            r.button->setVisible(shown);
        }
    }
    m_contributionsHeader->findChild<QLabel*>(QStringLiteral("groupText"))
        ->setText(AppLocalizations::text(QStringLiteral("fullContributions"), QStringLiteral("Michango Kamili")));
    m_reportsHeader->findChild<QLabel*>(QStringLiteral("groupText"))
        ->setText(AppLocalizations::text(QStringLiteral("reportsAndAssets"), QStringLiteral("Ripoti & Mali")));
    for (QAbstractButton* h : {m_contributionsHeader, m_reportsHeader}) {
        h->findChild<QLabel*>(QStringLiteral("groupChevron"))
            ->setPixmap(ui::icon(h->isChecked() ? ui::Icon::ChevronUp : ui::Icon::ChevronDown, fg).pixmap(20));
        // Reads the label back, so it has to come after the two headings are set above.
        h->setAccessibleName(h->findChild<QLabel*>(QStringLiteral("groupText"))->text());
    }
    // The divider is tied to these rights and not to the rows: a lower entry with a different key
    // would show without a line above it unless that key is added here.
    m_divider->setVisible(state.access.administrator || state.access.granted(QStringLiteral("device_verifications"))
                          || state.access.granted(QStringLiteral("user_mgmt")));
}

// ---------------------------------------------------------------------------------------------
// Quick-action grid

QuickActionGrid::QuickActionGrid(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("quickActionsGrid"));
    m_grid->setContentsMargins(0, 4, 0, 0);
    m_grid->setHorizontalSpacing(kSpacing);
    m_grid->setVerticalSpacing(kSpacing);

    QList<const ScreenEntry*> entries;
    // A position of zero or less means the entry has no quick-action card.
    for (const ScreenEntry& e : screenCatalogue())
        if (e.quickPosition > 0)
            entries << &e;
    std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->quickPosition < b->quickPosition; });
    for (const ScreenEntry* e : entries) {
        auto* card = new ThemedCardButton(ThemedCardButton::Kind::Card, this);
        card->setObjectName(QStringLiteral("quick") + e->id);
        card->setProperty("actionCard", true);
        // A fixed height, so a label that wraps onto three lines never pushes into the next row.
        card->setFixedHeight(136);
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(8, 14, 8, 12);
        layout->setSpacing(8);
        auto* icon = passiveLabel(card);
        icon->setFixedSize(48, 48);
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* label = passiveLabel(card);
        label->setObjectName(QStringLiteral("cardLabel"));
        QFont lf = label->font();
        lf.setWeight(QFont::DemiBold);
        label->setFont(lf);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setMinimumWidth(40);
        layout->addWidget(label, 1);
        const QString id = e->id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { emit entryChosen(id); });
        // Cards start hidden and outside the layout; relayout() places and shows the ones that
        // refresh() allows. That is also why the handler above emits the id without checking
        // rights.
        card->hide();
        m_cards.append({e->id, card, label, icon});
    }
}

// The order matters: labels are set first, then the shown ids, and only then relayout(), which
// measures the words of those labels. The wanted column count comes from the window's width and is
// kept for later resizes.
void QuickActionGrid::refresh(const NavigationState& state, int windowWidth)
{
    m_wanted = columnsFor(windowWidth);
    QStringList shown;
    for (const Card& c : m_cards) {
        const ScreenEntry* e = findScreenEntry(c.id);
        const bool on = e && e->opens(state.access, state.settings);
        if (on) {
            shown << c.id;
            c.label->setText(quickActionLabel(*e, state));
            c.button->setAccessibleName(c.label->text());
            c.icon->setPixmap(tintedCircle(e->icon));
        }
    }
    m_shownIds = shown;
    relayout();
    // With no card to offer, the whole grid goes away and takes no space on the page.
    setVisible(!shown.isEmpty());
}

// Starts from the wanted count and drops columns until the widest word fits. Say the widest word
// is 90 and the spacing 10: need is 90 + 8 + 8 + 4 = 110. In 460 pixels four columns get (460 -
// 30) / 4 = 107, too narrow, while three get (460 - 20) / 3 = 146, so the result is three.
int QuickActionGrid::fittingColumns() const
{
    // A label wraps between words, never inside one: each card is kept at least as wide as the
    // widest word of the labels shown (its padding and edge besides).
    int widest = 0;
    for (const Card& c : m_cards) {
        if (!m_shownIds.contains(c.id))
            continue;
        const QFontMetrics metrics(c.label->font());
        for (const QString& word : c.label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    const QMargins margins = m_cards.isEmpty() ? QMargins() : m_cards.first().button->layout()->contentsMargins();
    const int need = widest + margins.left() + margins.right() + 4;
    const int available = contentsRect().width() - m_grid->contentsMargins().left() - m_grid->contentsMargins().right();
    // Before the first layout there is no usable width, and with no words there is nothing to
    // measure. The wanted count then stands; the next resize or refresh measures again.
    if (available <= 0 || widest == 0)
        return std::max(1, m_wanted);
    int columns = std::max(1, m_wanted);
    // Stops at one column even if the word is still too wide, so the result can be used as a
    // divisor in relayout().
    while (columns > 1 && (available - (columns - 1) * kSpacing) / columns < need)
        --columns;
    return columns;
}

void QuickActionGrid::relayout()
{
    const int columns = fittingColumns();
    // Nothing is moved when the same cards already stand in the same number of columns, so a
    // window being dragged does not rebuild the grid at each resize event.
    if (m_shownIds == m_laidOutIds && columns == m_columns)
        return;
    // Deletes the layout's items, not the cards: those belong to the grid widget and are placed
    // again below.
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    // Goes past the columns in use to reset stretch left by a wider arrangement; otherwise empty
    // columns would go on taking a share of the width.
    for (int col = 0; col < 5; ++col)
        m_grid->setColumnStretch(col, col < columns ? 1 : 0);
    int i = 0;
    for (const Card& c : m_cards) {
        if (m_shownIds.contains(c.id)) {
            // The index counts placed cards only, so hidden ones leave no gaps. With three
            // columns, index 4 lands in row 1, column 1.
            m_grid->addWidget(c.button, i / columns, i % columns);
            c.button->show();
            ++i;
        } else {
            c.button->hide();
        }
    }
    m_laidOutIds = m_shownIds;
    m_columns = columns;
}

// The grid's own width can change without a refresh, so the fit is worked out again with the
// column count last wanted.
void QuickActionGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Follows the order of the shown ids, which is the order on screen. The texts are those of the
// last refresh, counts included.
QStringList QuickActionGrid::shownLabels() const
{
    QStringList out;
    for (const QString& id : m_shownIds)
        for (const Card& c : m_cards)
            if (c.id == id)
                out << c.label->text();
    return out;
}
