#pragma once
// Which kinds of network connection the machine has now, and a signal when that changes.
// "none" stands alone in the list when the machine is offline.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

enum class ConnectionKind { None, Ethernet, Wifi, Mobile, Bluetooth, Other };

class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<ConnectionKind> currentKinds() const = 0;

    static bool isOffline(const QList<ConnectionKind>& kinds) { return kinds.contains(ConnectionKind::None); }
    bool isOffline() const { return isOffline(currentKinds()); }

    // The monitor in use: the system's unless a test set another.
    static ConnectivityMonitor& instance();
    static void setInstance(ConnectivityMonitor* monitor);

signals:
    void changed(const QList<ConnectionKind>& kinds);
};

// The system's connectivity, from one backend. First the kernel's routing tables (Linux): the
// machine is online while a usable default route exists, and the kind is that of the interface
// the best default route leaves by; a netlink socket reports changes. This needs no library at
// all. Only where that cannot run, Qt's network information (through the network module, which
// is then loaded): its default backend, else the glib backend by name (loading either makes Qt
// load every one of its backend plugins). When no backend loads, or its reachability is
// unknown, the machine counts as online.
class SystemConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit SystemConnectivityMonitor(QObject* parent = nullptr);
    ~SystemConnectivityMonitor() override;
    QList<ConnectionKind> currentKinds() const override;

    // "routes", or the name of Qt's backend in use, or empty when none loaded.
    QString backendName() const;

private:
    struct RouteWatch;
    void readRoutes();
    void loadQtBackend();

    std::unique_ptr<RouteWatch> m_routes;
    QList<ConnectionKind> m_kinds;
    QString m_qtBackend; // the name of Qt's backend in use, when the routes cannot be read
};

namespace connectivity {
// The kind of a network interface, from its folder under sysfsNet (/sys/class/net).
ConnectionKind interfaceKind(const QString& sysfsNet, const QString& interface);
// The kinds the routing tables give (the text of /proc/net/route and /proc/net/ipv6_route):
// the kind of the interface of the lowest-metric default route that is up and not a reject
// route, or "none" when there is no such route. kindOf names an interface's kind.
QList<ConnectionKind> kindsFromRoutes(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                                      const std::function<ConnectionKind(const QString&)>& kindOf);
} // namespace connectivity
