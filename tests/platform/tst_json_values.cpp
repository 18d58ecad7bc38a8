/*
 * Runs the JSON helpers over short texts and checks what they make of them: display text, numbers,
 * lists and fields, then the limits on depth and range, the error texts and the URL encoding.
 * Where a slot has a twin ending in _data, the twin fills a table and the slot runs once per row.
 * Parsing comes in two forms, tryParse with an empty optional and parse with an exception, and the
 * rejected replies must fail in both. The slots share no state, so their order does not matter.
 */
#include "platform/app_error.h"
#include "platform/json_bounds.h"
#include "platform/json_values.h"
#include "platform/url_encoding.h"
#include "support/test_registry.h"

#include <QTest>
#include <limits>

class JsonValuesTest : public QObject {
    Q_OBJECT
private slots:
    void textForm_data()
    {
        QTest::addColumn<QString>("jsonText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << "42" << "42";
        // A whole real keeps its ".0", so 12 and 12.0 do not read the same.
        QTest::newRow("whole real") << "12.0" << "12.0";
        QTest::newRow("real") << "0.1" << "0.1";
        // Strings come without their quotes and with their blanks kept.
        QTest::newRow("string") << "\" Mbeya \"" << " Mbeya ";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("bool") << "true" << "true";
        QTest::newRow("big real") << "1e21" << "1e+21";
        QTest::newRow("whole amount written out") << "2000000.0" << "2000000.0";
        QTest::newRow("amount with a half") << "2500000.5" << "2500000.5";
        // Reals up to this size are written out in full; 1e21 above already takes an exponent.
        QTest::newRow("largest written out") << "1e20" << "100000000000000000000.0";
        QTest::newRow("small real written out") << "0.000001" << "0.000001";
        // The lower edge of the written-out form: 0.000001 is still written out, 1e-7 is not.
        QTest::newRow("tiny real") << "1e-7" << "1e-07";
        // Keys keep the order they came in, b before a, and are not sorted.
        QTest::newRow("object") << R"({"b":1,"a":2})" << R"({"b":1,"a":2})";
    }
    void textForm()
    {
        QFETCH(QString, jsonText);
        QFETCH(QString, expected);
        QCOMPARE(json::text(json::parse(jsonText)), expected);
    }

    // Whatever cannot be read as a number gives the fallback, which is 0 when the caller names
    // none.
    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("jsonText");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << "7" << qint64(7);
        QTest::newRow("text") << "\" 12 \"" << qint64(12);
        // Fractions are cut off, not rounded: 12.9 gives 12, in a text as in a number.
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
        // An object that wraps its list under "data" is taken as that list; when "data" holds
        // something else the result is an empty list, not an error.
        QCOMPARE(json::list(json::parse(R"({"data":[1,2,3]})")).size(), size_t(3));
        QCOMPARE(json::list(json::parse(R"({"data":{"a":1}})")).size(), size_t(0));
        QVERIFY(json::field(list, "x").is_null());          // not an object
        QVERIFY(json::field(Json("s"), "x").is_null());
        // Only the JSON value true counts; the text "true" and the number 1 do not.
        QVERIFY(!json::isTrue(Json("true")));
        QVERIFY(!json::isTrue(Json(1)));
        QVERIFY(json::isTrue(Json(true)));
        QVERIFY(!json::tryParse(QByteArray("<html>")));
        // No bytes at all is a failed parse, not a null value.
        QVERIFY(!json::tryParse(QByteArray()));
        // Key order and the integer/real distinction survive a round trip.
        QCOMPARE(json::dump(json::parse(R"({"z":1,"a":700.0})")), QStringLiteral(R"({"z":1,"a":700.0})"));
    }

