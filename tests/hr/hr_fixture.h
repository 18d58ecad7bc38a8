/*
 * Answers every request of the page from plain members that a test can change at any time, since
 * the one route installed by the constructor reads them anew for each request. Rows and delays
 * meant for the first load have to be set before open(), which pushes the page and returns after
 * that load. From then on the helpers find widgets by object name below the navigator and send
 * them mouse and key events. The snack bar's texts collect in one list, which the waiting helpers
 * poll. Recorded requests are split by script name into reads and changes.
 */
#pragma once
// The HR screen opened in a navigator against a fake primary server that holds each register's
// rows, the summary and the analytics, and accepts every change unless a test says otherwise;
// with helpers that use the screen as a user would.
#include "hr/hr_dashboard_page.h"
#include "platform/json_bounds.h"
#include "hr/hr_register_view.h"
#include "support/test_helpers.h"
#include "ui/busy_button.h"
#include "ui/form_builder.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace hr_testing {

// The list script of each view key.
inline QString listScript(const QString& view)
{
    // Built once, on the first call. A key that is not in the table gives an empty string, so rows
    // set under a mistyped key are never served.
    static const QHash<QString, QString> scripts{
        {QStringLiteral("employees"), QStringLiteral("get_hr_employees.php")},
        {QStringLiteral("attendance"), QStringLiteral("get_hr_attendance.php")},
        {QStringLiteral("leave"), QStringLiteral("get_hr_leave_requests.php")},
        {QStringLiteral("payroll"), QStringLiteral("get_hr_payroll.php")},
        {QStringLiteral("performance"), QStringLiteral("get_hr_performance.php")},
        {QStringLiteral("recruitment"), QStringLiteral("get_hr_recruitment.php")},
        {QStringLiteral("training"), QStringLiteral("get_hr_trainings.php")},
        {QStringLiteral("disciplinary"), QStringLiteral("get_hr_disciplinary.php")},
        {QStringLiteral("ess"), QStringLiteral("get_hr_ess_requests.php")},
        {QStringLiteral("complaints"), QStringLiteral("get_hr_complaints.php")},
    };
    return scripts.value(view);
}

// The summary and the analytics count as reads too. Whatever does not start this way is taken for
// a change, by the route as well as by changes().
inline bool isRead(const RecordedRequest& r) { return r.script.startsWith(QLatin1String("get_hr_")); }

struct Fixture {
    // Declared before the navigator and so destroyed after it: the servers are still there while
    // the page is being taken down.
    testing_support::TwoServers servers;
    Navigator navigator;
    // Becomes null when the page is deleted, which waitLoaded() tests before it looks at any
    // widget.
    QPointer<HrDashboardPage> page;
    QStringList messages;

    // What the server holds and answers; tests change these between steps.
    QHash<QString, Json> lists; // list script -> array of rows
    Json summary = Json::object();
    Json analytics = Json::object();
    // Looked up before anything else, so an entry here also replaces the summary, the analytics or
    // the answer to a change. The two delays below do not apply to it.
    QHash<QString, FakeReply> replies; // script -> a fixed reply in place of the usual one
    // The delay of each change the fixture accepts itself; it gives a test time to look at the
    // screen while a save is running.
    int changeDelayMs = 0;
    int readDelayMs = 0; // the delay of every read the fixture answers itself

    Fixture()
    {
        navigator.resize(1280, 900);
        navigator.show();
        QObject::connect(navigator.snackBar(), &SnackBar::messageShown, &navigator, [this](const QString& text) { messages << text; });
        // The order of the tests matters. A fixed reply wins, and the summary and the analytics
        // come before the general read, because their names start with "get_hr_" as well and they
        // would otherwise be answered with a list.
        servers.primary.route(QStringLiteral("*"), [this](const RecordedRequest& r) {
            if (replies.contains(r.script))
                return replies.value(r.script);
            if (r.script == QLatin1String("get_hr_dashboard_summary.php"))
                return FakeReply::json(Json{{"success", true}, {"data", summary}}).after(readDelayMs);
            if (r.script == QLatin1String("get_hr_analytics.php"))
                return FakeReply::json(Json{{"success", true}, {"data", analytics}}).after(readDelayMs);
            // A register whose rows were not set is answered with success and an empty array.
            if (isRead(r))
                return FakeReply::json(Json{{"success", true}, {"data", lists.value(r.script, Json::array())}}).after(readDelayMs);
            // The change is accepted but not applied to the lists. A test that expects to see it
            // after the next load has to call setRows() itself.
            FakeReply ok = FakeReply::json(Json{{"success", true}, {"message", "Imehifadhiwa"}});
            ok.delayMs = changeDelayMs;
            return ok;
        });
    }

    // Replaces the register's whole array. The screen shows the new rows after its next read, not
    // at once.
    void setRows(const QString& view, const Json& rows) { lists.insert(listScript(view), rows); }

