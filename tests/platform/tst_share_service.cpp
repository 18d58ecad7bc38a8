// The desktop share facility run for real, with small stand-in programs in place of the mail
// program: a refusal is thrown, a success returns, a program still open after the wait is left
// to run, and the file reaches the program as one argument whatever its name holds.
#include "platform/app_error.h"
#include "platform/share_service.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using testing_support::runTask;

namespace {

// Writes an executable shell script and returns its absolute path.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return f.fileName();
}

QString attachment(const QTemporaryDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("%PDF-1.4\n");
    return f.fileName();
}

} // namespace

class TestShareService : public QObject {
    Q_OBJECT

private slots:
    void outcomesOfTheMailProgram_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throws");
        // The desktop's helper says it found no mail program, with plenty of output first.
        QTest::newRow("refusal after output") << QByteArray("i=0; while [ $i -lt 300 ]; do echo \"not found: line $i\"; i=$((i+1)); done; exit 3")
                                              << true;
        QTest::newRow("quick refusal") << QByteArray("exit 3") << true;
        QTest::newRow("success") << QByteArray("exit 0") << false;
        QTest::newRow("killed") << QByteArray("kill -9 $$") << true;
        // Still open when the wait ends: the mail program has the file.
        // (It ends a little later and leaves a mark, so the test can wait for it.)
        QTest::newRow("still open") << QByteArray("sleep 3; : > \"$0.done\"") << false;
    }

    void outcomesOfTheMailProgram()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, throws);
        QTemporaryDir dir;
        const QString program = script(dir, QStringLiteral("mailer"), body);
        const QString file = attachment(dir, QStringLiteral("ripoti.pdf"));
        XdgEmailShareService service(program, std::chrono::milliseconds(1500));
        bool threw = false;
        try {
            runTask(service.shareFile(file, QStringLiteral("Somo"), QStringLiteral("Maelezo")), 8000);
        } catch (const AppError&) {
            threw = true;
        }
        QCOMPARE(threw, throws);
        // A program still open when the wait ended is left running, its process deleting itself
        // once it ends: the test waits for that, so nothing of it outlives the test executable
        // (LeakSanitizer reported the process and its waiters otherwise).
        if (body.contains("$0.done")) {
            QVERIFY(testing_support::waitUntil([&] { return QFileInfo::exists(program + QStringLiteral(".done")); }, 8000));
            QTest::qWait(300); // its end reaches the process and the deferred deletion runs
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void fileReachesTheProgramAsOneArgument()
    {
        QTemporaryDir dir;
        const QString seen = dir.filePath(QStringLiteral("seen.txt"));
        const QString program = script(dir, QStringLiteral("mailer"),
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + seen.toUtf8() + "'; done");
        const QString file = attachment(dir, QStringLiteral("ripoti; rm -rf $HOME 'a'.pdf"));
        XdgEmailShareService service(program, std::chrono::milliseconds(3000));
        runTask(service.shareFile(file, QStringLiteral("Somo la ripoti"), QStringLiteral("Mstari\nwa pili")));
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray args = f.readAll();
        QVERIFY(args.endsWith("--attach\n" + file.toUtf8() + "\n"));
        QVERIFY(args.startsWith("--subject\nSomo la ripoti\n--body\nMstari\nwa pili\n"));
    }

    void missingFileOrProgramIsAnError()
    {
        QTemporaryDir dir;
        XdgEmailShareService noProgram(dir.filePath(QStringLiteral("no-such-mailer")));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(noProgram.shareFile(attachment(dir, QStringLiteral("a.pdf")), {}, {})));
        XdgEmailShareService service(script(dir, QStringLiteral("mailer"), "exit 0"));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(service.shareFile(dir.filePath(QStringLiteral("gone.pdf")), {}, {})));
    }
};

KELMO_TEST(TestShareService)
#include "tst_share_service.moc"
