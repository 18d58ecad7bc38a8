// The asset entry form by keyboard on a window of 1366 x 768: a failed check brings the first
// failing field into view with the focus on it, and the send button keeps the focus (and the
// view stays where it is) while the entry is sent.
#include "asset_entry_fixture.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

using namespace asset_test;
using testing_support::waitUntil;

namespace {

QScrollArea* pageScroll(AssetWindow& s)
{
    return s.page->findChild<QScrollArea*>();
}

// Whether the whole of `widget` lies inside the visible part of the scroll area.
bool inView(QScrollArea* scroll, QWidget* widget)
{
    const QRect shown = scroll->viewport()->rect();
    const QRect at(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return shown.contains(at);
}

} // namespace

class AssetEntryKeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }

    // Pressed at the foot of a long form in "Moja", the send button's check fails on fields
    // far above: the first of them is scrolled into view, its error line too, and has the focus.
    void theFirstFailingFieldIsBroughtIntoView_data() { levelRows(); }
    void theFirstFailingFieldIsBroughtIntoView()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.window.resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.setModes("Moja", "Moja", "Moja");
        QScrollArea* scroll = pageScroll(s);
        QVERIFY(scroll);
        QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto* submit = s.find<QPushButton>("submitButton");
        QVERIFY(inView(scroll, submit));
        QWidget* first = s.page->findChild<QWidget*>(s.ownerKey() + QStringLiteral("Field"));
        QVERIFY(first);
        QVERIFY(!inView(scroll, first));
        submit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(submit, Qt::Key_Space);
        QCOMPARE(s.servers.primary.countTo(s.script()), 0);
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY2(inView(scroll, first), "the failing field is out of view");
        QVERIFY(!s.error(s.ownerKey()).isEmpty());
        QVERIFY2(inView(scroll, s.find<QLabel>(s.ownerKey() + QStringLiteral("Error"))), "its error line is out of view");
    }

    // At the sub-zone the form stays while the entry is sent: the button turns and keeps the
    // focus, so the view does not jump and a second Space presses nothing else.
    void theSendButtonKeepsTheFocusWhileSending()
    {
        AssetWindow s(Level::KandaNdogo);
        s.window.resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.servers.primary.route(s.script(), FakeReply::json({{"success", true}}).after(400));
        s.setModes("Moja", "Moja", "Moja");
        s.fillFixed();
        s.fillMovable();
        s.fillLivestock();
        QScrollArea* scroll = pageScroll(s);
        QVERIFY(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const int bottom = scroll->verticalScrollBar()->value();
        auto* submit = s.find<QPushButton>("submitButton");
        submit->setFocus(Qt::TabFocusReason);
        const int before = int(s.messages.size());
        QTest::keyClick(submit, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return s.servers.primary.countTo(s.script()) == 1; }));
        QVERIFY(!submit->isEnabled());
        QCOMPARE(QApplication::focusWidget(), submit);
        QCOMPARE(scroll->verticalScrollBar()->value(), bottom);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(s.waitForMessages(before + 1));
        QCOMPARE(s.servers.primary.countTo(s.script()), 1);
        QVERIFY(submit->isEnabled());
        QCOMPARE(QApplication::focusWidget(), submit);
        QCOMPARE(submit->text(), QStringLiteral("TUMA TAARIFA"));
    }
};

KELMO_TEST(AssetEntryKeyboardTest)
#include "tst_asset_entry_keyboard.moc"
