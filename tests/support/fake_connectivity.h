#pragma once
#include "platform/connectivity_monitor.h"

// Connectivity under a test's control; set it in with ConnectivityMonitor::setInstance.
class FakeConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit FakeConnectivityMonitor(QObject* parent = nullptr) : ConnectivityMonitor(parent) {}
    QList<ConnectionKind> currentKinds() const override { return m_kinds; }
    // Changes the kinds and reports the change as the system would.
    void setKinds(const QList<ConnectionKind>& kinds)
    {
        m_kinds = kinds;
        emit changed(kinds);
    }
    void setOnline(bool online) { setKinds(online ? QList<ConnectionKind>{ConnectionKind::Wifi} : QList<ConnectionKind>{ConnectionKind::None}); }
    // Changes the kinds without reporting a change.
    void setKindsQuietly(const QList<ConnectionKind>& kinds) { m_kinds = kinds; }
    // How many connections listen to the changes.
    int listeners() const { return receivers(SIGNAL(changed(QList<ConnectionKind>))); }

private:
    QList<ConnectionKind> m_kinds{ConnectionKind::Wifi};
};
