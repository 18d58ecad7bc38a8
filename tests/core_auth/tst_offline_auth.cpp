// The cached sign-in: what matches offline, what replaces the kept sign-in, and that the store
// never holds the password.
#include "core/offline_auth_service.h"
#include "platform/app_error.h"
#include "platform/key_value_store.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using testing_support::runTask;

namespace {
// The service keeps this record beside the e-mail and the hash. offlineMatch compares the
// signed-in user with it as a whole, so a key lost or altered between caching and reading back
// fails there; the zone is given under both spellings of its key.
Json userRecord(qint64 id, const char* email)
{
    return Json{{"id", id}, {"name", "Asha Ali"}, {"email", email}, {"role", "user"}, {"zone_scope", "KATI"}, {"zoneScope", "KATI"}};
}

// Removes the three keys that make up one kept sign-in. The store is a single shared instance, so
// whatever one test caches would otherwise still be there for the next.
void clearCache()
{
    for (const char* key : {OfflineAuthService::kEmailKey, OfflineAuthService::kPasswordKey, OfflineAuthService::kUserKey})
        KeyValueStore::instance().remove(QString::fromLatin1(key));
}

// Reduces the result to matched or not. An AppError passes through runTask instead of reading as
// "no match", so the broken-record case below calls the service directly and expects the throw.
bool signsIn(const QString& email, const QString& password)
{
    return runTask(OfflineAuthService::tryOfflineLogin(email, password)).has_value();
}
} // namespace

