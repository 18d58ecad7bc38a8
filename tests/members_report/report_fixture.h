/*
 * Sorts requests for fetch_members.php by their query flags and answers them from replies a test
 * can swap while the page runs. The Fixture constructor prepares the window, the message log and
 * the route; open() then pushes the page, so a reply that the first load needs has to be set
 * before open(). Widgets are found by object name through the navigator, and waits poll a
 * condition instead of sleeping for a fixed time. A QVERIFY inside a helper leaves that helper
 * alone: the failure is recorded, but the calling test goes on.
 */
#pragma once
// A members report opened in a navigator against two fake servers, with a scripted member
// registry and helpers that use the screen as a user would.
#include "members/reports_page.h"
#include "support/test_helpers.h"
#include "support/widget_lookup.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <memory>

namespace report_testing {

inline Json user(qint64 id, const QString& role, const QString& permissions = {})
{
    Json u = Json::object();
    // Id 0 leaves the key out altogether, which gives a user without an id rather than a user
    // whose id is 0.
    if (id != 0)
        u["id"] = id;
    u["name"] = "Tester";
    u["role"] = role.toStdString();
    u["permissions"] = permissions.toStdString();
    return u;
}

inline Json member(const Json& id, const QString& first = QStringLiteral("ASHA"), const QString& last = QStringLiteral("KIMARO"))
{
    return Json{{"id", id}, {"firstname", first.toStdString()}, {"lastname", last.toStdString()}, {"age", "30"}, {"gender", "Ke"}};
}

inline Json stats(qint64 total, qint64 inside = 0, qint64 outside = 0, qint64 fallen = 0, Json zones = Json::object())
{
    return Json{{"count_total", total}, {"inside_count", inside}, {"outside_count", outside}, {"fallen_count", fallen}, {"zone_counts", zones}};
}

// Looks for the key alone, whatever its value: a query with stats_only=0 would count as a
// statistics request too.
inline bool isStats(const RecordedRequest& r) { return r.query.hasQueryItem(QStringLiteral("stats_only")); }
inline bool isRetreat(const RecordedRequest& r) { return r.query.hasQueryItem(QStringLiteral("faragha_only")); }
inline bool isDuplicates(const RecordedRequest& r) { return r.query.hasQueryItem(QStringLiteral("duplicate_only")); }
// A page request is what remains when none of the three flags is present, so a new flag in the
// query must be excluded here or its requests will be counted as pages.
inline bool isPage(const RecordedRequest& r) { return r.script == QLatin1String("fetch_members.php") && !isStats(r) && !isRetreat(r) && !isDuplicates(r); }

struct Fixture {
    // Declared before the navigator and therefore destroyed after it, so the servers still exist
    // while the widgets are torn down.
    testing_support::TwoServers servers;
    Navigator navigator;
    QPointer<ReportsPage> page;
    // Grows in step with kinds, one entry in each per message shown. A test that clears just this
    // list breaks the pairing by index, though last() still fits in both.
    QStringList messages;
    QList<SnackBar::Kind> kinds;

    // What the registry answers; tests change these between steps.
    FakeReply statsReply = FakeReply::json(stats(0));
    std::function<FakeReply(const RecordedRequest&)> pageReply = [](const RecordedRequest&) {
        return FakeReply::json(Json{{"data", Json::array()}});
    };
    std::function<FakeReply(const RecordedRequest&)> retreatReply = [](const RecordedRequest&) {
        return FakeReply::json(Json{{"data", Json::array()}});
    };
    std::function<FakeReply(const RecordedRequest&)> duplicateReply = [](const RecordedRequest&) {
        return FakeReply::json(Json{{"data", Json::array()}, {"count_total", 0}});
    };

    Fixture()
    {
        navigator.resize(1280, 900);
        navigator.show();
        // The kind is read inside the handler, so it has to be set on the snack bar before
        // messageShown is emitted.
        QObject::connect(navigator.snackBar(), &SnackBar::messageShown, &navigator, [this](const QString& text) {
            messages << text;
            kinds << navigator.snackBar()->kind();
        });
        // The route captures this and reads the reply members at each request, which is why
        // assigning a new reply takes effect at once and why a Fixture must stay where it was
        // built.
        servers.primary.route(QStringLiteral("fetch_members.php"), [this](const RecordedRequest& r) {
            if (isStats(r))
                return statsReply;
            if (isRetreat(r))
                return retreatReply(r);
            if (isDuplicates(r))
                return duplicateReply(r);
            return pageReply(r);
        });
    }

