/*
 * Turns the callback interface of a position module loaded on demand into awaitable calls. The
 * enabled check and the position request both go through backend(), which tries to load the module
 * once and keeps the outcome. A position request waits on a relay object that the module's
 * callbacks fill in, then returns the position or throws the error text. The permission calls
 * answer with a constant and load nothing.
 */
#include "location_service.h"

#include "app_error.h"
#include "location_module/location_backend.h"
#include "module_loader.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {
LocationService*& currentLocationService()
{
    static LocationService* service = nullptr;
    return service;
}

// Carries the outcome of one position request from the module's callbacks to the awaiting
// coroutine.
class PositionRelay : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    GeoPosition position;
    // Empty means success, which is why the failure callback replaces an empty text with a general
    // one.
    QString error;
    void finish()
    {
        finished = true;
        emit done();
    }
signals:
    void done();
};
} // namespace

LocationService& LocationService::instance()
{
    if (LocationService* s = currentLocationService())
        return *s;
    static SystemLocationService system;
    return system;
}

// The pointer is not owned: the caller keeps the object alive until another one or nullptr is set.
void LocationService::setInstance(LocationService* service)
{
    currentLocationService() = service;
}

SystemLocationService::SystemLocationService() = default;

SystemLocationService::~SystemLocationService()
{
    // The module stays loaded (the program ends soon after); the source it made is released.
    m_backend.reset();
}

LocationBackend* SystemLocationService::backend()
{
    if (m_triedLoading)
        return m_backend.get();
    // Set before the attempt, so a failed load is remembered too and later calls return null
    // without trying again.
    m_triedLoading = true;
    CreateLocationBackendFn create = nullptr;
    try {
        create = reinterpret_cast<CreateLocationBackendFn>(
            module_loader::resolve(m_moduleName, kCreateLocationBackendSymbol));
    } catch (const AppError&) {
        return nullptr; // the loader has said why
    }
    m_backend.reset(create(m_nmeaFile.toUtf8().constData()));
    return m_backend.get();
}

QCoro::Task<bool> SystemLocationService::isLocationServiceEnabled()
{
    LocationBackend* b = backend();
    co_return b && b->hasSource();
}

QCoro::Task<LocationPermission> SystemLocationService::checkPermission()
{
    co_return LocationPermission::WhileInUse;
}

QCoro::Task<LocationPermission> SystemLocationService::requestPermission()
{
    co_return LocationPermission::WhileInUse;
}

QCoro::Task<GeoPosition> SystemLocationService::getCurrentPosition()
{
    LocationBackend* b = backend();
    if (!b)
        throw PlatformError(QStringLiteral("Location is not available on this machine"));
    auto relay = std::make_shared<PositionRelay>();
    // The callbacks hold only a weak pointer: if the coroutine is destroyed while waiting, the
    // relay goes with it and a late callback does nothing.
    QPointer<PositionRelay> weak = relay.get();
    b->requestPosition(
        [weak](double latitude, double longitude) {
            if (!weak || weak->finished)
                return;
            weak->position = {latitude, longitude};
            weak->finish();
        },
        [weak](const QString& error) {
            if (!weak || weak->finished)
                return;
            weak->error = error.isEmpty() ? QStringLiteral("Unknown location error") : error;
            weak->finish();
        });
    // A callback may already have run inside requestPosition, as it does without a source. Its
    // signal is then past, and awaiting it would never end.
    if (!relay->finished)
        co_await qCoro(relay.get(), &PositionRelay::done);
    if (!relay->error.isEmpty())
        throw PlatformError(relay->error);
    co_return relay->position;
}

QCoro::Task<QString> SystemLocationService::placeFromCoordinates(GeoPosition)
{
    // The co_return after the throw makes this function a coroutine, so the error reaches the
    // caller through the awaited task and not from the call itself.
    throw PlatformError(QStringLiteral("Reverse geocoding is not available on this platform"));
    co_return QString();
}

#include "location_service.moc"
