#pragma once
// Closing the program's main window while a screen's submission is under way, as every screen
// with a direct send is tried: the send ends with an error status, a refusal or a broken
// connection; the close either ends (the submission stays queued for the next start) or is
// called off (the window comes back with the screen's message and what was typed).
#include "core/my_app.h"
#include "core/offline_sync_service.h"
#include "core/submissions_in_flight.h"
#include "platform/key_value_store.h"
#include "support/fake_server.h"
#include "support/test_helpers.h"

#include <optional>

namespace close_cases {

// The rows every screen is tried with (columns "reply", "queued", "message"): its server's
// reply (one that fails by its status, the screen's own refusal, a connection broken), coming
// a moment after the close; whether the submission is then found queued at the next start
// (the close goes on) or not (the close is called off); and the message the screen shows when
// the window comes back.
inline constexpr int kReplyDelayMs = 300;

// Whether a message shown is the one expected; an expected message that ends in "…" is
// compared by its start (the network layer's own words follow).
inline bool isMessage(const QString& shown, const QString& expected)
{
    if (expected.endsWith(QChar(0x2026)))
        return shown.startsWith(expected.chopped(1)) && shown.size() > expected.size();
    return shown == expected;
}

// Closes the window as the user does while the screen's submission is under way. True when the close waits for it (the window hidden, the small window shown).
inline bool closeDuringTheSend(MyApp& app)
{
    if (SubmissionsInFlight::instance().count() == 0)
        return false;
    app.close();
    return app.closingWindow() && app.closingWindow()->isVisible() && !app.isVisible();
}

// Waits until the close has ended one way or the other and the submission with it; true when
// the window was kept open.
inline std::optional<bool> keptOpenAfterTheClose(MyApp& app, int timeoutMs = 15000)
{
    if (!testing_support::waitUntil([&] { return !app.closingWindow() && SubmissionsInFlight::instance().count() == 0; },
                                    timeoutMs))
        return std::nullopt;
    return app.isVisible();
}

// The queue as the next start of the program finds it: the store read again from its files,
// nothing held by a send of the run before.
inline Json queueAtTheNextStart()
{
    KeyValueStore::setStorePathForTesting(KeyValueStore::instance().path());
    OfflineSyncService::instance().resetForTesting();
    const auto text = KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey));
    return text && !text->isEmpty() ? json::parse(*text) : Json::array();
}

// The next start's replay, with the server taking every submission now: true when each queued
// one arrived once more and the queue is empty after it.
inline bool replayAtTheNextStart(FakeServer& primary, const QString& script, const FakeReply& accepted)
{
    primary.route(script, accepted);
    const int before = primary.countTo(script);
    const size_t queued = queueAtTheNextStart().size();
    testing_support::runTask(OfflineSyncService::instance().syncPending());
    return primary.countTo(script) == before + int(queued) && queueAtTheNextStart().empty();
}

} // namespace close_cases
