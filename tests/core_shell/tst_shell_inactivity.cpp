// Session inactivity in the shell: no tracking before sign-in, the warning dialog and the
// forced sign-out, the return to the window after a pause, the dialog's two buttons, and which
// kinds of input count as activity.
#include "shell_fixture.h"

#include "support/test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>

using testing_support::waitUntil;

namespace {
// Every sign-out path tested here expects this same text with the Warning kind: the timer, the
// "Toka Sasa" button and the return after a long pause. A change of wording in the shell has to be
// made here too.
const QString kLoggedOut = QStringLiteral("Umetolewa kwa kutotumia app kwa dakika 5.");

Json plainUser()
{
    return Json{{"id", 7}, {"name", "Asha Ali"}, {"email", "asha@kelmo.example"}, {"role", "user"}, {"permissions", "members_report"}};
}

// A null dialog gives a null button, so a test can check the dialog and its buttons in one QVERIFY
// before it uses them.
QPushButton* dialogButton(QWidget* dialog, const char* name)
{
    return dialog ? dialog->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}
} // namespace

// Time is moved by hand. Adding to shell.now shifts the clock that last activity is recorded from,
// and the fire...NowForTesting() calls bring on the warning or the sign-out without waiting
// minutes for it. Remaining times are compared through about(), because real milliseconds pass
// between starting a timer and reading it.
class TestShellInactivity : public QObject {
    Q_OBJECT
private slots:
    void init() { resetShellState(); }
    // The reset runs after each row as well as before it: a failed QVERIFY leaves the test
    // function early, and the user it signed in would otherwise remain in the shared AppSession.
    void cleanup() { resetShellState(); }

    // Clicks and typing on the sign-in page must neither start a timer nor move the last activity.
    void inputBeforeSignInChangesNothing()
    {
        ShellWindow shell;
        QVERIFY(qobject_cast<LoginPage*>(shell.currentPage()));
        auto* email = shell.currentPage()->findChild<QLineEdit*>(QStringLiteral("emailField"));
        QVERIFY(email);
        // Read before the clock moves, so that input wrongly taken as activity would show as a
        // difference of 30 s.
        const QDateTime before = shell.controller().lastActivity();
        shell.now = shell.now.addSecs(30);
        QTest::mouseClick(email, Qt::LeftButton);
        QTest::keyClicks(email, QStringLiteral("asha"));
        QVERIFY(!shell.controller().isEnabled());
        QVERIFY(!shell.controller().isWarningPending());
        QVERIFY(!shell.controller().isLogoutPending());
        QCOMPARE(shell.controller().lastActivity(), before);
        // The key events still reached the field.
        QCOMPARE(email->text(), QStringLiteral("asha"));
    }

    // Follows one session from sign-in through the warning to the forced sign-out. The steps build
    // on each other: the dialog has to be open for the background click, and still open when the
    // sign-out fires, to show that signing out removes it.
    void warningThenForcedSignOut()
    {
        ShellWindow shell;
        shell.signInAs(plainUser());
        auto& c = shell.controller();
        QVERIFY(c.isEnabled());
        QVERIFY(about(c.warningRemainingMs(), SessionInactivityController::kWarningMs));
        QVERIFY(about(c.logoutRemainingMs(), SessionInactivityController::kLogoutMs));
        // The sign-out falls due 60 s after the warning.
        QVERIFY(qAbs(c.logoutRemainingMs() - c.warningRemainingMs() - 60'000) < 2000);

        c.fireWarningNowForTesting();
        QWidget* dialog = shell.warningDialog();
        QVERIFY(dialog);
        QVERIFY(shell.app->isWarningShown());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Onyo la Session"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Hakuna matumizi ya app kwa muda. Utabaki na dakika 1 kabla ya kutoka moja kwa moja."));
        // Showing the warning uses up only the warning timer; the sign-out timer has to go on
        // running behind the dialog, or an absent user would stay signed in.
        QVERIFY(c.isLogoutPending());

        // A click on the dimmed background does not close it.
        QWidget* barrier = shell.navigator()->findChild<QWidget*>(QStringLiteral("overlayBarrier"));
        QVERIFY(barrier);
        // The point is given because QTest clicks the centre of a widget by default; (5, 5) lies
        // in the barrier's top left corner.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(shell.warningDialog());

        // The timers were restarted by that click; the sign-out is fired by hand here.
        c.fireLogoutNowForTesting();
        QVERIFY(!c.isEnabled());
        // Neither timer may outlive the session, or it would fire on the sign-in page or into the
        // next user's session.
        QVERIFY(!c.isWarningPending() && !c.isLogoutPending());
        QVERIFY(shell.onSignInScreenOnly());
        QVERIFY(!AppSession::instance().currentUser().has_value());
        QVERIFY(!shell.app->isWarningShown());
        QVERIFY(shell.shownMessage(kLoggedOut, SnackBar::Kind::Warning));
        QCOMPARE(shell.navigator()->snackBar()->durationMs(), 4000);
        // Waited for, unlike the checks above, so that pages which leave the navigator only once
        // events are processed have time to go.
        QVERIFY(waitUntil([&] { return shell.navigator()->pages().size() == 1; }));
    }

