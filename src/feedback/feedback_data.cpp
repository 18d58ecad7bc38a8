/*
 * Turns the server's JSON rows and analysis into the text, counts and zone choices of the feedback
 * report, and builds its request addresses. The analysis gives the V2 ids, FeedbackForms::reset
 * combines them with each row's own markers to settle its version, and the person, region, comment
 * and filter methods then choose between parsed answers and plain columns. State that lasts
 * between calls sits in FeedbackForms, keyed by row id. So reset must run for each new load before
 * its rows are queried, or answers kept from the former load could come back.
 */
#include "feedback_data.h"

#include "core/server_config.h"
#include "platform/url_encoding.h"

#include <QRegularExpression>
#include <algorithm>

namespace katiba_feedback {

namespace {

QString dataTextOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

// Parses a whole decimal number after trimming: " 42 " gives 42, while an empty text, "4.0", "12a"
// or a number beyond 64 bits gives nothing, so callers can tell a failed parse from a real 0.
std::optional<qint64> parseWhole(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Addresses

QStringList feedbackBaseUrls()
{
    QString root = ServerConfig::primaryServerRoot();
    // A loop, so that a root ending in several slashes is cut as well; each suffix below brings
    // its own leading "/", which would otherwise be doubled.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return {root, root + QStringLiteral("/php_api"), root + QStringLiteral("/kdt/new/api"),
            root + QStringLiteral("/kdt/new/api/php_api")};
}

// The page name is joined on without a separator, so the address relies on the root ending in "/",
// unlike the bases above, which strip it first.
QString publicFormUrl()
{
    return ServerConfig::primaryServerRoot() + QStringLiteral("katiba_feedback_form.html");
}

// The leading "&" lets the part follow a query already begun, and no zone drops the parameter
// entirely. A zone that is set but empty still sends "&kanda=". Encoding matters because zone
// names can hold blanks, as in "KUSINI KATI".
QString zonePart(const std::optional<QString>& kanda)
{
    if (!kanda)
        return {};
    return QStringLiteral("&kanda=") + url::encode(*kanda);
}

QString analyticsPath(const std::optional<QString>& kanda)
{
    return QStringLiteral("get_katiba_feedback_analytics.php?") + zonePart(kanda);
}

// Zone "KATI" with the filter " mbeya " gives
// "get_katiba_feedback.php?limit=500&kanda=KATI&q=mbeya". The path is relative and has no leading
// "/", and the bases have no trailing one, so whoever joins them must add it.
QString listPath(const std::optional<QString>& kanda, const QString& nameFilter)
{
    QString path = QStringLiteral("get_katiba_feedback.php?limit=500") + zonePart(kanda);
    const QString q = nameFilter.trimmed();
    // A filter of blanks alone adds no q, so the request is the same as without a filter.
    if (!q.isEmpty())
        path += QStringLiteral("&q=") + url::encode(q);
    return path;
}

// ---------------------------------------------------------------------------------------------
// Versions and answers

std::optional<qint64> rowId(const Json& row)
{
    // A row without an integer id cannot be cached: FeedbackForms then works out its version and
    // answers anew on each call.
    return parseWhole(dataTextOf(row, "id"));
}

// A missing or wrongly typed level yields an empty set, not an error, and detectV2 then rests on
// the row's own markers alone.
QSet<qint64> extractV2Ids(const Json& analytics)
{
    QSet<qint64> ids;
    const Json& v2 = json::field(analytics, "v2");
    if (!v2.is_object())
        return ids;
    const Json& list = json::field(v2, "v2RowIds");
    if (!list.is_array())
        return ids;
    for (const Json& element : list) {
        // An element that does not parse becomes -1 and is dropped by the same test as zero and
        // negative ids; duplicates collapse in the set.
        const qint64 id = parseWhole(json::text(element)).value_or(-1);
        if (id > 0)
            ids.insert(id);
    }
    return ids;
}

// One sign is enough. The rating must equal the marker once trimmed, letter case included, while
// the version line may stand anywhere in the comments and in any letter case, so "Form_Version:
// KATIBA_V2" on a later line counts.
bool detectV2(const Json& row, const QSet<qint64>& v2Ids)
{
    if (const auto id = rowId(row); id && v2Ids.contains(*id))
        return true;
    if (dataTextOf(row, "overall_rating").trimmed() == QLatin1String("KATIBA_V2"))
        return true;
    return dataTextOf(row, "extra_comments").toLower().contains(QLatin1String("form_version: katiba_v2"));
}

// The JSON column wins as a whole: the comment lines are read only when it gave no answer, so the
// two sources are not mixed. Keys are case-sensitive and are not checked against the known key
// lists.
ParsedAnswers parseAnswers(const Json& row)
{
    ParsedAnswers out;
    const QString raw = dataTextOf(row, "v2_answers_json").trimmed();
    if (!raw.isEmpty()) {
        // Broken JSON, or valid JSON that is not an object, leaves the answers empty and so leads
        // to the comment lines below.
        if (const auto decoded = json::tryParse(raw); decoded && decoded->is_object()) {
            for (auto it = decoded->begin(); it != decoded->end(); ++it) {
                const QString key = QString::fromStdString(it.key()).trimmed();
                // A key that is blank after trimming is dropped. An empty value is kept, so its
                // key still counts as an answer and stops the fallback: {"region": ""} gives one
                // answer with empty text.
                if (!key.isEmpty())
                    out.answers.insert(key, json::text(it.value()).trimmed());
            }
        }
    }
    // An empty object "{}" reaches this test with no answers and falls through, leaving fromJson
    // false. FeedbackForms::parseV2Answers uses that flag to decide whether to keep the result.
    if (!out.answers.isEmpty()) {
        out.fromJson = true;
        return out;
    }
    const QStringList lines = dataTextOf(row, "extra_comments").split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The first colon splits, so "region: Mbeya: mjini" gives the key "region" and the value
        // "Mbeya: mjini". A line without a colon gives -1 and one that starts with it gives 0;
        // neither has a key.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed();
        // A key met again on a later line replaces the earlier value. The version line itself ends
        // up here as the answer "form_version", which the PDF's field list leaves out.
        if (!key.isEmpty())
            out.answers.insert(key, line.mid(colon + 1).trimmed());
    }
    return out;
}

// The order here is the order in which the PDF prints the first step's fields, because v2Fields
// walks this list. An answer whose key is in neither list does not reach the PDF's sections.
const QStringList& v2BasicKeys()
{
    static const QStringList keys{
        QStringLiteral("full_name"), QStringLiteral("gender"), QStringLiteral("age_group"), QStringLiteral("region"),
        QStringLiteral("denomination"), QStringLiteral("has_read_constitution"), QStringLiteral("understanding_level"),
        QStringLiteral("overall_rating"), QStringLiteral("target_clause"), QStringLiteral("amendment_suggestion"),
        QStringLiteral("suggestion_reason"), QStringLiteral("extra_comments"), QStringLiteral("consent_use")};
    return keys;
}

// Also in printing order, and with no key of the basic list, so that no answer prints twice. A key
// added here needs an entry in v2AnswerLabel too, or the raw key is shown as its label.
const QStringList& v2DetailKeys()
{
    static const QStringList keys{
        QStringLiteral("governance_satisfaction"), QStringLiteral("governance_satisfaction_reason"),
        QStringLiteral("governance_structure_suggestion"), QStringLiteral("chairperson_duties"),
        QStringLiteral("secretary_duties"), QStringLiteral("agree_two_deputies"), QStringLiteral("agree_two_deputies_reason"),
        QStringLiteral("income_sources_suggestion"), QStringLiteral("agree_remove_secretariat"),
        QStringLiteral("agree_remove_secretariat_reason"), QStringLiteral("suggest_remove_departments"),
        QStringLiteral("suggest_remove_departments_reason"), QStringLiteral("departments_to_remove"),
        QStringLiteral("suggest_merge_departments"), QStringLiteral("suggest_merge_departments_reason"),
        QStringLiteral("departments_to_merge"), QStringLiteral("retirement_age"),
        QStringLiteral("agree_foreign_branches_recognized"), QStringLiteral("agree_foreign_branches_recognized_reason"),
        QStringLiteral("agree_foreign_assets_clarity"), QStringLiteral("agree_foreign_assets_clarity_reason"),
        QStringLiteral("suggest_independent_foreign_zones"), QStringLiteral("suggest_independent_foreign_zones_reason"),
        QStringLiteral("agree_zone_leaders_manage_both"), QStringLiteral("agree_zone_leaders_manage_both_reason"),
        QStringLiteral("multiple_positions_preference"), QStringLiteral("know_kelmo_flag"),
        QStringLiteral("suggest_flag_change"), QStringLiteral("flag_change_reason")};
    return keys;
}

QString v2AnswerLabel(const QString& key)
{
    // Built on the first call and reused. The lookup is exact, so the keys must match those of the
    // two lists above letter for letter.
    static const QHash<QString, QString> labels{
        {QStringLiteral("full_name"), QStringLiteral("Jina Kamili")},
        {QStringLiteral("gender"), QStringLiteral("Jinsia")},
        {QStringLiteral("age_group"), QStringLiteral("Umri")},
        {QStringLiteral("region"), QStringLiteral("Mkoa")},
        {QStringLiteral("denomination"), QStringLiteral("Kanda")},
        {QStringLiteral("has_read_constitution"), QStringLiteral("Ameisoma Katiba ya KELMO")},
        {QStringLiteral("understanding_level"), QStringLiteral("Uelewa wa Katiba ya KELMO")},
        {QStringLiteral("overall_rating"), QStringLiteral("Tathmini ya jumla ya Katiba ya KELMO")},
        {QStringLiteral("target_clause"), QStringLiteral("Kifungu cha kuboreshwa")},
        {QStringLiteral("amendment_suggestion"), QStringLiteral("Pendekezo la marekebisho")},
        {QStringLiteral("suggestion_reason"), QStringLiteral("Sababu ya pendekezo")},
        {QStringLiteral("extra_comments"), QStringLiteral("Maoni ya ziada")},
        {QStringLiteral("consent_use"), QStringLiteral("Ridhaa ya matumizi ya maoni")},
        {QStringLiteral("governance_satisfaction"), QStringLiteral("Ridhika na muundo wa uongozi")},
        {QStringLiteral("governance_satisfaction_reason"), QStringLiteral("Sababu ya Ndiyo (muundo wa uongozi)")},
        {QStringLiteral("governance_structure_suggestion"), QStringLiteral("Mapendekezo ya muundo wa uongozi")},
        {QStringLiteral("chairperson_duties"), QStringLiteral("Majukumu ya Mwenyekiti")},
        {QStringLiteral("secretary_duties"), QStringLiteral("Majukumu ya Katibu Mkuu")},
        {QStringLiteral("agree_two_deputies"), QStringLiteral("Naibu Katibu Mkuu wawili")},
        {QStringLiteral("agree_two_deputies_reason"), QStringLiteral("Sababu ya Ndiyo (manaibu wawili)")},
        {QStringLiteral("income_sources_suggestion"), QStringLiteral("Vyanzo vingine vya mapato")},
        {QStringLiteral("agree_remove_secretariat"), QStringLiteral("Sekretarieti iondolewe")},
        {QStringLiteral("agree_remove_secretariat_reason"), QStringLiteral("Sababu ya Ndiyo (sekretarieti)")},
        {QStringLiteral("suggest_remove_departments"), QStringLiteral("Idara ziondolewe")},
        {QStringLiteral("suggest_remove_departments_reason"), QStringLiteral("Sababu ya Ndiyo (ondoa idara)")},
        {QStringLiteral("departments_to_remove"), QStringLiteral("Idara za kuondoa")},
        {QStringLiteral("suggest_merge_departments"), QStringLiteral("Idara ziunganishwe")},
        {QStringLiteral("suggest_merge_departments_reason"), QStringLiteral("Sababu ya Ndiyo (unganisha idara)")},
        {QStringLiteral("departments_to_merge"), QStringLiteral("Idara za kuunganisha")},
        {QStringLiteral("retirement_age"), QStringLiteral("Umri wa kustaafu")},
        {QStringLiteral("agree_foreign_branches_recognized"), QStringLiteral("Matawi ya nje yatambuliwe")},
        {QStringLiteral("agree_foreign_branches_recognized_reason"), QStringLiteral("Sababu ya Ndiyo (matawi ya nje)")},
        {QStringLiteral("agree_foreign_assets_clarity"), QStringLiteral("Katiba ifafanue mali za nje")},
        {QStringLiteral("agree_foreign_assets_clarity_reason"), QStringLiteral("Sababu ya Ndiyo (mali za nje)")},
        {QStringLiteral("suggest_independent_foreign_zones"), QStringLiteral("Matawi ya nje yawe na kanda huru")},
        {QStringLiteral("suggest_independent_foreign_zones_reason"), QStringLiteral("Sababu ya Ndiyo (kanda huru)")},
        {QStringLiteral("agree_zone_leaders_manage_both"), QStringLiteral("Watendakazi wa kanda wasimamie mikondo yote")},
        {QStringLiteral("agree_zone_leaders_manage_both_reason"), QStringLiteral("Sababu ya Ndiyo (mikondo yote)")},
        {QStringLiteral("multiple_positions_preference"), QStringLiteral("Kuhusu kushika nafasi zaidi ya moja")},
        {QStringLiteral("know_kelmo_flag"), QStringLiteral("Anaifahamu bendera ya KELMO")},
        {QStringLiteral("suggest_flag_change"), QStringLiteral("Apendekeza bendera ibadilishwe")},
        {QStringLiteral("flag_change_reason"), QStringLiteral("Mapendekezo ya mabadiliko ya bendera")},
    };
    // The key serves as its own default, so an unknown "new_key" is shown as "new_key" and not as
    // a blank label.
    return labels.value(key, key);
}

// Each key names a column of the row itself. The keys point to string literals, which last for the
// whole run, so entries can be copied freely.
const QList<LabelledKey>& legacyTileFields()
{
    static const QList<LabelledKey> fields{
        {QStringLiteral("Jinsia"), "gender"},
        {QStringLiteral("Umri"), "age_group"},
        {QStringLiteral("Kanda"), "denomination"},
        {QStringLiteral("Amesoma katiba"), "has_read_constitution"},
        {QStringLiteral("Uelewa"), "understanding_level"},
        {QStringLiteral("Kifungu cha kuboresha"), "target_clause"},
        {QStringLiteral("Pendekezo"), "amendment_suggestion"},
        {QStringLiteral("Sababu"), "suggestion_reason"},
        {QStringLiteral("Maoni ya ziada"), "extra_comments"},
        {QStringLiteral("Ridhaa"), "consent_use"},
        {QStringLiteral("Muda wa kutuma"), "created_at"},
    };
    return fields;
}

// Differs from the tile list in holding name, region and rating, and in leaving out created_at,
// which singleSubmission prints in its info box.
const QList<LabelledKey>& legacyPdfFields()
{
    static const QList<LabelledKey> fields{
        {QStringLiteral("Jina Kamili"), "full_name"},
        {QStringLiteral("Jinsia"), "gender"},
        {QStringLiteral("Umri"), "age_group"},
        {QStringLiteral("Mkoa"), "region"},
        {QStringLiteral("Kanda"), "denomination"},
        {QStringLiteral("Amesoma Katiba"), "has_read_constitution"},
        {QStringLiteral("Uelewa wa Katiba"), "understanding_level"},
        {QStringLiteral("Tathmini ya Katiba"), "overall_rating"},
        {QStringLiteral("Kifungu cha kuboresha"), "target_clause"},
        {QStringLiteral("Pendekezo la marekebisho"), "amendment_suggestion"},
        {QStringLiteral("Sababu ya pendekezo"), "suggestion_reason"},
        {QStringLiteral("Maoni ya ziada"), "extra_comments"},
        {QStringLiteral("Ridhaa ya matumizi ya maoni"), "consent_use"},
    };
    return fields;
}

// ---------------------------------------------------------------------------------------------
// Analysis

Summary summaryOf(const Json& analytics)
{
    // An analysis without a summary object gives all zeros, the defaults of Summary; percentText
    // answers "0.0" when such a total becomes its denominator.
    const Json& summary = json::field(analytics, "summary");
    Summary s;
    if (!summary.is_object())
        return s;
    // Numbers with any fraction dropped toward zero; a numeric text is read the same way.
    s.total = json::wholeNumber(json::field(summary, "total"));
    s.v2Total = json::wholeNumber(json::field(summary, "v2Total"));
    s.legacyTotal = json::wholeNumber(json::field(summary, "legacyTotal"));
    return s;
}

// Keeps the server's order and does not merge entries with equal labels.
QList<CountEntry> countList(const Json& list)
{
    QList<CountEntry> out;
    if (!list.is_array())
        return out;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        const Json& label = json::field(element, "label");
        CountEntry entry;
        // A missing label and a null one both become "N/A", so the count stays visible, while an
        // empty text stays empty.
        entry.label = json::has(element, "label") && !label.is_null() ? json::text(label) : QStringLiteral("N/A");
        // The text form parsed as an integer: a fractional value such as 2.0 counts as 0.
        bool ok = false;
        const qint64 n = json::text(json::field(element, "total")).toLongLong(&ok);
        entry.count = ok ? n : 0;
        out.append(entry);
    }
    return out;
}

