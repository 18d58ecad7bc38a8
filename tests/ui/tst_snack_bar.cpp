// The message bar at the bottom of the window: a message without an end (such as an export's
// closing message with its action) closes by its own close button or by Escape, with the
// focus in the page or on the message's action; an overlay open above the page takes Escape
// first. A message with an end shows no close button.
#include "support/colour_contrast.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using testing_support::waitUntil;

namespace {

// A window filled by a navigator whose page holds one field, focused.
struct MessageWindow {
    QWidget window;
    Navigator* navigator = new Navigator(&window);
    QLineEdit* field = nullptr;
    int actionPresses = 0;

    MessageWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        auto* page = new QWidget();
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("pageField"));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->addWidget(field);
        pageLayout->addStretch(1);
        navigator->push(page);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        QVERIFY(waitUntil([&] { return field->hasFocus(); }));
    }
    SnackBar* bar() const { return navigator->snackBar(); }
    QToolButton* closeButton() const { return bar()->findChild<QToolButton*>(QStringLiteral("snackBarClose")); }
    QPushButton* actionButton() const { return bar()->findChild<QPushButton*>(QStringLiteral("snackBarAction")); }
    // What an export shows when its file is written: stays until closed, with "Fungua".
    void showClosingMessage()
    {
        bar()->show(QStringLiteral("Export imekamilika (3 maoni).\nFaili: /home/asha/Downloads/katiba_feedback_export_1.pdf"),
                    SnackBar::Kind::Default, 0, QStringLiteral("Fungua"), [this] { ++actionPresses; });
    }
};

} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT

private slots:
    void messageWithoutAnEndCanBeClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("its close button") << "close button";
        QTest::newRow("Escape in the page's field") << "escape in field";
        QTest::newRow("Escape on the message's action") << "escape on action";
    }

    void messageWithoutAnEndCanBeClosed()
    {
        QFETCH(QString, how);
        MessageWindow w;
        w.showClosingMessage();
        QVERIFY(w.bar()->isShowing());
        QVERIFY(w.closeButton() && w.closeButton()->isVisible());
        QCOMPARE(w.closeButton()->accessibleName(), QStringLiteral("Funga"));
        // The close button sits inside the message, beside its action.
        QVERIFY(w.bar()->rect().contains(w.closeButton()->geometry()));
        QVERIFY(w.closeButton()->geometry().left() >= w.actionButton()->geometry().right());

        if (how == QLatin1String("close button")) {
            QTest::mouseClick(w.closeButton(), Qt::LeftButton);
            // The page keeps its focus.
            QVERIFY(w.field->hasFocus());
        } else if (how == QLatin1String("escape in field")) {
            QTest::keyClick(w.field, Qt::Key_Escape);
        } else {
            w.actionButton()->setFocus();
            QVERIFY(waitUntil([&] { return w.actionButton()->hasFocus(); }));
            QTest::keyClick(w.actionButton(), Qt::Key_Escape);
        }
        QVERIFY(!w.bar()->isShowing());
        QCOMPARE(w.actionPresses, 0);
    }

    void overlayTakesEscapeFirst()
    {
        MessageWindow w;
        auto* sheet = new QWidget();
        sheet->setObjectName(QStringLiteral("someSheet"));
        auto* sheetField = new QLineEdit(sheet);
        (new QVBoxLayout(sheet))->addWidget(sheetField);
        Navigator::OverlayOptions options;
        options.kind = Navigator::OverlayKind::BottomSheet;
        options.dismissible = true;
        w.navigator->openOverlay(sheet, options);
        w.showClosingMessage();
        sheetField->setFocus();
        QVERIFY(waitUntil([&] { return sheetField->hasFocus(); }));

        QTest::keyClick(sheetField, Qt::Key_Escape);
        QVERIFY(w.navigator->overlays().isEmpty());
        QVERIFY(w.bar()->isShowing());
        QVERIFY(waitUntil([&] { return w.field->hasFocus(); }));
        QTest::keyClick(w.field, Qt::Key_Escape);
        QVERIFY(!w.bar()->isShowing());
    }

    void messageWithAnEndHasNoCloseButton()
    {
        MessageWindow w;
        w.bar()->show(QStringLiteral("Imehifadhiwa!"), SnackBar::Kind::Success, 4000);
        QVERIFY(w.bar()->isShowing());
        QVERIFY(!w.closeButton()->isVisible());
        // A message without an end shown after it gets the button; one with an end after that
        // loses it again.
        w.showClosingMessage();
        QVERIFY(w.closeButton()->isVisible());
        w.bar()->show(QStringLiteral("Hakuna maoni ya ku-export kwa sasa."), SnackBar::Kind::Default, 4000);
        QVERIFY(!w.closeButton()->isVisible());
    }

    // A message never covers the control that raised it: with the focus on a button at the
    // bottom of the page the message sits above it; with the focus at the top it stays at the
    // bottom of the window.
    void messageLeavesTheRaisingControlInSight()
    {
        MessageWindow w;
        auto* page = w.field->parentWidget();
        auto* save = new QPushButton(QStringLiteral("Hifadhi"), page);
        save->setObjectName(QStringLiteral("saveButton"));
        save->setGeometry(300, page->height() - 50, 200, 40);
        save->show();
        save->setFocus();
        QVERIFY(waitUntil([&] { return save->hasFocus(); }));
        w.bar()->show(QStringLiteral("Imehifadhiwa"), SnackBar::Kind::Success);
        const QRect control(save->mapTo(w.navigator, QPoint(0, 0)), save->size());
        QVERIFY2(!w.bar()->geometry().intersects(control), qPrintable(QStringLiteral("message at y %1, button at y %2")
                                                                      .arg(w.bar()->y()).arg(control.y())));
        QVERIFY(w.bar()->geometry().bottom() < control.top());

        w.field->setFocus();
        QVERIFY(waitUntil([&] { return w.field->hasFocus(); }));
        w.bar()->show(QStringLiteral("Imehifadhiwa"), SnackBar::Kind::Success);
        QCOMPARE(w.bar()->geometry().bottom(), w.navigator->height() - 16 - 1);
    }

    // A message shown stays clear of the control the focus moves to while it shows: a field
    // at the bottom of the page that the user goes on to type in (by Tab or a click), or that
    // the screen focuses, is not covered; the message goes back down once the focus is up again.
    void messageKeepsClearOfTheFocusedControl_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab") << true;
        QTest::newRow("focused by the screen") << false;
    }
    void messageKeepsClearOfTheFocusedControl()
    {
        QFETCH(bool, byTab);
        MessageWindow w;
        auto* page = w.field->parentWidget();
        auto* size = new QLineEdit(page);
        size->setObjectName(QStringLiteral("sizeField"));
        size->setGeometry(20, page->height() - 60, 300, 36);
        size->show();
        w.bar()->show(QStringLiteral("Jaza taarifa zote"), SnackBar::Kind::Warning, 0);
        QCOMPARE(w.bar()->geometry().bottom(), w.navigator->height() - 16 - 1);
        const QRect control(size->mapTo(w.navigator, QPoint(0, 0)), size->size());
        QVERIFY(w.bar()->geometry().intersects(control));  // where it sits by default
        if (byTab)
            QTest::keyClick(w.field, Qt::Key_Tab);
        else
            size->setFocus();
        QVERIFY(waitUntil([&] { return size->hasFocus(); }));
        QTest::keyClicks(size, QStringLiteral("12"));
        QVERIFY2(!w.bar()->geometry().intersects(control), qPrintable(QStringLiteral("message at y %1-%2, field at y %3-%4")
                                                                      .arg(w.bar()->y()).arg(w.bar()->geometry().bottom())
                                                                      .arg(control.top()).arg(control.bottom())));
        QVERIFY(w.bar()->isVisible());
        w.field->setFocus();
        QVERIFY(waitUntil([&] { return w.field->hasFocus(); }));
        QCOMPARE(w.bar()->geometry().bottom(), w.navigator->height() - 16 - 1);
    }

    // Every kind's fill keeps white text legible (4.5:1).
    void everyKindIsLegible()
    {
        for (SnackBar::Kind kind : {SnackBar::Kind::Default, SnackBar::Kind::Error, SnackBar::Kind::Warning,
                                    SnackBar::Kind::Success, SnackBar::Kind::Info})
            QVERIFY2(testing_support::contrastRatio(SnackBar::colorOf(kind), Qt::white) >= 4.5,
                     qPrintable(SnackBar::colorOf(kind).name()));
    }
};

KELMO_TEST(TestSnackBar)
#include "tst_snack_bar.moc"
