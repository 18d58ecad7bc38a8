#pragma once
// A window with a navigator hosting one of the offering or ledger screens, the fake servers,
// the messages shown and the debug lines written.
#include "branches/contribution_ledger.h"
#include "support/debug_log.h"
#include "support/navigator_window.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using testing_support::DebugLog;

struct BranchWindow : NavigatorWindow {
    explicit BranchWindow(Host where = Host::Plain)
        : NavigatorWindow(where)
    {
        window.show();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // The overlays are children of the navigator too; the first visible match wins.
        for (T* w : nav->findChildren<T*>(name))
            if (w->isVisible())
                return w;
        return nav->findChild<T*>(name);
    }
    void type(const QString& name, const QString& text) { QTest::keyClicks(find<QLineEdit>(name), text); }
    QString text(const QString& name) const
    {
        if (auto* edit = find<QLineEdit>(name))
            return edit->text();
        if (auto* label = find<QLabel>(name))
            return label->text();
        return QStringLiteral("<no %1>").arg(name);
    }
    // The error line under a field ("" when hidden).
    QString error(const QString& fieldName) const
    {
        auto* line = find<QLabel>(fieldName + QStringLiteral("Error"));
        return line && !line->isHidden() ? line->text() : QString();
    }
    void choose(const QString& comboName, const QString& item)
    {
        auto* box = find<QComboBox>(comboName);
        box->setCurrentIndex(box->findText(item));
    }
    QString chosen(const QString& comboName) const { return find<QComboBox>(comboName)->currentText(); }
    void click(const QString& name) { QTest::mouseClick(find(name), Qt::LeftButton); }
    void press(const QString& buttonName) { find<QPushButton>(buttonName)->click(); }

    // Opens the date field's calendar and picks `day` (or cancels when `day` is invalid).
    QCalendarWidget* openCalendar(const QString& fieldName)
    {
        click(fieldName);
        QCalendarWidget* calendar = nullptr;
        testing_support::waitUntil([&] { return (calendar = find<QCalendarWidget>(QStringLiteral("datePickerCalendar"))) != nullptr; });
        return calendar;
    }
    bool pickDate(const QString& fieldName, const QDate& day)
    {
        QCalendarWidget* calendar = openCalendar(fieldName);
        if (!calendar)
            return false;
        calendar->setSelectedDate(day);
        press(QStringLiteral("datePickerOk"));
        return testing_support::waitUntil([&] { return !find<QCalendarWidget>(QStringLiteral("datePickerCalendar")); });
    }
};

// The entry cards a ledger shows, as "title / subtitle" (amount appended for tithe cards).
inline QStringList shownEntries(const QWidget* page)
{
    QStringList out;
    auto* box = page->findChild<QWidget*>(QStringLiteral("ledgerEntries"));
    if (!box || box->isHidden())
        return out;
    for (QWidget* card : box->findChildren<QWidget*>(QStringLiteral("ledgerEntry"))) {
        if (card->isHidden())
            continue;
        QString line = card->findChild<QLabel*>(QStringLiteral("entryTitle"))->text() + QStringLiteral(" / ")
                       + card->findChild<QLabel*>(QStringLiteral("entrySubtitle"))->text();
        if (auto* amount = card->findChild<QLabel*>(QStringLiteral("entryAmount")))
            line += QStringLiteral(" / ") + amount->text();
        out << line;
    }
    return out;
}

inline QStringList shownNames(const QWidget* page)
{
    QStringList out;
    for (const QString& line : shownEntries(page))
        out << line.section(QStringLiteral(" / "), 0, 0);
    return out;
}
