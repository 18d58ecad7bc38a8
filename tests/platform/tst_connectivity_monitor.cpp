/*
 * Checks how the kind of network connection is worked out from Linux's own text files. Route
 * tables are built as text in the layout of /proc/net/route and /proc/net/ipv6_route and passed to
 * kindsFromRoutes with a lookup that goes by interface name, so the machine's real interfaces
 * don't matter. interfaceKind is tested apart, on a temporary folder laid out like sysfs. Only the
 * last test uses the running system: it creates the monitor, then searches the process's memory
 * map for Qt plugins.
 */
#include "platform/connectivity_monitor.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QFETCH and the test tables carry values through QVariant, which needs these types known to the
// meta-type system.
Q_DECLARE_METATYPE(ConnectionKind)
Q_DECLARE_METATYPE(QList<ConnectionKind>)

namespace {
const QByteArray kIpv4Heading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

QByteArray ipv4Route(const char* interface, const char* destination, const char* flags, const char* metric, const char* mask)
{
    // Starting from a QByteArray makes each + join text; adding '\t' to a bare const char* would
    // move the pointer instead.
    return QByteArray(interface) + '\t' + destination + "\t010200C0\t" + flags + "\t0\t0\t" + metric + '\t' + mask
        + "\t0\t0\t0\n";
}

QByteArray ipv6Route(const char* destination, const char* prefix, const char* metric, const char* flags, const char* interface)
{
    return QByteArray(destination) + ' ' + prefix + ' ' + QByteArray(32, '0') + " 00 " + QByteArray(32, '0') + ' '
        + metric + " 00000001 00000000 " + flags + "     " + interface + '\n';
}

const QByteArray kAnyV6(32, '0');

// Names each interface's kind by its name, so a table shows which interface was picked.
ConnectionKind kindByName(const QString& interface)
{
    if (interface.startsWith(QLatin1String("wl")))
        return ConnectionKind::Wifi;
    if (interface.startsWith(QLatin1String("ww")))
        return ConnectionKind::Mobile;
    // Loopback lands here too, so a reject route on "lo" taken by mistake would show as Ethernet
    // rather than pass unseen.
    return ConnectionKind::Ethernet;
}

void writeFile(const QString& path, const QByteArray& text)
{
    // Makes the parent folders as well, so "if0/wireless/.keep" is enough to create the wireless
    // folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed QVERIFY returns from this helper only; the calling test is marked failed but runs
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
} // namespace

class ConnectivityMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void kindsFromRoutes_data()
    {
        QTest::addColumn<QByteArray>("v4");
        QTest::addColumn<QByteArray>("v6");
        QTest::addColumn<QList<ConnectionKind>>("expected");
        const QList<ConnectionKind> none{ConnectionKind::None};
        const QByteArray lanOnly = ipv4Route("eth0", "000200C0", "0001", "00000000", "00FFFFFF");

