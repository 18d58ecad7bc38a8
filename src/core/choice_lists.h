#pragma once
// The fixed choice lists the forms offer: the member forms' lists, and the zone, nationality,
// region and district lists that the member, branch, delegate, assembly, asset and report
// screens share. They are built in; their order is the order in which forms offer them.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace choice_lists {

QStringList genders();
QStringList maritalStatuses();
// Title case, "Tanzania" first; the branch form upper-cases them.
QStringList nationalities();
QString defaultNationality();
QStringList educationLevels();
QStringList disabilityTypes();
QStringList orphanTypes();
QStringList denominations();
QStringList serviceTitles();

// The two answers of the yes/no questions.
QString yes();
QString no();
// The disability and orphan questions offer "Hapana" first, the repentance question "Ndiyo" first.
QStringList noThenYes();
QStringList yesThenNo();

// The four forms of the zone list; the eight zones always keep their order.
QStringList zones();                 // the eight alone
QStringList zonesThenNoZone();       // the eight, then "BILA KANDA"
QStringList noZoneThenZones();       // "BILA KANDA", then the eight
QStringList zoneScopeChoices();      // "ZOTE", the eight, then "BILA KANDA"

// The regions of Tanzania with their districts, in stored order.
const QList<QPair<QString, QStringList>>& regionDistrictTable();
// The region names sorted by character codes (which is the stored order).
QStringList regionChoices();
// A copy of the region's districts in stored order; empty for a name that is not a region.
QStringList districtChoices(const QString& region);

} // namespace choice_lists
