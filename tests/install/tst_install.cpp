// Installing the build: `cmake --install` puts the program, its modules, its data, the desktop
// entry and the icon under a prefix as a desktop program's files, and the installed program,
// moved to another folder, starts from there. Its sign-in window, after its first frame, asks
// the primary server for the settings: the request goes out through the network module, which
// must have been loaded from the installed module folder. The request is sent to a proxy on
// 127.0.0.1 that the test runs (the proxy variables of the environment), which answers it with
// a refusal, so nothing leaves the machine.
#include "core/server_config.h"
#include "platform/module_loader.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : fileBytes(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
    }
    return keys;
}

// A proxy that notes the first line of every request and refuses it.
class RefusingProxy : public QTcpServer {
public:
    QStringList requestLines;

    RefusingProxy()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    requestLines << QString::fromLatin1(socket->readLine()).trimmed();
                    socket->readAll();
                    socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Installed in one folder, then moved: the program must find its files from its own place.
        const QString staged = m_root.filePath(QStringLiteral("staged"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(KELMO_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(KELMO_BUILD_DIR), QStringLiteral("--prefix"), staged});
        QVERIFY2(install.waitForFinished(120000), "cmake --install did not end within 120 s");
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
        m_prefix = m_root.filePath(QStringLiteral("moved"));
        QVERIFY(QDir().rename(staged, m_prefix));
        m_prefix = QFileInfo(m_prefix).canonicalFilePath();
    }

    void installsTheFilesOfADesktopProgram()
    {
        const QDir prefix(m_prefix);
        QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/kelmo"))).isExecutable());
        for (const char* module : {"kelmo_network.so", "kelmo_password_hash.so", "kelmo_camera_module.so",
                                   "kelmo_vision_module.so", "kelmo_location.so", "libkelmo_xlsx.so",
                                   "libkelmo_web_view.so"})
            QVERIFY2(QFileInfo::exists(prefix.filePath(QStringLiteral("lib/kelmo/") + QLatin1String(module))), module);

        // The face model is installed when it has been fetched into the source tree.
        const QByteArray model = fileBytes(QStringLiteral(KELMO_SOURCE_TREE "/assets/mobilefacenet.tflite"));
        QCOMPARE(fileBytes(prefix.filePath(QStringLiteral("share/kelmo/mobilefacenet.tflite"))), model);

        const QByteArray logo = fileBytes(QStringLiteral(KELMO_SOURCE_TREE "/assets/logo4.svg"));
        QVERIFY(!logo.isEmpty());
        QCOMPARE(fileBytes(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/kelmo.svg"))), logo);

        const QString desktopFile = prefix.filePath(QStringLiteral("share/applications/kelmo.desktop"));
        const QHash<QString, QString> entry = desktopEntry(desktopFile);
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Kelmo"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("kelmo"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("kelmo"));
        QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("Office")));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {desktopFile});
            QVERIFY(validate.waitForFinished(30000));
            const QByteArray said = validate.readAll();
            QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
        }
    }

    void installedProgramStartsWithItsInstalledModules()
    {
        RefusingProxy proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        const QString proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("http_proxy"), proxyAddress);
        env.insert(QStringLiteral("https_proxy"), proxyAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QDir(m_prefix).filePath(QStringLiteral("bin/kelmo")), {});
        QVERIFY(program.waitForStarted(30000));
        const auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(30000);
        });

        // The settings request of the sign-in window, sent after its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(!proxy.requestLines.isEmpty() || program.state() != QProcess::Running, 60000);
        QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
        const QString host = QUrl(ServerConfig::primaryServerRoot()).host();
        QVERIFY2(proxy.requestLines.first().contains(host), qPrintable(proxy.requestLines.first()));

        // The network module that sent it is the installed one, not the build's.
        const QByteArray maps = fileBytes(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QByteArrayList ours;
        for (const QByteArray& line : maps.split('\n'))
            if (line.contains("kelmo") && !ours.contains(line.mid(line.lastIndexOf(' ') + 1)))
                ours << line.mid(line.lastIndexOf(' ') + 1);
        QVERIFY2(maps.contains(QDir(m_prefix).filePath(QStringLiteral("lib/kelmo/kelmo_network.so")).toUtf8()),
                 ours.join('\n').constData());
        QVERIFY(!maps.contains(QByteArray(KELMO_BUILD_DIR "/modules/")));
    }

    // Where the program finds a file it ships: beside itself (a build tree), else in the data
    // folder of an installed tree, without the "assets/" part of its name.
    void findsShippedFilesBesideItOrInItsDataFolder_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        QTest::newRow("installed") << QStringList{"share/kelmo/kelmo_shipped_test.bin"} << "share/kelmo/kelmo_shipped_test.bin";
        QTest::newRow("beside the program") << QStringList{"bin/assets/kelmo_shipped_test.bin"} << "bin/assets/kelmo_shipped_test.bin";
        QTest::newRow("beside it first")
            << QStringList{"share/kelmo/kelmo_shipped_test.bin", "bin/assets/kelmo_shipped_test.bin"}
            << "bin/assets/kelmo_shipped_test.bin";
        QTest::newRow("not shipped") << QStringList{"share/kelmo/assets/kelmo_shipped_test.bin"} << "";
    }
    void findsShippedFilesBesideItOrInItsDataFolder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        for (const QString& file : present) {
            QVERIFY(QDir(tree.path()).mkpath(QFileInfo(file).path()));
            QFile f(tree.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString path = module_loader::shippedFile(QStringLiteral("assets/kelmo_shipped_test.bin"), tree.filePath(QStringLiteral("bin")));
        QCOMPARE(path, found.isEmpty() ? QString() : QDir::cleanPath(tree.filePath(found)));
    }

private:
    QTemporaryDir m_root;
    QString m_prefix;
};

KELMO_TEST(InstallTest)
#include "tst_install.moc"
