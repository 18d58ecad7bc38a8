#pragma once
// Which kinds of network connection the machine has now, and a signal when that changes.
// "none" stands alone in the list when the machine is offline.
#include <QList>
#include <QObject>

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

// Reads Qt's network information: the default backend, else the glib backend by name. When
// no backend loads, or its reachability is unknown, the machine counts as online.
class SystemConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit SystemConnectivityMonitor(QObject* parent = nullptr);
    QList<ConnectionKind> currentKinds() const override;
};
