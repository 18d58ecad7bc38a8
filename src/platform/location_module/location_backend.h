#pragma once
// What the location module offers the location layer. The module and the program are built
// together by the same compiler, so this small abstract class crosses the library boundary;
// the module's only exported symbol is the C function that creates one.
#include <QString>
#include <functional>

class LocationBackend {
public:
    virtual ~LocationBackend() = default;
    // Whether a position source exists on this machine (the "service" is switched on).
    virtual bool hasSource() const = 0;
    // Starts one request for the current position. Later, on the event loop, either `done`
    // is called with the position or `failed` with the source's error text; never both.
    virtual void requestPosition(std::function<void(double latitude, double longitude)> done,
                                 std::function<void(const QString& error)> failed) = 0;
};

// The module's entry point. `nmeaReplayFile`: when not empty, positions are replayed from
// this file of NMEA sentences in place of the system's source (used by tests).
using CreateLocationBackendFn = LocationBackend* (*)(const char* nmeaReplayFile);
inline constexpr const char* kCreateLocationBackendSymbol = "kelmo_create_location_backend";
