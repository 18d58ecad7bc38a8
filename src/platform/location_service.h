#pragma once
// The device's position: whether the location service is on, the location permission, the
// current position, and reverse geocoding of a position. Each call is awaited.
//
// The system's implementation loads its module (Qt Positioning) on the first call, so start-up
// never loads it; when the module cannot be loaded every call reports the service as off and a
// position request fails with "Location is not available on this machine". The desktop has no
// location permission of its own (the permission reads as granted while in use) and no reverse
// geocoding (the request fails at once). Tests set a fake in with setInstance().
#include "app_error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always, UnableToDetermine };

struct GeoPosition {
    double latitude = 0.0;
    double longitude = 0.0;
};

class LocationService {
public:
    virtual ~LocationService() = default;

    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // The current position at high accuracy (every change reported, no time limit of ours).
    // Throws PlatformError with the source's text when it fails.
    virtual QCoro::Task<GeoPosition> getCurrentPosition() = 0;
    // The place name of a position; throws PlatformError where there is no such service.
    virtual QCoro::Task<QString> placeFromCoordinates(GeoPosition position) = 0;

    // The service in use: the system's unless a test set another (nullptr restores the system's).
    static LocationService& instance();
    static void setInstance(LocationService* service);
};

class LocationBackend;

class SystemLocationService : public LocationService {
public:
    SystemLocationService();
    ~SystemLocationService() override;

    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<GeoPosition> getCurrentPosition() override;
    QCoro::Task<QString> placeFromCoordinates(GeoPosition position) override;

    // Replays positions from a file of NMEA sentences in place of the system's source (tests
    // of the real layer); call before the first request.
    void setNmeaReplayFile(const QString& path) { m_nmeaFile = path; }
    // The module to load (tests name one that is not there); call before the first request.
    void setModuleName(const QString& name) { m_moduleName = name; }
    // Whether the module was loaded (false before the first call, and when it cannot be).
    bool isModuleLoaded() const { return m_backend != nullptr; }

private:
    LocationBackend* backend();

    QString m_nmeaFile;
    QString m_moduleName = QStringLiteral("kelmo_location");
    bool m_triedLoading = false;
    std::unique_ptr<LocationBackend> m_backend;
};
