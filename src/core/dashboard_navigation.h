#pragma once
// How the dashboard offers the other screens: the Granted test, the entries (label, icon,
// permission keys, settings switch, places in the drawer and the quick-action grid, and the
// factory that creates the screen), the side drawer and the quick-action grid.
//
// The entries themselves are a table in the composition root (src/app/screen_catalogue.cpp),
// the only folder that knows every screen; it hands them to core with installScreenCatalogue()
// before the first window opens. Core never includes a screen of another folder: it finds an
// entry by its id (the screen's class name) and calls its factory.
#include "platform/json_values.h"
#include "system_settings_service.h"

#include "ui/app_icons.h"
#include "ui/card_button.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// ---------------------------------------------------------------------------------------------
// Rights

// The signed-in user's rights as the dashboard reads them, built once from the record.
struct Access {
    // `role` equal to "admin", compared exactly.
    bool administrator = false;
    // `permissions` taken as text and trimmed; split at ","; pieces trimmed; empty pieces
    // dropped; duplicates merged.
    QSet<QString> permissions;

    static Access of(const Json& currentUser);
    bool hasPermission(const QString& key) const { return permissions.contains(key); }
    // Granted(key): the administrator, or a holder of the key.
    bool granted(const QString& key) const { return administrator || hasPermission(key); }
    // A rule naming several keys is granted when one of them is.
    bool grantedAny(const QStringList& keys) const;
};

// ---------------------------------------------------------------------------------------------
// Entries

// A label looked up by key with its built-in text, or a fixed text (no key).
struct EntryLabel {
    QString key;
    QString builtIn;
    bool isEmpty() const { return key.isEmpty() && builtIn.isEmpty(); }
    QString text() const;
};

// Where a row sits in the drawer: D2..D7 at the top, the two collapsible groups, and the rows
// below the divider (L1..L6).
enum class DrawerSection { None, Top, Contributions, ReportsAndAssets, Lower };
// Which count a quick-action label carries as " (n)".
enum class EntryCount { None, Members, ZoneAssets, SubZoneAssets, BranchAssets };
// When a row below the divider is shown at all: once its rule is granted, or only when it is
// also enabled (its switch on).
enum class LowerRowShown { WhenGranted, WhenEnabled };

// What a factory gets to create a screen.
struct ScreenArgs {
    Json currentUser;
};
using ScreenFactory = std::function<QWidget*(const ScreenArgs&)>;

struct ScreenEntry {
    // The screen's class name: entries are found by it, and the drawer row and the grid card
    // are named "drawer" + id and "quick" + id.
    QString id;
    ui::Icon icon = ui::Icon::Dashboard;
    // Granted when one of them is.
    QStringList keys;
    // The SystemSettings switch that must be on, or none.
    bool SystemSettings::*settingsSwitch = nullptr;
    DrawerSection drawerSection = DrawerSection::None;
    int drawerPosition = 0;
    EntryLabel drawerLabel;
    LowerRowShown lowerRowShown = LowerRowShown::WhenGranted;
    // 1..19 for Q1..Q19; 0: no card.
    int quickPosition = 0;
    EntryLabel quickLabel;
    EntryCount count = EntryCount::None;
    // Empty while the screen is not built: its row only closes the drawer, it has no card.
    ScreenFactory factory;

    bool isBuilt() const { return bool(factory); }
    bool switchOn(const SystemSettings& settings) const { return !settingsSwitch || settings.*settingsSwitch; }
    // Granted and switched on (whether or not the screen is built).
    bool ruleAdmits(const Access& access, const SystemSettings& settings) const
    {
        return access.grantedAny(keys) && switchOn(settings);
    }
    // The entry opens its screen: admitted by its rule, and the screen exists.
    bool opens(const Access& access, const SystemSettings& settings) const
    {
        return isBuilt() && ruleAdmits(access, settings);
    }
};

