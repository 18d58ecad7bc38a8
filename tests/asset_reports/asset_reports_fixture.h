#pragma once
// An asset report opened in a navigator against a fake primary server, with the opener, the
// share facility and the user's folders under the test's control, and helpers that use the
// screen as a user would.
#include "asset_registers/asset_report_widgets.h"
#include "core/server_config.h"
#include "support/fake_share_service.h"
#include "support/fake_url_opener.h"
#include "support/fake_user_folders.h"
#include "support/test_helpers.h"
#include "support/widget_lookup.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace asset_reports_testing {

struct Fixture {
    testing_support::TwoServers servers;
    // The public services (map page, reverse lookup), on a server of their own.
    FakeServer lookup;
    FakeUrlOpener opener;
    FakeShareService share;
    FakeUserFolders folders;
    Navigator navigator;
    QPointer<QWidget> page;
    QStringList messages;

    Fixture()
    {
        lookup.listen();
        ServerConfig::setLookupAddressesForTesting(lookup.url(QStringLiteral("maps/search/")), lookup.url(QStringLiteral("reverse")));
        navigator.resize(1000, 900);
        navigator.show();
        // The page the reports open above (the dashboard in the application).
        auto* home = new QWidget();
        home->setObjectName(QStringLiteral("homePage"));
        navigator.push(home);
        QObject::connect(navigator.snackBar(), &SnackBar::messageShown, &navigator, [this](const QString& text) { messages << text; });
    }

    template <typename Page>
    Page* open()
    {
        auto* p = new Page();
        page = p;
        navigator.push(p);
        return p;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return navigator.findChild<T*>(name);
    }
    // Visible widgets of that name, once deferred deletions have run.
    template <typename T = QWidget>
    QList<T*> findAll(const QString& name, QWidget* within = nullptr) const
    {
        return testing_support::shownChildren<T>(within ? within : &navigator, name);
    }
    mali_reports::ReportBody* body() const { return find<mali_reports::ReportBody>(QStringLiteral("reportBody")); }
    bool loading() const { return body()->isLoadingShown(); }
    void waitIdle(int timeoutMs = 8000)
    {
        QVERIFY(testing_support::waitUntil([&] { return !loading(); }, timeoutMs));
    }
    QString bodyMessage() const { return body()->message(); }
    QString text(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        return label && label->isVisibleTo(&navigator) ? label->text() : QString();
    }
    void click(const QString& name) { testing_support::clickEnabledButton(&navigator, name); }
    void typeSearch(const QString& text, bool wait = true)
    {
        auto* field = find<QLineEdit>(QStringLiteral("searchField"));
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        if (wait) {
            // The search pause of 250 ms, restarted by the last key. Once it is over the pause's
            // timer is due, but a loaded machine may end the wait before the timer was looked
            // at: deliver what is due, so the search has run when this returns.
            QTest::qWait(300);
            QCoreApplication::processEvents();
        }
    }
    QList<QWidget*> cards(const QString& name) const { return findAll<QWidget>(name); }
    QStringList titles(const QString& cardName) const
    {
        QStringList out;
        for (QWidget* card : cards(cardName))
            out << card->findChild<QLabel*>(QStringLiteral("cardTitle"))->text();
        return out;
    }
    QWidget* expand(const QString& cardName, int index)
    {
        QWidget* card = cards(cardName).value(index);
        if (!card)
            return nullptr;
        auto* header = card->findChild<QToolButton*>(QStringLiteral("cardHeader"));
        if (!header->isChecked())
            QTest::mouseClick(header, Qt::LeftButton);
        return card;
    }
    // "label=value" of every detail line inside `within` (links marked with a "*").
    QStringList lines(QWidget* within) const
    {
        QStringList out;
        for (QWidget* row : findAll<QWidget>(QStringLiteral("detailRow"), within)) {
            const QString label = row->findChild<QLabel*>(QStringLiteral("detailLabel"))->text();
            if (auto* value = row->findChild<QLabel*>(QStringLiteral("detailValue")))
                out << label + QLatin1Char('=') + value->text();
            else
                out << label + QStringLiteral("=*") + row->findChild<QLabel*>(QStringLiteral("detailLink"))->text();
        }
        return out;
    }
    void clickLink(QWidget* within, const QString& label)
    {
        for (QWidget* row : findAll<QWidget>(QStringLiteral("detailRow"), within)) {
            if (row->findChild<QLabel*>(QStringLiteral("detailLabel"))->text() != label)
                continue;
            auto* link = row->findChild<QLabel*>(QStringLiteral("detailLink"));
            QVERIFY2(link, qPrintable(label + QStringLiteral(" is not a link")));
            QTest::mouseClick(link, Qt::LeftButton);
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no line ") + label));
    }
    bool waitForMessage(const QString& text, int timeoutMs = 5000) const
    {
        return testing_support::waitUntil([&] { return messages.contains(text); }, timeoutMs);
    }
    bool waitForOpened(int count, int timeoutMs = 5000) const
    {
        return testing_support::waitUntil([&] { return opener.opened.size() >= count; }, timeoutMs);
    }
    void closePage()
    {
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

inline FakeReply jsonText(const QByteArray& body, int status = 200)
{
    return FakeReply::text(body, status, "application/json");
}

} // namespace asset_reports_testing
