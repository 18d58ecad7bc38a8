// Signing out from the dashboard leaves no message of the signed-out user: a message without
// an end that a screen left (an export's "Faili: " line with its file's path and its
// "Fungua" action) is gone from the sign-in screen, text and action.
#include "dashboard_fixture.h"
#include "support/test_registry.h"


class TestSignOutMessages : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }
    void cleanup() { testing_support::resetApplicationState(); }

    void signingOutClearsTheMessages()
    {
        DashboardWindow w;
        AppSession::instance().setCurrentUser(demoUser());
        w.open();
        // A report above the dashboard leaves its closing message, then closes.
        auto* report = new QWidget();
        w.navigator->push(report);
        int opened = 0;
        w.navigator->snackBar()->show(QStringLiteral("Export imekamilika (2 maoni).\nFaili: /home/asha/Downloads/katiba_feedback_export_1.pdf"),
                                      SnackBar::Kind::Default, 0, QStringLiteral("Fungua"), [&opened] { ++opened; });
        w.navigator->popPage(report);
        QVERIFY(w.dashboard());
        QVERIFY(w.navigator->snackBar()->isShowing());

        QTest::mouseClick(w.find<QToolButton>("signOutButton"), Qt::LeftButton);
        QVERIFY(qobject_cast<LoginPage*>(w.navigator->currentPage()));
        SnackBar* bar = w.navigator->snackBar();
        QVERIFY(!bar->isShowing());
        QVERIFY(!bar->text().contains(QStringLiteral("/home/asha")));
        auto* action = bar->findChild<QPushButton*>(QStringLiteral("snackBarAction"));
        QVERIFY(!action->isVisible());
        QCOMPARE(opened, 0);
    }
};

KELMO_TEST(TestSignOutMessages)
#include "tst_sign_out_messages.moc"
