#include "connectivity_monitor.h"

#include <QNetworkInformation>
#include <QPointer>

namespace {
QPointer<ConnectivityMonitor>& current()
{
    static QPointer<ConnectivityMonitor> m;
    return m;
}
} // namespace

ConnectivityMonitor& ConnectivityMonitor::instance()
{
    if (!current())
        current() = new SystemConnectivityMonitor();
    return *current();
}

void ConnectivityMonitor::setInstance(ConnectivityMonitor* monitor)
{
    current() = monitor;
}

SystemConnectivityMonitor::SystemConnectivityMonitor(QObject* parent)
    : ConnectivityMonitor(parent)
{
    if (!QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    if (auto* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { emit changed(currentKinds()); });
        connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { emit changed(currentKinds()); });
    }
}

QList<ConnectionKind> SystemConnectivityMonitor::currentKinds() const
{
    auto* info = QNetworkInformation::instance();
    if (!info)
        return {ConnectionKind::Other};
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectionKind::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectionKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectionKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectionKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectionKind::Bluetooth};
    default:
        return {ConnectionKind::Other};
    }
}