// The count is made a double before multiplying, so the division keeps its fraction: 3 of 8 is
// 300.0 / 8, shown as "37.5", and 1 of 3 is "33.3". The result is not capped, so 5 of 4 gives
// "125.0".
QString percentText(qint64 count, qint64 denominator)
{
    if (denominator <= 0)
        return QStringLiteral("0.0");
    return QString::number(double(count) * 100.0 / double(denominator), 'f', 1);
}

// The denominator affects the percentage alone: a count of 3 with a denominator of 0 still shows
// the count, as "Ndiyo: 3 (0.0%)".
QString chipText(const CountEntry& entry, qint64 denominator)
{
    return entry.label + QStringLiteral(": ") + QString::number(entry.count) + QStringLiteral(" (")
        + percentText(entry.count, denominator) + QStringLiteral("%)");
}

// The keys are in camel case, unlike the answer keys: "agreeTwoDeputies" here,
// "agree_two_deputies" in a row. One form cannot stand in for the other in a lookup.
const QList<GroupCard>& v2GroupCards()
{
    static const QList<GroupCard> cards{
        {QStringLiteral("Muundo wa Uongozi - Umeridhika?"), "governanceSatisfaction"},
        {QStringLiteral("Naibu Katibu Mkuu Wawili"), "agreeTwoDeputies"},
        {QStringLiteral("Sekretarieti iondolewe?"), "agreeRemoveSecretariat"},
        {QStringLiteral("Idara ziondolewe?"), "suggestRemoveDepartments"},
        {QStringLiteral("Idara ziunganishwe?"), "suggestMergeDepartments"},
        {QStringLiteral("Matawi ya nje yatambuliwe?"), "agreeForeignBranchesRecognized"},
        {QStringLiteral("Ufafanuzi wa mali za nje"), "agreeForeignAssetsClarity"},
        {QStringLiteral("Matawi ya nje yawe na kanda huru?"), "suggestIndependentForeignZones"},
        {QStringLiteral("Watendakazi wa kanda wasimamie mikondo yote?"), "agreeZoneLeadersManageBoth"},
        {QStringLiteral("Pendekezo la umri wa kustaafu"), "retirementAge"},
        {QStringLiteral("Nafasi zaidi ya moja kwa mtu"), "multiplePositionsPreference"},
        {QStringLiteral("Je wanaifahamu bendera ya KELMO?"), "knowKelmoFlag"},
        {QStringLiteral("Mabadiliko ya bendera"), "suggestFlagChange"},
    };
    return cards;
}

