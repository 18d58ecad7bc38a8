// A module missing from the installation is said as such where it is first needed: the sign-in
// names the module and asks for the program to be installed again, instead of calling the
// servers unreachable. The module loader is pointed at a folder that holds only the modules a
// case keeps (copies of the build's, as links).
#include "core_signin/signin_fixture.h"
#include "platform/module_loader.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString missingText(const char* module)
{
    return QStringLiteral("Sehemu ya programu (%1) haipo: sakinisha Kelmo upya (reinstall Kelmo).").arg(QLatin1String(module));
}

FakeReply signedIn()
{
    return FakeReply::json(Json{{"success", true},
                                {"message", "ok"},
                                {"user", Json{{"id", 7}, {"name", "Asha Ali"}, {"email", "asha@kelmo.example"}, {"role", "user"}}}});
}

// The message is in sight with no end of its own, and its close button takes it away: a fault
// that the user must act on does not go by itself.
bool staysUntilDismissed(SignInWindow& w, const QString& text)
{
    SnackBar* bar = w.navigator->snackBar();
    auto* close = bar->findChild<QAbstractButton*>(QStringLiteral("snackBarClose"));
    if (!bar->isShowing() || bar->text() != text || bar->durationMs() > 0 || !close || !close->isVisible())
        return false;
    QTest::mouseClick(close, Qt::LeftButton);
    return !bar->isShowing();
}

} // namespace

class MissingModuleTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetApplicationState(); }
    void cleanup()
    {
        module_loader::setModuleFolderForTesting({});
        resetApplicationState();
    }

    // First: a module once loaded stays loaded for the rest of the run.
    void signInWithoutTheNetworkModuleSaysSo()
    {
        if (module_loader::isLoaded(QStringLiteral("kelmo_network")))
            QSKIP("the network module was loaded by an earlier test of this run");
        QTemporaryDir modules;
        QVERIFY(modules.isValid());
        module_loader::setModuleFolderForTesting(modules.path());

        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), signedIn());
        w.servers.secondary.route(QStringLiteral("login.php"), signedIn());
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, missingText("kelmo_network"));
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Error);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.loginPage());
        QVERIFY(staysUntilDismissed(w, missingText("kelmo_network")));
        QVERIFY(w.servers.primary.requests().isEmpty() && w.servers.secondary.requests().isEmpty());
    }

    // The online sign-in goes through; the offline one cannot be kept, and the message says why.
    void signInWithoutThePasswordHashModuleSaysSo()
    {
        if (module_loader::isLoaded(QStringLiteral("kelmo_password_hash")))
            QSKIP("the password hash module was loaded by an earlier test of this run");
        QTemporaryDir modules;
        QVERIFY(modules.isValid());
        const QString network = module_loader::modulePath(QStringLiteral("kelmo_network"), QCoreApplication::applicationDirPath());
        QVERIFY(!network.isEmpty());
        QVERIFY(QFile::link(network, QDir(modules.path()).filePath(QStringLiteral("kelmo_network.so"))));
        module_loader::setModuleFolderForTesting(modules.path());

        SignInWindow w;
        w.servers.primary.route(QStringLiteral("login.php"), signedIn());
        w.signIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"));
        QVERIFY(w.waitForMessages(1));
        QCOMPARE(w.messages.first().text, QStringLiteral("Karibu tena! ") + missingText("kelmo_password_hash"));
        QCOMPARE(w.messages.first().kind, SnackBar::Kind::Warning);
        QVERIFY(w.dashboard());
        QVERIFY(staysUntilDismissed(w, QStringLiteral("Karibu tena! ") + missingText("kelmo_password_hash")));
    }
};

KELMO_TEST(MissingModuleTest)
#include "tst_missing_module.moc"