    HrDashboardPage* open()
    {
        page = new HrDashboardPage();
        navigator.push(page);
        waitLoaded();
        return page;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // Searches all levels below the navigator and returns null when nothing has that name and
        // type.
        return navigator.findChild<T*>(name);
    }
    // The first load covers the body with the circle; every load shows the refresh button busy.
    bool covered() const { return find<QStackedWidget>(QStringLiteral("hrBody"))->currentIndex() == 0; }
    bool loading() const { return covered() || find<ui::BusyButton>(QStringLiteral("hrRefreshButton"))->isBusy(); }
    void waitLoaded(int timeoutMs = 8000)
    {
        QVERIFY(testing_support::waitUntil([&] { return page && !loading(); }, timeoutMs));
    }
    // Counts from the start of the test, so the reads caused by one step are the difference
    // between two calls.
    int reads() const
    {
        int n = 0;
        for (const RecordedRequest& r : servers.primary.requests())
            n += isRead(r) ? 1 : 0;
        return n;
    }
    QList<RecordedRequest> changes() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : servers.primary.requests())
            if (!isRead(r))
                out << r;
        return out;
    }
    QString text(const QString& name) const
    {
        // A missing label and an empty one both give an empty string.
        if (auto* label = find<QLabel>(name))
            return label->text();
        return {};
    }
    void click(QAbstractButton* button)
    {
        QVERIFY(button);
        // A click on a disabled button does nothing. Checking first makes the test fail here and
        // not in some later wait.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void go(const QString& view) { click(find<QToolButton>(QStringLiteral("hrNav_") + view)); }
    QString currentView() const
    {
        auto* views = find<QStackedWidget>(QStringLiteral("hrViews"));
        // Drops the seven characters of "hrView_": "hrView_leave" becomes "leave", the key that
        // the other helpers take.
        return views->currentWidget()->objectName().mid(7);
    }
    HrRegisterView* view(const QString& key) const { return find<HrRegisterView>(QStringLiteral("hrView_") + key); }
    QWidget* input(const QString& viewKey, const QString& field) const { return view(viewKey)->form()->input(field); }
    // Replaces a form field's text by typing (a drop-down: picks the text).
    void type(const QString& viewKey, const QString& field, const QString& text)
    {
        QWidget* w = input(viewKey, field);
        QVERIFY2(w, qPrintable(field));
        fill(w, text);
    }
    static void fill(QWidget* w, const QString& text)
    {
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A text that is not in the list gives -1, which clears the selection.
            combo->setCurrentIndex(combo->findText(text));
            return;
        }
        w->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Selecting all and pressing Backspace empties the field, so an empty text leaves it
            // empty. Real key events pass the field's validator and emit textEdited, which
            // setText() would not do.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, text);
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            // The text is set in one go here, without key events.
            edit->setPlainText(text);
        }
    }
    QString fieldText(const QString& viewKey, const QString& field) const { return view(viewKey)->form()->text(field); }
    void pressAdd(const QString& viewKey) { click(view(viewKey)->addButton()); }
    // Presses the add button and waits for the message it ends with.
    QString add(const QString& viewKey)
    {
        // Counted before the press, so that an older message is not taken for the answer. If none
        // arrives within the wait, value() returns an empty string.
        const int before = int(messages.size());
        pressAdd(viewKey);
        testing_support::waitUntil([&] { return messages.size() > before; }, 8000);
        return messages.value(before);
    }
    HrRecordsView* table(const QString& viewKey) const { return view(viewKey)->table(); }
    QStringList headers(HrRecordsView* table) const
    {
        QStringList out;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            out << table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return out;
    }
    QStringList row(HrRecordsView* table, int r) const
    {
        QStringList out;
        for (int c = 0; c < table->recordsModel()->columns().size(); ++c)
            out << table->recordsModel()->cellText(r, c);
        return out;
    }
    // Presses a row's action button as a user would (the table's view must be shown).
    void pressAction(const QString& viewKey, int row, hr::RowAction action)
    {
        // The order is needed: the view has to be shown, then the row scrolled into sight, and the
        // events handled, before the rectangle of the button is asked for.
        go(viewKey);
        HrRecordsView* t = table(viewKey);
        t->scrollTo(t->model()->index(row, t->recordsModel()->actionsColumn()));
        QCoreApplication::processEvents();
        // The rectangle is used in the viewport's coordinates, so the click goes to the viewport
        // and not to the table itself. An empty one means that the row does not offer the action.
        const QRect r = t->actionRect(row, action);
        QVERIFY2(!r.isEmpty(), "no such action");
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    }
    QWidget* overlay(const QString& name) const
    {
        // Looks at the topmost overlay alone; one that lies under another is reported as absent.
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == name ? top : nullptr;
    }
    QWidget* waitOverlay(const QString& name) const
    {
        testing_support::waitUntil([&] { return overlay(name) != nullptr; });
        return overlay(name);
    }
    void pressInOverlay(const QString& overlayName, const QString& button)
    {
        QWidget* o = waitOverlay(overlayName);
        QVERIFY2(o, qPrintable(overlayName));
        // Searched within the overlay, so a button of the same name on the page below is not
        // pressed.
        auto* b = o->findChild<QPushButton*>(button);
        QVERIFY2(b, qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    bool waitForMessage(const QString& text, int timeoutMs = 8000) const
    {
        // Compares whole texts with all messages so far, so one shown before the call satisfies it
        // at once.
        return testing_support::waitUntil([&] { return messages.contains(text); }, timeoutMs);
    }
    // Waits until no save runs (the header's saving mark is hidden) and no load runs.
    void waitIdle(int timeoutMs = 8000)
    {
        // isVisibleTo() asks whether the mark would show together with the page, so a hidden
        // window does not pass for an idle screen. Both conditions have to hold at the same
        // moment.
        QVERIFY(testing_support::waitUntil([&] { return !find<QWidget>(QStringLiteral("hrSavingIndicator"))->isVisibleTo(page) && !loading(); },
                                           timeoutMs));
    }
};

} // namespace hr_testing
