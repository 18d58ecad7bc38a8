// Member editing, the spiritual status and face verification in the development back-end:
// update_member.php, update_spiritual.php, pata_taarifa_za_tawi.php (the branch names that
// member editing offers) and match_face.php (any 192-number embedding matches a sample
// member).
#include "dev_data.h"
#include "support/fake_server.h"

namespace {

// Linear search by id that returns a pointer into data.users, valid only while that array is
// unchanged, or null when no account has the id.
const Json* editAccount(const DevData& data, qint64 id)
{
    for (const Json& user : data.users)
        if (json::wholeNumber(json::field(user, "id")) == id)
            return &user;
    return nullptr;
}

// True for an account whose role is "admin" in any letter case, or whose comma-separated
// permissions include edit_members. Ids of 0 or below are refused without a lookup.
bool mayEditMembers(const DevData& data, qint64 requester)
{
    const Json* user = requester > 0 ? editAccount(data, requester) : nullptr;
    if (!user)
        return false;
    if (json::text(json::field(*user, "role")).trimmed().toLower() == QLatin1String("admin"))
        return true;
    // Each entry is trimmed, so "view, edit_members" grants the right. Unlike the role, the
    // permission name must match in letter case.
    for (const QString& p : json::text(json::field(*user, "permissions")).split(QLatin1Char(',')))
        if (p.trimmed() == QLatin1String("edit_members"))
            return true;
    return false;
}

// Returns a pointer to the stored row itself, so that the callers' assignments change the
// registry. It must not be kept across an insertion into or removal from data.members.
Json* editedMember(DevData& data, qint64 id)
{
    for (Json& row : data.members)
        if (json::wholeNumber(json::field(row, "id")) == id)
            return &row;
    return nullptr;
}

// Checks run in a fixed order: body shape (400), the requester's right (403), then the member.
// Nothing is written until all three have passed.
FakeReply updateMember(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    if (!body.is_object())
        return FakeReply::json(Json{{"success", false}, {"message", "Ombi si sahihi."}}, 400);
    if (!mayEditMembers(data, json::wholeNumber(json::field(body, "requester_user_id"))))
        return FakeReply::json(Json{{"success", false}, {"message", "Huna ruhusa ya kuhariri."}}, 403);
    Json* row = editedMember(data, json::wholeNumber(json::field(body, "id")));
    if (!row)
        return FakeReply::json(Json{{"success", false}, {"message", "Mwanajumuiya hayupo."}});
    // Copies only string values, so numbers, booleans and nulls in the body leave the stored field
    // as it was. The two ids are skipped because one identifies the row and the other the
    // requester. A key the row does not have yet is added.
    for (auto it = body.begin(); it != body.end(); ++it)
        if (it.key() != "id" && it.key() != "requester_user_id" && it.value().is_string())
            (*row)[it.key()] = it.value();
    // Runs after the copy so that it sees the new names. Both derived fields are rebuilt from
    // first and last name, overriding any full_name or name the body carried.
    const QString full = json::text(json::field(*row, "firstname")) + QLatin1Char(' ') + json::text(json::field(*row, "lastname"));
    (*row)["full_name"] = full.toStdString();
    (*row)["name"] = full.toStdString();
    return FakeReply::json(Json{{"success", true}, {"message", "Imesasishwa"}});
}

FakeReply updateSpiritual(DevData& data, const RecordedRequest& request)
{
    const QUrlQuery form = request.form();
    Json* row = editedMember(data, form.queryItemValue(QStringLiteral("member_id"), QUrl::FullyDecoded).toLongLong());
    if (!row)
        return FakeReply::json(Json{{"success", false}, {"message", "Mwanajumuiya hayupo."}}, 404);
    // All three fields are written together, because spiritualStateOf in the member registry
    // weighs them against each other. A field left out of the form is stored as an empty string.
    for (const char* key : {"spiritual_status", "spiritual_out", "spiritual_fallen"})
        (*row)[key] = form.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
    return FakeReply::json(Json{{"success", true}});
}

FakeReply branchNames()
{
    // The first eight names are the retreats that seedMemberData hands out. The last differs from
    // the first only by a trailing space, so an exact comparison sees two branches and a trimmed
    // one sees the same name twice.
    Json branches = Json::array();
    for (const char* name : {"FARAGHA YA UYOLE", "FARAGHA YA ISANGA", "FARAGHA YA KIHESA", "FARAGHA YA MWANJELWA",
                             "FARAGHA YA SINZA", "FARAGHA YA NJIRO", "FARAGHA YA BUGANDO", "FARAGHA YA KATAVI",
                             "Faragha ya Mbalizi", "FARAGHA YA UYOLE "})
        branches.push_back(Json{{"jina_tawi", name}, {"kanda", "MBEYA"}});
    return FakeReply::json(Json{{"success", true}, {"data", branches}});
}

// Checks the form of the embedding but never compares its values: the first member in the registry
// is the match.
FakeReply matchFace(DevData& data, const RecordedRequest& request)
{
    const Json body = request.json();
    const Json& text = json::field(body, "embedding");
    // The embedding must be a string that itself holds JSON, such as "[0.1, 0.2]". An array placed
    // directly in the body leaves numbers empty and gets the 400 reply.
    const std::optional<Json> numbers = text.is_string() ? json::tryParse(QString::fromStdString(text.get<std::string>())) : std::nullopt;
    if (!numbers || !numbers->is_array() || numbers->size() != 192)
        return FakeReply::json(Json{{"success", false}, {"message", "Embedding si sahihi."}}, 400);
    for (const Json& n : *numbers)
        if (!n.is_number())
            return FakeReply::json(Json{{"success", false}, {"message", "Embedding si sahihi."}}, 400);
    // front() needs at least one element, and deletions can empty the registry.
    if (data.members.empty())
        return FakeReply::json(Json{{"success", false}});
    const Json& row = data.members.front();
    Json user = Json::object();
    for (const char* key : {"profile_url", "firstname", "lastname", "phone", "nida"})
        user[key] = json::text(json::field(row, key)).toStdString();
    // A blank role is replaced by the plain member title. The first seeded member has no role and
    // so comes back as "Mwanajumuiya".
    user["role"] = json::text(json::field(row, "kelmo_role")).isEmpty() ? "Mwanajumuiya" : json::text(json::field(row, "kelmo_role")).toStdString();
    return FakeReply::json(Json{{"success", true}, {"user", user}});
}

} // namespace

// The handlers hold data by reference, so it must outlive the server; main declares the data
// before the servers for that order of destruction. The branch list is fixed and needs no data.
void registerMemberEditRoutes(FakeServer& server, DevData& data)
{
    server.route(QStringLiteral("update_member.php"), [&data](const RecordedRequest& r) { return updateMember(data, r); });
    server.route(QStringLiteral("update_spiritual.php"), [&data](const RecordedRequest& r) { return updateSpiritual(data, r); });
    server.route(QStringLiteral("pata_taarifa_za_tawi.php"), [](const RecordedRequest&) { return branchNames(); });
    server.route(QStringLiteral("match_face.php"), [&data](const RecordedRequest& r) { return matchFace(data, r); });
}
