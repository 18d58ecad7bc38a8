// Device verification: the three calls to the system's user authentication and the message
// each outcome ends in.
#include "core/device_verification_page.h"
#include "dashboard_fixture.h"
#include "support/fake_biometric_auth.h"
#include "support/test_registry.h"

// Drives DeviceVerificationPage inside a DashboardWindow while a scripted fake stands in for the
// system's authentication, and checks which calls were made, in what order, and which snack bar
// message followed. The fake's script is both input and record: a test sets answers, errors or a
// hold on it before pressing the start button, then reads the logged calls, reasons and options.
// With the hold set, a check stays pending until release(), which lets a test close the page,
// press again or look at the focus in the middle of it. The last test uses the real fprintd object
// instead, with no system bus to reach.
class TestDeviceVerification : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every data row as well as every plain test, so no row
    // sees application state left by the one before.
    void init() { resetApplicationState(); }
    void cleanup() { resetApplicationState(); }

    void outcomes_data()
    {
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("message");
        const QStringList all{"canCheckBiometrics", "isDeviceSupported", "authenticate"};
        // With biometrics available the support question is skipped; it is asked only after
        // canCheckBiometrics has answered false.
        const QStringList direct{"canCheckBiometrics", "authenticate"};
        // verified is true here although authenticate must not run, so a page that went on to the
        // prompt would show the success message and fail the row.
        QTest::newRow("not supported") << false << false << true << "" << QStringList{"canCheckBiometrics", "isDeviceSupported"}
                                       << "Kifaa chako hakiauni uthibitisho wa kibayometriki.";
        QTest::newRow("verified") << true << true << true << "" << direct << "Umefanikiwa kuthibitisha kwa fingerprint!";
        QTest::newRow("refused") << true << true << false << "" << direct << "Uthibitisho umeshindwa. Jaribu tena.";
        // Biometrics answer false but the device is supported, so all three calls are made and the
        // outcome is the same success message as in the direct case.
        QTest::newRow("no biometrics but other authentication") << false << true << true << "" << all
                                                                << "Umefanikiwa kuthibitisha kwa fingerprint!";
        // The answers in the error rows would lead to success, so only the thrown error can
        // account for the message. It also ends the sequence: the failing call is the last one
        // logged.
        QTest::newRow("error in the check") << true << true << true << "authenticate" << direct
                                            << "Hitilafu imetokea: Exception: Device was already claimed";
        QTest::newRow("error asking for biometrics") << true << true << true << "canCheckBiometrics" << QStringList{"canCheckBiometrics"}
                                                     << "Hitilafu imetokea: Exception: Device was already claimed";
        QTest::newRow("error asking for support") << false << true << true << "isDeviceSupported"
                                                  << QStringList{"canCheckBiometrics", "isDeviceSupported"}
                                                  << "Hitilafu imetokea: Exception: Device was already claimed";
    }
    void outcomes()
    {
        QFETCH(bool, canCheck);
        QFETCH(bool, supported);
        QFETCH(bool, verified);
        QFETCH(QString, failingCall);
        QFETCH(QStringList, calls);
        QFETCH(QString, message);
        ScopedFakeBiometrics fake;
        FakeBiometricScript& s = *fake.script;
        s.canCheck = canCheck;
        s.deviceSupported = supported;
        s.verified = verified;
        const QString error = QStringLiteral("Device was already claimed");
        // At most one call is made to fail per row; an empty failingCall matches no branch and
        // leaves the script without errors.
        if (failingCall == "canCheckBiometrics")
            s.canCheckError = error;
        else if (failingCall == "isDeviceSupported")
            s.supportedError = error;
        else if (failingCall == "authenticate")
            s.authenticateError = error;

        DashboardWindow w;
        auto* page = new DeviceVerificationPage();
        w.navigator->push(page);
        QCOMPARE(w.text("securityVerificationTitle"), QStringLiteral("Uthibitisho wa Usalama"));
        auto* button = w.find<QPushButton>("startVerificationButton");
        QCOMPARE(button->text(), QStringLiteral("Anza Uthibitisho"));
        QCOMPARE(button->height(), 56);
        QTest::mouseClick(button, Qt::LeftButton);
        // The check finishes asynchronously, so the message has to be awaited before the message
        // list and the call log are read.
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, message);
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Default);
        QCOMPARE(w.navigator->snackBar()->durationMs(), 4000);
        QCOMPARE(s.calls, calls);
        // Rows that stop before the prompt have no options entry, and first() on an empty list is
        // invalid.
        if (calls.contains("authenticate")) {
            QCOMPARE(s.reasons, QStringList{"Scan kidole chako ili kuthibitisha utambulisho"});
            const AuthenticationOptions o = s.options.first();
            QVERIFY(o.biometricOnly);
            QVERIFY(!o.useErrorDialogs);
            QVERIFY(!o.stickyAuth);
            QVERIFY(o.sensitiveTransaction);
        }
    }

    void closingDuringThePromptShowsNothing()
    {
        ScopedFakeBiometrics fake;
        fake.script->hold = true;
        DashboardWindow w;
        // A plain page lies underneath, so the pop further down uncovers it instead of removing
        // the only page.
        w.navigator->push(new QWidget());
        w.navigator->push(new DeviceVerificationPage());
        QTest::mouseClick(w.find<QPushButton>("startVerificationButton"), Qt::LeftButton);
        // Popping before authenticate is logged would test closing during the earlier questions,
        // not during the prompt.
        QVERIFY(testing_support::waitUntil([&] { return fake.script->calls.contains("authenticate"); }));
        QVERIFY(w.navigator->pop());
        // Runs the event loop so that work queued by the pop is done before the held check is
        // released.
        QTest::qWait(50);
        fake.script->release();
        QVERIFY(testing_support::waitUntil([&] { return fake.script->finished == 1; }));
        // The absence of a message can't be awaited, so a late one gets a fixed time to appear
        // after the check has finished.
        QTest::qWait(50);
        QVERIFY(w.messages.isEmpty());
    }

    // A press while a check runs starts no second check; once it has ended, the next press does.
    void aPressWhileACheckRunsIsIgnored()
    {
        ScopedFakeBiometrics fake;
        fake.script->hold = true;
        DashboardWindow w;
        w.navigator->push(new DeviceVerificationPage());
        auto* button = w.find<QPushButton>("startVerificationButton");
        QTest::mouseClick(button, Qt::LeftButton);
        // Each authenticate call logs one reason, so the size of this list counts the prompts
        // opened.
        QVERIFY(testing_support::waitUntil([&] { return fake.script->reasons.size() == 1; }));
        QTest::mouseClick(button, Qt::LeftButton);
        // Space is tried as well as the mouse, because the keyboard is a second way to trigger the
        // button.
        QTest::keyClick(button, Qt::Key_Space);
        QCoreApplication::processEvents();
        QCOMPARE(fake.script->reasons.size(), 1);
        fake.script->release();
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.at(0).text, QStringLiteral("Umefanikiwa kuthibitisha kwa fingerprint!"));
        QCOMPARE(fake.script->finished, 1);
        // Without the hold the second check runs to its end by itself, with no further release().
        fake.script->hold = false;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.waitForMessages(2));
        QCOMPARE(fake.script->reasons.size(), 2);
    }

    // The start button has the first focus; a key on it starts the check, and the button keeps
    // the focus while the check runs and after it.
    void startsByKeyboardAndKeepsTheFocus_data()
    {
        QTest::addColumn<int>("key");
        // Qt reports the keypad's Enter and the main Return as different keys, so each needs its
        // own row.
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void startsByKeyboardAndKeepsTheFocus()
    {
        QFETCH(int, key);
        ScopedFakeBiometrics fake;
        fake.script->hold = true;
        DashboardWindow w;
        w.navigator->push(new DeviceVerificationPage());
        auto* button = w.find<QPushButton>("startVerificationButton");
        // Focus arrives only once the window is active and the page shown, so it is awaited; the
        // key then goes to whichever widget really holds it.
        QVERIFY(testing_support::waitUntil([&] { return QApplication::focusWidget() == button; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(testing_support::waitUntil([&] { return fake.script->reasons.size() == 1; }));
        // The busy property marks the running check. The button must not be disabled for this,
        // since Qt moves the focus away from a disabled widget.
        QVERIFY(button->property("busy").toBool());
        QCOMPARE(QApplication::focusWidget(), button);
        fake.script->release();
        QVERIFY(w.waitForMessages(1));
        QVERIFY(!button->property("busy").toBool());
        QCOMPARE(QApplication::focusWidget(), button);
        QCOMPARE(button->text(), QStringLiteral("Anza Uthibitisho"));
    }

    void systemLayerWithoutABusIsNotSupported()
    {
        // No system bus at this address: no fprintd, so nothing is supported and a check fails.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelmo-test-system-bus");
        const std::unique_ptr<BiometricAuth> auth = BiometricAuth::createFprintd();
        QVERIFY(!testing_support::runTask(auth->canCheckBiometrics()));
        QVERIFY(!testing_support::runTask(auth->isDeviceSupported()));
        // The two questions report a missing bus as a plain false, whereas authenticate throws,
        // and runTask passes the AppError on to the caller.
        QVERIFY_THROWS_EXCEPTION(AppError, testing_support::runTask(auth->authenticate(QStringLiteral("x"), AuthenticationOptions{})));
    }
};
KELMO_TEST(TestDeviceVerification)

#include "tst_device_verification.moc"