// The table the composition root installs; empty until then.
void installScreenCatalogue(QList<ScreenEntry> entries);
const QList<ScreenEntry>& screenCatalogue();
const ScreenEntry* findScreenEntry(const QString& id);
// Creates the screen of entry `id` (nullptr when there is no such entry or it is not built).
QWidget* createScreen(const QString& id, const ScreenArgs& args);

// Pushes `page` above the page that holds `from`; the caller waits for nothing.
void pushScreen(const QWidget* from, QWidget* page);

// ---------------------------------------------------------------------------------------------
// What the drawer and the grid show

struct NavigationState {
    Access access;
    SystemSettings settings;
    QString userName;   // "User" when absent
    QString userRole;   // upper case, "USER" when absent
    bool metricsLoading = true;
    qint64 memberCount = 0;
    std::optional<qint64> zoneAssets, subZoneAssets, branchAssets;
    bool dark = false;
};

// The drawer: a panel at the left above a dimmed page (and the window's floating control),
// closed by a click beside it, by Escape, or by any row.
class DashboardDrawer : public QWidget {
    Q_OBJECT
public:
    explicit DashboardDrawer(QWidget* over);
    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    // Brings every row in line with the state (labels, which rows show, the divider).
    void refresh(const NavigationState& state);

    static constexpr int kWidth = 304;

signals:
    // A row whose entry opens was tapped (the drawer is already closed).
    void entryChosen(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Row {
        QString id;
        QAbstractButton* button;
    };
    QAbstractButton* makeRow(QWidget* parent, const QString& objectName);
    QAbstractButton* makeGroupHeader(QWidget* parent, const QString& objectName, QWidget* body);

    QFrame* m_panel;
    QLabel* m_avatar;
    QLabel* m_name;
    QLabel* m_role;
    QAbstractButton* m_dashboardRow;
    QAbstractButton* m_contributionsHeader;
    QAbstractButton* m_reportsHeader;
    QWidget* m_contributionsBody;
    QWidget* m_reportsBody;
    QFrame* m_divider;
    QList<Row> m_rows;
    NavigationState m_state;
    QPointer<QWidget> m_opener;
    // The navigator holds the drawer as a modal layer and draws its dim.
    bool m_heldByNavigator = false;
};

// A pressable card (quick actions, report hub) or drawer row, painted in the named colours of
// the theme on at paint time: a card on the page with a thin rule round it, a row with no
// panel; both tinted while hovered and ringed while focused.
class ThemedCardButton : public CardButton {
public:
    enum class Kind { Card, Row };
    explicit ThemedCardButton(Kind kind, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

// The quick-action grid: a card for every entry that opens and has a place in the grid, in
// order Q1..Q19, 5 columns when the window is wider than 600 px, else 3 (fewer where a card
// that narrow would cut a word of its label), 16 px apart.
class QuickActionGrid : public QWidget {
    Q_OBJECT
public:
    explicit QuickActionGrid(QWidget* parent = nullptr);
    void refresh(const NavigationState& state, int windowWidth);
    // The columns the cards are laid out in: the count for the window's width (columnsFor),
    // or fewer where a card of that width would cut a word of its label.
    int columnCount() const { return m_columns; }
    int wantedColumns() const { return m_wanted; }
    // The labels of the cards shown, in order.
    QStringList shownLabels() const;

    static int columnsFor(int windowWidth) { return windowWidth > 600 ? 5 : 3; }
    static constexpr int kSpacing = 16;

signals:
    void entryChosen(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the shown cards out again when the shown set or the fitting column count changed.
    void relayout();
    int fittingColumns() const;

    struct Card {
        QString id;
        QAbstractButton* button;
        QLabel* label;
        QLabel* icon;
    };
    QGridLayout* m_grid;
    QList<Card> m_cards;
    int m_columns = 0;
    int m_wanted = 0;
    QStringList m_shownIds;
    QStringList m_laidOutIds;
};

// The label of a quick-action card with its count: " (n)", "..." while the counts load, "-"
// for an asset count that was not obtained.
QString quickActionLabel(const ScreenEntry& entry, const NavigationState& state);
