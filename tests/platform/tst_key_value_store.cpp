#include "platform/app_error.h"
#include "platform/key_value_store.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class KeyValueStoreTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path() const { return dir->filePath(QStringLiteral("sub/store.json")); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        KeyValueStore::setStorePathForTesting(path());
    }

    void keepsStringsAndListsAcrossRuns()
    {
        auto& store = KeyValueStore::instance();
        QVERIFY(!store.getString("missing"));
        store.setString("offline_login_email", "mzee@example.com");
        store.setStringList("announcements", {"a", "b \"c\""});
        store.setString("big", QString(200000, QLatin1Char('x')));
        // A new run reads what the last one wrote.
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("offline_login_email").value_or(""), QStringLiteral("mzee@example.com"));
        QCOMPARE(store.getStringList("announcements").value_or(QStringList()), QStringList({"a", "b \"c\""}));
        QCOMPARE(store.getString("big")->size(), 200000);
        QVERIFY(!store.getStringList("offline_login_email")); // a string is not a list
        store.remove("big");
        KeyValueStore::setStorePathForTesting(path());
        QVERIFY(!store.getString("big"));
    }

    void fileIsOwnerOnlyAndReplacedWhole()
    {
        auto& store = KeyValueStore::instance();
        store.setString("k", "v1");
        const QFileInfo info(path());
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);
        store.setString("k", "v2");
        // No temporary file is left beside the store, and the file holds one whole JSON object.
        QCOMPARE(QDir(info.absolutePath()).entryList(QDir::Files), QStringList({"store.json"}));
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(R"({"k":"v2"})"));
    }

    // A write that fails throws and changes nothing, in memory
    // or on disk.
    void failedWriteChangesNothing()
    {
        auto& store = KeyValueStore::instance();
        store.setString("k", "kept");
        // A directory where the new file would be written makes the write fail, also for root.
        QVERIFY(QDir().mkpath(path() + QStringLiteral(".tmp")));
        QVERIFY_THROWS_EXCEPTION(AppError, store.setString("k", "lost"));
        QVERIFY_THROWS_EXCEPTION(AppError, store.remove("k"));
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("kept"));
        QVERIFY(QDir(path() + QStringLiteral(".tmp")).removeRecursively());
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("kept"));
    }

    void unreadableFileIsAnEmptyStore()
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{not json");
        f.close();
        KeyValueStore::setStorePathForTesting(path());
        auto& store = KeyValueStore::instance();
        QVERIFY(!store.getString("k"));
        store.setString("k", "v");
        KeyValueStore::setStorePathForTesting(path());
        QCOMPARE(store.getString("k").value_or(""), QStringLiteral("v"));
    }
};
KELMO_TEST(KeyValueStoreTest)

#include "tst_key_value_store.moc"
