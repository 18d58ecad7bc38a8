// The menus of a list's rows (the HR table, the card list) open inside the window as the
// buttons' menus do: a right click near the window's right and bottom edges opens the menu to
// the left of and above the pointer; the menu key opens it at the row's button. The window is
// smaller than the screen, so the screen's edge cannot be what holds a menu in. A text field's
// own menu (cut, copy, paste) opens inside the window too.
#include "branches/card_list.h"
#include "hr/hr_records_view.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/menu_placement.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

QMenu* waitForMenu()
{
    QMenu* menu = nullptr;
    testing_support::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    }, 3000);
    return menu;
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window smaller than the screen, in its top left corner, filled by one list.
struct ListWindow {
    QWidget window;
    QAbstractItemView* view = nullptr;

    explicit ListWindow(bool cards)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (cards) {
            auto* list = new card_list::CardListView(2, &window);
            list->cards()->reset(40, [](int row) {
                card_list::Card card;
                card.title = QStringLiteral("Tawi %1").arg(row + 1);
                card.lines = {QStringLiteral("Kanda: Kati"), QStringLiteral("Simu: 0700")};
                card.end = card_list::Card::End::Button;
                card.buttonTip = QStringLiteral("Hariri tawi");
                return card;
            });
            view = list;
        } else {
            auto* table = new HrRecordsView(&window);
            table->setColumns({{QStringLiteral("Jina"), QStringLiteral("name")}}, QStringLiteral("Vitendo"),
                              {hr::RowAction::Edit, hr::RowAction::Status, hr::RowAction::Delete});
            QList<Json> rows;
            for (int i = 0; i < 60; ++i)
                rows.append(Json{{"name", QStringLiteral("Mtumishi %1 wa Idara ya Fedha na Utawala").arg(i + 1).toStdString()}});
            table->showRows(rows);
            view = table;
        }
        layout->addWidget(view);
        const QRect screen = window.screen()->availableGeometry();
        // The table narrower than its columns, so its last column reaches the window's edge.
        window.resize(std::min(400, screen.width() - 240), std::min(360, screen.height() - 200));
        window.move(screen.topLeft());
        window.show();
    }

    QRect windowRect() const { return QRect(window.mapToGlobal(QPoint(0, 0)), window.size()); }
    // The last row wholly in sight.
    int lastShownRow() const
    {
        int row = view->model()->rowCount() - 1;
        while (row > 0 && !view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0))))
            --row;
        return row;
    }
    // The row's button (the HR row's group of buttons), in global coordinates.
    QRect rowButtons(int row) const
    {
        QRect r;
        if (auto* table = qobject_cast<HrRecordsView*>(view))
            r = table->actionRect(row, hr::RowAction::Edit) | table->actionRect(row, hr::RowAction::Delete);
        else
            r = static_cast<card_list::CardListView*>(view)->buttonRect(row);
        return r.translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
    }
};

} // namespace

// A window smaller than the screen, in its top left corner, holding one text field of the
// kind named at its bottom right corner.
struct FieldWindow {
    QWidget window;
    QWidget* field = nullptr;

    explicit FieldWindow(const QString& kind)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        if (kind == QLatin1String("line edit"))
            field = new QLineEdit(QStringLiteral("Asha Mushi"), &window);
        else if (kind == QLatin1String("text box"))
            field = new QTextEdit(QStringLiteral("Maoni"), &window);
        else if (kind == QLatin1String("plain text box"))
            field = new QPlainTextEdit(QStringLiteral("SELECT 1;"), &window);
        else if (kind == QLatin1String("spin box"))
            field = new QSpinBox(&window);
        else {
            auto* box = new QComboBox(&window);
            box->setEditable(true);
            box->addItems({QStringLiteral("KATI"), QStringLiteral("KASKAZINI")});
            field = box;
        }
        field->setFixedSize(160, kind.contains(QLatin1String("text")) ? 80 : 34);
        row->addWidget(field);
        layout->addLayout(row);
        const QRect screen = window.screen()->availableGeometry();
        window.resize(std::min(400, screen.width() - 240), std::min(360, screen.height() - 200));
        window.move(screen.topLeft());
        window.show();
    }

    QRect windowRect() const { return QRect(window.mapToGlobal(QPoint(0, 0)), window.size()); }
    // What the pointer is over near the field's bottom right corner.
    QWidget* target() const
    {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
            return area->viewport();
        if (auto* box = qobject_cast<QComboBox*>(field))
            return box->lineEdit();
        return field;
    }
};

