// The HR screen by keyboard alone and in both themes: the keys and the menu of a table row,
// the table as one Tab stop, the red delete confirmation and the form fields legible on their
// card.
#include "core/app_theme.h"
#include "core/theme_provider.h"
#include "hr_fixture.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

using hr::RowAction;
using hr_testing::Fixture;

namespace {

// Rows built here differ in id and name only, so a test can tell from the id in a request which
// row was acted on.
Json leaveRow(qint64 id, const char* name)
{
    return Json{{"id", id}, {"employee_name", name}, {"days_requested", 3}, {"status", "Inasubiri"}};
}

// Changes state shared by the whole process: the provider's flag and the applied theme, which must
// agree. Whoever sets dark relies on cleanup() to set light again.
void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// The leave register with two rows, its table focused on the first one.
HrRecordsView* focusedLeaveTable(Fixture& f)
{
    // The rows are handed to the fixture before open(), because opening the screen is what reads
    // them.
    f.setRows(QStringLiteral("leave"), Json::array({leaveRow(7, "Asha"), leaveRow(8, "Juma")}));
    f.open();
    f.go(QStringLiteral("leave"));
    HrRecordsView* table = f.table(QStringLiteral("leave"));
    // The rows arrive asynchronously, and setting a current index before they are there would
    // select nothing. On a timeout the result is null, which callers must check before using the
    // table.
    if (!testing_support::waitUntil([&] { return table->model()->rowCount() == 2; }))
        return nullptr;
    // Focus is given as a Tab press would give it, and row 0 is made current so that the next key
    // has a row to act on.
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    return table;
}

// Waits up to 3000 ms for a popup to open and returns null if none does. The cast also passes over
// a popup that is not a menu, so the wait goes on until a QMenu is the active one.
QMenu* waitForMenu()
{
    QMenu* menu = nullptr;
    testing_support::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }, 3000);
    return menu;
}

} // namespace

class HrKeyboardLookTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, even when a check has failed
    // and returned early. A dark row therefore cannot leak its theme into the next test.
    void cleanup() { useTheme(false); }

    // Each action of a row has a key, and the row's menu (menu key, Shift+F10) offers them all.
    void rowActionsByKeyboard_data()
    {
        // Key and modifiers travel as plain ints, because QFETCH must name the same type as the
        // column; the test casts them back to Qt's types for keyClick.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("menuItem"); // -1: the key itself runs the action
        QTest::addColumn<QString>("overlay");
        QTest::newRow("Enter edits") << int(Qt::Key_Return) << 0 << -1 << "hrEditDialog";
        QTest::newRow("keypad Enter edits") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << -1 << "hrEditDialog";
        QTest::newRow("F2 changes the status") << int(Qt::Key_F2) << 0 << -1 << "hrStatusDialog";
        QTest::newRow("Delete asks first") << int(Qt::Key_Delete) << 0 << -1 << "hrConfirmDeleteDialog";
        // For menu rows the key only opens the menu, and menuItem is the zero-based position of
        // the entry to choose: 0 for Hariri, 1 for Badili Hali, 2 for Futa.
        QTest::newRow("menu: Hariri") << int(Qt::Key_Menu) << 0 << 0 << "hrEditDialog";
        QTest::newRow("menu: Badili Hali") << int(Qt::Key_Menu) << 0 << 1 << "hrStatusDialog";
        QTest::newRow("Shift+F10: Futa") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << 2 << "hrConfirmDeleteDialog";
    }
    void rowActionsByKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, menuItem);
        QFETCH(QString, overlay);
        Fixture f;
        HrRecordsView* table = focusedLeaveTable(f);
        QVERIFY(table);
        QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (menuItem >= 0) {
            QMenu* menu = waitForMenu();
            QVERIFY(menu);
            QStringList items;
            // An action's text may carry its key after a tab, which the menu shows in its right
            // column. Only the part before the tab is compared, so "Futa\tDel" would count as
            // "Futa".
            for (QAction* a : menu->actions())
                items << a->text().section(QLatin1Char('\t'), 0, 0);
            QCOMPARE(items, (QStringList{"Hariri", "Badili Hali", "Futa"}));
            // The menu opens with no entry highlighted, so the first Down lands on entry 0. The
            // loop therefore runs menuItem + 1 times: three presses reach Futa at position 2.
            for (int i = 0; i <= menuItem; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QVERIFY2(f.waitOverlay(overlay), qPrintable(overlay));
        // Opening a dialog must not change anything by itself; nothing may be sent before the user
        // confirms or saves.
        QVERIFY(f.changes().isEmpty());
    }

    // Delete, then "Ndio, Futa" reached and pressed by keyboard, deletes the current row.
    void deleteByKeyboardAfterConfirmation()
    {
        Fixture f;
        HrRecordsView* table = focusedLeaveTable(f);
        QVERIFY(table);
        // Moves from the row with id 7 to the one with id 8, so the body checked at the end proves
        // that the current row is deleted and not simply the first.
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Delete);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrConfirmDeleteDialog"));
        QVERIFY(dialog);
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("hrConfirmYes"));
        QVERIFY(yes);
        // Tabs on until the button has the focus, whatever the dialog's first stop is. The limit
        // of six ends the loop if the button is out of reach, and the comparison below then fails.
        for (int i = 0; i < 6 && QApplication::focusWidget() != yes; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), yes);
        QTest::keyClick(yes, Qt::Key_Space);
        // The request is sent asynchronously, so its body can be looked at only after the server
        // has received it.
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("delete_hr_leave_request.php"), 1));
        QCOMPARE(QString::fromUtf8(f.changes().value(0).body), QStringLiteral(R"({"id":8})"));
    }

    // A status changed by keys: the register reloads behind its spinner, and the table keeps
    // the focus and its current row (the same record) through the reload; its tool tip names
    // the key of "Badili Hali".
    void aSaveReloadKeepsTheFocusAndTheCurrentRow()
    {
        Fixture f;
        HrRecordsView* table = focusedLeaveTable(f);
        QVERIFY(table);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        const QRect status = table->actionRect(1, RowAction::Status);
        // The tool tip event goes straight to the viewport, which spares the hover delay. It needs
        // the position twice, in viewport and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, status.center(), table->viewport()->mapToGlobal(status.center()));
        QCoreApplication::sendEvent(table->viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("Badili Hali (F2)"));

        // Counted before the change, since opening the screen has already read the register; only
        // a read beyond this number is the reload.
        const int reads = int(f.servers.primary.requestsTo(QStringLiteral("get_hr_leave_requests.php")).size());
        QTest::keyClick(table, Qt::Key_F2);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrStatusDialog"));
        QVERIFY(dialog);
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("hrDialogSave"));
        QVERIFY(save);
        for (int i = 0; i < 6 && QApplication::focusWidget() != save; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), save);
        QTest::keyClick(save, Qt::Key_Return);
        QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("get_hr_leave_requests.php"), reads + 1));
        f.waitIdle();
        // The request reaching the server says nothing yet about the screen, so the table is
        // awaited until it is both shown again and focused.
        QVERIFY(testing_support::waitUntil([&] { return table->isVisible() && table->hasFocus(); }));
        QCOMPARE(table->currentIndex().row(), 1);
    }

    // A record added by keys: the reload after the save keeps the focus on the add button, in
    // sight; Space on it works again (the cleared form asks to be filled) and Tab goes on inside
    // the register.
    void addingByKeysKeepsTheFocusOnTheButton_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fillMessage");
        QTest::newRow("employees") << "employees" << QStringList{"fullName=Asha Komba", "phone=0754", "role=Katibu", "station=Dodoma"}
                                   << "Hifadhi Mtumishi" << "Jaza taarifa zote za mtumishi.";
        QTest::newRow("leave") << "leave" << QStringList{"employee_name=Asha", "start_date=2026-12-20", "days_requested=5"}
                               << "Wasilisha Ombi" << "Jaza taarifa sahihi za ombi la likizo.";
    }
    void addingByKeysKeepsTheFocusOnTheButton()
    {
        QFETCH(QString, view);
        QFETCH(QStringList, inputs);
        QFETCH(QString, button);
        QFETCH(QString, fillMessage);
        Fixture f;
        f.open();
        f.go(view);
        // Each entry is split at its first "=": "phone=0754" gives the key phone and the text
        // 0754. The second part takes all that follows, so a value may itself contain the sign.
        for (const QString& entry : inputs)
            f.type(view, entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QAbstractButton* add = f.view(view)->addButton();
        QCOMPARE(add->text(), button);
        add->setFocus(Qt::TabFocusReason);
        const int reads = f.reads();
        QTest::keyClick(add, Qt::Key_Space);
        QVERIFY(f.waitForMessage(QStringLiteral("Imehifadhiwa kikamilifu.")));
        // By the time the success message is seen, the reload must at least have begun; waitIdle()
        // then lets it finish.
        QVERIFY(f.reads() > reads);
        f.waitIdle();
        // On failure the object name of the widget that took the focus is printed, which tells
        // where it went.
        QVERIFY2(testing_support::waitUntil([&] { return QApplication::focusWidget() == add; }),
                 QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
        QVERIFY(add->isVisible());
        // isVisible() stays true for a widget scrolled out of view, while its visible region is
        // then empty. Both checks are needed to show that the user can see the button.
        QVERIFY(!add->visibleRegion().isEmpty());
        QTest::keyClick(add, Qt::Key_Space);
        QVERIFY(f.waitForMessage(fillMessage));
        // Still the one change from the first press: the second stopped at the empty form and sent
        // nothing.
        QCOMPARE(f.changes().size(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(f.view(view)->isAncestorOf(QApplication::focusWidget()),
                 QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
    }

    // Tab leaves the table and Shift+Tab comes back to it; the arrows move inside it.
    void tableIsOneTabStop()
    {
        Fixture f;
        HrRecordsView* table = focusedLeaveTable(f);
        QVERIFY(table);
        QTest::keyClick(table, Qt::Key_Right);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        // An item view may use Tab to step from cell to cell. Here it has to leave the table, and
        // the current row must survive the trip out and back.
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != table);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentIndex().row(), 1);
    }

    // Shared by the two theme tests through their own _data slots, because Qt Test finds data by
    // the test's name. It does not run a slot ending in _data as a test.
    void themes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // "Ndio, Futa" is a red filled button whose white label stays legible.
    void deleteConfirmationIsRedAndLegible_data() { themes_data(); }
    void deleteConfirmationIsRedAndLegible()
    {
        QFETCH(bool, dark);
        // The theme is set before the fixture builds the screen, so the widgets are created under
        // it.
        useTheme(dark);
        Fixture f;
        f.setRows(QStringLiteral("leave"), Json::array({leaveRow(7, "Asha")}));
        f.open();
        f.pressAction(QStringLiteral("leave"), 0, RowAction::Delete);
        QWidget* dialog = f.waitOverlay(QStringLiteral("hrConfirmDeleteDialog"));
        QVERIFY(dialog);
        auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("hrConfirmYes"));
        QVERIFY(yes);
        QCOMPARE(yes->text(), QStringLiteral("Ndio, Futa"));
        // A focus frame would mix its colour into the picture, so the button is grabbed without
        // focus.
        yes->clearFocus();
        const QImage image = yes->grab().toImage();
        // Five pixels are cut from each side to keep the border and corners out of the sample: a
        // button of 120 by 40 leaves 110 by 30.
        const testing_support::Ink ink = testing_support::inkIn(image, image.rect().adjusted(5, 5, -5, -5));
        // A ratio of 1 means equal luminance, so a value below 1.1 accepts the danger colour with
        // a slight rendering difference. The 4.5 below is the usual WCAG minimum for normal text.
        QVERIFY2(testing_support::contrastRatio(ink.background, style::colours().danger) < 1.1,
                 qPrintable(ink.background.name()));
        QVERIFY2(ink.contrast >= 4.5, qPrintable(QString::number(ink.contrast)));
    }

    // The form fields, empty, stand out from their card: their border reaches 3:1 against it.
    void emptyFieldsStandOutFromTheCard_data() { themes_data(); }
    void emptyFieldsStandOutFromTheCard()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        Fixture f;
        f.open();
        f.go(QStringLiteral("leave"));
        QWidget* card = f.view(QStringLiteral("leave"))->findChild<QWidget*>(QStringLiteral("hrFormCard"));
        QVERIFY(card);
        QCoreApplication::processEvents();
        const QImage image = card->grab().toImage();
        for (const QString& key : {QStringLiteral("employee_name"), QStringLiteral("days_requested"), QStringLiteral("status")}) {
            QWidget* field = f.input(QStringLiteral("leave"), key);
            QVERIFY2(field, qPrintable(key));
            if (field->hasFocus())
                field->clearFocus();
            // The field's rectangle is mapped into the card's coordinates, which match the pixels
            // of the grabbed image at a device pixel ratio of 1.
            const QRect r(field->mapTo(card, QPoint(0, 0)), field->size());
            const int y = r.center().y();
            // Three pixels left of the field, at half its height, lies the card's own ground, the
            // colour the border is measured against.
            const QColor around = image.pixelColor(r.left() - 3, y);
            // Starts from 1, the lowest possible ratio, and keeps the better of the field's two
            // leftmost columns. With ratios of 1.2 and 3.4 the border counts as 3.4, so a soft
            // outer edge does not hide it.
            double border = 1.0;
            for (int x = r.left(); x < r.left() + 2; ++x)
                border = std::max(border, testing_support::contrastRatio(image.pixelColor(x, y), around));
            QVERIFY2(border >= 3.0, qPrintable(QStringLiteral("%1: %2").arg(key, QString::number(border, 'f', 2))));
        }
    }
};

KELMO_TEST(HrKeyboardLookTest)
#include "tst_hr_keyboard_look.moc"