    ReportsPage* open(const Json& currentUser, bool waitForFirstPage = true)
    {
        page = new ReportsPage(currentUser);
        navigator.push(page);
        if (waitForFirstPage)
            waitIdle();
        return page;
    }

    // Takes a plain function pointer, so a lambda passed here cannot capture anything. The result
    // is a copy in the order the primary server recorded the requests.
    QList<RecordedRequest> requests(bool (*kind)(const RecordedRequest&)) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : servers.primary.requests())
            if (kind(r))
                out << r;
        return out;
    }
    int count(bool (*kind)(const RecordedRequest&)) const { return int(requests(kind).size()); }
    QString lastQuery(bool (*kind)(const RecordedRequest&)) const
    {
        const auto list = requests(kind);
        return list.isEmpty() ? QString() : list.last().rawQuery;
    }
    // n is the total since the Fixture was built, not the number still to come: to wait for one
    // more request, pass the earlier count plus 1.
    bool waitFor(bool (*kind)(const RecordedRequest&), int n, int timeoutMs = 5000) const
    {
        return testing_support::waitUntil([&] { return count(kind) >= n; }, timeoutMs);
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return navigator.findChild<T*>(name);
    }
    // Index 0 of the stack is the progress indicator. The lookup is not checked for null, so the
    // page must have been opened first.
    bool loading() const { return find<QStackedWidget>(QStringLiteral("reportBody"))->currentIndex() == 0; }
    // Waits until the body shows the page rather than the progress indicator (a page of 80
    // cards took longer than 5 s under the sanitizers on a busy machine).
    void waitIdle(int timeoutMs = 20000)
    {
        QVERIFY(testing_support::waitUntil([&] { return !loading(); }, timeoutMs));
    }
    QString text(const QString& name) const { return testing_support::labelOrButtonText(&navigator, name); }
    void click(const QString& name) { testing_support::clickEnabledButton(&navigator, name); }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last(); }
    bool waitForMessage(const QString& text, int timeoutMs = 5000) const
    {
        return testing_support::waitUntil([&] { return messages.contains(text); }, timeoutMs);
    }

    QStringList zoneItems() const
    {
        auto* combo = find<QComboBox>(QStringLiteral("zoneSelector"));
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // Opens the zone selector's pop-up and clicks the item whose label starts with "Kanda: " + zone.
    void chooseZone(const QString& zone)
    {
        auto* combo = find<QComboBox>(QStringLiteral("zoneSelector"));
        int index = -1;
        // The closing " (" keeps a zone from matching a longer name: KATI finds "Kanda: KATI (12)"
        // but not "Kanda: KATI KUU (3)".
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(QStringLiteral("Kanda: ") + zone + QStringLiteral(" (")))
                index = i;
        QVERIFY2(index >= 0, qPrintable(zone));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QModelIndex item = view->model()->index(index, 0);
        // The item has to be scrolled into view first, since a click at the centre of a rectangle
        // outside the viewport would miss it.
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QVERIFY(testing_support::waitUntil([&] { return !view->window()->isVisible(); }));
    }

    // The confirmation dialog shown above the page, or nullptr.
    QWidget* dialog() const
    {
        // Only the topmost overlay is considered, so a dialog covered by another overlay reads as
        // no dialog.
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == QLatin1String("confirmDialog") ? top : nullptr;
    }
    bool waitForDialog(int timeoutMs = 5000) const
    {
        return testing_support::waitUntil([&] { return dialog() != nullptr; }, timeoutMs);
    }
    QString dialogText() const
    {
        QWidget* d = dialog();
        auto* label = d ? d->findChild<QLabel*>(QStringLiteral("dialogText")) : nullptr;
        return label ? label->text() : QString();
    }
    QString dialogTitle() const
    {
        QWidget* d = dialog();
        auto* label = d ? d->findChild<QLabel*>(QStringLiteral("dialogTitle")) : nullptr;
        return label ? label->text() : QString();
    }
    void answer(bool yes)
    {
        QWidget* d = dialog();
        QVERIFY(d);
        auto* button = d->findChild<QPushButton*>(yes ? QStringLiteral("confirmYes") : QStringLiteral("confirmCancel"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits until the dialog has gone, so that the next waitForDialog() cannot be satisfied by
        // the one just answered.
        QVERIFY(testing_support::waitUntil([&] { return dialog() == nullptr; }));
    }
};

} // namespace report_testing
