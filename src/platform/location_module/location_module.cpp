// The real position source over Qt Positioning, built as a module of its own so that the
// program loads Qt Positioning only when a screen first asks for a position.
#include "location_backend.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

namespace {

// There is no default label: NoError and values not listed leave the switch and get the fallback
// text, so the result is never empty.
QString errorTextOf(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("Location access denied");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("The location service is closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("No position could be read");
    case QGeoPositionInfoSource::UnknownSourceError:
        return QStringLiteral("The location source failed");
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("Unknown location error");
}

// Holds one position source and a queue of waiting requests. A signal from the source answers the
// whole queue at once, so overlapping callers share one reading. Without a source the object can
// still be used, but requests to it fail.
class QtLocationBackend : public LocationBackend {
public:
    explicit QtLocationBackend(const QString& nmeaReplayFile)
    {
        // A replay file that cannot be opened leaves m_source null; the system's source is not
        // tried in its place.
        if (!nmeaReplayFile.isEmpty()) {
            auto* nmea = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
            // The source is the file's parent, so deleting the source also closes and frees the
            // file.
            auto* file = new QFile(nmeaReplayFile, nmea);
            if (file->open(QIODevice::ReadOnly)) {
                nmea->setDevice(file);
                m_source.reset(nmea);
            } else {
                delete nmea;
            }
        } else {
            m_source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
        }
        if (!m_source)
            return;
        // High accuracy: satellites where the source has them; every change reported.
        if (m_source->supportedPositioningMethods() & QGeoPositionInfoSource::SatellitePositioningMethods)
            m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
        m_source->setUpdateInterval(0);
        QObject::connect(m_source.get(), &QGeoPositionInfoSource::positionUpdated, m_source.get(),
                         [this](const QGeoPositionInfo& info) {
                             if (!info.isValid() || !info.coordinate().isValid())
                                 return;
                             // The queue is emptied before the callbacks run: one that asks for a
                             // position again lands in a new queue of size 1 and starts its own
                             // update, and the loop below does not walk a vector that is growing.
                             auto waiting = std::move(m_waiting);
                             m_waiting.clear();
                             for (auto& w : waiting)
                                 w.done(info.coordinate().latitude(), info.coordinate().longitude());
                         });
        QObject::connect(m_source.get(), &QGeoPositionInfoSource::errorOccurred, m_source.get(),
                         [this](QGeoPositionInfoSource::Error error) {
                             if (error == QGeoPositionInfoSource::NoError)
                                 return;
                             auto waiting = std::move(m_waiting);
                             m_waiting.clear();
                             for (auto& w : waiting)
                                 w.failed(errorTextOf(error));
                         });
    }

    bool hasSource() const override { return m_source != nullptr; }

    void requestPosition(std::function<void(double, double)> done, std::function<void(const QString&)> failed) override
    {
        // Here `failed` runs before this call returns, so a caller must be ready for its callback
        // by then.
        if (!m_source) {
            failed(QStringLiteral("No position source on this machine"));
            return;
        }
        // Queued before requestUpdate, so a signal emitted during that call finds it. Of two
        // overlapping requests, the first makes the size 1 and starts the update; the second makes
        // it 2 and only waits.
        m_waiting.push_back({std::move(done), std::move(failed)});
        // Several captures may wait at once; one request serves them all.
        if (m_waiting.size() == 1)
            m_source->requestUpdate(0);
    }

private:
    struct Waiting {
        std::function<void(double, double)> done;
        std::function<void(const QString&)> failed;
    };
    std::unique_ptr<QGeoPositionInfoSource> m_source;
    std::vector<Waiting> m_waiting;
};

} // namespace

// The caller owns the returned object. A null path counts as empty and so selects the system's
// source. C linkage keeps the exported name equal to kCreateLocationBackendSymbol.
extern "C" Q_DECL_EXPORT LocationBackend* kelmo_create_location_backend(const char* nmeaReplayFile)
{
    return new QtLocationBackend(QString::fromUtf8(nmeaReplayFile ? nmeaReplayFile : ""));
}
