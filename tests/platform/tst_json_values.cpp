#include "platform/app_error.h"
#include "platform/json_values.h"
#include "platform/url_encoding.h"
#include "support/test_registry.h"

#include <QTest>

class JsonValuesTest : public QObject {
    Q_OBJECT
private slots:
    void textForm_data()
    {
        QTest::addColumn<QString>("jsonText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << "42" << "42";
        QTest::newRow("whole real") << "12.0" << "12.0";
        QTest::newRow("real") << "0.1" << "0.1";
        QTest::newRow("string") << "\" Mbeya \"" << " Mbeya ";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("bool") << "true" << "true";
        QTest::newRow("big real") << "1e21" << "1e+21";
        QTest::newRow("object") << R"({"b":1,"a":2})" << R"({"b":1,"a":2})";
    }
    void textForm()
    {
        QFETCH(QString, jsonText);
        QFETCH(QString, expected);
        QCOMPARE(json::text(json::parse(jsonText)), expected);
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("jsonText");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << "7" << qint64(7);
        QTest::newRow("text") << "\" 12 \"" << qint64(12);
        QTest::newRow("real text") << "\"12.9\"" << qint64(12);
        QTest::newRow("real") << "3.7" << qint64(3);
        QTest::newRow("not numeric") << "\"abc\"" << qint64(0);
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("list") << "[1]" << qint64(0);
    }
    void wholeNumbers()
    {
        QFETCH(QString, jsonText);
        QFETCH(qint64, expected);
        QCOMPARE(json::wholeNumber(json::parse(jsonText)), expected);
    }

    void lenientAccess()
    {
        const Json list = json::parse(R"([1,2])");
        QCOMPARE(json::list(list).size(), size_t(2));
        QCOMPARE(json::list(json::parse(R"({"data":[1,2,3]})")).size(), size_t(3));
        QCOMPARE(json::list(json::parse(R"({"data":{"a":1}})")).size(), size_t(0));
        QVERIFY(json::field(list, "x").is_null());          // not an object
        QVERIFY(json::field(Json("s"), "x").is_null());
        QVERIFY(!json::isTrue(Json("true")));
        QVERIFY(!json::isTrue(Json(1)));
        QVERIFY(json::isTrue(Json(true)));
        QVERIFY(!json::tryParse(QByteArray("<html>")));
        QVERIFY(!json::tryParse(QByteArray()));
        // Key order and the integer/real distinction survive a round trip.
        QCOMPARE(json::dump(json::parse(R"({"z":1,"a":700.0})")), QStringLiteral(R"({"z":1,"a":700.0})"));
    }

    void errorTexts()
    {
        // A body that is not JSON is a platform error: its own text, as the decoder gives it.
        QString shown;
        try {
            json::parse(QStringLiteral("<html>"));
        } catch (const std::exception& e) {
            shown = errorText(e);
        }
        QVERIFY2(shown.startsWith(QLatin1String("FormatException: ")), qPrintable(shown));
        // An error the application raises with a message reads "Exception: " + the message;
        // network errors keep the network layer's text.
        QCOMPARE(errorText(AppError(QStringLiteral("Imeshindikana"))), QStringLiteral("Exception: Imeshindikana"));
        QCOMPARE(errorText(NetworkError(QStringLiteral("Connection refused"))), QStringLiteral("Connection refused"));
        QCOMPARE(errorText(PlatformError(QStringLiteral("Cannot write the store"))), QStringLiteral("Cannot write the store"));
    }

    void percentEncoding()
    {
        QCOMPARE(url::encode(QStringLiteral("a+b&c=d e/é")), QStringLiteral("a%2Bb%26c%3Dd%20e%2F%C3%A9"));
        QCOMPARE(url::query({{"q", "Juma Ali"}, {"zone", "KUSINI KATI"}}), QStringLiteral("q=Juma%20Ali&zone=KUSINI%20KATI"));
    }
};
KELMO_TEST(JsonValuesTest)

#include "tst_json_values.moc"
