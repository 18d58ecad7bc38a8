#pragma once
// The location service under a test's control: whether it is on, the permission before and
// after asking, and the next position (or error). A position request may be held until the
// test releases it. Calls are counted.
#include "platform/app_error.h"
#include "platform/location_service.h"
#include "support/test_gate.h"

#include <QTimer>
#include <optional>
#include <qcoro/qcorosignal.h>

class FakeLocationService : public LocationService {
public:
    FakeLocationService() { LocationService::setInstance(this); }
    ~FakeLocationService() override { LocationService::setInstance(nullptr); }

    bool enabled = true;
    std::optional<QString> enabledError;      // isLocationServiceEnabled throws this
    LocationPermission permission = LocationPermission::WhileInUse;
    LocationPermission permissionAfterRequest = LocationPermission::WhileInUse;
    GeoPosition position{-6.8, 39.2833};
    std::optional<QString> positionError;     // getCurrentPosition throws this
    bool holdPosition = false;                // getCurrentPosition waits for releasePosition()
    int permissionRequests = 0;
    int positionRequests = 0;
    int positionsAnswered = 0;                // requests that have come back (value or error)
    int geocodeRequests = 0;

    void releasePosition() { m_release.open(); }

    QCoro::Task<bool> isLocationServiceEnabled() override
    {
        if (enabledError)
            throw PlatformError(*enabledError);
        co_return enabled;
    }
    QCoro::Task<LocationPermission> checkPermission() override { co_return permission; }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        ++permissionRequests;
        permission = permissionAfterRequest;
        co_return permission;
    }
    QCoro::Task<GeoPosition> getCurrentPosition() override
    {
        ++positionRequests;
        if (holdPosition)
            co_await m_release.wait();
        ++positionsAnswered;
        if (positionError)
            throw PlatformError(*positionError);
        co_return position;
    }
    QCoro::Task<QString> placeFromCoordinates(GeoPosition) override
    {
        ++geocodeRequests;
        throw PlatformError(QStringLiteral("Reverse geocoding is not available on this platform"));
        co_return QString();
    }

private:
    TestGate m_release;
};
