/*
 * Sets up the report page against canned replies, drives it with simulated keys and clicks, and
 * turns what is visible into plain strings for a test to compare. The constructor routes the
 * replies before it opens the page; a test then waits on loaded() before reading or clicking. The
 * readers check visibility first, so stale content in a hidden widget does not count as shown.
 */
#pragma once
// The branch report in a window with the fake servers, and readers of what it shows.
#include "branches/card_list.h"
#include "branches/tawi_report_page.h"
#include "support/fake_web_view.h"
#include "support/screen_window.h"

#include <QPushButton>

struct ReportScreen : ScreenWindow {
    FakeWebViewFactory webViews;
    TawiReportPage* page = nullptr;

    explicit ReportScreen(const FakeReply& listing)
    {
        servers.primary.route(QStringLiteral("pata_taarifa_za_tawi.php"), listing);
        servers.primary.route(QStringLiteral("update_tawi_kanda.php"), FakeReply::json({{"success", true}}));
        page = open<TawiReportPage>();
    }
    explicit ReportScreen(const Json& rows) : ReportScreen(FakeReply::json(rows)) {}

    // Waiting for the request first matters: before it goes out the spinner may not be up yet, and
    // its absence would pass for a finished load.
    bool loaded()
    {
        return servers.primary.waitForRequestsTo(QStringLiteral("pata_taarifa_za_tawi.php"), 1)
               && testing_support::waitUntil([&] { return !shown(QStringLiteral("loadingSpinner")); });
    }
    card_list::CardListView* list() const { return find<card_list::CardListView>(QStringLiteral("branchList")); }
    // The cards shown, as their titles.
    QStringList titles() const
    {
        QStringList out;
        // A hidden list yields no titles, even if its model still holds rows.
        if (!list()->isVisible())
            return out;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out << list()->model()->index(i, 0).data(card_list::TitleRole).toString();
        return out;
    }
    QVariant cardData(int row, int role) const { return list()->model()->index(row, 0).data(role); }
    QString countLine() const
    {
        auto* line = find<QLabel>(QStringLiteral("countLine"));
        return line->isVisible() ? line->text() : QString();
    }
    QString bodyText() const
    {
        // The error text wins if both are visible; an empty string means neither is.
        if (shown(QStringLiteral("errorText")))
            return text(QStringLiteral("errorText"));
        if (shown(QStringLiteral("emptyText")))
            return text(QStringLiteral("emptyText"));
        return QString();
    }
    void search(const QString& typed)
    {
        auto* edit = find<QLineEdit>(QStringLiteral("searchField"));
        // Typing adds to the field, so the old text goes first; an empty `typed` just clears the
        // search.
        edit->clear();
        QTest::keyClicks(edit, typed);
        // The filters run after the pause: wait until the timer has fired.
        QTest::qWait(TawiReportPage::kSearchPauseMs + 80);
    }
    void clickCard(int row)
    {
        // visualRect() is in viewport coordinates, so a row scrolled out of sight would put the
        // click outside the viewport.
        list()->scrollTo(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(list()->model()->index(row, 0)).center());
    }
    void clickCardButton(int row)
    {
        list()->scrollTo(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->buttonRect(row).center());
    }
    // The sheet's rows as "label: value", and its section titles.
    QStringList sheetRows() const
    {
        QStringList out;
        QWidget* sheet = find(QStringLiteral("tawiDetailsSheet"));
        if (!sheet)
            return out;
        // The rows come out in object-tree order, which need not be their order on screen.
        const auto children = sheet->findChildren<QWidget*>();
        for (QWidget* w : children) {
            if (w->objectName() == QLatin1String("sheetSection"))
                out << QStringLiteral("# ") + static_cast<QLabel*>(w)->text();
            else if (w->objectName() == QLatin1String("sheetRow"))
                out << w->property("rowLabel").toString() + QStringLiteral(": ") + w->property("rowValue").toString();
        }
        return out;
    }
};
