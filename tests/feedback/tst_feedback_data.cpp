// The questionnaire's data rules: request addresses, version detection and answer parsing of
// rows of both versions, count chips and percentages, zone choices, and the text rules of
// the exports.
#include "feedback/feedback_data.h"
#include "core/server_config.h"
#include "support/test_registry.h"
#include "tst_feedback_data_rows.h"

#include <QTest>

using namespace katiba_feedback;

namespace {
// The result of tryParse is unwrapped at once, so the text must be valid JSON. Rows that test
// unreadable answers keep the bad text inside a string member, as kRow83 does, and the row itself
// still parses.
Json parsed(const char* text)
{
    return json::tryParse(QString::fromUtf8(text)).value();
}
std::optional<QString> opt(const QString& s)
{
    return s == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(s);
}
} // namespace

class FeedbackDataTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init before each data row and cleanup after it, also when a check failed, so the
    // addresses set here do not reach other tests. Both end in a slash, which baseAddresses
    // expects to be dropped from the bases.
    void init() { ServerConfig::setForTesting(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("http://127.0.0.1:9/kdt/new/api/")); }
    void cleanup() { ServerConfig::resetToBuiltIn(); }

    void requestPaths_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("analytics");
        QTest::addColumn<QString>("list");
        // The analytics address keeps its "?" without a parameter, and a zone is appended with
        // "&", giving "?&kanda=". The expected texts fix this exact form, so tidying the address
        // breaks these rows.
        QTest::newRow("no zone, no filter") << "<none>" << "" << "get_katiba_feedback_analytics.php?" << "get_katiba_feedback.php?limit=500";
        QTest::newRow("zone with a blank") << "KUSINI KATI" << "" << "get_katiba_feedback_analytics.php?&kanda=KUSINI%20KATI"
                                           << "get_katiba_feedback.php?limit=500&kanda=KUSINI%20KATI";
        // The ends are trimmed before encoding. The "&" has to become %26 or it would start a new
        // parameter, and "+" has to become %2B or a form decoder would read it as a blank. The
        // analytics address takes no name filter.
        QTest::newRow("filter trimmed and encoded") << "<none>" << "  Asha & Co+1 " << "get_katiba_feedback_analytics.php?"
                                                    << "get_katiba_feedback.php?limit=500&q=Asha%20%26%20Co%2B1";
        QTest::newRow("blank filter sends no q") << "MBEYA" << "   " << "get_katiba_feedback_analytics.php?&kanda=MBEYA"
                                                 << "get_katiba_feedback.php?limit=500&kanda=MBEYA";
        // The letter é is encoded from its two UTF-8 bytes, C3 and A9.
        QTest::newRow("non-ASCII filter") << "<none>" << "José" << "get_katiba_feedback_analytics.php?" << "get_katiba_feedback.php?limit=500&q=Jos%C3%A9";
    }
    void requestPaths()
    {
        QFETCH(QString, zone);
        QFETCH(QString, filter);
        QFETCH(QString, analytics);
        QFETCH(QString, list);
        QCOMPARE(analyticsPath(opt(zone)), analytics);
        QCOMPARE(listPath(opt(zone), filter), list);
    }

    void baseAddresses()
    {
        // The order matters as well as the content: the server root comes first, then its php_api
        // folder, then the same pair under the API address. The page tests expect a load to try
        // the bases in this order.
        QCOMPARE(feedbackBaseUrls(), (QStringList{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9/php_api"),
                                                  QStringLiteral("http://127.0.0.1:9/kdt/new/api"),
                                                  QStringLiteral("http://127.0.0.1:9/kdt/new/api/php_api")}));
        // The form's address is built from the server root, not from the API address.
        QCOMPARE(publicFormUrl(), QStringLiteral("http://127.0.0.1:9/katiba_feedback_form.html"));
    }

    // Rows of both versions: which version each is, and the answers read from it.
    void versionAndAnswers_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("analytics");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("answers");  // key=value;... sorted, or "-" for none

        // With an empty id list the version can come from the row alone, so the rows below that
        // use it test the rating marker and the comment lines.
        const QString noIds = QStringLiteral(R"({"v2":{"v2RowIds":[]}})");
        // The rating is no marker, so the listed id alone makes this row V2. The list holds "5" as
        // text and the row holds 5 as a number; the two must still match, with the unusable
        // entries beside it doing no harm.
        QTest::newRow("listed id with an ordinary rating") << QString::fromUtf8(kRow71)
                                                          << R"({"v2":{"v2RowIds":["5",0,"x"]}})" << true << "full_name=Asha";
        QTest::newRow("id as text listed as number") << R"({"id":"6","overall_rating":"Nzuri"})" << R"({"v2":{"v2RowIds":[6]}})" << true << "-";
        // Blanks round the marker are ignored. Of the answers, the one under a blank key is
        // dropped, while a null value is kept as an empty text, hence "age=" in the result.
        QTest::newRow("rating marker with blanks") << QString::fromUtf8(kRow74)
                                                   << noIds << true << "age=;region=MBEYA";
        QTest::newRow("rating marker in lower case") << R"({"id":8,"overall_rating":"katiba_v2"})" << noIds << false << "-";
        // The row has no rating, so the Form_Version line makes it V2. Each line is split at its
        // first colon, which leaves "a: b : c" whole as the note. Lines without a key or a colon
        // are dropped, and the second full_name replaces the first.
        QTest::newRow("version line in comments") << "{\"id\":9,\"extra_comments\":\"Form_Version: KATIBA_V2\\nfull_name: Zuhura \\u015e\\u00fckr\\u00fc\\nnote: a: b : c\\n: nothing\\nno colon\\nfull_name:  Zuhura Ş \"}"
                                                  << noIds << true << "Form_Version=KATIBA_V2;full_name=Zuhura Ş;note=a: b : c";
        // A JSON object without answers counts as no answers, so the comment lines are read
        // instead. The next two rows expect the same for an array and for text that does not
        // parse.
        QTest::newRow("empty JSON object falls back to lines") << R"({"id":10,"overall_rating":"KATIBA_V2","v2_answers_json":"{}","extra_comments":"gender: Ke"})"
                                                               << noIds << true << "gender=Ke";
        QTest::newRow("JSON array falls back to lines") << QString::fromUtf8(kRaw1)
                                                        << noIds << true << "gender=Me";
        QTest::newRow("text that is not JSON falls back") << QString::fromUtf8(kRow83)
                                                          << noIds << true << "region=RUKWA";
        QTest::newRow("legacy row") << R"({"id":13,"full_name":"Daudi","overall_rating":"Nzuri","extra_comments":"Asante"})" << noIds << false << "-";
        // Here v2 is an array where an object is expected. Its 14 must not be taken for a row id,
        // so the row stays legacy.
        QTest::newRow("malformed analysis") << R"({"id":14,"overall_rating":"Nzuri"})" << R"({"v2":[14]})" << false << "-";
    }
    void versionAndAnswers()
    {
        QFETCH(QString, row);
        QFETCH(QString, analytics);
        QFETCH(bool, v2);
        QFETCH(QString, answers);
        const Json r = json::tryParse(row).value();
        FeedbackForms forms;
        // The ids and the rows go in together because the version of a row is settled at the load.
        // The calls below ask about a row that was part of that load.
        forms.reset(extractV2Ids(json::tryParse(analytics).value()), {r});
        QCOMPARE(forms.isV2Row(r), v2);
        // Answers are read from V2 rows only; the "-" in the table's legacy rows is not compared.
        if (!v2)
            return;
        const V2Answers a = forms.parseV2Answers(r);
        QStringList pairs;
        for (auto it = a.begin(); it != a.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        // Sorting the joined pairs makes the comparison independent of the order in which the
        // container yields its keys.
        pairs.sort();
        QCOMPARE(pairs.isEmpty() ? QStringLiteral("-") : pairs.join(QLatin1Char(';')), answers);
    }

    // The version found at the load stays for the id, whatever the later analysis says; answers
    // from comment lines are kept per id.
    void cachesFollowTheLoad()
    {
        // Nothing in this row marks it as V2: the rating is an ordinary one and the comments have
        // no version line. Only the id passed to reset makes it so, and that must outlast the
        // emptied id list set after it.
        const Json row = parsed(R"({"id":21,"overall_rating":"Nzuri","extra_comments":"full_name: Asha"})");
        FeedbackForms forms;
        forms.reset({21}, {row});
        forms.setV2Ids({});
        QVERIFY(forms.isV2Row(row));
        QCOMPARE(forms.parseV2Answers(row).value(QStringLiteral("full_name")), QStringLiteral("Asha"));
        QVERIFY(forms.v2AnswersCache().contains(21));
        const Json jsonRow = parsed(kRaw2);
        // A new load empties the kept answers. Otherwise a row edited on the server, or another
        // row under the same id, would show the answers of the load before.
        forms.reset({}, {jsonRow});
        QVERIFY(forms.v2AnswersCache().isEmpty());
        QCOMPARE(forms.parseV2Answers(jsonRow).value(QStringLiteral("full_name")), QStringLiteral("B"));
        // Answers that came from v2_answers_json are parsed but not kept; the cache holds those
        // read from comment lines.
        QVERIFY(!forms.v2AnswersCache().contains(22));
    }

    void namesRegionsAndComments_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("comment");
        // The answers win over the row's own columns: the row says "Row", "R" and "col", yet name,
        // region and comment come from the answers, trimmed.
        QTest::newRow("V2 answers") << QString::fromUtf8(kRaw3)
                                    << "Ans" << "AR" << "c";
        // An empty name in the answers falls back to the column, and so do the region and comment
        // the answers lack. The blanks round " Row " and " col " are removed.
        QTest::newRow("V2 empty name falls back to the row") << QString::fromUtf8(kRaw4)
                                                             << "Row" << "R" << "col";
        QTest::newRow("V2 without any name") << QString::fromUtf8(kRaw5)
                                             << "Bila jina" << "" << "";
        QTest::newRow("legacy") << R"({"id":4,"full_name":"  ","region":" MBEYA ","extra_comments":" x "})" << "Bila jina" << "MBEYA" << "x";
    }
    void namesRegionsAndComments()
    {
        QFETCH(QString, row);
        const Json r = json::tryParse(row).value();
        FeedbackForms forms;
        forms.reset({}, {r});
        QTEST(forms.personName(r), "name");
        QTEST(forms.personRegion(r), "region");
        QTEST(forms.extraCommentText(r), "comment");
    }

    void nameFilter_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("passes");
        const QString v2 = QString::fromUtf8(kRaw6);
        const QString legacy = QStringLiteral(R"({"id":2,"full_name":"Grace Njeri","region":"DODOMA"})");
        QTest::newRow("spaces pass all") << v2 << "   " << true;
        // The filter is trimmed and compared without regard to case, also for letters outside
        // ASCII: "şÜkRü" must find "Şükrü".
        QTest::newRow("V2 name, any case") << v2 << " şÜkRü " << true;
        QTest::newRow("V2 region") << v2 << "mbe" << true;
        // The row's own column says "Other", but the answers carry another name. The filter looks
        // at the name that is shown, so this must not match.
        QTest::newRow("V2 ignores the row's own name") << v2 << "other" << false;
        QTest::newRow("legacy name") << legacy << "njeri" << true;
        QTest::newRow("legacy region") << legacy << "doDOMA" << true;
        QTest::newRow("legacy no match") << legacy << "asha" << false;
    }
    void nameFilter()
    {
        QFETCH(QString, row);
        QFETCH(QString, filter);
        const Json r = json::tryParse(row).value();
        FeedbackForms forms;
        forms.reset({}, {r});
        QTEST(forms.matchesNameFilter(r, filter), "passes");
    }

    void summaryAndChips()
    {
        // The summary cuts 6.9 down to 6. In the count lists a total of 2.0 reads as 0, while the
        // text "4" reads as 4. An entry without a label becomes "N/A", and one that is not an
        // object is left out.
        const Json analysis = parsed(R"({"summary":{"total":10,"v2Total":6.9,"legacyTotal":4},
            "overall":[{"label":"Nzuri","total":2},{"total":3},{"label":"Wastani","total":2.0},"skip",{"label":"Hafifu","total":"4"}]})");
        const Summary s = summaryOf(analysis);
        QCOMPARE(s.total, 10);
        QCOMPARE(s.v2Total, 6);
        QCOMPARE(s.legacyTotal, 4);
        const QList<CountEntry> entries = countList(json::field(analysis, "overall"));
        QStringList chips;
        for (const CountEntry& e : entries)
            chips << chipText(e, s.total);
        QCOMPARE(chips, (QStringList{QStringLiteral("Nzuri: 2 (20.0%)"), QStringLiteral("N/A: 3 (30.0%)"),
                                     QStringLiteral("Wastani: 0 (0.0%)"), QStringLiteral("Hafifu: 4 (40.0%)")}));
        QCOMPARE(chipText({QStringLiteral("Ndiyo"), 3}, 8), QStringLiteral("Ndiyo: 3 (37.5%)"));
        // A total of zero gives "0.0", so an empty report never divides by zero.
        QCOMPARE(percentText(3, 0), QStringLiteral("0.0"));
        QCOMPARE(percentText(1, 3), QStringLiteral("33.3"));
        // Wrong shapes give empty results, not errors: a summary that is an array reads as zeros,
        // and an object where a count list belongs gives no entries.
        QCOMPARE(summaryOf(parsed(R"({"summary":[1]})")).total, 0);
        QVERIFY(countList(parsed(R"({"a":1})")).isEmpty());
    }

    void zoneChoices_data()
    {
        QTest::addColumn<QString>("denomination");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not an array") << R"({"label":"KATI"})" << "KATI" << QStringList{} << "<none>";
        // " kati " is trimmed and listed before "Mashariki", which a case-sensitive order would
        // not do. The selection " mashariki " is matched without case or blanks, and the answer is
        // the spelling of the option, so the selector can find it in its list.
        QTest::newRow("case duplicates keep the first spelling") << R"([{"label":"Mashariki"},{"label":"MASHARIKI"},{"label":" kati "}])"
                                                                 << " mashariki " << QStringList{"kati", "Mashariki"} << "Mashariki";
        // Only "ZIWA" is a usable zone here: "N/A" in either case, blanks, an entry without a
        // label and a plain number are dropped.
        QTest::newRow("N/A and blanks dropped") << R"([{"label":"n/a"},{"label":"N/A"},{"label":"  "},{"total":3},5,{"label":"ZIWA"}])"
                                                << "<none>" << QStringList{"ZIWA"} << "<none>";
        QTest::newRow("sorted by lower case") << R"([{"label":"ziwa"},{"label":"KATI"},{"label":"Mbeya"}])" << "ZIWA"
                                              << QStringList{"KATI", "Mbeya", "ziwa"} << "ziwa";
        // A zone that is not among the options resolves to none. The page test
        // zoneSelectorFollowsTheChoices shows what the selector then displays.
        QTest::newRow("missing choice shows none") << R"([{"label":"KATI"}])" << "RUKWA" << QStringList{"KATI"} << "<none>";
        QTest::newRow("blank selection") << R"([{"label":"KATI"}])" << "  " << QStringList{"KATI"} << "<none>";
    }
    void zoneChoices()
    {
        QFETCH(QString, denomination);
        QFETCH(QString, selected);
        QFETCH(QStringList, options);
        QFETCH(QString, shown);
        Json analysis = Json::object();
        analysis["denomination"] = json::tryParse(denomination).value();
        const QStringList got = kandaOptions(analysis);
        QCOMPARE(got, options);
        const auto resolved = resolvedSelectedKanda(got, opt(selected));
        QCOMPARE(resolved.value_or(QStringLiteral("<none>")), shown);
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // A run of characters outside ASCII letters and digits becomes one underscore: the point
        // and the blank after "M" give a single "_".
        QTest::newRow("point and blank") << "Asha M. Kimaro" << "Asha_M_Kimaro";
        // The blank, "Ş" and "ü" are one run, then "kr" stays, then the last "ü" is a run of its
        // own, which gives "Zuhura_kr_".
        QTest::newRow("letters outside ASCII") << "Zuhura Şükrü" << "Zuhura_kr_";
        QTest::newRow("only non-ASCII letters") << "Ёлка" << "_";
        // Points and slashes are replaced like other characters, so the result cannot name another
        // folder.
        QTest::newRow("path characters") << "../../etc/passwd" << "_etc_passwd";
        QTest::newRow("hyphen and apostrophe") << "O'Neil-Kimaro" << "O_Neil_Kimaro";
        QTest::newRow("cut at 60") << QString(70, QLatin1Char('a')) << QString(60, QLatin1Char('a'));
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QTEST(safeName(name), "safe");
    }

    void previews()
    {
        // The limit is 220 characters: a text of exactly that length stays whole, and one of 221
        // is cut to 220 with "..." added.
        const QString exact(220, QLatin1Char('x'));
        QCOMPARE(valuePreview(exact), exact);
        QCOMPARE(valuePreview(exact + QLatin1Char('y')), exact + QStringLiteral("..."));
        // Line breaks turn into blanks and the ends are trimmed, so a preview stays on one line.
        QCOMPARE(valuePreview(QStringLiteral(" a\nb \n")), QStringLiteral("a b"));
        QCOMPARE(nonEmptyOrDash(QStringLiteral("  ")), QStringLiteral("-"));
    }

    void keyListsAndLabels()
    {
        // These counts guard the lists against an entry lost or added unnoticed; a deliberate
        // change to the questionnaire has to change them too.
        QCOMPARE(v2BasicKeys().size(), 13);
        QCOMPARE(v2DetailKeys().size(), 29);
        // An unknown key is returned as its own label, so a label equal to its key would mean that
        // the key has no entry in the label table.
        for (const QString& key : v2BasicKeys() + v2DetailKeys())
            QVERIFY2(v2AnswerLabel(key) != key, qPrintable(key));
        QCOMPARE(v2AnswerLabel(QStringLiteral("unknown_key")), QStringLiteral("unknown_key"));
        QCOMPARE(v2GroupCards().size(), 13);
        QCOMPARE(legacyGroupCards().size(), 5);
    }
};

KELMO_TEST(FeedbackDataTest)
#include "tst_feedback_data.moc"
