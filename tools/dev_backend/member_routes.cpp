// The member registry of the development back-end: fetch_members.php (pages, filters,
// statistics, retreat names, duplicate groups and the dashboard's count), merge_members.php
// and delete_member.php, over a few hundred sample members of which some are duplicated.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QBuffer>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace {

// Names are in upper case because zoneOf and the zone filter convert to upper case before
// comparing. seedMemberData picks zones by position, so reordering this list moves sample members
// to other zones.
const QStringList kZones{QStringLiteral("MBEYA"), QStringLiteral("KUSINI KATI"), QStringLiteral("RUKWA"), QStringLiteral("MAGHARIBI"),
                         QStringLiteral("KATI"), QStringLiteral("ZIWA"), QStringLiteral("MASHARIKI"), QStringLiteral("KASKAZINI")};

QString textOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key)).trimmed();
}

// Accepts four spellings of yes, ignoring case and outer spaces. Anything else, an empty value
// included, counts as no.
bool saysYes(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("ndiyo") || v == QLatin1String("yes") || v == QLatin1String("1") || v == QLatin1String("true");
}

// "inside", "nje" or "ameanguka" for a member row.
QString spiritualStateOf(const Json& row)
{
    // Fallen is tested first, so a member marked both fallen and out counts only as fallen.
    if (saysYes(textOf(row, "spiritual_fallen")))
        return QStringLiteral("ameanguka");
    // Either sign is enough: a status such as "Yupo Nje" makes the member "nje" even when
    // spiritual_out says "hapana".
    if (saysYes(textOf(row, "spiritual_out")) || textOf(row, "spiritual_status").toLower().contains(QLatin1String("nje")))
        return QStringLiteral("nje");
    return QStringLiteral("inside");
}

// Members without a zone get a name of their own, so they can be filtered and counted like any
// other zone.
QString zoneOf(const Json& row)
{
    const QString zone = textOf(row, "zone").toUpper();
    return zone.isEmpty() ? QStringLiteral("BILA KANDA") : zone;
}

const Json* findUser(const DevData& data, qint64 id)
{
    for (const Json& user : data.users)
        if (json::wholeNumber(json::field(user, "id")) == id)
            return &user;
    return nullptr;
}

// The zone a requester is confined to, or "" for none (administrators and all-zone users).
QString requesterZone(const DevData& data, const QUrlQuery& query)
{
    const qint64 id = query.queryItemValue(QStringLiteral("requester_user_id")).toLongLong();
    const Json* user = id > 0 ? findUser(data, id) : nullptr;
    if (!user || textOf(*user, "role").toLower() == QLatin1String("admin"))
        return {};
    // Upper case makes the scope comparable with zoneOf. "ZOTE" becomes the empty string, which
    // matches() takes as no confinement.
    const QString scope = textOf(*user, "zone_scope").toUpper();
    return scope == QLatin1String("ZOTE") ? QString() : scope;
}

// Guards merging and deleting: an administrator in any letter case, or an account with
// edit_members among its comma-separated permissions. An unknown id is refused.
bool mayEdit(const DevData& data, qint64 requester)
{
    const Json* user = requester > 0 ? findUser(data, requester) : nullptr;
    if (!user)
        return false;
    if (textOf(*user, "role").toLower() == QLatin1String("admin"))
        return true;
    for (const QString& p : textOf(*user, "permissions").split(QLatin1Char(',')))
        if (p.trimmed() == QLatin1String("edit_members"))
            return true;
    return false;
}

// An empty field places no restriction. The zones are held in upper case, and spiritual must be
// exactly one of the strings spiritualStateOf returns.
struct Filters {
    QString q;
    QString retreat;
    QString zone;       // "" = every zone
    QString spiritual;  // "" = any state
    QString scopeZone;  // the requester's own confinement
};

