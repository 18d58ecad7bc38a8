// Overlays of the navigator when the page they were opened on, or the whole window, goes away
// while they are open: each ends "closed", and the coroutine awaiting it resumes once the page
// or window is gone, so it finds its QPointer cleared and its frame is freed.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QWheelEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using testing_support::waitUntil;

namespace {

// What an awaiting coroutine saw when it resumed, and whether its frame was freed.
struct Outcome {
    bool resumed = false;
    int answer = -99;
    bool pageGoneWhenResumed = false;
    int framesFreed = 0;
};

struct FrameProbe {
    std::shared_ptr<Outcome> out;
    ~FrameProbe() { ++out->framesFreed; }
};

QCoro::Task<void> awaitDialog(Navigator* navigator, QPointer<QWidget> page, std::shared_ptr<Outcome> out)
{
    FrameProbe probe{out};
    QList<Navigator::DialogButton> buttons;
    buttons.append(Navigator::DialogButton{QString::fromLatin1("Hapana"), QString::fromLatin1("no"), false});
    buttons.append(Navigator::DialogButton{QString::fromLatin1("Ndiyo"), QString::fromLatin1("yes"), true});
    const int answer = co_await navigator->showMessageDialog(QString::fromLatin1("Swali"), QString::fromLatin1("Endelea?"), buttons);
    out->resumed = true;
    out->answer = answer;
    out->pageGoneWhenResumed = page.isNull();
}

// A window that holds its navigator and keeps a flag of its own, as the application shell does.
class Window : public QWidget {
public:
    Navigator* navigator = new Navigator(this);
    bool warningShown = false;
    bool destroying = false;
    ~Window() override { destroying = true; }
};

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT

private slots:
    void buttonEndsTheOverlayWithItsIndex()
    {
        Navigator nav;
        nav.resize(800, 600);
        auto* page = new QWidget();
        nav.push(page);
        nav.show();
        auto out = std::make_shared<Outcome>();
        awaitDialog(&nav, page, out);
        QCOMPARE(nav.overlays().size(), 1);
        nav.topOverlay()->findChild<QPushButton*>(QStringLiteral("yes"))->click();
        QVERIFY(waitUntil([&] { return out->framesFreed == 1; }));
        QVERIFY(out->resumed);
        QCOMPARE(out->answer, 1);
        QVERIFY(!out->pageGoneWhenResumed);
    }

    // The window closed right after a button ended the overlay, before the event loop ran:
    // the coroutine still resumes (with the button's index) once the window is gone.
    void windowClosedRightAfterAButton()
    {
        auto* window = new Window();
        window->resize(800, 600);
        QPointer<QWidget> page = new QWidget();
        window->navigator->push(page);
        window->show();
        auto out = std::make_shared<Outcome>();
        awaitDialog(window->navigator, page, out);
        window->navigator->topOverlay()->findChild<QPushButton*>(QStringLiteral("yes"))->click();
        delete window;
        QVERIFY(waitUntil([&] { return out->framesFreed == 1; }));
        QCOMPARE(out->answer, 1);
        QVERIFY(out->pageGoneWhenResumed);
    }

    // A page pushed above an open overlay and popped again does not end it.
    void poppingAPageAboveLeavesTheOverlayOpen()
    {
        Navigator nav;
        nav.resize(800, 600);
        auto* page = new QWidget();
        nav.push(page);
        nav.show();
        auto out = std::make_shared<Outcome>();
        awaitDialog(&nav, page, out);
        nav.push(new QWidget());
        QVERIFY(!nav.topOverlay()->isVisible());
        QVERIFY(nav.pop());
        QCOMPARE(nav.overlays().size(), 1);
        QVERIFY(nav.topOverlay()->isVisible());
        QTest::qWait(20);
        QVERIFY(!out->resumed);
        nav.closeOverlay(nav.topOverlay(), 0);
        QVERIFY(waitUntil([&] { return out->framesFreed == 1; }));
        QCOMPARE(out->answer, 0);
    }

    void pageGoneWithItsOverlayOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("popped") << "popped";
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("its page popped from above") << "popPage";
    }
    void pageGoneWithItsOverlayOpen()
    {
        QFETCH(QString, how);
        Navigator nav;
        nav.resize(800, 600);
        nav.push(new QWidget()); // the page below
        QPointer<QWidget> page = new QWidget();
        nav.push(page);
        nav.show();
        auto out = std::make_shared<Outcome>();
        awaitDialog(&nav, page, out);
        QPointer<OverlayHandle> handle = nav.findChild<OverlayHandle*>();
        QVERIFY(handle);
        QCOMPARE(nav.overlays().size(), 1);

        if (how == QLatin1String("popped"))
            QVERIFY(nav.pop());
        else if (how == QLatin1String("replaced"))
            nav.replaceAll(new QWidget());
        else if (how == QLatin1String("deleted"))
            delete page.data();
        else
            nav.popPage(page);

        // The overlay leaves at once; the page below is not covered by it.
        QCOMPARE(nav.overlays().size(), 0);
        QVERIFY(handle && handle->property("closed").toBool());
        QVERIFY(waitUntil([&] { return out->framesFreed == 1; }));
        QVERIFY(out->resumed);
        QCOMPARE(out->answer, -1);
        QVERIFY(out->pageGoneWhenResumed);
        QVERIFY(page.isNull());
    }

    // The window destroyed with an overlay open: nothing is notified while the window is half
    // destroyed, and the awaiting coroutine still resumes and ends.
    void windowDestroyedWithAnOverlayOpen()
    {
        auto* window = new Window();
        window->resize(800, 600);
        QPointer<QWidget> page = new QWidget();
        window->navigator->push(page);
        window->show();
        auto out = std::make_shared<Outcome>();
        awaitDialog(window->navigator, page, out);

        // As the shell does: a flag of the window cleared when its dialog ends.
        int writesIntoADyingWindow = 0;
        auto* dialog = window->navigator->makeDialog(QStringLiteral("Onyo"), nullptr, {}, QStringLiteral("warning"));
        QPointer<OverlayHandle> handle = window->navigator->openOverlay(dialog, {});
        window->warningShown = true;
        QObject::connect(handle.data(), &OverlayHandle::finished, window, [window, &writesIntoADyingWindow] {
            if (window->destroying)
                ++writesIntoADyingWindow;
            window->warningShown = false;
        });

        delete window;
        QCOMPARE(writesIntoADyingWindow, 0);
        QVERIFY(waitUntil([&] { return out->framesFreed == 1; }));
        QVERIFY(out->resumed);
        QCOMPARE(out->answer, -1);
        QVERIFY(out->pageGoneWhenResumed);
        QVERIFY(waitUntil([&] { return handle.isNull(); }));
        QCOMPARE(writesIntoADyingWindow, 0);
    }

    // Escape from anywhere in an overlay closes the topmost shown overlay that a click beside
    // it would close (empty result); an overlay that only its buttons close stays, and so
    // does a sheet under a page pushed above it.
    void escapeClosesTheTopDismissibleOverlay()
    {
        Navigator nav;
        nav.resize(800, 600);
        nav.push(new QWidget());
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));

        auto* sheet = new QFrame();
        auto* sheetButton = new QPushButton(QStringLiteral("Hariri"), sheet);
        Navigator::OverlayOptions sheetOptions;
        sheetOptions.kind = Navigator::OverlayKind::BottomSheet;
        sheetOptions.dismissible = true;
        QPointer<OverlayHandle> sheetHandle = nav.openOverlay(sheet, sheetOptions);

        // A dialog above the sheet, its text field holding the focus.
        auto* field = new QLineEdit();
        QWidget* dialog = nav.makeDialog(QStringLiteral("Badili"), field, {{QStringLiteral("Hifadhi"), QStringLiteral("save"), true}},
                                         QStringLiteral("dialog"));
        Navigator::OverlayOptions dialogOptions;
        dialogOptions.dismissible = true;
        QPointer<OverlayHandle> dialogHandle = nav.openOverlay(dialog, dialogOptions);
        field->setFocus();
        QVERIFY(waitUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(dialogHandle->isFinished());
        QVERIFY(!dialogHandle->result().isValid());
        QVERIFY(!sheetHandle->isFinished());
        QCOMPARE(nav.topOverlay(), sheet);

        // A page pushed above the sheet covers it: Escape in that page leaves the sheet open.
        auto* page = new QLineEdit();
        nav.push(page);
        page->setFocus();
        QVERIFY(waitUntil([&] { return page->hasFocus(); }));
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(!sheetHandle->isFinished());
        QVERIFY(nav.pop());

        // Shown again, the sheet closes on Escape from its button.
        sheetButton->setFocus();
        QVERIFY(waitUntil([&] { return sheetButton->hasFocus(); }));
        QTest::keyClick(sheetButton, Qt::Key_Escape);
        QVERIFY(sheetHandle->isFinished());
        QVERIFY(nav.overlays().isEmpty());

        // An overlay that only its buttons close stays open.
        auto* strictField = new QLineEdit();
        QWidget* strict = nav.makeDialog(QStringLiteral("Onyo"), strictField, {{QStringLiteral("Sawa"), QStringLiteral("ok"), true}},
                                         QStringLiteral("strict"));
        QPointer<OverlayHandle> strictHandle = nav.openOverlay(strict, {});
        strictField->setFocus();
        QVERIFY(waitUntil([&] { return strictField->hasFocus(); }));
        QTest::keyClick(strictField, Qt::Key_Escape);
        QVERIFY(!strictHandle->isFinished());
        nav.closeAllOverlays();
    }

    // A page closed gives the focus back to the control that opened it: the second of three
    // cards, not the first control of the page below.
    void aClosedPageReturnsTheFocusToItsOpener()
    {
        Navigator nav;
        nav.resize(800, 600);
        auto* home = new QWidget();
        auto* layout = new QVBoxLayout(home);
        QList<QPushButton*> cards;
        for (const char* name : {"Usajili", "Ripoti", "Sadaka"}) {
            cards << new QPushButton(QString::fromLatin1(name), home);
            layout->addWidget(cards.last());
        }
        nav.push(home);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        QObject::connect(cards[1], &QPushButton::clicked, &nav, [&nav] { nav.push(new QLineEdit()); });
        cards[1]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cards[1], Qt::Key_Return);
        QCOMPARE(nav.pageCount(), 2);
        QVERIFY(nav.pop());
        QCOMPARE(QApplication::focusWidget(), cards[1]);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), cards[1]);
    }

    // A layer that a page draws inside itself, held by the navigator, is a modal layer as an
    // overlay is: the floating control and the page lie under its dim (a press there calls the
    // layer's dismissal, never the control), its own part takes presses, Tab and Shift+Tab go
    // round its controls only, and a focus taken beneath it goes back into it. Hidden, it holds
    // nothing.
    void aHeldPageLayerIsModal()
    {
        Navigator nav;
        nav.resize(800, 600);
        auto* page = new QWidget();
        auto* below = new QPushButton(QStringLiteral("Chini"), page);
        below->setGeometry(400, 100, 120, 40);
        auto* layer = new QWidget(page);
        layer->setObjectName(QStringLiteral("testLayer"));
        layer->hide();
        auto* panel = new QFrame(layer);
        auto* first = new QPushButton(QStringLiteral("Kwanza"), panel);
        auto* second = new QPushButton(QStringLiteral("Pili"), panel);
        auto* column = new QVBoxLayout(panel);
        column->addWidget(first);
        column->addWidget(second);
        nav.push(page);
        auto* floating = new QPushButton(QStringLiteral("Sync"));
        nav.setFloatingControl(floating);
        floating->setGeometry(700, 520, 60, 60);
        floating->show();
        int floatingPresses = 0;
        QObject::connect(floating, &QPushButton::clicked, &nav, [&floatingPresses] { ++floatingPresses; });
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        int dismissed = 0;
        nav.holdPageLayer(layer, panel, [&dismissed, layer] {
            ++dismissed;
            layer->hide();
        });
        QVERIFY(!nav.modalLayer());

        layer->setGeometry(page->rect());
        panel->setGeometry(0, 0, 200, page->height());
        layer->show();
        layer->raise();
        first->setFocus(Qt::OtherFocusReason);
        QCOMPARE(nav.modalLayer(), layer);
        const QPoint atFloating = floating->geometry().center();
        QWidget* hit = nav.childAt(atFloating);
        QVERIFY(hit && hit != floating);
        QCOMPARE(nav.childAt(second->mapTo(&nav, second->rect().center())), second);
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, i % 2 ? Qt::ShiftModifier : Qt::NoModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now == first || now == second, qPrintable(now ? now->objectName() + now->metaObject()->className() : QString()));
        }
        below->setFocus(Qt::OtherFocusReason);
        QVERIFY(QApplication::focusWidget() == first || QApplication::focusWidget() == second);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&nav, atFloating));
        QCOMPARE(dismissed, 1);
        QCOMPARE(floatingPresses, 0);
        QVERIFY(!nav.modalLayer());
        QCoreApplication::processEvents();
        QCOMPARE(nav.childAt(atFloating), floating);
        below->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), below);
    }

    // A control hidden with its part of the page while the part reloads (a spinner in its place)
    // gets the focus back when the part shows again; not when the user moved the focus meanwhile.
    void aControlHiddenForAReloadGetsTheFocusBack_data()
    {
        QTest::addColumn<bool>("userMovesOn");
        QTest::newRow("the focus left where the hiding pushed it") << false;
        QTest::newRow("the user moved it on meanwhile") << true;
    }
    void aControlHiddenForAReloadGetsTheFocusBack()
    {
        QFETCH(bool, userMovesOn);
        Navigator nav;
        nav.resize(800, 600);
        auto* page = new QWidget();
        auto* layout = new QHBoxLayout(page);
        auto* side = new QPushButton(QStringLiteral("Wafanyakazi"), page);
        auto* other = new QPushButton(QStringLiteral("Likizo"), page);
        auto* part = new QWidget(page);
        auto* table = new QLineEdit(part);
        layout->addWidget(side);
        layout->addWidget(other);
        layout->addWidget(part);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        table->setFocus(Qt::TabFocusReason);
        part->hide();
        QVERIFY(!table->hasFocus());
        if (userMovesOn)
            other->setFocus(Qt::TabFocusReason);
        QWidget* elsewhere = QApplication::focusWidget();
        part->show();
        if (userMovesOn) {
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), elsewhere);
        } else {
            QVERIFY(waitUntil([&] { return table->hasFocus(); }));
        }
    }

    // Every focus move, by Tab or by the program, scrolls the page's scroll area to show the
    // whole control; a click does not scroll.
    void aFocusedControlComesIntoSight_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab") << true;
        QTest::newRow("the program") << false;
    }
    void aFocusedControlComesIntoSight()
    {
        QFETCH(bool, byTab);
        Navigator nav;
        nav.resize(600, 400);
        auto* page = new QWidget();
        auto* outer = new QVBoxLayout(page);
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        QList<QLineEdit*> fields;
        for (int i = 0; i < 20; ++i) {
            fields << new QLineEdit(column);
            fields.last()->setMinimumHeight(40);
            layout->addWidget(fields.last());
        }
        scroll->setWidget(column);
        outer->addWidget(scroll);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        fields[0]->setFocus(Qt::TabFocusReason);
        QLineEdit* target = fields[15];
        if (byTab) {
            // Tab from the last field in sight onwards, by hand.
            fields[14]->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            scroll->verticalScrollBar()->setValue(0);
            QTest::keyClick(fields[14], Qt::Key_Tab);
        } else {
            target->setFocus(Qt::OtherFocusReason);
        }
        QCOMPARE(QApplication::focusWidget(), target);
        QCoreApplication::processEvents();
        const QRect seen(scroll->viewport()->mapTo(&nav, QPoint(0, 0)), scroll->viewport()->size());
        const QRect at(target->mapTo(&nav, QPoint(0, 0)), target->size());
        QVERIFY2(seen.contains(at), qPrintable(QStringLiteral("field at %1, view %2").arg(at.y()).arg(seen.y())));

        // A click on a control partly in sight leaves the view where it is.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 20);
        const int value = scroll->verticalScrollBar()->value();
        QLineEdit* partly = nullptr;
        for (QLineEdit* f : fields) {
            const QRect r(f->mapTo(scroll->viewport(), QPoint(0, 0)), f->size());
            if (r.top() < 0 && r.bottom() > 0)
                partly = f;
        }
        QVERIFY(partly);
        QTest::mouseClick(partly, Qt::LeftButton, {}, QPoint(10, partly->height() - 5));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), partly);
        QCOMPARE(scroll->verticalScrollBar()->value(), value);
    }

    // A field focused by the program above the part in sight (a form's validation moving to its
    // first failing field) comes into sight with its caption: the caption of a field that names
    // its input as focus proxy, or a label that names the input as its buddy.
    void aFocusedFieldComesIntoSightWithItsCaption_data()
    {
        QTest::addColumn<bool>("buddy");
        QTest::newRow("field with a focus proxy") << false;
        QTest::newRow("label with a buddy") << true;
    }
    void aFocusedFieldComesIntoSightWithItsCaption()
    {
        QFETCH(bool, buddy);
        Navigator nav;
        nav.resize(600, 400);
        auto* page = new QWidget();
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QLabel(QStringLiteral("Taarifa za Tawi"), page);
        bar->setMinimumHeight(56);
        outer->addWidget(bar);
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        QList<QLineEdit*> inputs;
        QList<QLabel*> captions;
        for (int i = 0; i < 12; ++i) {
            auto* field = new QWidget(column);
            auto* box = new QVBoxLayout(field);
            box->setContentsMargins(0, 0, 0, 0);
            captions << new QLabel(QStringLiteral("Jina la %1").arg(i), field);
            captions.last()->setMinimumHeight(24);
            inputs << new QLineEdit(field);
            inputs.last()->setMinimumHeight(36);
            box->addWidget(captions.last());
            box->addWidget(inputs.last());
            if (buddy)
                captions.last()->setBuddy(inputs.last());
            else
                field->setFocusProxy(inputs.last());
            layout->addWidget(field);
        }
        scroll->setWidget(column);
        outer->addWidget(scroll, 1);
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        inputs.last()->setFocus(Qt::OtherFocusReason);
        QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->maximum(); }));
        QLineEdit* failing = inputs[2];
        failing->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect seen(scroll->viewport()->mapTo(&nav, QPoint(0, 0)), scroll->viewport()->size());
        const QRect caption(captions[2]->mapTo(&nav, QPoint(0, 0)), captions[2]->size());
        QVERIFY2(seen.contains(caption), qPrintable(QStringLiteral("caption at %1, view from %2").arg(caption.y()).arg(seen.y())));
        QVERIFY(seen.contains(QRect(failing->mapTo(&nav, QPoint(0, 0)), failing->size())));
    }

    // A focus that stays where it was while the page changes round it stays in sight: kept on
    // a button whose press (by Enter) adds rows above it, or given back to the opener of a page
    // closed after rows were added above the opener meanwhile. Not once the user scrolled away.
    void aFocusKeptOrGivenBackStaysInSight_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("kept through Enter") << QStringLiteral("kept");
        QTest::newRow("given back by a closed page") << QStringLiteral("given back");
        QTest::newRow("kept, after the user scrolled away") << QStringLiteral("scrolled away");
    }
    void aFocusKeptOrGivenBackStaysInSight()
    {
        QFETCH(QString, how);
        Navigator nav;
        nav.resize(600, 400);
        auto* page = new QWidget();
        auto* outer = new QVBoxLayout(page);
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        auto* column = new QWidget();
        auto* rows = new QVBoxLayout();
        auto* layout = new QVBoxLayout(column);
        layout->addLayout(rows);
        for (int i = 0; i < 4; ++i)
            rows->addWidget(new QLabel(QStringLiteral("Mstari %1").arg(i), column));
        auto* save = new QPushButton(QStringLiteral("Hifadhi"), column);
        layout->addWidget(save);
        layout->addStretch(1);
        scroll->setWidget(column);
        outer->addWidget(scroll);
        const auto addRows = [rows, column] {
            for (int i = 0; i < 12; ++i) {
                auto* row = new QLabel(QStringLiteral("Mstari mpya %1").arg(i), column);
                row->setMinimumHeight(60);
                rows->insertWidget(0, row);
            }
        };
        nav.push(page);
        nav.show();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        save->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const auto inSight = [&] {
            const QRect seen(scroll->viewport()->mapTo(&nav, QPoint(0, 0)), scroll->viewport()->size());
            const QRect at(save->mapTo(&nav, QPoint(0, 0)), save->size());
            return seen.contains(at);
        };
        QVERIFY(inSight());
        if (how == QLatin1String("given back")) {
            QObject::connect(save, &QPushButton::clicked, &nav, [&nav] { nav.push(new QLineEdit()); });
            QTest::keyClick(save, Qt::Key_Return);
            QCOMPARE(nav.pageCount(), 2);
            // The page shown again reloads: its rows come a moment after it shows.
            QVERIFY(nav.pop());
            QTimer::singleShot(100, page, addRows);
        } else {
            QObject::connect(save, &QPushButton::clicked, page, addRows);
            if (how == QLatin1String("scrolled away")) {
                // The wheel moves the view; rows added later leave it where the user put it.
                QWheelEvent wheel(QPointF(20, 20), scroll->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                                  QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(scroll->viewport(), &wheel);
                const int value = scroll->verticalScrollBar()->value();
                save->click();
                QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 300; }));
                QCoreApplication::processEvents();
                QCOMPARE(scroll->verticalScrollBar()->value(), value);
                return;
            }
            QTest::keyClick(save, Qt::Key_Return);
        }
        QCOMPARE(QApplication::focusWidget(), save);
        QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 300; }));
        QVERIFY(waitUntil(inSight));
        QCOMPARE(QApplication::focusWidget(), save);
    }
};
KELMO_TEST(TestNavigator)

#include "tst_navigator.moc"