class TestOfflineAuth : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so a row starts
    // without the sign-in that the row before it cached.
    void init() { clearCache(); }

    void nothingCachedSignsNoOneIn()
    {
        QVERIFY(!signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri1234")));
        // With nothing kept, a value read back as an empty string would equal these empty inputs.
        // This pins that an absent sign-in is not a match for empty text.
        QVERIFY(!signsIn(QStringLiteral(""), QStringLiteral("")));
    }

    void offlineMatch_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same e-mail and password") << "asha@kelmo.example" << "Siri 1234" << true;
        // Spaces and a tab around the typed e-mail are trimmed before comparing, so this comes
        // down to the same text as the row above.
        QTest::newRow("blanks around the e-mail") << "  asha@kelmo.example \t" << "Siri 1234" << true;
        // Letter case counts at sign-in. The password change further down is looser: it accepts
        // the kept e-mail in another case.
        QTest::newRow("e-mail in other letter case") << "Asha@kelmo.example" << "Siri 1234" << false;
        // The password is compared exactly as typed, with no trimming: one extra blank at the end,
        // or the inner one left out, is a different password.
        QTest::newRow("password with a trailing blank") << "asha@kelmo.example" << "Siri 1234 " << false;
        QTest::newRow("password without its inner blank") << "asha@kelmo.example" << "Siri1234" << false;
        QTest::newRow("password in other letter case") << "asha@kelmo.example" << "siri 1234" << false;
        QTest::newRow("another e-mail") << "juma@kelmo.example" << "Siri 1234" << false;
        QTest::newRow("empty password") << "asha@kelmo.example" << "" << false;
    }
    void offlineMatch()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, matches);
        // The e-mail is cached with blanks around it, so even the first row matches only if it is
        // trimmed on the way into the store as well.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral(" asha@kelmo.example "), QStringLiteral("Siri 1234"),
                                               userRecord(7, "asha@kelmo.example")));
        const auto user = runTask(OfflineAuthService::tryOfflineLogin(email, password));
        QCOMPARE(user.has_value(), matches);
        // A row without a match has no user to dereference, so the record is compared only after a
        // match.
        if (matches)
            QCOMPARE(*user, userRecord(7, "asha@kelmo.example"));
    }

    void keepsTrimmedEmailAndAHashNeverThePassword()
    {
        const QString password = QStringLiteral("Mlima-Kilimanjaro 5895!");
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("  Asha@Kelmo.example "), password, userRecord(7, "Asha@Kelmo.example")));
        KeyValueStore& store = KeyValueStore::instance();
        // Trimming must not lower the case: the capitals of the e-mail come back as they were
        // given.
        QCOMPARE(store.getString(QString::fromLatin1(OfflineAuthService::kEmailKey)).value_or(QString()),
                 QStringLiteral("Asha@Kelmo.example"));
        const QString hash = store.getString(QString::fromLatin1(OfflineAuthService::kPasswordKey)).value_or(QString());
        // An absent value turns into an empty string through value_or, so it fails this prefix
        // check too and the message shows what was there.
        QVERIFY2(hash.startsWith(QLatin1String("$argon2id$")), qPrintable(hash));

        // Neither the store file nor any value holds the password, its UTF-8 bytes in Base64 or hex.
        QFile file(store.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched rather than the three keys, so a copy of the password under
        // some other key would be found as well.
        const QByteArray raw = file.readAll();
        const QByteArray utf8 = password.toUtf8();
        QVERIFY(!raw.contains(utf8));
        // The 23 bytes of the password make 32 characters in Base64 and 46 in hex; toHex writes
        // lower-case digits, so that is the form searched for.
        QVERIFY(!raw.contains(utf8.toBase64()));
        QVERIFY(!raw.contains(utf8.toHex()));
        // A part of the password is searched for on its own, so a shortened or split copy fails
        // the test even though the whole text is absent.
        QVERIFY(!raw.contains("Kilimanjaro"));

        // A fresh salt at every store: the same password never gives the same text twice.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("Asha@Kelmo.example"), password, userRecord(7, "Asha@Kelmo.example")));
        QVERIFY(store.getString(QString::fromLatin1(OfflineAuthService::kPasswordKey)).value_or(QString()) != hash);
        // The second hash differs from the first and must still verify, which shows that the salt
        // is read back from the stored text.
        QVERIFY(signsIn(QStringLiteral("Asha@Kelmo.example"), password));
    }

    void anotherUsersSignInReplacesTheFirst()
    {
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("asha-pass"), userRecord(7, "asha@kelmo.example")));
        // Caching a second user overwrites the same three keys, so at most one person can sign in
        // offline at a time.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("juma@kelmo.example"), QStringLiteral("juma-pass"), userRecord(9, "juma@kelmo.example")));
        QVERIFY(!signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("asha-pass")));
        // The new e-mail with the old password would match if the e-mail had been replaced but the
        // hash left behind.
        QVERIFY(!signsIn(QStringLiteral("juma@kelmo.example"), QStringLiteral("asha-pass")));
        const auto user = runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("juma@kelmo.example"), QStringLiteral("juma-pass")));
        QVERIFY(user);
        // The id 9 shows that the user record was replaced along with the e-mail and the hash; 7
        // would be the first user's.
        QCOMPARE(json::wholeNumber(json::field(*user, "id")), 9);
    }

    void passwordChangeUpdatesTheHash_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("the kept e-mail") << "asha@kelmo.example" << "mpya-5678" << true;
        // The e-mail is compared here without regard to case or outer blanks, so this row replaces
        // the hash although the same text would not sign in.
        QTest::newRow("the kept e-mail, other case and blanks") << "  ASHA@kelmo.Example " << "mpya-5678" << true;
        QTest::newRow("another e-mail") << "juma@kelmo.example" << "mpya-5678" << false;
        // An empty new password is ignored and the old hash stays, so the old password goes on
        // working.
        QTest::newRow("empty new password") << "asha@kelmo.example" << "" << false;
    }
    void passwordChangeUpdatesTheHash()
    {
        QFETCH(QString, email);
        QFETCH(QString, newPassword);
        QFETCH(bool, replaced);
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1234"), userRecord(7, "asha@kelmo.example")));
        runTask(OfflineAuthService::updateCachedPasswordIfEmailMatches(email, newPassword));
        // The old password must work exactly when the hash was not replaced, so one comparison
        // covers both kinds of row.
        QCOMPARE(signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("zamani-1234")), !replaced);
        if (replaced)
            QVERIFY(signsIn(QStringLiteral("asha@kelmo.example"), newPassword));
    }

    void passwordChangeWithNothingCachedStoresNothing()
    {
        // No e-mail is kept here, and one read as empty would equal the empty argument. The
        // password key must stay absent, not merely hold no usable hash.
        runTask(OfflineAuthService::updateCachedPasswordIfEmailMatches(QStringLiteral(""), QStringLiteral("mpya-5678")));
        QVERIFY(!KeyValueStore::instance().getString(QString::fromLatin1(OfflineAuthService::kPasswordKey)));
    }

    void keptUserTextThatIsNotAnObject()
    {
        // A correct e-mail and hash are kept first, so in the steps below the outcome depends on
        // the user record alone.
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"), userRecord(7, "asha@kelmo.example")));
        // Valid JSON that is not an object, and likewise empty text, count as no sign-in and raise
        // no error.
        KeyValueStore::instance().setString(QString::fromLatin1(OfflineAuthService::kUserKey), QStringLiteral("[1,2]"));
        QVERIFY(!signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234")));
        KeyValueStore::instance().setString(QString::fromLatin1(OfflineAuthService::kUserKey), QString());
        QVERIFY(!signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234")));
        KeyValueStore::instance().setString(QString::fromLatin1(OfflineAuthService::kUserKey), QStringLiteral("{not json"));
        // Text that does not parse at all throws AppError instead, so a caller of tryOfflineLogin
        // has to handle both an empty result and an exception.
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"))));
    }

    void aPlainTextPasswordInTheStoreMatchesNothing()
    {
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234"), userRecord(7, "asha@kelmo.example")));
        // The hash is replaced by the very password used to sign in. The kept value is taken as
        // hash text and not compared as plain text, so it matches nothing.
        KeyValueStore::instance().setString(QString::fromLatin1(OfflineAuthService::kPasswordKey), QStringLiteral("siri-1234"));
        QVERIFY(!signsIn(QStringLiteral("asha@kelmo.example"), QStringLiteral("siri-1234")));
    }
    // The three keys of a sign-in go to disk in one atomic write: a crash or a full disk never
    // leaves one user's e-mail and hash beside another user's record.
    void theThreeKeysAreOneWrite()
    {
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("asha-pass"), userRecord(7, "asha@kelmo.example")));
        int writes = 0;
        // The hook is set after the first sign-in is stored, so the count covers the second
        // cacheLogin alone.
        KeyValueStore::setDiskStepHookForTesting([&] { ++writes; });
        runTask(OfflineAuthService::cacheLogin(QStringLiteral("juma@kelmo.example"), QStringLiteral("juma-pass"), userRecord(9, "juma@kelmo.example")));
        // The hook holds a reference to the local counter. It is cleared before QCOMPARE, which
        // returns from the test on failure and would leave the hook pointing at a dead variable.
        KeyValueStore::setDiskStepHookForTesting({});
        QCOMPARE(writes, 1);

        // A write that fails leaves the whole first sign-in in place.
        const QString blocker = KeyValueStore::instance().path() + QStringLiteral(".tmp");
        // A directory standing at the store's path plus .tmp makes the next write fail, and
        // cacheLogin reports that as an AppError.
        QVERIFY(QDir().mkpath(blocker));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(OfflineAuthService::cacheLogin(QStringLiteral("asha@kelmo.example"), QStringLiteral("asha-pass"), userRecord(7, "asha@kelmo.example"))));
        QVERIFY(QDir(blocker).removeRecursively());
        KeyValueStore::setStorePathForTesting(KeyValueStore::instance().path());
        // The failed write was for the first user, so the second user's e-mail, hash and record
        // must still belong together, with id 9.
        const auto user = runTask(OfflineAuthService::tryOfflineLogin(QStringLiteral("juma@kelmo.example"), QStringLiteral("juma-pass")));
        QVERIFY(user);
        QCOMPARE(json::wholeNumber(json::field(*user, "id")), 9);
    }
};

KELMO_TEST(TestOfflineAuth)
#include "tst_offline_auth.moc"