// Reads the filters from the query, fully decoded so that they compare with the stored plain text.
// Only the scope comes from the requester's account rather than from what was typed.
Filters filtersOf(const DevData& data, const QUrlQuery& query)
{
    Filters f;
    f.q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    f.retreat = query.queryItemValue(QStringLiteral("current_retreat_faragha"), QUrl::FullyDecoded).trimmed();
    f.zone = query.queryItemValue(QStringLiteral("zone"), QUrl::FullyDecoded).trimmed().toUpper();
    // "ZOTE" asks for every zone, which the filter expresses as an empty string; left in place it
    // would be compared as a zone name.
    if (f.zone == QLatin1String("ZOTE"))
        f.zone.clear();
    f.spiritual = query.queryItemValue(QStringLiteral("spiritual_filter"), QUrl::FullyDecoded).trimmed();
    f.scopeZone = requesterZone(data, query);
    return f;
}

// A row must pass every filter that is set. useZone switches off only the chosen zone, never the
// requester's confinement, so a confined user who picks another zone gets no rows.
bool matches(const Json& row, const Filters& f, bool useZone = true)
{
    if (!f.scopeZone.isEmpty() && zoneOf(row) != f.scopeZone)
        return false;
    if (useZone && !f.zone.isEmpty() && zoneOf(row) != f.zone)
        return false;
    // The retreat must match as a whole name, ignoring case, while the search text below may match
    // any part.
    if (!f.retreat.isEmpty() && textOf(row, "current_retreat").compare(f.retreat, Qt::CaseInsensitive) != 0)
        return false;
    if (!f.spiritual.isEmpty() && spiritualStateOf(row) != f.spiritual)
        return false;
    if (!f.q.isEmpty()) {
        // The name parts are joined in order, so a search can run across them: "asha dan" finds
        // ASHA DANIEL MWAKYUSA, but "asha mwakyusa" does not, because the middle name stands
        // between.
        const QString name = QStringList{textOf(row, "firstname"), textOf(row, "middlename"), textOf(row, "lastname"), textOf(row, "othername")}.join(QLatin1Char(' '));
        if (!name.contains(f.q, Qt::CaseInsensitive) && !textOf(row, "phone").contains(f.q, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// Newest first, as the registry lists them.
QList<const Json*> filtered(const DevData& data, const Filters& f, bool useZone = true)
{
    // The list points into data.members instead of copying rows, so it is valid only until a
    // member is added or removed. Each request builds its own.
    QList<const Json*> rows;
    for (const Json& row : data.members)
        if (row.is_object() && matches(row, f, useZone))
            rows << &row;
    std::sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
        return json::wholeNumber(json::field(*a, "id")) > json::wholeNumber(json::field(*b, "id"));
    });
    return rows;
}

// Also collapses inner runs of spaces, so a missing middle name does not leave a double space that
// would make two equal names differ.
QString normalized(const QString& text)
{
    return text.simplified().toUpper();
}

// Groups of the same person: by phone, then by NIDA, then by whole name; a record joins the
// first group that takes it.
Json duplicateGroups(const QList<const Json*>& rows)
{
    // Ids already placed in a group. Seeded members 1 and 301 share a whole name, but 1 is first
    // claimed by phone together with its copy 321, so 301 finds no partner in the name pass.
    QSet<qint64> grouped;
    Json groups = Json::array();
    const QList<QPair<QString, std::function<QString(const Json&)>>> kinds{
        {QStringLiteral("phone"), [](const Json& r) {
             // An empty key keeps a row out of this pass. Without the "N/A" test, all members with
             // that placeholder would form one group.
             const QString p = textOf(r, "phone");
             return p.isEmpty() || p.toUpper() == QLatin1String("N/A") ? QString() : p;
         }},
        {QStringLiteral("nida"), [](const Json& r) { return textOf(r, "nida"); }},
        {QStringLiteral("name"), [](const Json& r) {
             return normalized(textOf(r, "firstname") + QLatin1Char(' ') + textOf(r, "middlename") + QLatin1Char(' ') + textOf(r, "lastname"));
         }},
    };
    // The order of the kinds is their priority, since each pass skips what earlier passes have
    // grouped.
    for (const auto& [kind, keyOf] : kinds) {
        // QMap keeps its keys sorted, so groups come out in the same order on every request and
        // paging by offset stays consistent.
        QMap<QString, QList<const Json*>> byKey;
        for (const Json* row : rows) {
            const qint64 id = json::wholeNumber(json::field(*row, "id"));
            if (grouped.contains(id))
                continue;
            const QString key = normalized(keyOf(*row));
            if (!key.isEmpty())
                byKey[key] << row;
        }
        for (auto it = byKey.begin(); it != byKey.end(); ++it) {
            // A key held by one row is no duplicate. The row stays unclaimed and may still be
            // matched by a later kind.
            if (it.value().size() < 2)
                continue;
            QList<qint64> ids;
            for (const Json* row : it.value())
                ids << json::wholeNumber(json::field(*row, "id"));
            // The lowest id is the one to keep. takeFirst removes it from ids, which leaves the
            // duplicates; for ids 321 and 1, keep is 1 and the duplicates are [321].
            std::sort(ids.begin(), ids.end());
            const qint64 keep = ids.takeFirst();
            // Rows arrive newest first, so the sample shown is the newest record of the group, not
            // the one to be kept.
            const Json* sample = it.value().first();
            Json dupIds = Json::array();
            for (qint64 id : ids)
                dupIds.push_back(id);
            grouped.insert(keep);
            for (qint64 id : ids)
                grouped.insert(id);
            // The key carries its kind, as in "phone:0710000000", so equal text under two kinds
            // stays distinct. The total adds back the kept record that was taken out of ids.
            groups.push_back(Json{{"duplicate_key", (kind + QLatin1Char(':') + it.key()).toStdString()},
                                  {"key_type", kind.toStdString()},
                                  {"total", qint64(ids.size() + 1)},
                                  {"keep_id", keep},
                                  {"duplicate_ids", dupIds},
                                  {"sample_name", (textOf(*sample, "firstname") + QLatin1Char(' ') + textOf(*sample, "lastname")).toStdString()},
                                  {"sample_phone", textOf(*sample, "phone").toStdString()},
                                  {"sample_nida", textOf(*sample, "nida").toStdString()}});
        }
    }
    return groups;
}

// A missing, unreadable or negative number gives the fallback, and a larger one is cut to max. For
// the member list's limit, -5 gives 80, 9000 gives 5000 and 0 stays 0.
qint64 intArg(const QUrlQuery& query, const char* key, qint64 fallback, qint64 max)
{
    bool ok = false;
    const qint64 n = query.queryItemValue(QString::fromLatin1(key)).toLongLong(&ok);
    if (!ok || n < 0)
        return fallback;
    return std::min(n, max);
}

// One script with several modes chosen by flags equal to "1". They are tested in order and the
// first one set decides the reply; with none set, a page of members is returned.
FakeReply fetchMembers(const DevData& data, const RecordedRequest& request)
{
    const QUrlQuery& query = request.query;
    auto flag = [&](const char* key) { return query.queryItemValue(QString::fromLatin1(key)) == QLatin1String("1"); };

    // Answered before any filter is read, so this is the size of the whole registry.
    if (flag("count_only"))
        return FakeReply::json(Json{{"success", true}, {"count", qint64(data.members.size())}});

    const Filters f = filtersOf(data, query);

    if (flag("faragha_only")) {
        const qint64 limit = intArg(query, "faragha_limit", 300, 1000);
        const qint64 offset = intArg(query, "faragha_offset", 0, 1000000);
        const QString typed = query.queryItemValue(QStringLiteral("faragha_q"), QUrl::FullyDecoded).trimmed();
        // A fresh filter carries over only the zones, so the search text, retreat and spiritual
        // filters do not shorten the list of names to choose from.
        Filters zoneOnly;
        zoneOnly.zone = f.zone;
        zoneOnly.scopeZone = f.scopeZone;
        QStringList names;
        for (const Json* row : filtered(data, zoneOnly)) {
            const QString name = textOf(*row, "current_retreat");
            // Blank retreats are left out and each name is taken once. The comparison is exact, so
            // spellings that differ in case are listed separately.
            if (!name.isEmpty() && !names.contains(name) && (typed.isEmpty() || name.contains(typed, Qt::CaseInsensitive)))
                names << name;
        }
        // Names were collected in order of member id; sorting before the page is cut makes the
        // pages follow the alphabet.
        std::sort(names.begin(), names.end());
        Json page = Json::array();
        for (qint64 i = offset; i < names.size() && i < offset + limit; ++i)
            page.push_back(names[int(i)].toStdString());
        // With eight names and a limit of 5, offset 0 gives 5 < 8 and more to come, while offset 5
        // gives 10 < 8, false, after the last three.
        return FakeReply::json(Json{{"success", true}, {"data", page}, {"has_more", offset + limit < names.size()}});
    }

    if (flag("stats_only")) {
        const QList<const Json*> rows = filtered(data, f);
        qint64 inside = 0, outside = 0, fallen = 0;
        // Each row adds to exactly one counter, so the three always sum to count_total.
        for (const Json* row : rows) {
            const QString state = spiritualStateOf(*row);
            if (state == QLatin1String("ameanguka"))
                ++fallen;
            else if (state == QLatin1String("nje"))
                ++outside;
            else
                ++inside;
        }
        // Zone counts leave the zone filter out, so the selector shows every zone's size.
        Json zones = Json::object();
        // The other filters and the requester's confinement still apply here, so a confined user
        // sees only their own zone counted.
        for (const Json* row : filtered(data, f, false)) {
            const std::string zone = zoneOf(*row).toStdString();
            // value() supplies 0 for a zone met for the first time. Zones without a matching
            // member do not appear at all.
            zones[zone] = zones.value(zone, qint64(0)) + 1;
        }
        return FakeReply::json(Json{{"success", true},
                                    {"count_total", qint64(rows.size())},
                                    {"inside_count", inside},
                                    {"outside_count", outside},
                                    {"fallen_count", fallen},
                                    {"zone_counts", zones}});
    }

    if (flag("duplicate_only")) {
        // Groups are formed among the filtered rows only: a duplicate whose partner the filter
        // removes is not reported. All groups are built before the page is cut, as count_total
        // needs them.
        const Json groups = duplicateGroups(filtered(data, f));
        const qint64 limit = intArg(query, "duplicate_limit", 80, 500);
        const qint64 offset = intArg(query, "duplicate_offset", 0, 100000000);
        Json page = Json::array();
        for (qint64 i = offset; i < qint64(groups.size()) && i < offset + limit; ++i)
            page.push_back(groups[size_t(i)]);
        return FakeReply::json(Json{{"success", true},
                                    {"data", page},
                                    {"count_total", qint64(groups.size())},
                                    {"has_more", offset + limit < qint64(groups.size())}});
    }

    // count_total is the number of matches before paging, which tells the caller when to stop.
    // With 356 matches and a limit of 80, offset 320 returns the last 36.
    const QList<const Json*> rows = filtered(data, f);
    const qint64 limit = intArg(query, "limit", 80, 5000);
    const qint64 offset = intArg(query, "offset", 0, 100000000);
    Json page = Json::array();
    for (qint64 i = offset; i < rows.size() && i < offset + limit; ++i)
        page.push_back(*rows[int(i)]);
    return FakeReply::json(Json{{"success", true}, {"data", page}, {"count_total", qint64(rows.size())}});
}

// Returns end() when there is no such member. Erasing from the array invalidates iterators, so
// callers look a row up again after a removal.
Json::iterator findMember(DevData& data, qint64 id)
{
    return std::find_if(data.members.begin(), data.members.end(),
                        [id](const Json& row) { return json::wholeNumber(json::field(row, "id")) == id; });
}

// Folds each listed duplicate into the kept record, then removes it. The right to edit and the
// kept record are both checked before anything changes.
FakeReply mergeMembers(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    const qint64 requester = json::wholeNumber(json::field(body, "requester_user_id"));
    if (!mayEdit(data, requester))
        return FakeReply::json(Json{{"success", false}, {"message", "Huna ruhusa ya ku-merge."}}, 403);
    const qint64 keepId = json::wholeNumber(json::field(body, "keep_id"));
    auto keep = findMember(data, keepId);
    if (keepId <= 0 || keep == data.members.end())
        return FakeReply::json(Json{{"success", false}, {"message", "Record ya keep_id haipo."}});
    qint64 merged = 0;
    for (const Json& idValue : json::list(json::field(body, "duplicate_ids"))) {
        const qint64 id = json::wholeNumber(idValue);
        // The kept record may appear in its own list of duplicates; merging it would erase it.
        if (id <= 0 || id == keepId)
            continue;
        auto other = findMember(data, id);
        // Unknown ids are passed over. An id listed twice is also skipped the second time, as its
        // row is already gone.
        if (other == data.members.end())
            continue;
        // The kept record takes whatever it lacks from the duplicate.
        keep = findMember(data, keepId);
        // Only blank fields are filled, so the kept record's values win, and an earlier duplicate
        // wins over a later one. A phone of "N/A" is not blank and stays.
        for (auto it = other->begin(); it != other->end(); ++it)
            if (json::text(json::field(*keep, it.key().c_str())).trimmed().isEmpty())
                (*keep)[it.key()] = it.value();
        (*keep)["id"] = keepId;
        // Erased only after its fields are copied. This invalidates keep, which is why each pass
        // looks the kept record up afresh.
        data.members.erase(findMember(data, id));
        ++merged;
    }
    // Counts the records really removed, which can be fewer than the ids sent.
    return FakeReply::json(Json{{"success", true}, {"message", "Merge imefanikiwa"}, {"deleted_count", merged}});
}

FakeReply deleteMember(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    const qint64 requester = json::wholeNumber(json::field(body, "requester_user_id"));
    if (!mayEdit(data, requester))
        return FakeReply::json(Json{{"success", false}, {"message", "Huna ruhusa ya kufuta."}}, 403);
    // The row is looked up only once the requester's right is established; an unknown id changes
    // nothing.
    auto row = findMember(data, json::wholeNumber(json::field(body, "id")));
    if (row == data.members.end())
        return FakeReply::json(Json{{"success", false}, {"message", "Mwanajumuiya hayupo."}});
    data.members.erase(row);
    return FakeReply::json(Json{{"success", true}, {"message", "Imefutwa"}});
}

// A small generated portrait: a coloured disc with a lighter head, distinct per number.
QByteArray samplePortrait(int n)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    // The hue moves by 47 degrees per number, so portraits 1 to 6 get 47, 94, 141, 188, 235 and
    // 282, all different.
    image.fill(QColor::fromHsv((n * 47) % 360, 120, 210));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRect(30, 16, 36, 36));
    // The shoulders reach down to 118 in an image 96 high, so the lower part of the ellipse is cut
    // off by the edge.
    p.drawEllipse(QRect(14, 58, 68, 60));
    // Painting must end before the image is saved.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, which must therefore be declared first and outlive
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Shared by the routes and the seeding, so that every portrait address given to a member has an
// image behind it.
constexpr int kPortraits = 6;

} // namespace

