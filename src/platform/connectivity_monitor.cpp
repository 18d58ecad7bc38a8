/*
 * Works out the kind of connection from the kernel's routing tables and follows changes through a
 * netlink socket. The constructor picks the backend once: routes if the IPv4 table can be read and
 * the socket bound, otherwise Qt's network information through the network layer. With routes,
 * each notification makes the tables be read again, the best default route chosen and its
 * interface classified from sysfs; the cached result is what currentKinds() returns. With Qt's
 * backend nothing is cached and each query goes to the network layer. A non-null m_routes marks
 * which of the two is in use.
 */
#include "connectivity_monitor.h"

#include "app_error.h"
#include "network_layer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <climits>

#ifdef Q_OS_LINUX
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// A QPointer, so a monitor destroyed elsewhere reads as null and instance() then creates a new
// system monitor.
QPointer<ConnectivityMonitor>& currentMonitor()
{
    static QPointer<ConnectivityMonitor> m;
    return m;
}

constexpr unsigned kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned kRouteReject = 0x0200; // RTF_REJECT: an "unreachable" route

// An unreadable file and an empty one both give an empty array; `ok` tells them apart.
QByteArray readSmallFile(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}
} // namespace

ConnectivityMonitor& ConnectivityMonitor::instance()
{
    if (!currentMonitor())
        currentMonitor() = new SystemConnectivityMonitor();
    return *currentMonitor();
}

// Does not take ownership and does not delete the monitor set before. Passing null makes the next
// instance() create a system monitor.
void ConnectivityMonitor::setInstance(ConnectivityMonitor* monitor)
{
    currentMonitor() = monitor;
}

namespace connectivity {

// The order of the checks matters: Wi-Fi interfaces commonly report hardware type 1 like Ethernet
// ones, so the wireless folders and DEVTYPE must be looked at before the type number.
ConnectionKind interfaceKind(const QString& sysfsNet, const QString& interface)
{
    const QString folder = sysfsNet + QLatin1Char('/') + interface;
    if (QFileInfo::exists(folder + QStringLiteral("/wireless")) || QFileInfo::exists(folder + QStringLiteral("/phy80211")))
        return ConnectionKind::Wifi;
    for (const QByteArray& line : readSmallFile(folder + QStringLiteral("/uevent")).split('\n')) {
        if (!line.startsWith("DEVTYPE="))
            continue;
        // "DEVTYPE=" is 8 characters long, so "DEVTYPE=wwan" leaves "wwan". A value not listed
        // here falls through to the hardware type.
        const QByteArray type = line.mid(8).trimmed();
        if (type == "wlan")
            return ConnectionKind::Wifi;
        if (type == "wwan")
            return ConnectionKind::Mobile;
        if (type == "bluetooth")
            return ConnectionKind::Bluetooth;
    }
    // The hardware type (linux/if_arp.h): 1 Ethernet, 512 PPP, 519 raw IP (mobile modems).
    switch (readSmallFile(folder + QStringLiteral("/type")).trimmed().toInt()) {
    case 1:
        return ConnectionKind::Ethernet;
    case 512:
    case 519:
        return ConnectionKind::Mobile;
    // Also reached when the type file is missing or is not a number, since toInt() then gives 0.
    default:
        return ConnectionKind::Other;
    }
}

// Both tables feed one shared choice, and kindOf is called only for the winner. The result holds
// exactly one kind.
QList<ConnectionKind> kindsFromRoutes(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                                      const std::function<ConnectionKind(const QString&)>& kindOf)
{
    QString best;
    qulonglong bestMetric = ULLONG_MAX;
    const auto consider = [&](const QByteArray& interface, const QByteArray& flagsText, const QByteArray& metricText) {
        bool flagsOk = false;
        bool metricOk = false;
        const uint flags = flagsText.toUInt(&flagsOk, 16);
        const qulonglong metric = metricText.toULongLong(&metricOk, 16);
        // Flags 0003 pass because the up bit is set; 0201 is up but also a reject route and is
        // dropped. Routes on "lo" lead nowhere outside the machine, so they must not make it look
        // online.
        if (!flagsOk || !metricOk || !(flags & kRouteUp) || (flags & kRouteReject) || interface == "lo")
            return;
        // The comparison is strict, so on a tie the route seen first stays.
        if (best.isEmpty() || metric < bestMetric) {
            best = QString::fromLatin1(interface);
            bestMetric = metric;
        }
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is a heading.
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        // A default route has an all-zero destination and an all-zero mask. The mask is field 7,
        // hence at least 8 fields; the empty piece after the last newline fails this test too.
        if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000")
            consider(f[0], f[3], f[6]);
    }
    // Destination, prefix length, source, its prefix length, next hop, metric, uses, references, flags, iface.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // This table has no heading. The default route is 32 zero digits with prefix length 00;
        // the interface is field 9, so shorter lines are skipped before it is read.
        if (f.size() >= 10 && f[1] == "00" && f[0] == QByteArray(32, '0'))
            consider(f[9], f[8], f[5]);
    }
    if (best.isEmpty())
        return {ConnectionKind::None};
    return {kindOf(best)};
}

} // namespace connectivity

