/*
 * Turns the values of a registration form into the flat JSON record of a new member, and compares
 * two such records. Text goes through small helpers that trim it or turn an unset choice into an
 * empty string, so an unanswered question still has its key. Answers that depend on another answer
 * are blanked when that one rules them out. The comparison itself is delegated to same_member.
 */
#include "member_record.h"

#include "core/choice_lists.h"
#include "core/same_member.h"
#include "core/signed_in_user.h"

namespace member_record {

namespace {
Json trimmed(const QString& text)
{
    return json::str(text.trimmed());
}

Json choice(const std::optional<QString>& value)
{
    return json::str(value.value_or(QString()));
}
} // namespace

// Lists the same keys, in the same order, that forRegistration fills, so a key added to or removed
// from one belongs in the other too.
QStringList registrationKeys()
{
    return {"firstname", "middlename", "lastname", "othername", "dob", "age", "marital_status", "gender",
            "nationality", "phone", "email", "nida", "education", "occupation", "skills", "has_disability",
            "disability_type", "spiritual_status", "spiritual_reason", "spiritual_since", "is_orphan",
            "orphan_type", "repentance_year", "repentance_place", "current_retreat", "zone", "sub_zone",
            "kelmo_role", "denomination", "region", "district", "ward", "street", "citizenship",
            "fingerprint_code", "profile_pic_base64", "finger_pic_base64", "face_embedding",
            "registered_by_user_id", "registered_by_name", "registered_by_email"};
}

Json forRegistration(const RegistrationValues& v, const Json& currentUser)
{
    bool ageOk = false;
    // Text that is not a whole number fails to parse and is stored as age 0: " 34 " gives 34,
    // "34y" gives 0.
    const qint64 age = v.ageText.trimmed().toLongLong(&ageOk);
    const QString phone = v.phone.trimmed();
    const QString isOrphan = v.isOrphan.value_or(choice_lists::no());
    // Anything but the "no" answer counts as repented, and only "no" blanks the year and place
    // below.
    const bool repented = v.repentance != choice_lists::no();
    const bool tanzanian = v.nationality == choice_lists::defaultNationality();

    Json r = Json::object();
    r["firstname"] = trimmed(v.firstname);
    r["middlename"] = trimmed(v.middlename);
    r["lastname"] = trimmed(v.lastname);
    r["othername"] = trimmed(v.othername);
    r["dob"] = json::str(v.dob);
    r["age"] = ageOk ? age : 0;
    r["marital_status"] = choice(v.maritalStatus);
    r["gender"] = choice(v.gender);
    r["nationality"] = json::str(v.nationality);
    // A phone of nothing but spaces is empty after trimming and so also becomes "N/A".
    r["phone"] = json::str(phone.isEmpty() ? QStringLiteral("N/A") : phone);
    r["email"] = trimmed(v.email);
    r["nida"] = trimmed(v.nida);
    r["education"] = choice(v.education);
    r["occupation"] = trimmed(v.occupation);
    r["skills"] = trimmed(v.skills);
    r["has_disability"] = json::str(v.hasDisability.value_or(choice_lists::no()));
    r["disability_type"] = v.hasDisability == choice_lists::no() ? Json("") : choice(v.disabilityType);
    r["spiritual_status"] = "";
    r["spiritual_reason"] = "";
    r["spiritual_since"] = "";
    r["is_orphan"] = json::str(isOrphan);
    // An unset orphan answer was already replaced by "no", so a leftover orphan type is dropped
    // here.
    r["orphan_type"] = isOrphan == choice_lists::yes() ? choice(v.orphanType) : Json("");
    r["repentance_year"] = repented ? trimmed(v.repentanceYear) : Json("");
    r["repentance_place"] = repented ? trimmed(v.repentancePlace) : Json("");
    r["current_retreat"] = trimmed(v.currentRetreat);
    r["zone"] = json::str(v.zone);
    r["sub_zone"] = trimmed(v.subZone);
    // Several roles share one text: "A" and "B" become "A, B", and no roles give an empty string.
    r["kelmo_role"] = json::str(v.kelmoRoles.join(QStringLiteral(", ")));
    r["denomination"] = choice(v.denomination);
    // The default nationality takes region and district from the choices; any other takes the
    // typed foreign texts, so values left in the unused pair are not sent.
    r["region"] = tanzanian ? choice(v.region) : trimmed(v.foreignRegion);
    r["district"] = tanzanian ? choice(v.district) : trimmed(v.foreignDistrict);
    r["ward"] = trimmed(v.ward);
    r["street"] = trimmed(v.street);
    r["citizenship"] = trimmed(v.citizenship);
    r["fingerprint_code"] = json::str(v.fingerprintCode);
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing; an empty picture gives an
    // empty string.
    r["profile_pic_base64"] = json::str(QString::fromLatin1(v.profilePicture.toBase64()));
    r["finger_pic_base64"] = "";
    r["face_embedding"] = nullptr;
    r["registered_by_user_id"] = signed_in_user::id(currentUser);
    r["registered_by_name"] = json::str(signed_in_user::name(currentUser).trimmed());
    r["registered_by_email"] = json::str(signed_in_user::email(currentUser).trimmed());
    return r;
}

QString norm(const Json& value)
{
    return same_member::norm(value);
}

bool isSameMember(const Json& newRecord, const Json& other)
{
    return same_member::isSameMember(newRecord, other);
}

} // namespace member_record
