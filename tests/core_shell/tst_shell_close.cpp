// Closing the main window: at once when nothing is being sent; with a submission under way
// the window goes, a small window says that it is being sent, and the close ends when the
// submission has ended or the wait is over. The program itself ends as soon as its window has
// closed, however much work still runs in other threads, and frees its one-client lock.
#include "core/app_startup.h"
#include "core/submissions_in_flight.h"
#include "shell_fixture.h"
#include "support/build_tree.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

using namespace std::chrono_literals;
using testing_support::waitUntil;

class ShellCloseTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetShellState(); }
    void cleanup() { MyApp::setCloseWaitForTesting(30s); }

    void closesAtOnceWhenNothingIsSent()
    {
        ShellWindow s;
        QVERIFY(s.app->close());
        QVERIFY(!s.app->isVisible());
        QVERIFY(!s.app->closingWindow());
    }

    // "ended": the submission ends during the wait; "bound": it outlasts the wait; "small
    // window closed": the user closes the small window.
    void closeWaitsForTheSubmission_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ended") << "ended";
        QTest::newRow("bound") << "bound";
        QTest::newRow("small window closed") << "closed";
    }
    void closeWaitsForTheSubmission()
    {
        QFETCH(QString, how);
        MyApp::setCloseWaitForTesting(how == QLatin1String("bound") ? 300ms : 20s);
        ShellWindow s;
        // A submission whose entry is in the offline queue: closing the small window leaves it
        // there for the next start and asks nothing.
        std::optional<SubmissionsInFlight::Token> sending(std::in_place, QStringLiteral("Taarifa za Tawi"), true);
        s.app->close();
        QWidget* closing = s.app->closingWindow();
        QVERIFY(closing);
        QVERIFY(closing->isVisible());
        QVERIFY(closing->isWindow());
        auto* text = closing->findChild<QLabel*>(QStringLiteral("closingWindowText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Taarifa zinatumwa. KELMO itafungwa zikimaliza kutumwa."));
        QVERIFY(!s.app->isVisible());
        QPointer<QWidget> watched = closing;
        if (how == QLatin1String("ended")) {
            QVERIFY(watched);
            sending.reset();
        } else if (how == QLatin1String("closed")) {
            closing->close();
        }
        QVERIFY(waitUntil([&] { return !watched; }, 5000));
        QVERIFY(!s.app->isVisible());
        QVERIFY(!s.app->closingWindow());
        // A second close does not wait again.
        QVERIFY(s.app->close());
    }

    // The small window names every submission under way and what closing it would do: a
    // queued one stays queued for the next start, one that nothing keeps is abandoned. Closing
    // it while such a one runs asks first; "Subiri" goes on waiting, "Funga Sasa" ends the
    // program; asked, and the last such send ends meanwhile, it closes as asked.
    void theSmallWindowAsksBeforeAbandoningASendNothingKeeps_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("close now") << "abandon";
        QTest::newRow("the send ends while asked") << "ended";
    }
    void theSmallWindowAsksBeforeAbandoningASendNothingKeeps()
    {
        QFETCH(QString, answer);
        ShellWindow s;
        std::optional<SubmissionsInFlight::Token> offering(std::in_place, QStringLiteral("Sadaka"));
        SubmissionsInFlight::Token branch(QStringLiteral("Taarifa za Tawi"));
        s.app->close();
        QPointer<QWidget> closing = s.app->closingWindow();
        QVERIFY(closing);
        branch.setQueued(true);
        auto* items = closing->findChild<QLabel*>(QStringLiteral("closingWindowItems"));
        QVERIFY(items && items->isVisible());
        QCOMPARE(items->text(),
                 QStringLiteral("Sadaka: taarifa zake hazijahifadhiwa kwenye kifaa; ukifunga dirisha hili, utumaji wake "
                                "utaachwa na huenda zisifike.\nTaarifa za Tawi: taarifa zake zimehifadhiwa kwenye kifaa; "
                                "zisipomaliza kutumwa sasa, zitatumwa KELMO ikifunguliwa tena."));
        auto* question = closing->findChild<QLabel*>(QStringLiteral("closingWindowQuestion"));
        QVERIFY(question && !question->isVisible());

        // The window's own close button: asked, nothing ends.
        QVERIFY(!closing->close());
        QCoreApplication::processEvents();
        QVERIFY(closing && closing->isVisible());
        QVERIFY(question->isVisible());
        QCOMPARE(question->text(),
                 QStringLiteral("Ukifunga sasa, utumaji wa Sadaka utaachwa: taarifa zake hazijahifadhiwa kwenye kifaa, na "
                                "huenda seva isizipokee. Funga hata hivyo?"));
        auto* wait = closing->findChild<QPushButton*>(QStringLiteral("closingWindowWaitButton"));
        QVERIFY(wait && wait->hasFocus());
        // The whole question is in sight: its text at its full height, its buttons inside.
        QVERIFY(question->height() >= question->heightForWidth(question->width()));
        QVERIFY(wait->mapTo(closing, QPoint(0, wait->height())).y() <= closing->height());
        QTest::mouseClick(wait, Qt::LeftButton);
        QVERIFY(!question->isVisible());
        QVERIFY(closing && s.app->closingWindow() == closing && !s.app->isVisible());

        QVERIFY(!closing->close());
        QVERIFY(question->isVisible());
        if (answer == QLatin1String("abandon"))
            QTest::mouseClick(closing->findChild<QPushButton*>(QStringLiteral("closingWindowAbandonButton")), Qt::LeftButton);
        else
            offering.reset(); // ended, unaccepted or not: its screen has had its say
        QVERIFY(waitUntil([&] { return !closing; }));
        QVERIFY(!s.app->isVisible());
        QVERIFY(!s.app->closingWindow());
        QVERIFY(!SubmissionsInFlight::instance().isClosing());
    }

    // A submission that ends unaccepted and kept nowhere calls the close off: the window is
    // back, the small window gone, and neither the end of the submission nor the wait's bound
    // closes it afterwards; the next close waits again while something is under way. With no
    // close under way, nothing happens.
    void aSubmissionKeptNowhereCallsTheCloseOff()
    {
        MyApp::setCloseWaitForTesting(300ms);
        ShellWindow s;
        std::optional<SubmissionsInFlight::Token> sending(std::in_place, QStringLiteral("Sadaka"));
        SubmissionsInFlight::instance().keepWindowOpen();
        QVERIFY(s.app->isVisible());
        QVERIFY(!s.app->closingWindow());

        s.app->close();
        QPointer<QWidget> closing = s.app->closingWindow();
        QVERIFY(closing);
        QVERIFY(SubmissionsInFlight::instance().isClosing());
        SubmissionsInFlight::instance().keepWindowOpen();
        QVERIFY(!SubmissionsInFlight::instance().isClosing());
        QVERIFY(s.app->isVisible());
        QVERIFY(!s.app->closingWindow());
        QVERIFY(waitUntil([&] { return !closing; }));
        sending.reset();
        QTest::qWait(600); // past the bound of the wait called off
        QVERIFY(s.app->isVisible());

        sending.emplace(QStringLiteral("Sadaka"));
        s.app->close();
        QVERIFY(s.app->closingWindow());
        QVERIFY(!s.app->isVisible());
        sending.reset();
        QVERIFY(waitUntil([&] { return !s.app->closingWindow(); }));
        QVERIFY(!s.app->isVisible());
        QVERIFY(!SubmissionsInFlight::instance().isClosing());
    }

    // A child that holds the one-client lock and closes its window while a job in the thread
    // pool waits 30 s (as a name look-up does for a name server that does not answer) ends
    // within a few seconds, and its lock is free at once.
    void theProgramEndsWithItsWindow()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(build_tree::helperProgram(QStringLiteral("kelmo_quit_helper")), {folder.path()});
        QVERIFY(child.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("window closed"));
        QElapsedTimer since;
        since.start();
        QVERIFY(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 8000));
        QVERIFY2(since.elapsed() < 5000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(AppStartup::lockFolder(folder.path()));
        AppStartup::releaseLockForTesting();
    }
};

KELMO_TEST(ShellCloseTest)
#include "tst_shell_close.moc"
