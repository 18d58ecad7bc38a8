// A double-click whose first press opens or closes an overlay: its second press lands on the
// barrier of the overlay just opened, or on what lay beneath the one just closed, and does
// nothing there. Presses made after the double-click interval, and double-clicks that change no
// overlay, act as ever. The presses go through the window, as a user's do, so they reach
// whatever lies under the pointer.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct DoubleClickWindow {
    QWidget window;
    Navigator* nav = new Navigator(&window);
    QPushButton* big = new QPushButton(QStringLiteral("Ripoti"));
    int bigClicks = 0;
    bool bigOpensDialog = false;

    DoubleClickWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        // The page is one button that fills it: whatever lies beneath an overlay is that button.
        auto* page = new QWidget();
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        big->setObjectName(QStringLiteral("big"));
        big->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        pageLayout->addWidget(big);
        QObject::connect(big, &QPushButton::clicked, big, [this] {
            ++bigClicks;
            if (bigOpensDialog)
                openDialog();
        });
        nav->push(page);
        window.resize(800, 600);
        window.show();
    }
    void openDialog()
    {
        nav->showMessageDialog(QStringLiteral("Futa"), QStringLiteral("Una uhakika?"),
                               {{QStringLiteral("Hapana"), QStringLiteral("no")}, {QStringLiteral("Ndiyo"), QStringLiteral("yes"), true}});
    }
    QPoint inWindow(QWidget* w) const { return w->mapTo(&window, w->rect().center()); }
};

} // namespace

class TestOverlayDoubleClick : public QObject {
    Q_OBJECT

private slots:
    void secondPressAfterAnOverlayChange_data()
    {
        QTest::addColumn<bool>("opensDialog");  // the page button opens a dialog
        QTest::addColumn<bool>("dialogFirst");  // a dialog is open before the presses, they go to its "Ndiyo"
        QTest::addColumn<bool>("doubleClick");  // one double-click, or two clicks apart
        QTest::addColumn<int>("overlaysAfter");
        QTest::addColumn<int>("pageClicks");
        QTest::newRow("double-click opens a dialog: the barrier keeps it") << true << false << true << 1 << 1;
        QTest::newRow("two clicks: the second on the barrier dismisses") << true << false << false << 0 << 1;
        QTest::newRow("double-click closes a dialog: the page is not pressed") << false << true << true << 0 << 0;
        QTest::newRow("two clicks: the second presses the page") << false << true << false << 0 << 1;
        QTest::newRow("double-click that changes no overlay reaches the page") << false << false << true << 0 << 2;
    }
    void secondPressAfterAnOverlayChange()
    {
        QFETCH(bool, opensDialog);
        QFETCH(bool, dialogFirst);
        QFETCH(bool, doubleClick);
        QFETCH(int, overlaysAfter);
        QFETCH(int, pageClicks);
        DoubleClickWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.bigOpensDialog = opensDialog;
        // Away from the dialog's own area: there the barrier lies once it is open.
        QPoint at(20, 20);
        if (dialogFirst) {
            w.openDialog();
            QVERIFY(w.nav->topOverlay());
            at = w.inWindow(w.nav->topOverlay()->findChild<QPushButton*>(QStringLiteral("yes")));
        }
        QWindow* handle = w.window.windowHandle();
        if (doubleClick) {
            QTest::mouseDClick(handle, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, {}, at);
            QTest::mouseClick(handle, Qt::LeftButton, {}, at);
        }
        QCoreApplication::processEvents();
        QCOMPARE(int(w.nav->overlays().size()), overlaysAfter);
        QCOMPARE(w.bigClicks, pageClicks);
        // The next click acts as ever.
        if (overlaysAfter == 1) {
            QTest::mouseClick(handle, Qt::LeftButton, {}, at);
            QVERIFY(testing_support::waitUntil([&] { return w.nav->overlays().isEmpty(); }));
        }
    }
};

KELMO_TEST(TestOverlayDoubleClick)
#include "tst_overlay_double_click.moc"
