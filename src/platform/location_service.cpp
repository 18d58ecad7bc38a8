#include "location_service.h"

#include "location_module/location_backend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>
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

void LocationService::setInstance(LocationService* service)
{
    currentLocationService() = service;
}

SystemLocationService::SystemLocationService() : m_folders(defaultModuleFolders()) {}

SystemLocationService::~SystemLocationService()
{
    // The module stays loaded (the program ends soon after); the source it made is released.
    m_backend.reset();
}

QStringList SystemLocationService::defaultModuleFolders()
{
    // Beside the program, the installed module folder (bin/../lib/kelmo), and the build tree's
    // module folder seen from the program, a test or a tool.
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir, dir + QStringLiteral("/modules"), dir + QStringLiteral("/../lib/kelmo"), dir + QStringLiteral("/../modules"),
            dir + QStringLiteral("/../../modules")};
}

LocationBackend* SystemLocationService::backend()
{
    if (m_triedLoading)
        return m_backend.get();
    m_triedLoading = true;
    for (const QString& folder : std::as_const(m_folders)) {
        const QString path = QDir(folder).filePath(QStringLiteral("kelmo_location"));
        QLibrary library(path);
        if (!library.load())
            continue;
        auto create = reinterpret_cast<CreateLocationBackendFn>(library.resolve(kCreateLocationBackendSymbol));
        if (!create) {
            library.unload();
            continue;
        }
        m_backend.reset(create(m_nmeaFile.toUtf8().constData()));
        return m_backend.get();
    }
    qDebug() << "The location module could not be loaded from" << m_folders;
    return nullptr;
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
    if (!relay->finished)
        co_await qCoro(relay.get(), &PositionRelay::done);
    if (!relay->error.isEmpty())
        throw PlatformError(relay->error);
    co_return relay->position;
}

QCoro::Task<QString> SystemLocationService::placeFromCoordinates(GeoPosition)
{
    throw PlatformError(QStringLiteral("Reverse geocoding is not available on this platform"));
    co_return QString();
}

#include "location_service.moc"