        QTest::newRow("no routes at all") << kIpv4Heading << QByteArray() << none;
        QTest::newRow("local network only, no default route") << kIpv4Heading + lanOnly << QByteArray() << none;
        QTest::newRow("IPv4 default route")
            << kIpv4Heading + ipv4Route("eth0", "00000000", "0003", "00000000", "00000000") + lanOnly << QByteArray()
            << QList<ConnectionKind>{ConnectionKind::Ethernet};
        // Flags are a hex bit set: 0003 is up (1) plus gateway (2), so 0002 is a gateway route
        // that isn't up.
        QTest::newRow("default route that is down")
            << kIpv4Heading + ipv4Route("eth0", "00000000", "0002", "00000000", "00000000") << QByteArray() << none;
        // The winner is listed second, so taking the first default route would give Ethernet and
        // fail.
        QTest::newRow("the lowest metric wins")
            << kIpv4Heading + ipv4Route("eth0", "00000000", "0003", "00000258", "00000000")
                   + ipv4Route("wlan0", "00000000", "0003", "00000064", "00000000")
            << QByteArray() << QList<ConnectionKind>{ConnectionKind::Wifi};
        QTest::newRow("IPv6 default route only")
            << kIpv4Heading << ipv6Route(kAnyV6.constData(), "00", "00000400", "00000003", "wwan0")
            << QList<ConnectionKind>{ConnectionKind::Mobile};
        // The kernel keeps an "unreachable" default route on the loopback interface.
        QTest::newRow("IPv6 reject route on loopback")
            << kIpv4Heading
            << ipv6Route(kAnyV6.constData(), "00", "ffffffff", "00200200", "lo")
                   + ipv6Route("fe800000000000000000000000000000", "40", "00000100", "00000001", "eth0")
            << none;
        // 00000201 is up (1) plus reject (200). The interface is an ordinary one, so the flag has
        // to rule the route out, not the name "lo".
        QTest::newRow("IPv6 reject route elsewhere")
            << kIpv4Heading << ipv6Route(kAnyV6.constData(), "00", "00000400", "00000201", "eth0") << none;
        // Covers a line with too few fields, a lone word, flags that aren't hex, and a short IPv6
        // line.
        QTest::newRow("unreadable lines are skipped")
            << kIpv4Heading + "eth0\t00000000\n" + "garbage\n" + ipv4Route("eth0", "00000000", "zz", "0", "00000000")
            << QByteArray("00 00\n") << none;
    }
    void kindsFromRoutes()
    {
        QFETCH(QByteArray, v4);
        QFETCH(QByteArray, v6);
        QFETCH(QList<ConnectionKind>, expected);
        QCOMPARE(connectivity::kindsFromRoutes(v4, v6, kindByName), expected);
    }

    void interfaceKind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ConnectionKind>("expected");
        QTest::newRow("ethernet") << "type" << QByteArray("1\n") << ConnectionKind::Ethernet;
        // The file is empty: the wireless folder's existence is what counts.
        QTest::newRow("wireless folder") << "wireless/.keep" << QByteArray() << ConnectionKind::Wifi;
        QTest::newRow("wlan device type") << "uevent" << QByteArray("INTERFACE=x\nDEVTYPE=wlan\n") << ConnectionKind::Wifi;
        QTest::newRow("mobile modem") << "uevent" << QByteArray("DEVTYPE=wwan\n") << ConnectionKind::Mobile;
        QTest::newRow("bluetooth") << "uevent" << QByteArray("DEVTYPE=bluetooth\n") << ConnectionKind::Bluetooth;
        QTest::newRow("point to point") << "type" << QByteArray("512\n") << ConnectionKind::Mobile;
        QTest::newRow("tunnel") << "type" << QByteArray("65534\n") << ConnectionKind::Other;
        // The file only makes the if0 folder exist, with no type, uevent or wireless entry in it.
        QTest::newRow("nothing readable") << "other" << QByteArray() << ConnectionKind::Other;
    }
    void interfaceKind()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(ConnectionKind, expected);
        QTemporaryDir sysfs;
        writeFile(sysfs.filePath(QStringLiteral("if0/") + file), text);
        QCOMPARE(connectivity::interfaceKind(sysfs.path(), QStringLiteral("if0")), expected);
    }

    // On Linux the routing tables serve, so none of Qt's network information plugins (and the
    // libraries they pull in) is loaded.
    void systemMonitorLoadsNoPlugin()
    {
#ifndef Q_OS_LINUX
        QSKIP("the routing tables are read on Linux only");
#endif
        SystemConnectivityMonitor monitor;
        QCOMPARE(monitor.backendName(), QStringLiteral("routes"));
        // Lists the files mapped into the whole process, so it must be read after the monitor is
        // created; a plugin loaded earlier by other code in the process would fail the check too.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("/networkinformation/"));
    }
};

KELMO_TEST(ConnectivityMonitorTest)
#include "tst_connectivity_monitor.moc"
