#pragma once
// The database tools screen in a window, with the fake servers, the fake file dialogs and,
// when asked for, the development back-end's real SQLite database behind the primary server.
#include "admin/database_backup_page.h"
#include "admin/database_rows_view.h"
#include "database_routes.h"
#include "support/app_fixture.h"
#include "support/fake_file_dialogs.h"
#include "support/pushed_page.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

inline Json adminUser(const Json& id = 7)
{
    return Json{{"id", id}, {"name", "Amina"}, {"role", "admin"}, {"permissions", ""}};
}

// The fake file dialogs; a base of the screen's fixture, so they outlive the screen.
struct DatabaseFakes {
    FakeFileDialogs dialogs;
};

struct DatabaseScreen : DatabaseFakes, PushedPage<DatabaseBackupPage> {
    QTemporaryDir dir;
    std::unique_ptr<DevDatabase> database;

    DatabaseScreen() : PushedPage({1100, 900}) {}

    // The real database behind the primary server; requester 7 holds the right.
    void useDatabase(int memberRows = 250)
    {
        database = std::make_unique<DevDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
        database->seed(memberRows);
        registerDatabaseRoutes(servers.primary, *database, [](qint64 id) { return id == 7; });
    }

    void open(const Json& user = adminUser())
    {
        page = new DatabaseBackupPage(user);
        nav.push(page);
    }

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    template <typename T>
    QList<T*> all(const char* name) const { return page->findChildren<T*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(page); }

    QComboBox* tableCombo() const { return find<QComboBox>("tableCombo"); }
    DatabaseRowsView* rowsView() const { return find<DatabaseRowsView>("rowsTable"); }
    int rowCount() const { return rowsView()->rowsModel()->rowCount(); }
    QString cell(int row, const QString& column) const
    {
        const auto* m = rowsView()->rowsModel();
        return m->data(m->index(row, int(m->columns().indexOf(column))), Qt::DisplayRole).toString();
    }
    QString header() const { return text("pageHeader"); }

    // Waits until the browser is idle: no table-list or page load under way.
    bool idle(int timeoutMs = 8000) const
    {
        return testing_support::waitUntil([&] { return button("refreshTablesButton")->isEnabled() && button("loadRowsButton")->isEnabled(); },
                                          timeoutMs);
    }
    bool waitForRows(const QString& table, int timeoutMs = 8000) const
    {
        return testing_support::waitUntil([&] { return idle(0) && header().startsWith(QStringLiteral("Rows: ")) && tableCombo()->currentText() == table && rowCount() > 0; },
                                          timeoutMs);
    }
    // Chooses a table in the drop-down as a user does.
    void choose(const QString& table) const
    {
        QComboBox* combo = tableCombo();
        const int index = combo->findText(table);
        if (index < 0)
            qFatal("no table %s", qPrintable(table));
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Where a row's edit or delete button sits in the Actions column (viewport coordinates).
    QPoint actionPoint(int row, DatabaseRowActionsDelegate::Button which) const
    {
        DatabaseRowsView* view = rowsView();
        const QModelIndex index = view->rowsModel()->index(row, view->rowsModel()->actionsColumn());
        view->scrollTo(index);
        return DatabaseRowActionsDelegate::buttonRect(view->visualRect(index), which).center();
    }
    // Presses a row's edit or delete button in the Actions column.
    void pressAction(int row, DatabaseRowActionsDelegate::Button which) const
    {
        QTest::mouseClick(rowsView()->viewport(), Qt::LeftButton, {}, actionPoint(row, which));
    }
    SnackBar::Kind lastKind() const { return messages.isEmpty() ? SnackBar::Kind::Info : messages.last().kind; }
};