class TestRowMenus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::keepFieldMenusInsideTheWindow(); }

    // A text field's own menu (cut, copy, paste), asked for by a right click near the window's
    // bottom right corner or by the menu key, opens inside the window: to the left of and
    // above the point, as a row's menu does.
    void textFieldMenuOpensInsideTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("keyboard");
        for (const char* kind : {"line edit", "text box", "plain text box", "spin box", "editable drop-down"})
            for (bool keyboard : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), keyboard ? QStringLiteral("menu key")
                                                                                                     : QStringLiteral("right click"))))
                    << QString::fromLatin1(kind) << keyboard;
    }
    void textFieldMenuOpensInsideTheWindow()
    {
        QFETCH(QString, kind);
        QFETCH(bool, keyboard);
        FieldWindow w(kind);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QWidget* target = w.target();
        target->setFocus(Qt::OtherFocusReason);
        const QPoint local(target->width() - 4, target->height() - 4);
        // The menu is looked at (and closed) once shown: a spin box's menu runs a loop of its
        // own until it closes.
        QRect at;
        bool seen = false;
        QTimer look;
        look.setInterval(5);
        connect(&look, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && menu->isVisible()) {
                at = menu->geometry();
                seen = true;
                menu->close();
                look.stop();
            }
        });
        look.start();
        QContextMenuEvent request(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, local,
                                  target->mapToGlobal(local));
        QApplication::sendEvent(target, &request);
        QVERIFY(testing_support::waitUntil([&] { return seen; }, 3000));
        const QRect inside = w.windowRect();
        QVERIFY2(inside.contains(at), qPrintable(QStringLiteral("menu %1 in window %2").arg(describe(at), describe(inside))));
        const QPoint corner = target->mapToGlobal(local);
        QCOMPARE(at.bottomRight(), corner - QPoint(1, 1));
    }

    void rowMenuOpensInsideTheWindow_data()
    {
        QTest::addColumn<bool>("cards");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("HR table, right click") << false << false;
        QTest::newRow("HR table, menu key") << false << true;
        QTest::newRow("card list, right click") << true << false;
        QTest::newRow("card list, menu key") << true << true;
    }
    void rowMenuOpensInsideTheWindow()
    {
        QFETCH(bool, cards);
        QFETCH(bool, keyboard);
        ListWindow w(cards);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QWidget* viewport = w.view->viewport();
        // By keys: the last row wholly in sight; by the pointer: the row in the viewport's
        // bottom right corner, a few pixels from the window's right and bottom edges.
        const QPoint clicked(viewport->width() - 4, viewport->height() - 4);
        const int row = keyboard ? w.lastShownRow() : w.view->indexAt(clicked).row();
        QVERIFY(row > 0);
        if (keyboard) {
            w.view->setFocus(Qt::TabFocusReason);
            w.view->setCurrentIndex(w.view->model()->index(row, 0));
            QTest::keyClick(w.view, Qt::Key_Menu);
        } else {
            // Through the window, as the pointer's click comes, which turns it into a menu request.
            QTest::mouseClick(w.window.windowHandle(), Qt::RightButton, {}, viewport->mapTo(&w.window, clicked));
        }
        QMenu* menu = waitForMenu();
        QVERIFY(menu);
        const QRect inside = w.windowRect();
        const QRect at = menu->geometry();
        QVERIFY2(inside.contains(at), qPrintable(QStringLiteral("menu %1 in window %2").arg(describe(at), describe(inside))));
        if (keyboard) {
            // Right below or right above the row's button, beside it.
            const QRect button = w.rowButtons(row);
            QVERIFY2(at.top() == button.bottom() + 1 || at.bottom() == button.top() - 1,
                     qPrintable(QStringLiteral("menu %1, button %2").arg(describe(at), describe(button))));
            QVERIFY2(at.left() <= button.right() && at.right() >= button.left(),
                     qPrintable(QStringLiteral("menu %1, button %2").arg(describe(at), describe(button))));
        } else {
            // Its corner at the pointer: to the left of it and above it, as there is no room
            // right of it or below it.
            const QPoint pointer = viewport->mapToGlobal(clicked);
            QCOMPARE(at.right() + 1, pointer.x());
            QCOMPARE(at.bottom() + 1, pointer.y());
        }
        menu->close();
    }
};

KELMO_TEST(TestRowMenus)
#include "tst_row_menus.moc"
