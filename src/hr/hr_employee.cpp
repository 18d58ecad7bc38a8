/*
 * Converts an employee record between JSON and string fields, and reads or writes a field by its
 * key. One table pairs each key with its member, and the loops in keys, fromJson, toJson and slot
 * all run over it, so a new field needs its row here.
 */
#include "hr_employee.h"

#include <array>

namespace {

// The fields in the order of toJson, with their keys.
using Member = QString HrEmployee::*;
struct EmployeeKey {
    const char* key;
    Member member;
};
const std::array<EmployeeKey, 16>& employeeKeys()
{
    // The array size must equal the number of rows: a spare entry would hold a null member
    // pointer, which the loops would dereference.
    static const std::array<EmployeeKey, 16> table{{
        {"id", &HrEmployee::id},
        {"fullName", &HrEmployee::fullName},
        {"date_of_birth", &HrEmployee::date_of_birth},
        {"gender", &HrEmployee::gender},
        {"email", &HrEmployee::email},
        {"address", &HrEmployee::address},
        {"nida_number", &HrEmployee::nida_number},
        {"photo_url", &HrEmployee::photo_url},
        {"documents_json", &HrEmployee::documents_json},
        {"role", &HrEmployee::role},
        {"department", &HrEmployee::department},
        {"station", &HrEmployee::station},
        {"phone", &HrEmployee::phone},
        {"contract", &HrEmployee::contract},
        {"employment_start_date", &HrEmployee::employment_start_date},
        {"promotion_history_json", &HrEmployee::promotion_history_json},
    }};
    return table;
}

} // namespace

const QStringList& HrEmployee::keys()
{
    static const QStringList list = [] {
        QStringList out;
        for (const EmployeeKey& k : employeeKeys())
            out << QString::fromLatin1(k.key);
        return out;
    }();
    return list;
}

QString HrEmployee::_asString(const Json& value, const QString& fallback)
{
    if (value.is_null() || value.is_discarded())
        return fallback;
    return json::text(value);
}

HrEmployee HrEmployee::fromJson(const Json& object)
{
    HrEmployee e;
    for (const EmployeeKey& k : employeeKeys())
        e.*(k.member) = _asString(json::field(object, k.key));
    // Redone after the loop so that a null id becomes "0".
    e.id = _asString(json::field(object, "id"), QStringLiteral("0"));
    // Only a null fullName falls back to full_name; an empty one is kept. toJson then writes the
    // name under fullName alone.
    const Json& name = json::field(object, "fullName");
    e.fullName = _asString(name.is_null() ? json::field(object, "full_name") : name);
    return e;
}

Json HrEmployee::toJson() const
{
    Json out = Json::object();
    for (const EmployeeKey& k : employeeKeys())
        out[k.key] = json::str(this->*(k.member));
    return out;
}

// The pointer leads into this object, so it must not outlive it; an unknown key gives nullptr.
QString* HrEmployee::slot(const QString& key)
{
    for (const EmployeeKey& k : employeeKeys())
        if (key == QLatin1String(k.key))
            return &(this->*(k.member));
    return nullptr;
}

QString HrEmployee::value(const QString& key) const
{
    // The const_cast lets slot serve reads too; nothing is written through the pointer.
    QString* s = const_cast<HrEmployee*>(this)->slot(key);
    return s ? *s : QString();
}

// An unknown key changes nothing.
void HrEmployee::setValue(const QString& key, const QString& text)
{
    if (QString* s = slot(key))
        *s = text;
}
