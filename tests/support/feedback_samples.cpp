#include "feedback_samples.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace feedback_samples {

namespace {

const QStringList kNames{
    QStringLiteral("Asha Mwakyusa"),     QStringLiteral("José Mtemvu"),       QStringLiteral("Zuhura Şükrü"),
    QStringLiteral("Nyambura Ñañez"),    QStringLiteral("Baraka O'Neil-Kimaro"), QStringLiteral("Åsa Mwanjá"),
    QStringLiteral("Grace Njeri"),       QStringLiteral("Emmanuel Lukumay"),  QStringLiteral("Fatuma Ally"),
    QStringLiteral("Ёлка Мвамба"),       QStringLiteral("Rehema Chacha"),     QStringLiteral("Daudi Mollel"),
};
const QStringList kRegions{QStringLiteral("MBEYA"), QStringLiteral("DODOMA"), QStringLiteral("MWANZA"), QStringLiteral("ARUSHA"),
                           QStringLiteral("DAR ES SALAAM"), QStringLiteral("RUKWA"), QStringLiteral("TANGA")};
const QStringList kZones{QStringLiteral("MBEYA"), QStringLiteral("KATI"), QStringLiteral("ZIWA"), QStringLiteral("KASKAZINI"),
                         QStringLiteral("MASHARIKI"), QStringLiteral("RUKWA"), QStringLiteral("Mashariki")};
const QStringList kYesNo{QStringLiteral("Ndiyo"), QStringLiteral("Hapana"), QStringLiteral("Sijui")};

// Count lists of the second form and the answer keys they count.
const QList<QPair<const char*, const char*>> kV2Lists{
    {"governanceSatisfaction", "governance_satisfaction"},
    {"agreeTwoDeputies", "agree_two_deputies"},
    {"agreeRemoveSecretariat", "agree_remove_secretariat"},
    {"suggestRemoveDepartments", "suggest_remove_departments"},
    {"suggestMergeDepartments", "suggest_merge_departments"},
    {"agreeForeignBranchesRecognized", "agree_foreign_branches_recognized"},
    {"agreeForeignAssetsClarity", "agree_foreign_assets_clarity"},
    {"suggestIndependentForeignZones", "suggest_independent_foreign_zones"},
    {"agreeZoneLeadersManageBoth", "agree_zone_leaders_manage_both"},
    {"retirementAge", "retirement_age"},
    {"multiplePositionsPreference", "multiple_positions_preference"},
    {"knowKelmoFlag", "know_kelmo_flag"},
    {"suggestFlagChange", "suggest_flag_change"},
};
const QList<QPair<const char*, const char*>> kLegacyLists{
    {"overall", "overall_rating"}, {"understanding", "understanding_level"}, {"hasRead", "has_read_constitution"},
    {"consent", "consent_use"}, {"region", "region"},
};

std::string s(const QString& text)
{
    return text.toStdString();
}

QString created(qint64 id)
{
    const int day = 1 + int(id % 28);
    const int minute = int(id * 7 % 60);
    return QStringLiteral("2026-11-%1 %2:%3:00")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(8 + int(id % 10), 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

Json countList(const QMap<QString, qint64>& counts)
{
    Json list = Json::array();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        list.push_back(Json{{"label", s(it.key())}, {"total", it.value()}});
    return list;
}

} // namespace

QString longComment(int characters, const QString& lastWord)
{
    static const QStringList sentences{
        QStringLiteral("Katiba iweke wazi mgawanyo wa majukumu kati ya ngazi ya tawi, kanda ndogo na kanda."),
        QStringLiteral("Viongozi wachaguliwe kwa uwazi na kwa muda maalum usiozidi vipindi viwili."),
        QStringLiteral("Mapato na matumizi yasomwe kwa wanajumuiya kila robo mwaka."),
        QStringLiteral("Matawi ya nje ya nchi yapewe uwakilishi katika mkutano mkuu."),
        QStringLiteral("Idara zenye majukumu yanayofanana ziunganishwe ili kupunguza gharama."),
    };
    QString out;
    int i = 0;
    while (out.size() < characters) {
        out += sentences[i % sentences.size()] + QLatin1Char(' ');
        ++i;
    }
    return out + lastWord;
}

Json v2Row(qint64 id, const Json& answers, const QString& createdAt)
{
    return Json{{"id", id},
                {"full_name", json::field(answers, "full_name")},
                {"gender", json::field(answers, "gender")},
                {"age_group", ""},
                {"region", json::field(answers, "region")},
                {"denomination", json::field(answers, "denomination")},
                {"has_read_constitution", ""},
                {"understanding_level", ""},
                {"overall_rating", "KATIBA_V2"},
                {"target_clause", ""},
                {"amendment_suggestion", ""},
                {"suggestion_reason", ""},
                {"extra_comments", ""},
                {"consent_use", ""},
                {"created_at", s(createdAt)},
                {"v2_answers_json", json::dump(answers).toStdString()}};
}

Json legacyRow(qint64 id, const QString& name, const QString& region, const QString& rating)
{
    return Json{{"id", id},
                {"full_name", s(name)},
                {"gender", "Me"},
                {"age_group", "36-50"},
                {"region", s(region)},
                {"denomination", "KATI"},
                {"has_read_constitution", "Ndiyo"},
                {"understanding_level", "Wastani"},
                {"overall_rating", s(rating)},
                {"target_clause", "Ibara ya 12"},
                {"amendment_suggestion", "Kuongeza muda wa uongozi"},
                {"suggestion_reason", "Uendelevu wa mipango"},
                {"extra_comments", ""},
                {"consent_use", "Ndiyo"},
                {"created_at", s(created(id))},
                {"v2_answers_json", nullptr}};
}

Json rows(int count, qint64 firstId)
{
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 id = firstId + i;
        const QString name = kNames[i % kNames.size()] + (i >= kNames.size() ? QStringLiteral(" ") + QString::number(i / kNames.size()) : QString());
        const QString region = kRegions[i % kRegions.size()];
        const QString zone = kZones[i % kZones.size()];
        const QString comment = i % 7 == 3 ? longComment(900 + (i % 5) * 400) : (i % 2 ? QStringLiteral("Asanteni kwa kutushirikisha.") : QString());
        if (i % 3 == 2) {
            Json row = legacyRow(id, name, region, kYesNo[i % 2] == QLatin1String("Ndiyo") ? QStringLiteral("Nzuri") : QStringLiteral("Wastani"));
            row["denomination"] = s(zone);
            row["extra_comments"] = s(comment);
            row["has_read_constitution"] = s(kYesNo[i % 3]);
            row["consent_use"] = s(kYesNo[i % 2]);
            out.push_back(row);
            continue;
        }
        Json answers = Json::object();
        answers["form_version"] = "KATIBA_V2";
        answers["full_name"] = s(name);
        answers["gender"] = i % 2 ? "Ke" : "Me";
        answers["age_group"] = "18-35";
        answers["region"] = s(region);
        answers["denomination"] = s(zone);
        answers["has_read_constitution"] = s(kYesNo[i % 2]);
        answers["understanding_level"] = "Wastani";
        answers["overall_rating"] = "Nzuri";
        answers["amendment_suggestion"] = s(QStringLiteral("Kuboresha ibara ya ") + QString::number(5 + i % 20));
        answers["suggestion_reason"] = "Uwazi zaidi";
        answers["extra_comments"] = s(comment);
        answers["consent_use"] = "Ndiyo";
        for (const auto& [list, key] : kV2Lists)
            answers[key] = s(QString::fromLatin1(key) == QLatin1String("retirement_age") ? QString::number(60 + i % 3 * 5)
                                                                                            : kYesNo[(i + int(qHash(QString::fromLatin1(list)) % 3)) % 3]);
        answers["chairperson_duties"] = "Kusimamia vikao na utekelezaji";
        answers["flag_change_reason"] = i % 4 ? "" : "Rangi ziwe na maana zaidi";
        if (i % 5 == 4) {
            // Answers kept as comment lines, the way older servers stored them.
            Json row = v2Row(id, Json::object(), created(id));
            row["full_name"] = "";
            row["overall_rating"] = "Nzuri";
            QStringList lines{QStringLiteral("Form_Version: KATIBA_V2")};
            for (auto it = answers.begin(); it != answers.end(); ++it)
                if (it.key() != "form_version" && it.key() != "extra_comments")
                    lines << QString::fromStdString(it.key()) + QStringLiteral(": ") + json::text(it.value());
            if (!comment.isEmpty())
                lines << QStringLiteral("extra_comments: ") + comment;
            row["extra_comments"] = s(lines.join(QLatin1Char('\n')));
            row["v2_answers_json"] = "";
            out.push_back(row);
        } else {
            out.push_back(v2Row(id, answers, created(id)));
        }
    }
    return out;
}

Json analytics(const Json& rows)
{
    qint64 total = 0;
    qint64 v2Total = 0;
    Json ids = Json::array();
    QHash<QString, QMap<QString, qint64>> v2Counts;
    QHash<QString, QMap<QString, qint64>> legacyCounts;
    QMap<QString, qint64> zones;
    for (const Json& row : rows) {
        ++total;
        const QString rating = json::text(json::field(row, "overall_rating"));
        const QString comments = json::text(json::field(row, "extra_comments"));
        const bool v2 = rating == QLatin1String("KATIBA_V2") || comments.contains(QLatin1String("Form_Version: KATIBA_V2"));
        if (v2) {
            ++v2Total;
            ids.push_back(json::text(json::field(row, "id")).toStdString());
            Json answers = json::tryParse(json::text(json::field(row, "v2_answers_json"))).value_or(Json::object());
            if (!answers.is_object() || answers.empty()) {
                answers = Json::object();
                for (const QString& line : comments.split(QLatin1Char('\n'))) {
                    const qsizetype colon = line.indexOf(QLatin1Char(':'));
                    if (colon > 0)
                        answers[line.left(colon).trimmed().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
                }
            }
            for (const auto& [list, key] : kV2Lists) {
                const QString value = json::text(json::field(answers, key));
                if (!value.isEmpty())
                    ++v2Counts[QString::fromLatin1(list)][value];
            }
            ++zones[json::text(json::field(answers, "denomination"))];
        } else {
            for (const auto& [list, key] : kLegacyLists) {
                const QString value = json::text(json::field(row, key));
                ++legacyCounts[QString::fromLatin1(list)][value.isEmpty() ? QStringLiteral("N/A") : value];
            }
            ++zones[json::text(json::field(row, "denomination"))];
        }
    }
    Json v2 = Json::object();
    v2["v2RowIds"] = ids;
    for (const auto& [list, key] : kV2Lists)
        v2[list] = countList(v2Counts.value(QString::fromLatin1(list)));
    Json data = Json::object();
    data["summary"] = Json{{"total", total}, {"v2Total", v2Total}, {"legacyTotal", total - v2Total}};
    data["v2"] = v2;
    for (const auto& [list, key] : kLegacyLists)
        data[list] = countList(legacyCounts.value(QString::fromLatin1(list)));
    data["denomination"] = countList(zones);
    return data;
}

} // namespace feedback_samples
