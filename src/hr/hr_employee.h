#pragma once
// One employee of the HR register: sixteen text fields, each named after its JSON key. The
// record converts nothing but to and from JSON; every field always holds a text.
#include "platform/json_values.h"

#include <QString>
#include <QStringList>

class HrEmployee {
public:
    QString id = QStringLiteral("0"); // the server's id as text; "0" for one not stored yet
    QString fullName;
    QString date_of_birth;
    QString gender;
    QString email;
    QString address;
    QString nida_number;
    QString photo_url;
    QString documents_json; // carried as text, never parsed
    QString role;
    QString department;
    QString station;
    QString phone;
    QString contract;
    QString employment_start_date;
    QString promotion_history_json; // carried as text, never parsed

    // The sixteen keys in the order of toJson().
    static const QStringList& keys();

    // Each field from its key by the text rule; `id` falls back to "0"; the name is read
    // from `fullName` and, when that is absent or null, from `full_name`.
    static HrEmployee fromJson(const Json& object);
    // The sixteen keys in order, each holding the field's text.
    Json toJson() const;

    // The text of one field by its key ("" for a key that is not one of the sixteen).
    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& text);

    // The text rule: an absent or null value gives the fallback, a text stays as it is, any
    // other value gives its text form (12 -> "12", 12.0 -> "12.0", true -> "true"; an array or
    // object its compact JSON).
    static QString _asString(const Json& value, const QString& fallback = {});

private:
    QString* slot(const QString& key);
};
