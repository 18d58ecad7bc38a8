#pragma once
// A button that starts a request, pressed by keys while its reply comes late: it is busy while
// the request runs, keeps the keyboard focus, sends nothing more on a second Space or Enter,
// and takes presses again, still focused, once the reply is in. The caller routes the late
// reply first; a failed check shows in QTest::currentTestFailed().
#include "support/fake_server.h"
#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace branch_tests {

inline void pressWhileBusy(QAbstractButton* button, const FakeServer& server, const QString& script)
{
    QVERIFY(button);
    QVERIFY(QTest::qWaitForWindowActive(button->window()));
    button->setFocus();
    QVERIFY(testing_support::waitUntil([&] { return button->hasFocus(); }));
    const int before = server.countTo(script);
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(server.waitForRequestsTo(script, before + 1));
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->accessibleDescription(), QStringLiteral("busy"));
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(testing_support::waitUntil([&] { return button->isEnabled(); }, 8000));
    QCOMPARE(server.countTo(script), before + 1);
    QCOMPARE(QApplication::focusWidget(), button);
    QCOMPARE(button->accessibleDescription(), QString());
}

} // namespace branch_tests