const QList<GroupCard>& legacyGroupCards()
{
    static const QList<GroupCard> cards{
        {QStringLiteral("Tathmini ya Katiba"), "overall"},
        {QStringLiteral("Uelewa wa Katiba"), "understanding"},
        {QStringLiteral("Majibu ya Kusoma Katiba"), "hasRead"},
        {QStringLiteral("Ridhaa ya Matumizi ya Maoni"), "consent"},
        {QStringLiteral("Mgawanyo kwa Mkoa"), "region"},
    };
    return cards;
}

// Filters, removes repeats and sorts. The labels "mbeya", "Kati", "N/A" and "KATI" give "Kati" and
// "mbeya": the first spelling met is kept and the later one dropped.
QStringList kandaOptions(const Json& analytics)
{
    const Json& list = json::field(analytics, "denomination");
    QStringList options;
    if (!list.is_array())
        return options;
    // Holds the lower-case forms for the comparison, while options keeps the spelling to show.
    QSet<QString> seen;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        const QString label = json::text(json::field(element, "label")).trimmed();
        if (label.isEmpty() || label.toUpper() == QLatin1String("N/A"))
            continue;
        const QString lower = label.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        options.append(label);
    }
    // Compares lower-case UTF-16 code units, so the order does not depend on the system language.
    // Repeats are gone by now, so no two entries compare equal.
    std::stable_sort(options.begin(), options.end(), [](const QString& a, const QString& b) {
        const QString la = a.toLower();
        const QString lb = b.toLower();
        return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(),
                                            [](QChar x, QChar y) { return x.unicode() < y.unicode(); });
    });
    return options;
}

