/*
 * Reduces the nida, phone, dob and name fields of both records to normalised text, then tries the
 * three matches one after another; the first that holds settles the answer.
 */
#include "same_member.h"

namespace same_member {

QString norm(const Json& value)
{
    return json::text(value).trimmed().toUpper();
}

bool isSameMember(const Json& newRecord, const Json& other)
{
    const QString nida = norm(json::field(newRecord, "nida"));
    const QString phone = norm(json::field(newRecord, "phone"));
    const QString dob = norm(json::field(newRecord, "dob"));
    const QString first = norm(json::field(newRecord, "firstname"));
    const QString last = norm(json::field(newRecord, "lastname"));

    const QString otherNida = norm(json::field(other, "nida"));
    const QString otherPhone = norm(json::field(other, "phone"));
    const QString otherDob = norm(json::field(other, "dob"));
    const QString otherFirst = norm(json::field(other, "firstname"));
    const QString otherLast = norm(json::field(other, "lastname"));

    // Two records that both lack a nida would compare equal as empty strings, hence the emptiness
    // tests.
    if (!nida.isEmpty() && !otherNida.isEmpty() && nida == otherNida)
        return true;
    // Testing one side for empty text is enough, since equality carries it to the other.
    if (!first.isEmpty() && !last.isEmpty() && !dob.isEmpty() && first == otherFirst && last == otherLast
        && dob == otherDob)
        return true;
    // The text is upper-cased by now, so "n/a" is excluded too.
    if (!phone.isEmpty() && phone != QLatin1String("N/A") && !dob.isEmpty() && phone == otherPhone && dob == otherDob)
        return true;
    return false;
}

} // namespace same_member
