// The system's opener run for real, with a small stand-in program first on PATH in place of
// xdg-open: its exit status is the answer (0 opened, anything else not), a program still
// running when the wait ends counts as opened and is left to run, no program at all is "not
// opened", and the address reaches the program as one argument.
#include "platform/url_opener.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Puts `dir` first on PATH for as long as it lives.
struct PathFirst {
    QByteArray saved = qgetenv("PATH");
    explicit PathFirst(const QString& dir) { qputenv("PATH", dir.toLocal8Bit() + ':' + saved); }
    ~PathFirst() { qputenv("PATH", saved); }
};

// Writes an executable shell script `dir`/`name` and returns its path.
QString openerScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return f.fileName();
}

} // namespace

class TestUrlOpener : public QObject {
    Q_OBJECT

private slots:
    void outcomeOfTheOpener_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << QByteArray("exit 0") << true;
        // xdg-open's status when no application takes the address, or the address is bad.
        QTest::newRow("no application for it") << QByteArray("echo 'no method available' >&2; exit 3") << false;
        QTest::newRow("refused") << QByteArray("exit 1") << false;
        QTest::newRow("killed") << QByteArray("kill -9 $$") << false;
        // Still running when the wait ends: the application it started keeps it. (It ends a
        // little later and leaves a mark, so the test can wait for it.)
        QTest::newRow("still running") << QByteArray("sleep 4; : > \"$0.done\"") << true;
    }

    void outcomeOfTheOpener()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        const QString program = openerScript(dir, QStringLiteral("xdg-open"), body);
        PathFirst path(dir.path());
        SystemUrlOpener opener(QStringLiteral("xdg-open"), 1000ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runTask(opener.open(QUrl(QStringLiteral("https://example.org/kdt/katiba_feedback_form.html"))), 8000), opened);
        if (body.contains("$0.done")) {
            // Answered at the end of the wait, not when the program ended.
            QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!QFileInfo::exists(program + QStringLiteral(".done")));
            // The program is left to run to its end; its process deletes itself then (waited
            // for here, so nothing of it outlives the test).
            QVERIFY(waitUntil([&] { return QFileInfo::exists(program + QStringLiteral(".done")); }, 8000));
            QTest::qWait(300);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void noOpenerMeansNotOpened()
    {
        QTemporaryDir dir;
        SystemUrlOpener opener(dir.filePath(QStringLiteral("no-such-opener")), 1000ms);
        QCOMPARE(runTask(opener.open(QUrl(QStringLiteral("https://example.org/")))), false);
    }

    void addressReachesTheOpenerAsOneArgument_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("argument");
        QTest::newRow("web address") << QUrl(QStringLiteral("https://example.org/search?api=1&query=-6.8,39.2 Dar"))
                                     << QStringLiteral("https://example.org/search?api=1&query=-6.8,39.2%20Dar");
        QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/ripoti; rm -rf $HOME 'a'.pdf"))
                                    << QStringLiteral("/tmp/ripoti; rm -rf $HOME 'a'.pdf");
    }

    void addressReachesTheOpenerAsOneArgument()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, argument);
        QTemporaryDir dir;
        const QString seen = dir.filePath(QStringLiteral("seen.txt"));
        openerScript(dir, QStringLiteral("xdg-open"), "printf '%s|%s\\n' \"$#\" \"$1\" > '" + seen.toUtf8() + "'");
        PathFirst path(dir.path());
        SystemUrlOpener opener(QStringLiteral("xdg-open"), 3000ms);
        QVERIFY(runTask(opener.open(url)));
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1|") + argument + QLatin1Char('\n'));
    }
};

KELMO_TEST(TestUrlOpener)
#include "tst_url_opener.moc"
