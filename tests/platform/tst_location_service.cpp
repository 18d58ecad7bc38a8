// The system's location layer: its module is loaded on the first request only, a position is
// read from an NMEA replay, and a module that cannot be found reads as the service being off.
#include "platform/location_service.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testing_support::runTask;

namespace {

// "$<body>*<checksum>": the XOR of the body's characters.
QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

} // namespace

class LocationServiceTest : public QObject {
    Q_OBJECT
private slots:
    void positionFromAnNmeaReplay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.nmea"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 6° 48.000' S, 39° 17.000' E.
        for (const char* time : {"101500.00", "101501.00", "101502.00"}) {
            file.write(sentence(QByteArray("GPGGA,") + time + ",0648.000,S,03917.000,E,1,08,0.9,12.0,M,0.0,M,,"));
            file.write(sentence(QByteArray("GPRMC,") + time + ",A,0648.000,S,03917.000,E,0.0,0.0,161226,,,A"));
        }
        file.close();

        SystemLocationService service;
        service.setNmeaReplayFile(path);
        QVERIFY(!service.isModuleLoaded()); // nothing loaded before the first call
        QVERIFY(runTask(service.isLocationServiceEnabled()));
        QVERIFY(service.isModuleLoaded());
        QCOMPARE(runTask(service.checkPermission()), LocationPermission::WhileInUse);
        const GeoPosition position = runTask(service.getCurrentPosition(), 10000);
        QCOMPARE(QString::number(position.latitude, 'f', 6), QStringLiteral("-6.800000"));
        QCOMPARE(QString::number(position.longitude, 'f', 6), QStringLiteral("39.283333"));
        // No reverse geocoding on the desktop: it fails at once.
        QVERIFY_THROWS_EXCEPTION(PlatformError, runTask(service.placeFromCoordinates(position)));
    }

    void missingModuleReadsAsServiceOff()
    {
        SystemLocationService service;
        service.setModuleName(QStringLiteral("kelmo_no_such_location_module"));
        QVERIFY(!runTask(service.isLocationServiceEnabled()));
        QVERIFY(!service.isModuleLoaded());
        try {
            runTask(service.getCurrentPosition());
            QFAIL("a position without the module");
        } catch (const PlatformError& e) {
            QCOMPARE(e.message(), QStringLiteral("Location is not available on this machine"));
        }
    }
};

KELMO_TEST(LocationServiceTest)
#include "tst_location_service.moc"