    // Tries both answers in one session: first the one that keeps the user signed in, then, after
    // a second warning, the one that signs out.
    void buttonsOfTheWarning()
    {
        ShellWindow shell;
        QWidget* home = shell.signInAs(plainUser());
        auto& c = shell.controller();
        c.fireWarningNowForTesting();
        QWidget* dialog = shell.warningDialog();
        QPushButton* logoutNow = dialogButton(dialog, "logoutNowButton");
        QPushButton* keepUsing = dialogButton(dialog, "continueUsingButton");
        QVERIFY(logoutNow && keepUsing);
        QCOMPARE(logoutNow->text(), QStringLiteral("Toka Sasa"));
        QCOMPARE(keepUsing->text(), QStringLiteral("Endelea Kutumia"));
        QVERIFY(logoutNow->x() < keepUsing->x());
        QVERIFY(logoutNow->isFlat());
        QVERIFY(keepUsing->property("primary").toBool());
        // The first focus is on the choice that keeps the user signed in: a returning user's
        // Space or Enter does not sign them out.
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == keepUsing; }));

        // "Endelea Kutumia" (Space on the first focus): the clock restarts from now and the
        // dialog closes.
        shell.now = shell.now.addSecs(245);
        // The key goes to whichever widget has the focus, not to keepUsing by name, so the step
        // also depends on the first focus being right.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!shell.warningDialog());
        QVERIFY(!shell.app->isWarningShown());
        QVERIFY(c.isEnabled());
        QCOMPARE(c.lastActivity(), shell.now);
        QVERIFY(about(c.warningRemainingMs(), SessionInactivityController::kWarningMs));
        QCOMPARE(shell.currentPage(), home);

        // "Toka Sasa": signed out at once, with the orange message.
        c.fireWarningNowForTesting();
        QTest::mouseClick(dialogButton(shell.warningDialog(), "logoutNowButton"), Qt::LeftButton);
        QVERIFY(!c.isEnabled());
        // The click on the button is itself input, and input restarts both timers; this checks
        // that the sign-out has the last word and leaves none running.
        QVERIFY(!c.isLogoutPending());
        QVERIFY(shell.onSignInScreenOnly());
        QVERIFY(!AppSession::instance().currentUser().has_value());
        QVERIFY(shell.shownMessage(kLoggedOut, SnackBar::Kind::Warning));
        QVERIFY(shell.navigator()->snackBar()->isShowing());
    }

    // Input inside the dialog counts as activity but does not answer it: the timers restart while
    // the same dialog stays open, so the next warning falls due with one already on screen.
    void clickOnTheDialogKeepsItOpenAndNoSecondOneOpens()
    {
        ShellWindow shell;
        shell.signInAs(plainUser());
        auto& c = shell.controller();
        c.fireWarningNowForTesting();
        QWidget* dialog = shell.warningDialog();
        QVERIFY(dialog);

        shell.now = shell.now.addSecs(250);
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("dialogText")), Qt::LeftButton);
        QCOMPARE(c.lastActivity(), shell.now);
        // Both times count from the click. With activity at 250 s after sign-in, the warning is
        // next due at 490 s and the sign-out at 550 s.
        QVERIFY(about(c.warningRemainingMs(), SessionInactivityController::kWarningMs));
        QVERIFY(about(c.logoutRemainingMs(), SessionInactivityController::kLogoutMs));
        // Comparing the pointers shows that the dialog was kept, not closed and opened anew.
        QCOMPARE(shell.warningDialog(), dialog);

        // 240 s after that click the warning falls due again: still one dialog.
        c.fireWarningNowForTesting();
        QCOMPARE(shell.warningDialogCount(), 1);
        QCOMPARE(shell.navigator()->overlays().size(), 1);

        // 300 s after it, the sign-out removes the dialog with everything else.
        c.fireLogoutNowForTesting();
        QVERIFY(shell.onSignInScreenOnly());
        QVERIFY(shell.shownMessage(kLoggedOut, SnackBar::Kind::Warning));
    }

    // The rows sit on both sides of each limit, and the limits themselves belong to the later
    // outcome: 239 s restarts the timers but 240 s warns, 299 s warns but 300 s signs out.
    void returningToTheWindow_data()
    {
        QTest::addColumn<int>("pauseSeconds");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("100 s: both timers restart") << 100 << "restart";
        QTest::newRow("239 s: both timers restart") << 239 << "restart";
        QTest::newRow("240 s: warning now") << 240 << "warning";
        QTest::newRow("250 s: warning now, sign-out 50 s later") << 250 << "warning";
        QTest::newRow("299 s: warning now") << 299 << "warning";
        QTest::newRow("300 s: signed out at once") << 300 << "signout";
        QTest::newRow("320 s: signed out at once") << 320 << "signout";
    }
    // Only the clock moves during the pause and no timer fires, so the outcome must come from
    // comparing the time of return with the last activity.
    void returningToTheWindow()
    {
        QFETCH(int, pauseSeconds);
        QFETCH(QString, outcome);
        ShellWindow shell;
        QWidget* home = shell.signInAs(plainUser());
        auto& c = shell.controller();
        const QDateTime signedInAt = shell.now;

        shell.now = shell.now.addSecs(pauseSeconds);
        // Other state changes are not a return to the window.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(c.lastActivity(), signedInAt);
        QVERIFY(!shell.warningDialog());
        // Emitting the signal by hand runs the connected handlers before emit returns, so the
        // results can be checked at once.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);

        if (outcome == QLatin1String("restart")) {
            QVERIFY(c.isEnabled());
            QCOMPARE(c.lastActivity(), shell.now);
            QVERIFY(about(c.warningRemainingMs(), SessionInactivityController::kWarningMs));
            QVERIFY(about(c.logoutRemainingMs(), SessionInactivityController::kLogoutMs));
            QVERIFY(!shell.warningDialog());
            QCOMPARE(shell.currentPage(), home);
        } else if (outcome == QLatin1String("warning")) {
            QVERIFY(c.isEnabled());
            QVERIFY(shell.warningDialog());
            QVERIFY(!c.isWarningPending());
            // What is left counts from the last activity, not from the return: after 250 s it is
            // (300 - 250) * 1000 = 50 000 ms, after 299 s only 1000 ms.
            QVERIFY(about(c.logoutRemainingMs(), (300 - pauseSeconds) * 1000));
            // Coming back late is not activity in itself; if it moved this time, the user would
            // gain a full new period without answering the warning.
            QCOMPARE(c.lastActivity(), signedInAt);
            // Returning again opens no second dialog.
            emit qApp->applicationStateChanged(Qt::ApplicationActive);
            QCOMPARE(shell.warningDialogCount(), 1);
            c.fireLogoutNowForTesting();
            QVERIFY(shell.onSignInScreenOnly());
            QVERIFY(shell.shownMessage(kLoggedOut, SnackBar::Kind::Warning));
        } else {
            QVERIFY(!c.isEnabled());
            QVERIFY(!c.isWarningPending() && !c.isLogoutPending());
            QVERIFY(shell.onSignInScreenOnly());
            QVERIFY(!AppSession::instance().currentUser().has_value());
            QVERIFY(shell.shownMessage(kLoggedOut, SnackBar::Kind::Warning));
        }
    }

    void whichInputCounts_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("counts");
        QTest::newRow("mouse move, no button") << "hover" << false;
        QTest::newRow("mouse move with a button pressed") << "drag" << true;
        QTest::newRow("pointer press") << "press" << true;
        QTest::newRow("wheel turn") << "wheel" << true;
        QTest::newRow("key press") << "key" << true;
        QTest::newRow("press in another window") << "elsewhere" << false;
    }
    void whichInputCounts()
    {
        QFETCH(QString, input);
        QFETCH(bool, counts);
        ShellWindow shell;
        QWidget* home = shell.signInAs(plainUser());
        auto* field = new QLineEdit(home);
        field->setObjectName(QStringLiteral("someField"));
        field->setGeometry(20, 20, 200, 30);
        field->show();
        auto& c = shell.controller();
        const QDateTime signedInAt = shell.now;
        c.fireWarningNowForTesting(); // the warning timer is off now; activity starts it again
        // The 42 s set the two possible results apart: input that counts moves the last activity
        // to this time, other input leaves it at signedInAt.
        shell.now = shell.now.addSecs(42);

        const QPointF local(30, 10);
        const QPointF global = field->mapToGlobal(local);
        // Declared outside the branches so that the other window still exists during the checks at
        // the end; without a parent it is a top-level window of its own.
        QWidget other;
        if (input == QLatin1String("hover")) {
            QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(field, &move);
        } else if (input == QLatin1String("drag")) {
            // Differs from the hover event only in the held buttons, the fifth argument. The
            // fourth is NoButton in both, since a move is not caused by a button.
            QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &move);
        } else if (input == QLatin1String("press")) {
            QTest::mousePress(field, Qt::LeftButton, {}, local.toPoint());
            // The release keeps the left button from counting as held in the rows that follow.
            QTest::mouseRelease(field, Qt::LeftButton, {}, local.toPoint());
        } else if (input == QLatin1String("wheel")) {
            // The angle delta of -120 is one usual wheel notch towards the user; the pixel delta
            // is left empty.
            QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(field, &wheel);
        } else if (input == QLatin1String("key")) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A);
            QCOMPARE(field->text(), QStringLiteral("a")); // passed on, not consumed
        } else {
            other.resize(100, 100);
            other.show();
            QTest::mouseClick(&other, Qt::LeftButton);
        }

        QCOMPARE(c.lastActivity(), counts ? shell.now : signedInAt);
        // The warning timer was used up before the input, so a pending warning here can only come
        // from that input having restarted it.
        QCOMPARE(c.isWarningPending(), counts);
        // The dialog stays as it is either way.
        QVERIFY(shell.warningDialog());
    }
};

KELMO_TEST(TestShellInactivity)
#include "tst_shell_inactivity.moc"
