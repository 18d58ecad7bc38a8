#pragma once
// The member record as registration sends it, and the same-member test of the duplicate
// checks.
#include "platform/json_values.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace member_record {

// What the registration form holds when it is submitted. Texts are the fields' contents as
// typed (they are trimmed here); a choice is absent when unset.
struct RegistrationValues {
    QString firstname;
    QString middlename;
    QString lastname;
    QString othername;
    QString dob;      // "" or yyyy-MM-dd
    QString ageText;  // the age field's text
    std::optional<QString> maritalStatus;
    std::optional<QString> gender;
    QString nationality = QStringLiteral("Tanzania");
    QString phone;
    QString email;
    QString nida;
    std::optional<QString> education;
    QString occupation;
    QString skills;
    std::optional<QString> hasDisability;
    std::optional<QString> disabilityType;
    std::optional<QString> isOrphan;
    std::optional<QString> orphanType;
    std::optional<QString> repentance;
    QString repentanceYear;
    QString repentancePlace;
    QString currentRetreat;
    QString zone;  // already resolved: the locked zone, else the choice, else ""
    QString subZone;
    QStringList kelmoRoles;
    std::optional<QString> denomination;
    std::optional<QString> region;    // chosen region (Tanzania)
    std::optional<QString> district;  // chosen district (Tanzania)
    QString foreignRegion;            // "Mkoa/State"
    QString foreignDistrict;          // "Wilaya/District"
    QString ward;
    QString street;
    QString citizenship;
    QString fingerprintCode;
    QByteArray profilePicture;  // the photo file's bytes; empty when none
};

// The 41 keys of a registration, in the order they are sent.
QStringList registrationKeys();

// Builds the record; who registered it comes from the signed-in user's `id`, `name`, `email`.
Json forRegistration(const RegistrationValues& values, const Json& currentUser);

// The normaliser of the duplicate tests: text form (empty when absent), trimmed, upper case.
QString norm(const Json& value);

// True when `other` denotes the same member as `newRecord`: equal non-empty NIDA; or equal
// first name, last name and birth date (all non-empty); or equal phone (non-empty, not
// "N/A") and birth date (non-empty). Values are compared after `norm`, nothing more.
bool isSameMember(const Json& newRecord, const Json& other);

} // namespace member_record