// Returning the option, not the wanted text, keeps the result equal to an entry of the list: "
// kati " selected against "KATI" gives "KATI". A zone that is no longer in the list gives nothing,
// as does a blank one.
std::optional<QString> resolvedSelectedKanda(const QStringList& options, const std::optional<QString>& selected)
{
    if (!selected || selected->trimmed().isEmpty())
        return std::nullopt;
    const QString wanted = selected->trimmed().toLower();
    for (const QString& option : options)
        if (option.trimmed().toLower() == wanted)
            return option;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Text rules

QString safeName(const QString& name)
{
    // The cut comes after the replacement, so the limit counts the collapsed text. "Kanda ya Kati
    // (2)" gives "Kanda_ya_Kati_2_"; accented letters also turn into "_", and an empty name stays
    // empty.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    QString out = name;
    out.replace(unsafe, QStringLiteral("_"));
    return out.left(60);
}

// The length is tested after trimming: exactly 220 characters pass whole, while 221 become 223
// with the dots.
QString valuePreview(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out = out.trimmed();
    if (out.size() > 220)
        out = out.left(220) + QStringLiteral("...");
    return out;
}

QString nonEmptyOrDash(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// ---------------------------------------------------------------------------------------------
// FeedbackForms

void FeedbackForms::reset(const QSet<qint64>& v2Ids, const QList<Json>& rows)
{
    // Kept as well as passed on below, because isV2Row needs the ids for rows that have no stored
    // verdict.
    m_v2Ids = v2Ids;
    // Both caches are keyed by id alone, and an id can return in the next load with changed
    // content, so the old entries have to go first.
    m_v2RowCache.clear();
    m_v2AnswersCache.clear();
    for (const Json& row : rows)
        if (const auto id = rowId(row))
            m_v2RowCache.insert(*id, detectV2(row, v2Ids));
}

// A stored verdict comes first, so ids set later by setV2Ids affect only rows that are not stored:
// those without an integer id or not part of the last reset. Their verdict is worked out on each
// call and not kept.
bool FeedbackForms::isV2Row(const Json& row) const
{
    if (const auto id = rowId(row)) {
        const auto it = m_v2RowCache.constFind(*id);
        if (it != m_v2RowCache.constEnd())
            return it.value();
    }
    return detectV2(row, m_v2Ids);
}

// Does not check the version. Callers ask isV2Row first, since in a legacy row a comment line with
// a colon would be read as an answer.
V2Answers FeedbackForms::parseV2Answers(const Json& row)
{
    const auto id = rowId(row);
    // Cached answers are returned without looking at the row again, so rows with the same id share
    // the answers kept first.
    if (id) {
        const auto it = m_v2AnswersCache.constFind(*id);
        if (it != m_v2AnswersCache.constEnd())
            return it.value();
    }
    ParsedAnswers parsed = parseAnswers(row);
    // Answers read from the comment lines are kept; those of the JSON column are read again.
    if (!parsed.fromJson && id)
        m_v2AnswersCache.insert(*id, parsed.answers);
    return parsed.answers;
}

// Tries the V2 answer, then the row's own column, then the fixed text "Bila jina", so the result
// is never empty.
QString FeedbackForms::personName(const Json& row)
{
    if (isV2Row(row)) {
        const QString name = parseV2Answers(row).value(QStringLiteral("full_name")).trimmed();
        if (!name.isEmpty())
            return name;
    }
    const QString name = dataTextOf(row, "full_name").trimmed();
    return name.isEmpty() ? QStringLiteral("Bila jina") : name;
}

// Follows the same steps as personName but can return an empty text; the PDF code then leaves the
// line out or prints "-".
QString FeedbackForms::personRegion(const Json& row)
{
    if (isV2Row(row)) {
        const QString region = parseV2Answers(row).value(QStringLiteral("region")).trimmed();
        if (!region.isEmpty())
            return region;
    }
    return dataTextOf(row, "region").trimmed();
}

// A V2 row may hold all its answers as lines in this very column. The parsed answer is therefore
// tried first, and the whole column is the fallback.
QString FeedbackForms::extraCommentText(const Json& row)
{
    if (isV2Row(row)) {
        const QString comment = parseV2Answers(row).value(QStringLiteral("extra_comments")).trimmed();
        if (!comment.isEmpty())
            return comment;
    }
    return dataTextOf(row, "extra_comments").trimmed();
}

// A substring test: "bey" finds "Mbeya", and a blank filter matches each row. For a V2 row the
// answers alone are searched, without the step back to the columns that personName and
// personRegion have.
bool FeedbackForms::matchesNameFilter(const Json& row, const QString& filter)
{
    const QString q = filter.trimmed().toLower();
    if (q.isEmpty())
        return true;
    if (isV2Row(row)) {
        // Fetched once for both tests, because answers from the JSON column are parsed again on
        // each parseV2Answers call.
        const V2Answers answers = parseV2Answers(row);
        return answers.value(QStringLiteral("full_name")).toLower().contains(q)
            || answers.value(QStringLiteral("region")).toLower().contains(q);
    }
    return dataTextOf(row, "full_name").toLower().contains(q) || dataTextOf(row, "region").toLower().contains(q);
}

} // namespace katiba_feedback