// The netlink socket that reports changes of links and routes.
struct SystemConnectivityMonitor::RouteWatch {
    int socket = -1;
    QSocketNotifier* notifier = nullptr;
    ~RouteWatch()
    {
#ifdef Q_OS_LINUX
        // The notifier watches the descriptor, so it has to go before the socket is closed.
        delete notifier;
        if (socket >= 0)
            ::close(socket);
#endif
    }
};

SystemConnectivityMonitor::SystemConnectivityMonitor(QObject* parent)
    : ConnectivityMonitor(parent)
{
#ifdef Q_OS_LINUX
    bool readable = false;
    // The table is read only to learn whether it can be opened; if not, no socket is made and the
    // Qt backend is used.
    readSmallFile(QStringLiteral("/proc/net/route"), &readable);
    const int fd = readable ? ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE) : -1;
    if (fd >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_routes = std::make_unique<RouteWatch>();
            m_routes->socket = fd;
            m_routes->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
            connect(m_routes->notifier, &QSocketNotifier::activated, this, [this] {
                // Only that something changed matters: the tables are read again as a whole.
                char buffer[8192];
                // Empties the socket, as a message left behind would trigger the notifier again.
                // recv() fails once nothing is waiting, which ends the loop.
                while (::recv(m_routes->socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
                const QList<ConnectionKind> before = m_kinds;
                readRoutes();
                // Many route changes leave the kind alone: moving from one Ethernet interface to
                // another emits nothing.
                if (m_kinds != before)
                    emit changed(m_kinds);
            });
            // Read after bind(), so a change during this first read is already queued on the
            // socket and leads to another read.
            readRoutes();
            return;
        }
        ::close(fd);
    }
#endif
    loadQtBackend();
}

SystemConnectivityMonitor::~SystemConnectivityMonitor() = default;

// An unreadable IPv6 table counts as one without routes, so a machine without IPv6 is judged by
// IPv4 alone.
void SystemConnectivityMonitor::readRoutes()
{
    m_kinds = connectivity::kindsFromRoutes(readSmallFile(QStringLiteral("/proc/net/route")),
                                            readSmallFile(QStringLiteral("/proc/net/ipv6_route")),
                                            [](const QString& interface) {
                                                return connectivity::interfaceKind(QStringLiteral("/sys/class/net"), interface);
                                            });
}

void SystemConnectivityMonitor::loadQtBackend()
{
    // Qt's network information is part of Qt Network, which only the network module links.
    try {
        // Stores the backend's name. On an AppError it stays empty, and currentKinds() then
        // reports Other, which counts as online.
        m_qtBackend = network_layer::backend().watchNetworkInformation(this, [this] { emit changed(currentKinds()); });
    } catch (const AppError& e) {
        qWarning().noquote() << QStringLiteral("No connectivity information: ") + e.message();
    }
}

QString SystemConnectivityMonitor::backendName() const
{
    return m_routes ? QStringLiteral("routes") : m_qtBackend;
}

QList<ConnectionKind> SystemConnectivityMonitor::currentKinds() const
{
    if (m_routes)
        return m_kinds;
    if (m_qtBackend.isEmpty())
        return {ConnectionKind::Other};
    return network_layer::backend().networkInformationKinds();
}
