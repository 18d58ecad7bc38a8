// Overlays of the navigator when the page they were opened on, or the whole window, goes away
// while they are open: each ends "closed", and the coroutine awaiting it resumes once the page
// or window is gone, so it finds its QPointer cleared and its frame is freed.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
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
};
KELMO_TEST(TestNavigator)

#include "tst_navigator.moc"
