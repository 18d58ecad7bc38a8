#pragma once
// The development back-end's data: each server (primary, secondary) has its own copy.
#include "platform/json_values.h"

struct DevData {
    Json users = Json::array();    // accounts: id, name, email, password, role, zone_scope, permissions
    Json members = Json::array();  // member rows as the server keeps them
    Json settings = Json::object();
    Json appUpdates = Json::array(); // application update records, newest first
    qint64 nextMemberId = 1;
    // Stored asset records by level ("TAWI", "KANDA NDOGO", "KANDA", "KITAIFA"), as the asset list
    // scripts return them: the entry scripts append to them, the report scripts read them.
    Json assets = Json::object();
    qint64 nextAssetId = 1;
};

class FakeServer;

// Each area of the back-end adds its scripts to a server; every function is called once for
// the primary server and once for the secondary one.
void registerCoreRoutes(FakeServer& server, DevData& data);
void registerRegistrationRoutes(FakeServer& server, DevData& data);
void registerMemberRoutes(FakeServer& server, DevData& data);
// update_member.php, update_spiritual.php, pata_taarifa_za_tawi.php and match_face.php.
void registerMemberEditRoutes(FakeServer& server, DevData& data);
void registerAdminRoutes(FakeServer& server, DevData& data);
void registerAdminUserRoutes(FakeServer& server, DevData& data);
void registerOfferingRoutes(FakeServer& server, DevData& data);
void registerBranchRoutes(FakeServer& server, DevData& data);
// The asset entry scripts and the per-level counts and lists of what they kept.
void registerAssetRoutes(FakeServer& server, DevData& data);
// Questionnaire submissions: the sample ones only on the server asked to hold them.
void registerFeedbackRoutes(FakeServer& server, DevData& data, bool withSamples);
// The asset report scripts (lists, the unified report, the single-asset report), the uploads
// folders and a stand-in reverse-geocoding lookup ("reverse").
void registerAssetReportRoutes(FakeServer& server, DevData& data);
// Fills the sample data once, before the servers start.
void seedCoreData(DevData& data);
void seedMemberData(DevData& data);
void seedAssetData(DevData& data);