// The three scripts work on data by reference, so it must outlive the server. The portraits are
// drawn once here and served as fixed replies.
void registerMemberRoutes(FakeServer& server, DevData& data)
{
    server.route(QStringLiteral("fetch_members.php"), [&data](const RecordedRequest& request) { return fetchMembers(data, request); });
    server.route(QStringLiteral("merge_members.php"), [&data](const RecordedRequest& request) { return mergeMembers(data, request); });
    server.route(QStringLiteral("delete_member.php"), [&data](const RecordedRequest& request) { return deleteMember(data, request); });
    for (int i = 1; i <= kPortraits; ++i) {
        const QByteArray png = samplePortrait(i);
        FakeReply reply;
        reply.status = 200;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = png;
        server.route(QStringLiteral("portrait_%1.png").arg(i), reply);
    }
}

// Fills the registry by arithmetic on the index instead of chance, so every run and both servers
// get identical members. It expects data.members to be empty, because the copies at the end find
// their originals by position.
void seedMemberData(DevData& data)
{
    const QStringList first{"ASHA", "JUMA", "NEEMA", "BARAKA", "REHEMA", "DANIEL", "FURAHA", "PETRO", "MARIAMU", "YOHANA",
                            "GRACE", "ELIA", "SARA", "MUSA", "ESTA", "ISAYA", "LOISI", "SAMWELI", "HAWA", "TITO"};
    const QStringList last{"MWAKYUSA", "KIMARO", "MASSAWE", "NGOWI", "MWAMBA", "SHIRIMA", "LYIMO", "MBWAMBO", "KAHINDI", "MREMA",
                           "TEMBA", "SANGA", "MOLLEL", "KAAYA", "MUNISI"};
    // The empty last entry gives some members no retreat, for example index 7, where 35 % 9 is 8.
    const QStringList retreats{"FARAGHA YA UYOLE", "FARAGHA YA ISANGA", "FARAGHA YA KIHESA", "FARAGHA YA MWANJELWA",
                               "FARAGHA YA SINZA", "FARAGHA YA NJIRO", "FARAGHA YA BUGANDO", "FARAGHA YA KATAVI", ""};
    // Service titles as registration joins them; the priests, prophets, workers and patrons
    // among them make up the assembly list.
    const QStringList roles{"", "", "Kuhani", "Nabii", "Katibu wa Tawi", "Mtendakazi", "Mlezi", "Mwenyekiti wa Tawi",
                            "Mlezi, Kuhani", "Nabii, Mwanakamati wa Tawi", "Mtunza Hazina wa Tawi"};
    const QStringList regions{"Mbeya", "Iringa", "Rukwa", "Kigoma", "Dodoma", "Mwanza", "Dar es Salaam", "Arusha"};

    const int total = 320;
    for (int i = 0; i < total; ++i) {
        const qint64 id = i + 1;
        // 7 shares no factor with 20, so twenty consecutive members use all twenty first names.
        // The last name adds i / 5 to vary the pairing.
        const QString fn = first[(i * 7) % first.size()];
        const QString ln = last[(i * 11 + i / 5) % last.size()];
        // Every 40th member has no zone; the others spread over the eight zones.
        const QString zone = i % 40 == 39 ? QString() : kZones[(i * 3 + i / 8) % kZones.size()];
        // Fallen takes precedence: index 0 and 207 are multiples of both 23 and 9 and become
        // fallen, while index 9 is out.
        const QString state = i % 23 == 0 ? QStringLiteral("fallen") : (i % 9 == 0 ? QStringLiteral("out") : QStringLiteral("in"));
        // Numbers are padded so the texts keep their shape: index 1 gets phone 0710007919 and NIDA
        // 191000104729. Birth dates use days 10 to 19 and months 1 to 9, so all are valid. Every
        // fourth member has no NIDA. Among the first 120, those whose index ends in 0 to 5 get
        // portraits 1 to 6.
        Json row{{"id", id},
                 {"firstname", fn.toStdString()},
                 {"middlename", first[(i * 3 + 5) % first.size()].toStdString()},
                 {"lastname", ln.toStdString()},
                 {"othername", ""},
                 {"dob", QStringLiteral("19%1-0%2-1%3").arg(60 + i % 40).arg(1 + i % 9).arg(i % 10).toStdString()},
                 {"age", qint64(18 + (i * 13) % 60)},
                 {"marital_status", i % 3 == 0 ? "Nimeoa" : "Sijaolewa"},
                 {"gender", i % 2 == 0 ? "Me" : "Ke"},
                 {"nationality", "Tanzania"},
                 {"phone", QStringLiteral("07%1").arg(10000000 + i * 7919, 8, 10, QLatin1Char('0')).toStdString()},
                 {"email", ""},
                 {"nida", i % 4 == 0 ? "" : QStringLiteral("19%1").arg(1000000000LL + i * 104729LL).toStdString()},
                 {"education", "Sekondari (O-Level)"},
                 {"occupation", i % 2 ? "Mkulima" : "Mfanyabiashara"},
                 {"skills", ""},
                 {"has_disability", "Hapana"},
                 {"disability_type", ""},
                 {"spiritual_status", state == QLatin1String("out") ? "Yupo Nje" : "Yupo Hai"},
                 {"spiritual_out", state == QLatin1String("out") ? "ndiyo" : "hapana"},
                 {"spiritual_fallen", state == QLatin1String("fallen") ? "ndiyo" : "hapana"},
                 {"spiritual_reason", ""},
                 {"spiritual_since", ""},
                 {"repentance_year", QString::number(1990 + i % 30).toStdString()},
                 {"repentance_place", retreats[(i + 2) % retreats.size()].toStdString()},
                 {"current_retreat", retreats[(i * 5) % retreats.size()].toStdString()},
                 {"zone", zone.toStdString()},
                 {"sub_zone", ""},
                 {"kelmo_role", roles[i % roles.size()].toStdString()},
                 {"denomination", "KELMO"},
                 {"region", regions[i % regions.size()].toStdString()},
                 {"district", ""},
                 {"ward", ""},
                 {"street", ""},
                 {"citizenship", "Mtanzania"},
                 {"profile_url", i % 10 < kPortraits && i < 120 ? QStringLiteral("http://127.0.0.1:8765/uploads/portrait_%1.png").arg(i % 10 + 1).toStdString() : ""},
                 {"profile_picture", ""},
                 {"finger_url", ""},
                 {"fingerprint_img", ""},
                 {"created_at", QDateTime(QDate(2024, 1, 1).addDays(i), QTime(9, 30)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
        // The display name leaves out the middle name, as updateMember does when it rebuilds it.
        // Duplicate grouping reads the separate name fields instead.
        const QString full = fn + QLatin1Char(' ') + ln;
        row["full_name"] = full.toStdString();
        row["name"] = full.toStdString();
        data.members.push_back(row);
    }
    // Duplicates: later registrations of some members, with the same phone, the same NIDA or
    // the same whole name.
    qint64 nextId = total + 1;
    // Makes 36 copies in three kinds of twelve. Where i % 3 is 0 the phone is kept, so the pair is
    // found by phone.
    for (int i = 0; i < 36; ++i) {
        // 17 shares no factor with 320, so each copy has a different original. Taking it by value
        // matters, since push_back may move the array's elements.
        Json copy = data.members[size_t((i * 17) % total)];
        copy["id"] = nextId++;
        // A new phone leaves the NIDA to match on. Where the original has none, as for i = 4
        // (index 68), the pair is found by name instead.
        if (i % 3 == 1)
            copy["phone"] = QStringLiteral("06%1").arg(20000000 + i, 8, 10, QLatin1Char('0')).toStdString();
        // Neither phone nor NIDA can match here, which leaves only the whole name.
        if (i % 3 == 2) {
            copy["phone"] = "N/A";
            copy["nida"] = "";
        }
        copy["profile_url"] = "";
        copy["created_at"] = "2025-02-01 10:00:00";
        data.members.push_back(copy);
    }
    // The copies take ids 321 to 356, so the next free id is at least 357. The maximum keeps a
    // higher value that was already set.
    data.nextMemberId = std::max(data.nextMemberId, nextId);
}
