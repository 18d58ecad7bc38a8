/*
 * Supplies the fixed wording that forms offer as choices. The list functions build and return
 * their own list by value, so a caller may reorder or upper-case its copy without touching anyone
 * else's; the region table is the one shared object, built once and handed out by constant
 * reference. Region and district choices work as a pair: the text picked from regionChoices() is
 * the key that districtChoices() looks up. The zone lists are put together from zone_list, so the
 * zones' names and order are kept there and not here.
 */
#include "choice_lists.h"

#include "core/zone_list.h"

#include <algorithm>

namespace choice_lists {

QStringList genders()
{
    return {QStringLiteral("Me"), QStringLiteral("Ke")};
}

// Three states, each in a man's and a woman's form: married (Nimeoa, Nimeolewa), widowed (Mgane,
// Mjane) and never married (Sijaoa, Sijaolewa). The widowed pair stands with the woman's form
// first, unlike the other two.
QStringList maritalStatuses()
{
    return {QStringLiteral("Nimeoa"), QStringLiteral("Nimeolewa"), QStringLiteral("Mjane"),
            QStringLiteral("Mgane"), QStringLiteral("Sijaoa"), QStringLiteral("Sijaolewa")};
}

QStringList nationalities()
{
    return {QStringLiteral("Tanzania"), QStringLiteral("Kenya"), QStringLiteral("Uganda"),
            QStringLiteral("Zambia"), QStringLiteral("Malawi"), QStringLiteral("Burundi"),
            QStringLiteral("DRC"), QStringLiteral("USA"), QStringLiteral("Canada"),
            QStringLiteral("Austria"), QStringLiteral("UK"), QStringLiteral("China"),
            QStringLiteral("Rwanda")};
}

// Must stay equal, letter for letter, to one entry of nationalities(), or a form that looks the
// default up in the list finds nothing. A form that upper-cases the list has to upper-case this
// value too.
QString defaultNationality()
{
    return QStringLiteral("Tanzania");
}

// Runs from no schooling up to the doctorate. The last two entries share their Swahili words and
// differ in the bracket alone, so the bracket is part of the value and can't be trimmed off for
// display.
QStringList educationLevels()
{
    return {QStringLiteral("Sijasoma"),
            QStringLiteral("Shule ya Msingi (Primary)"),
            QStringLiteral("Sekondari (O-Level)"),
            QStringLiteral("Adivansi (A-Level)"),
            QStringLiteral("Cheti (certificate)"),
            QStringLiteral("Stashahada (Diploma)"),
            QStringLiteral("Shahada ya Kwanza (Bachelor)"),
            QStringLiteral("Shahada ya Uzamili (Masters)"),
            QStringLiteral("Shahada ya Uzamili (PhD)")};
}

QStringList disabilityTypes()
{
    return {QStringLiteral("Kiwete"), QStringLiteral("Macho"), QStringLiteral("Ngozi (Albino)"),
            QStringLiteral("Kiziwi"), QStringLiteral("Akili")};
}

// The two answers say whether one parent or both parents are lost.
QStringList orphanTypes()
{
    return {QStringLiteral("Mzazi mmoja"), QStringLiteral("Wazazi wote")};
}

QStringList denominations()
{
    return {QStringLiteral("Moravian Tanzania"),
            QStringLiteral("K.K.K.T"),
            QStringLiteral("Anglikan"),
            QStringLiteral("AIC"),
            QStringLiteral("FPTC"),
            QStringLiteral("Mennonite"),
            QStringLiteral("Sabato"),
            QStringLiteral("Anglikana low Church"),
            QStringLiteral("Anglikana High Church"),
            QStringLiteral("Baptisti"),
            QStringLiteral("EAGT"),
            QStringLiteral("Kanisa la kiinjili la molaviani Tanzania"),
            QStringLiteral("Kanisa Katoliki"),
            QStringLiteral("TAG")};
}

QStringList serviceTitles()
{
    return {QStringLiteral("Mlezi"),
            QStringLiteral("Mtendakazi"),
            QStringLiteral("Kuhani"),
            QStringLiteral("Nabii"),
            QStringLiteral("Mwenyekiti wa KELMO"),
            QStringLiteral("Makamu Mwenyekiti wa KELMO"),
            QStringLiteral("Katibu Mkuu wa KELMO"),
            QStringLiteral("Naibu Katibu Mkuu wa KELMO"),
            QStringLiteral("Mwenyekiti wa Kanda"),
            QStringLiteral("Katibu wa Kanda"),
            QStringLiteral("Mtunza Hazina wa Kanda"),
            QStringLiteral("Mtunza Hazina wa KELMO"),
            QStringLiteral("Mwenyekiti wa Kanda Ndogo"),
            QStringLiteral("Katibu wa Kanda Ndogo"),
            QStringLiteral("Mtunza Hazina wa Kanda Ndogo"),
            QStringLiteral("Mwenyekiti wa Tawi"),
            QStringLiteral("Katibu wa Tawi"),
            QStringLiteral("Mtunza Hazina wa Tawi"),
            QStringLiteral("Mwanakamati wa Tawi"),
            QStringLiteral("Mjumbe wa Kamati Kuu"),
            QStringLiteral("Mjumbe wa Bodi ya Wadhamini"),
            QStringLiteral("Mwenyekiti wa Bodi ya Wadhamini"),
            QStringLiteral("Sekretarieti")};
}

QString yes()
{
    return QStringLiteral("Ndiyo");
}

QString no()
{
    return QStringLiteral("Hapana");
}

// Built from no() and yes() so that the wording has a single source: an answer taken from the list
// compares equal to yes() or no() even after the wording changes.
QStringList noThenYes()
{
    return {no(), yes()};
}

QStringList yesThenNo()
{
    return {yes(), no()};
}

QStringList zones()
{
    return zone_list::zones();
}

// The lone entry goes to the end, so the zones keep the same indexes here as in zones().
QStringList zonesThenNoZone()
{
    return zone_list::zones() << zone_list::noZone();
}

// The braces make a one-entry list to put in front. The zones move down by one against zones():
// the zone at index 0 there stands at index 1 here.
QStringList noZoneThenZones()
{
    return QStringList{zone_list::noZone()} + zone_list::zones();
}

// Both special entries are present, one at each end. With eight zones that makes ten entries:
// index 0 for all zones, 1 to 8 for the zones and 9 for no zone.
QStringList zoneScopeChoices()
{
    return QStringList{zone_list::allZones()} + zone_list::zones() + QStringList{zone_list::noZone()};
}

const QList<QPair<QString, QStringList>>& regionDistrictTable()
{
    // Built on the first call and kept until the program ends, so references to it and to its
    // entries stay valid. Region names are the lookup keys and must be unique, since
    // districtChoices() stops at the first match.
    static const QList<QPair<QString, QStringList>> table = {
        {"ARUSHA", {"ARUSHA CC", "ARUMERU", "KARATU", "LONGIDO", "MONDULI", "NGORONGORO"}},
        {"DAR ES SALAAM", {"ILALA", "KINONDONI", "TEMEKE", "UBUNGO", "KIGAMBONI"}},
        {"DODOMA", {"DODOMA CC", "BAHI", "CHAMWINO", "CHEMBA", "KONDOA DC", "KONDOA TC", "KONGWA", "MPWAPWA"}},
        {"GEITA", {"BUKOMBE", "CHATO", "GEITA TC", "GEITA DC", "MBOGWE", "NYANGHWALE"}},
        {"IRINGA", {"IRINGA MC", "IRINGA DC", "KILOLO", "MUFINDI"}},
        {"KAGERA", {"BUKOBA MC", "BUKOBA DC", "BIHARAMULO", "KARAGWE", "KYERWA", "MISSENYI", "MULEBA", "NGARA"}},
        {"KATAVI", {"MPANDA MC", "MPANDA DC", "MLELE", "TANGANYIKA"}},
        {"KIGOMA", {"KIGOMA UJIJI MC", "KIGOMA DC", "BUHIGWE", "KASULU TC", "KASULU DC", "KIBONDO", "KAKONKO", "UVINZA"}},
        {"KILIMANJARO", {"MOSHI MC", "MOSHI DC", "HAI", "MWANGA", "ROMBO", "SAME", "SIHA"}},
        {"LINDI", {"LINDI MC", "LINDI DC", "KILWA", "LIWALE", "NACHINGWEA", "RUANGWA"}},
        {"MANYARA", {"BABATI TC", "BABATI DC", "HANANG", "KITETO", "MBULU", "SIMANJIRO"}},
        {"MARA", {"MUSOMA MC", "MUSOMA DC", "BUNDA TC", "BUNDA DC", "BUTIAMA", "RORYA", "SERENGETI", "TARIME"}},
        {"MBEYA", {"MBEYA CC", "MBEYA DC", "CHUNYA", "KYELA", "MBARALI", "RUNGWE", "BUSOKELO"}},
        {"MOROGORO", {"MOROGORO MC", "MOROGORO DC", "GAIRO", "KILOMBERO", "KILOSA", "MVOMERO", "ULANGA", "MALINYI"}},
        {"MTWARA", {"MTWARA MC", "MTWARA DC", "MASASI TC", "MASASI DC", "NANYUMBU", "NEWALA TC", "NEWALA DC", "TANDAHIMBA"}},
        {"MWANZA", {"NYAMAGANA", "ILEMELA", "KWIMBA", "MAGU", "MISUNGWI", "SENGEREMA", "UKEREWE"}},
        {"NJOMBE", {"NJOMBE TC", "NJOMBE DC", "LUDEWA", "MAKAMBAKO TC", "WANGINGOMBE", "MAKETE"}},
        {"PWANI", {"KIBAHA TC", "KIBAHA DC", "BAGAMOYO", "KISARAWE", "MKURANGA", "RUFIJI", "MAFIA"}},
        {"RUKWA", {"SUMBAWANGA MC", "SUMBAWANGA DC", "KALAMBO", "NKASI"}},
        {"RUVUMA", {"SONGEA MC", "SONGEA DC", "MBINGA DC", "MBINGA TC", "NAMTUMBO", "NYASA", "TUNDURU", "MADABA"}},
        {"SHINYANGA", {"SHINYANGA MC", "SHINYANGA DC", "KAHAMA MC", "KAHAMA DC", "KISHAPU"}},
        {"SIMIYU", {"BARIADI TC", "BARIADI DC", "BUSEGA", "ITILIMA", "MASWA", "MEATU"}},
        {"SINGIDA", {"SINGIDA MC", "SINGIDA DC", "IRAMBA", "IKUNGI", "MANYONI", "MKALAMA"}},
        {"SONGWE", {"SONGWE", "MBOZI", "MOMBA", "ILEJE", "TUNDUMA TC"}},
        {"TABORA", {"TABORA MC", "TABORA DC", "IGUNGA", "KALIUA", "NZEGA TC", "NZEGA DC", "SIKONGE", "URAMBO", "UYUI"}},
        {"TANGA", {"TANGA CC", "MUHEZA", "PANGANI", "HANDENI TC", "HANDENI DC", "KILINDI", "KOROGWE TC", "KOROGWE DC", "LUSHOTO", "MKINGA"}},
    };
    return table;
}

QStringList regionChoices()
{
    QStringList out;
    for (const auto& entry : regionDistrictTable())
        out << entry.first;
    // Compares character codes, not the rules of the user's language, so the order is the same on
    // every machine: RUKWA comes before RUVUMA because K is below V. Sorting here keeps the
    // promised order even if a region is added to the table out of place.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return out;
}

QStringList districtChoices(const QString& region)
{
    // The match is exact, including case: "DODOMA" gives its eight districts, beginning with
    // "DODOMA CC", while "Dodoma" gives none.
    for (const auto& entry : regionDistrictTable())
        if (entry.first == region)
            return entry.second;
    // An empty or unknown region is not an error; the district choice simply has nothing to offer.
    return {};
}

} // namespace choice_lists
