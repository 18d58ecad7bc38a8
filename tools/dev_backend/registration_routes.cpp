// register_member.php: stores a registration among the members, refusing a second
// registration of the same member.
#include "dev_data.h"
#include "members/member_record.h"
#include "support/fake_server.h"

#include <QDateTime>

// Answers each posted registration from the members held in `data`. The body is compared with the
// stored rows first; only a new member is copied, given an id and a creation time, stripped of its
// pictures and appended, so a refused registration uses up no id. The handler keeps a reference to
// `data`, which must therefore outlive the server's use of this route.
void registerRegistrationRoutes(FakeServer& server, DevData& data)
{
    server.route(QStringLiteral("register_member.php"), [&data](const RecordedRequest& request) {
        const Json body = request.json();
        if (!body.is_object())
            return FakeReply::json({{"success", false}, {"message", "Taarifa si sahihi"}}, 400);
        for (const Json& row : data.members) {
            if (member_record::isSameMember(body, row))
                return FakeReply::json({{"success", false}, {"message", "Mwanajumuiya huyu amekwisha sajiliwa"}});
        }
        Json row = body;
        row["id"] = data.nextMemberId++;
        row["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        // Blank parts are dropped before joining: NEEMA, an empty middle name and MREMA give
        // "NEEMA MREMA", with a single space.
        const QString full = QStringList{json::text(body.value("firstname", Json())), json::text(body.value("middlename", Json())),
                                         json::text(body.value("lastname", Json()))}
                                 .filter(QRegularExpression(QStringLiteral("\\S")))
                                 .join(QLatin1Char(' '));
        row["full_name"] = full.toStdString();
        row["name"] = full.toStdString();
        // The server keeps pictures as files, not inside the row.
        row.erase("profile_pic_base64");
        row.erase("finger_pic_base64");
        data.members.push_back(row);
        return FakeReply::json({{"success", true}, {"message", "Usajili umefanikiwa"}});
    });
}
