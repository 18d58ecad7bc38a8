/*
 * Drives the feedback report through its widgets and reads back what it shows and what it sends.
 * The constructor of Fixture routes the two read scripts to handlers that look at the fixture's
 * data when a request comes in, so a test sets that data before the step that loads it. After
 * open() has pushed a page, request() loads the report, and the click, search, zone and dialog
 * helpers work on it while `messages` collects the snack bar texts. The functions after the struct
 * run the pdf command-line tools on a written file and return their output.
 */
#pragma once
// The feedback report opened in a navigator against a fake primary server, with the share
// facility, the opener and the user's folders under the test's control, and helpers that use
// the screen as a user would.
#include "feedback/katiba_feedback_report_page.h"
#include "support/fake_share_service.h"
#include "support/fake_url_opener.h"
#include "support/fake_user_folders.h"
#include "support/feedback_samples.h"
#include "support/test_helpers.h"
#include "support/widget_lookup.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace feedback_testing {

// The id is a Json value so that a test can pass a number, a string or null. Null leaves the key
// out altogether.
inline Json user(const Json& id, const QString& role, const QString& permissions = {})
{
    Json u = Json::object();
    if (!id.is_null())
        u["id"] = id;
    u["name"] = "Tester";
    u["role"] = role.toStdString();
    u["permissions"] = permissions.toStdString();
    return u;
}

inline Json admin() { return user(1, QStringLiteral("admin")); }

// The reply envelopes of the two scripts.
inline Json listReply(const Json& rows) { return Json{{"success", true}, {"data", rows}}; }
inline Json analyticsReply(const Json& data) { return Json{{"success", true}, {"data", data}}; }

// These predicates fit the function pointer that count() and lastQuery() take.
inline bool isList(const RecordedRequest& r) { return r.script == QLatin1String("get_katiba_feedback.php"); }
inline bool isAnalytics(const RecordedRequest& r) { return r.script == QLatin1String("get_katiba_feedback_analytics.php"); }

struct Fixture {
    testing_support::TwoServers servers;
    FakeShareService share;
    FakeUrlOpener opener;
    FakeUserFolders folders;
    Navigator navigator;
    // Becomes null by itself when the page is deleted.
    QPointer<KatibaFeedbackReportPage> page;
    // Grows for the life of the fixture, so a test that compares the whole list also checks that
    // nothing else was shown.
    QStringList messages;

    // What the server answers; tests change these between steps.
    Json rows = Json::array();
    std::optional<Json> analyticsData;  // nothing: computed from `rows`
    // When set, a handler takes over its script completely and the data members are no longer used
    // for it.
    std::function<FakeReply(const RecordedRequest&)> listHandler;
    std::function<FakeReply(const RecordedRequest&)> analyticsHandler;

    // The routes and the message connection capture `this`, so a fixture must stay where it was
    // built.
    Fixture()
    {
        navigator.resize(1100, 900);
        navigator.show();
        QObject::connect(navigator.snackBar(), &SnackBar::messageShown, &navigator, [this](const QString& text) { messages << text; });
        servers.primary.route(QStringLiteral("get_katiba_feedback.php"), [this](const RecordedRequest& r) {
            if (listHandler)
                return listHandler(r);
            return FakeReply::json(listReply(rows));
        });
        servers.primary.route(QStringLiteral("get_katiba_feedback_analytics.php"), [this](const RecordedRequest& r) {
            if (analyticsHandler)
                return analyticsHandler(r);
            // Figures computed from `rows` agree with the list without further work; setting
            // analyticsData lets a test make the two differ.
            return FakeReply::json(analyticsReply(analyticsData ? *analyticsData : feedback_samples::analytics(rows)));
        });
    }

    // The list answered as the server filters it: legacy rows whose name or region holds the
    // request's `q` (any letter case).
    void answerByQuery()
    {
        listHandler = [this](const RecordedRequest& r) {
            // Decoded, trimmed and lower-cased like the fields below: a query of "%20Mbe" becomes
            // "mbe" and matches the region "MBEYA". An empty query returns every row.
            const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed().toLower();
            Json out = Json::array();
            for (const Json& row : rows)
                if (q.isEmpty() || json::text(json::field(row, "full_name")).toLower().contains(q)
                    || json::text(json::field(row, "region")).toLower().contains(q))
                    out.push_back(row);
            return FakeReply::json(listReply(out));
        };
    }

