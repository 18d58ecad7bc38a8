/*
 * Holds the fixed table of permission keys and labels, and answers questions about it. Both keys()
 * and contains() walk the list that entries() returns, so that one list decides which keys exist,
 * and an entry added to or removed from it changes all three answers at once.
 */
#include "permission_catalogue.h"

const QList<PermissionEntry>& PermissionCatalogue::entries()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned reference. Each key is listed once; changing its spelling here makes contains()
    // refuse the old spelling.
    static const QList<PermissionEntry> list{
        {QStringLiteral("registration"), QStringLiteral("Usajili wa Wanajumuiya")},
        {QStringLiteral("reports_members"), QStringLiteral("Ripoti ya Wanajumuiya")},
        {QStringLiteral("edit_members"), QStringLiteral("Kuhariri/Futa Wanajumuiya")},
        {QStringLiteral("offerings"), QStringLiteral("Michango / Sadaka")},
        {QStringLiteral("branch_info"), QStringLiteral("Taarifa za Tawi")},
        {QStringLiteral("branch_report"), QStringLiteral("Ripoti ya Tawi")},
        {QStringLiteral("wajumbe"), QStringLiteral("Wajumbe Mkutano Mkuu")},
        {QStringLiteral("mkutano_makuhani_manabii"), QStringLiteral("Mkutano Mkuu: Makuhani, Manabii, Watendakazi, Mlezi")},
        {QStringLiteral("wajumbe_report"), QStringLiteral("Ripoti ya Wajumbe wa Mkutano")},
        {QStringLiteral("annual_offering"), QStringLiteral("Fungu la Mwaka")},
        {QStringLiteral("secretary_contribution"), QStringLiteral("Mchango wa Katibu Mkuu")},
        {QStringLiteral("other_contributions"), QStringLiteral("Michango Mingine")},
        {QStringLiteral("reports_comprehensive"), QStringLiteral("Ripoti Muhtasari Mkuu")},
        {QStringLiteral("assets_national_report"), QStringLiteral("Ripoti - Mali Kitaifa")},
        {QStringLiteral("assets_national"), QStringLiteral("Mali Kitaifa")},
        {QStringLiteral("assets_zone"), QStringLiteral("Mali Kanda")},
        {QStringLiteral("assets_subzone"), QStringLiteral("Mali Kanda Ndogo")},
        {QStringLiteral("assets_branch"), QStringLiteral("Mali Tawi")},
        {QStringLiteral("hr_dashboard"), QStringLiteral("Human Resource Management")},
        {QStringLiteral("katiba_feedback"), QStringLiteral("Maoni ya Katiba")},
        {QStringLiteral("katiba_feedback_delete"), QStringLiteral("Kufuta Maoni ya Katiba")},
        {QStringLiteral("device_verifications"), QStringLiteral("Verifications za Vifaa")},
        {QStringLiteral("database_backup"), QStringLiteral("Backup Database")},
        {QStringLiteral("db_schema_manage"), QStringLiteral("Kutengeneza table za Database")},
        {QStringLiteral("user_mgmt"), QStringLiteral("Usimamizi wa Watumiaji")},
        {QStringLiteral("app_update_admin"), QStringLiteral("Usimamizi wa App Updates")},
    };
    return list;
}

// Copies the keys in list order into a new list, which the caller may change without touching the
// catalogue.
QStringList PermissionCatalogue::keys()
{
    QStringList out;
    for (const PermissionEntry& e : entries())
        out << e.key;
    return out;
}

// Compares whole keys, with case: "assets_zone" is found, while "assets", "Assets_Zone" and an
// empty string are not. The scan stops at the first match.
bool PermissionCatalogue::contains(const QString& key)
{
    for (const PermissionEntry& e : entries())
        if (e.key == key)
            return true;
    return false;
}