    // Replies that are not JSON to the readers: nested too deep (copying or writing such a
    // value recursed once per level and overflowed the stack), or a number beyond a double.
    void rejectedReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Opening and closing brackets balance, so the depth is the only thing wrong with these
        // replies.
        const auto nested = [](int depth, char open, char close) {
            return QByteArray(depth, open) + QByteArray(depth, close);
        };
        QTest::newRow("100000 lists deep") << nested(100000, '[', ']');
        // The first depth refused; deepestAcceptedNesting checks the one just below it.
        QTest::newRow("one level too deep") << nested(json::kMaxNestingDepth + 1, '[', ']');
        QByteArray objects;
        for (int i = 0; i < 100000; ++i)
            objects += "{\"a\":";
        // Every level opened with {"a": gets its closing brace around the innermost 1, so this is
        // well-formed apart from its depth.
        objects += "1" + QByteArray(100000, '}');
        QTest::newRow("100000 objects deep") << objects;
        // Depth hidden under a key of an ordinary looking reply is refused like depth at the top.
        QTest::newRow("deep inside a settings reply") << (QByteArray(R"({"success":true,"data":)") + nested(5000, '[', ']') + "}");
        // The largest double is about 1.8e308, so this would otherwise become infinity.
        QTest::newRow("real beyond a double") << QByteArray(R"({"jumla_kiasi":1e309})");
        QTest::newRow("negative real beyond a double") << QByteArray("-1e400");
    }
    void rejectedReplies()
    {
        QFETCH(QByteArray, reply);
        // Bytes and text go through separate overloads, and both must refuse.
        QVERIFY(!json::tryParse(reply));
        QVERIFY(!json::tryParse(QString::fromUtf8(reply)));
        try {
            json::parse(QString::fromUtf8(reply));
            QFAIL("parsed");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("FormatException: ")), qPrintable(e.message()));
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("escaped as another error: ") + QString::fromUtf8(e.what())));
        }
    }

    // Only brackets outside strings count towards the nesting; a string ends at the first
    // quote without a backslash before it.
    void nestingCountsBracketsOutsideStrings_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        const QByteArray tooDeep = QByteArray(json::kMaxNestingDepth + 1, '[') + QByteArray(json::kMaxNestingDepth + 1, ']');
        const QByteArray brackets(1000, '[');
        QTest::newRow("brackets in a string") << ("[\"" + brackets + "\"]") << true;
        // The reply starts with ["\" and then the brackets: the escaped quote does not end the
        // string, so they are still text.
        QTest::newRow("brackets after an escaped quote") << ("[\"\\\"" + brackets + "\"]") << true;
        // Here the string is a lone escaped quote and does end; the brackets after it are real
        // nesting.
        QTest::newRow("too deep after an escaped quote") << ("[\"\\\"\"," + tooDeep + "]") << false;
        // The backslash is itself escaped, so the quote after it closes the string. Taking that
        // quote as escaped would hide the nesting that follows.
        QTest::newRow("too deep after an escaped backslash") << ("[\"\\\\\"," + tooDeep + "]") << false;
        // Braces in the key do not count, but counting must go on again once the key has ended.
        QTest::newRow("too deep after a key with braces") << ("{\"{{[[\":" + tooDeep + "}") << false;
        QTest::newRow("a string left open") << ("[\"" + brackets) << false;
    }
    void nestingCountsBracketsOutsideStrings()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        const std::optional<Json> value = json::tryParse(reply);
        QCOMPARE(bool(value), accepted);
        // An accepted reply must be written back byte for byte, brackets and escapes included.
        if (value)
            QCOMPARE(json::dumpUtf8(*value), reply);
    }

    void deepestAcceptedNesting()
    {
        const QByteArray deepest = QByteArray(json::kMaxNestingDepth, '[') + QByteArray(json::kMaxNestingDepth, ']');
        const std::optional<Json> value = json::tryParse(deepest);
        QVERIFY(value);
        // The copy is made on purpose: copying and writing go down level by level, and both must
        // work at the greatest depth that parsing lets in.
        const Json copy = *value;
        QCOMPARE(json::dumpUtf8(copy), deepest);
    }

    // Numbers outside the 64-bit range count as not a number; none reaches a cast.
    void outOfRangeNumbers_data()
    {
        // The columns are the results of wholeNumber, strictWholeNumber (whether it has a value)
        // and real. The fallback is -5, which no row contains, so a fallback cannot be mistaken
        // for a number that was read.
        QTest::addColumn<QString>("jsonText");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<double>("real");
        // Below -2^63 (about -9.22e18), so there is no whole number, while the real is read as it
        // is.
        QTest::newRow("-1e19") << "-1e19" << qint64(-5) << false << -1e19;
        QTest::newRow("1e300") << "1e300" << qint64(-5) << false << 1e300;
        QTest::newRow("text 1e300") << "\"1e300\"" << qint64(-5) << false << 1e300;
        // Too large even for a double, so the real falls back too. It can only come as a text,
        // since a bare 1e309 does not parse.
        QTest::newRow("text 1e309") << "\"1e309\"" << qint64(-5) << false << -5.0;
        QTest::newRow("text inf") << "\"inf\"" << qint64(-5) << false << -5.0;
        QTest::newRow("text nan") << "\"nan\"" << qint64(-5) << false << -5.0;
        // This fits an unsigned 64-bit number only; a cast to signed would turn it into -1.
        QTest::newRow("2^64-1") << "18446744073709551615" << qint64(-5) << false << 18446744073709551615.0;
        QTest::newRow("2^63") << "9223372036854775808" << qint64(-5) << false << 9223372036854775808.0;
        QTest::newRow("text 2^63") << "\"9223372036854775808\"" << qint64(-5) << false << 9223372036854775808.0;
        // As a double this rounds up to 2^63, so the whole number has to be taken from the integer
        // and not by way of the real.
        QTest::newRow("INT64_MAX") << "9223372036854775807" << std::numeric_limits<qint64>::max() << true << 9223372036854775807.0;
        QTest::newRow("INT64_MIN") << "-9223372036854775808" << std::numeric_limits<qint64>::min() << true << -9223372036854775808.0;
        // A double holds -2^63 exactly, so the lenient reading accepts it; the strict one refuses
        // it for being written as a real.
        QTest::newRow("real -2^63") << "-9223372036854775808.0" << std::numeric_limits<qint64>::min() << false << -9223372036854775808.0;
    }
    void outOfRangeNumbers()
    {
        QFETCH(QString, jsonText);
        QFETCH(qint64, whole);
        QFETCH(bool, strict);
        QFETCH(double, real);
        const Json value = json::parse(jsonText);
        QCOMPARE(json::wholeNumber(value, -5), whole);
        QCOMPARE(json::strictWholeNumber(value).has_value(), strict);
        if (strict)
            QCOMPARE(*json::strictWholeNumber(value), whole);
        QCOMPARE(json::real(value, -5.0), real);
    }

    void saturatingSums()
    {
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QCOMPARE(json::saturatingAdd(max, 1), max);
        // Reaches the maximum exactly, without any clamping.
        QCOMPARE(json::saturatingAdd(max - 1, 1), max);
        QCOMPARE(json::saturatingAdd(min, -1), min);
        // Opposite signs cannot overflow: -2^63 + (2^63 - 1) = -1.
        QCOMPARE(json::saturatingAdd(min, max), qint64(-1));
        QCOMPARE(json::saturatingAdd(2, 3), qint64(5));
        QCOMPARE(json::truncatedWhole(-1e19), std::nullopt);
        // Cut towards zero: -2.5 gives -2, where rounding down would give -3.
        QCOMPARE(json::truncatedWhole(-2.5), std::optional<qint64>(-2));
    }

    void errorTexts()
    {
        // An answer that is not JSON, or that the JSON library cannot take as the kind asked for,
        // is shown as one that could not be read; the parser's own text stays in the error (and
        // the log) only.
        const QString unreadable = QStringLiteral("Jibu la server halikuweza kusomwa.");
        // Both start empty, so a call that does not throw fails the checks after it.
        QString shown;
        QString kept;
        try {
            json::parse(QStringLiteral("<html>"));
        } catch (const std::exception& e) {
            shown = errorText(e);
            kept = QString::fromUtf8(e.what());
        }
        QCOMPARE(shown, unreadable);
        QVERIFY2(kept.startsWith(QLatin1String("FormatException: ")), qPrintable(kept));
        // Emptied so that the next check cannot pass on the text left by the previous one.
        shown.clear();
        try {
            (void)Json("text").get<bool>();
        } catch (const std::exception& e) {
            shown = errorText(e);
        }
        QCOMPARE(shown, unreadable);
        // A text the program stored itself keeps the parser's text where it is shown.
        shown.clear();
        // Input as broken as the "<html>" above, but parseStored lets the parser's text through to
        // the user.
        try {
            json::parseStored(QStringLiteral("{not json"));
        } catch (const std::exception& e) {
            shown = errorText(e);
        }
        QVERIFY2(shown.startsWith(QLatin1String("FormatException: ")), qPrintable(shown));
        // An error the application raises with a message reads "Exception: " + the message;
        // network errors keep the network layer's text.
        QCOMPARE(errorText(AppError(QStringLiteral("Imeshindikana"))), QStringLiteral("Exception: Imeshindikana"));
        // Shown without the "Exception: " prefix, and the same goes for a PlatformError below.
        QCOMPARE(errorText(NetworkError(QStringLiteral("Connection refused"))), QStringLiteral("Connection refused"));
        QCOMPARE(errorText(PlatformError(QStringLiteral("Cannot write the store"))), QStringLiteral("Cannot write the store"));
    }

    void percentEncoding()
    {
        // A space becomes %20 and not a plus sign, the slash is encoded too, and é becomes its two
        // UTF-8 bytes, C3 and A9.
        QCOMPARE(url::encode(QStringLiteral("a+b&c=d e/é")), QStringLiteral("a%2Bb%26c%3Dd%20e%2F%C3%A9"));
        // Names and values are encoded one by one, so the = and & that join them stay as they are;
        // the pairs keep their order.
        QCOMPARE(url::query({{"q", "Juma Ali"}, {"zone", "KUSINI KATI"}}), QStringLiteral("q=Juma%20Ali&zone=KUSINI%20KATI"));
    }
};
KELMO_TEST(JsonValuesTest)

#include "tst_json_values.moc"