    KatibaFeedbackReportPage* open(const Json& currentUser = admin())
    {
        page = new KatibaFeedbackReportPage(currentUser);
        navigator.push(page);
        return page;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // Takes the first match, hidden or not, and gives null when there is none; findAll() looks
        // at shown widgets instead.
        return navigator.findChild<T*>(name);
    }
    template <typename T = QWidget>
    QList<T*> findAll(const QString& name) const
    {
        return testing_support::shownChildren<T>(&navigator, name);
    }
    int bodyIndex() const { return find<QStackedWidget>(QStringLiteral("feedbackBody"))->currentIndex(); }
    // A first load shows the busy body; a reload keeps the report and shows on the busy
    // reload button.
    bool loading() const
    {
        auto* reload = find<ui::BusyButton>(QStringLiteral("refreshButton"));
        return bodyIndex() == 1 || (reload && reload->isBusy());
    }
    void waitIdle(int timeoutMs = 8000)
    {
        // Returns at once if nothing is loading, so the press before it must already have made the
        // screen busy. On a time-out the macro leaves this helper only, and the test goes on.
        QVERIFY(testing_support::waitUntil([&] { return !loading(); }, timeoutMs));
        // The steps the screen queued as the load ended (its first focus) run before the next
        // key, as they do for any user.
        QCoreApplication::sendPostedEvents();
    }
    QString text(const QString& name) const { return testing_support::labelOrButtonText(&navigator, name); }
    void click(const QString& name) { testing_support::clickEnabledButton(&navigator, name); }
    void click(QAbstractButton* button)
    {
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses "Omba Ripoti" and waits for the load to end.
    void request()
    {
        click(QStringLiteral("requestReportButton"));
        waitIdle();
    }
    QList<QWidget*> tiles() const { return findAll<QWidget>(QStringLiteral("feedbackTile")); }
    QStringList tileTitles() const
    {
        QStringList out;
        for (QWidget* tile : tiles())
            out << tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->text();
        return out;
    }
    // Opens the tile at `index` and returns it.
    QWidget* expand(int index)
    {
        // An index past the last tile gives null, which is passed on to the caller.
        QWidget* tile = tiles().value(index);
        if (!tile)
            return nullptr;
        auto* header = tile->findChild<QToolButton*>(QStringLiteral("tileHeader"));
        // The header toggles, so a press on an open tile would close it.
        if (!header->isChecked())
            QTest::mouseClick(header, Qt::LeftButton);
        return tile;
    }
    QStringList lines(QWidget* tile) const
    {
        QStringList out;
        // A label "A: " beside the value "B" gives "A: B", and a section title "C" gives "== C".
        // The value is looked up under the label's own parent, which keeps the pairs together.
        for (QLabel* label : tile->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("lineLabel")) {
                auto* value = label->parentWidget()->findChild<QLabel*>(QStringLiteral("lineValue"));
                out << label->text() + value->text();
            } else if (label->objectName() == QLatin1String("sectionBandTitle")) {
                out << QStringLiteral("== ") + label->text();
            }
        }
        return out;
    }
    void typeSearch(const QString& text)
    {
        auto* field = find<QLineEdit>(QStringLiteral("nameSearchField"));
        field->setFocus();
        // With the old text selected, typing replaces it. Typing an empty string would send no
        // key, so Backspace removes the selection in that case.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    void submitSearch()
    {
        QTest::keyClick(find<QLineEdit>(QStringLiteral("nameSearchField")), Qt::Key_Return);
    }
    int count(bool (*kind)(const RecordedRequest&)) const
    {
        int n = 0;
        for (const RecordedRequest& r : servers.primary.requests())
            if (kind(r))
                ++n;
        return n;
    }
    QString lastQuery(bool (*kind)(const RecordedRequest&)) const
    {
        // Each match overwrites the one before, so the newest request remains, with its query
        // still percent-encoded. Empty if there was none.
        QString out;
        for (const RecordedRequest& r : servers.primary.requests())
            if (kind(r))
                out = r.path + QLatin1Char('?') + r.rawQuery;
        return out;
    }
    QStringList zoneItems() const
    {
        auto* combo = find<QComboBox>(QStringLiteral("zoneSelector"));
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    void chooseZone(const QString& label)
    {
        auto* combo = find<QComboBox>(QStringLiteral("zoneSelector"));
        const int index = combo->findText(label);
        QVERIFY2(index >= 0, qPrintable(label));
        // Picks the entry by a click in the open list, which makes the combo box emit its
        // activated signal; setting the index from code would not.
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QModelIndex item = view->model()->index(index, 0);
        // An entry outside the visible part has to be scrolled in first, or the click would miss
        // it.
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QVERIFY(testing_support::waitUntil([&] { return !view->window()->isVisible(); }));
    }
    bool waitForMessage(const QString& text, int timeoutMs = 8000) const
    {
        // Searches all messages since the fixture was built, so an earlier equal text satisfies
        // the wait at once.
        return testing_support::waitUntil([&] { return messages.contains(text); }, timeoutMs);
    }
    bool waitForMessageStarting(const QString& prefix, int timeoutMs = 15000) const
    {
        return testing_support::waitUntil([&] {
            for (const QString& m : messages)
                if (m.startsWith(prefix))
                    return true;
            return false;
        }, timeoutMs);
    }
    QString messageStarting(const QString& prefix) const
    {
        for (const QString& m : messages)
            if (m.startsWith(prefix))
                return m;
        return {};
    }
    QWidget* dialog() const
    {
        QWidget* top = navigator.topOverlay();
        // Null also when some other overlay is on top.
        return top && top->objectName() == QLatin1String("confirmDialog") ? top : nullptr;
    }
    void answer(bool yes)
    {
        QVERIFY(testing_support::waitUntil([&] { return dialog() != nullptr; }));
        auto* button = dialog()->findChild<QPushButton*>(yes ? QStringLiteral("confirmYes") : QStringLiteral("confirmCancel"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits until the dialog has gone, so that the next step does not meet it again.
        QVERIFY(testing_support::waitUntil([&] { return dialog() == nullptr; }));
    }
    // PDFs written into the downloads (or documents) folder, oldest first.
    QStringList pdfs(const QString& folder) const
    {
        QStringList out;
        // QDir::Time puts the newest first, and Reversed turns that round.
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed))
            out << QDir(folder).filePath(name);
        return out;
    }
};

// The text of a PDF as pdftotext reads it (layout kept), and its page count from pdfinfo.
inline QString pdfText(const QString& path, int page = 0)
{
    QProcess p;
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // Page 3 becomes "-f 3 -l 3"; with 0 the whole document is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The dash as output name makes pdftotext write to standard output, which is read below.
    args << path << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    // The result of the wait is not looked at: if the tool cannot be started, the text is empty.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString pdfInfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPages(const QString& path)
{
    // "Pages:" has six characters, so a line "Pages:   4" gives 4. Without such a line, as when
    // pdfinfo gave no output, the result is -1.
    for (const QString& line : pdfInfo(path).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Returns the table of pdffonts as it stands, for the test to search.
inline QString pdfFonts(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace feedback_testing
