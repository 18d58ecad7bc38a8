// Installing the build: `cmake --install` puts the program, its modules, its data, the desktop
// entry and the icon under a prefix as a desktop program's files, and the installed program,
// moved to another folder, starts from there. Its sign-in window, after its first frame, asks
// the primary server for the settings: the request goes out through the network module, which
// must have been loaded from the installed module folder. The request is sent to a proxy on
// 127.0.0.1 that the test runs (the proxy variables of the environment), which answers it with
// a refusal, so nothing leaves the machine.
#include "core/server_config.h"
#include "platform/module_loader.h"
#include "support/build_tree.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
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

// What a program said and how it ended.
struct Ran {
    bool ended = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
    bool succeeded() const { return ended && code == 0; }
};

Ran runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 120000, const QString& folder = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Ran ran;
    ran.ended = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    ran.code = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    if (!ran.ended) {
        process.kill();
        process.waitForFinished();
        ran.err += "\n(" + program.toUtf8() + " did not end within " + QByteArray::number(timeoutMs / 1000) + " s)";
    }
    return ran;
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
                      {QStringLiteral("--install"), build_tree::buildFolder(), QStringLiteral("--prefix"), staged});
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
        const QByteArray model = fileBytes(module_loader::shippedFile(QStringLiteral("assets/mobilefacenet.tflite")));
        QCOMPARE(fileBytes(prefix.filePath(QStringLiteral("share/kelmo/mobilefacenet.tflite"))), model);

        const QByteArray logo = fileBytes(module_loader::shippedFile(QStringLiteral("assets/logo4.svg")));
        QVERIFY(!logo.isEmpty());
        QCOMPARE(fileBytes(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/kelmo.svg"))), logo);
        for (int size : {48, 256}) {
            const QImage icon(prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/kelmo.png").arg(size)));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        // The manual page and the package's documents, compressed as Debian ships them.
        for (const char* file : {"share/man/man1/kelmo.1.gz", "share/doc/kelmo/changelog.Debian.gz"})
            QVERIFY2(fileBytes(prefix.filePath(QLatin1String(file))).startsWith("\x1f\x8b"), file);
        // Files of the Debian package only are not installed.
        QVERIFY(!QFileInfo::exists(prefix.filePath(QStringLiteral("share/lintian"))));
        QVERIFY(fileBytes(prefix.filePath(QStringLiteral("share/doc/kelmo/copyright")))
                    .startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
        const QString metainfo = prefix.filePath(QStringLiteral("share/metainfo/example.kelmo.Kelmo.metainfo.xml"));
        QVERIFY(fileBytes(metainfo).contains("<launchable type=\"desktop-id\">kelmo.desktop</launchable>"));

        // The manual page is dated as the release in the metainfo (the source's date), and names
        // every module in its FILES.
        const QRegularExpressionMatch release = QRegularExpression(QStringLiteral("<release version=\"[^\"]+\" date=\"(\\d{4}-\\d\\d-\\d\\d)\"/>"))
                                                    .match(QString::fromUtf8(fileBytes(metainfo)));
        QVERIFY2(release.hasMatch(), fileBytes(metainfo).constData());
        const Ran gunzip = runProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), prefix.filePath(QStringLiteral("share/man/man1/kelmo.1.gz"))});
        QVERIFY2(gunzip.succeeded(), gunzip.err.constData());
        const QString manual = QString::fromUtf8(gunzip.out);
        QVERIFY(manual.startsWith(QStringLiteral(".TH KELMO 1 \"%1\" ").arg(release.captured(1))));
        const QString files = manual.section(QStringLiteral(".SH FILES"), 1).section(QStringLiteral(".SH "), 0, 0);
        const QStringList modules = QDir(prefix.filePath(QStringLiteral("lib/kelmo"))).entryList(QDir::Files);
        QVERIFY(!modules.isEmpty());
        for (const QString& module : modules)
            QVERIFY2(files.contains(QStringLiteral(".I ") + module + QLatin1Char('\n')), qPrintable(module));
        if (const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli")); !appstream.isEmpty()) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
            QVERIFY(validate.waitForFinished(30000));
            QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
        }

        const QString desktopFile = prefix.filePath(QStringLiteral("share/applications/kelmo.desktop"));
        const QHash<QString, QString> entry = desktopEntry(desktopFile);
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Kelmo"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("kelmo"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("kelmo"));
        QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("Office")));
        QVERIFY(entry.value(QStringLiteral("Keywords")).split(QLatin1Char(';')).contains(QStringLiteral("members")));
        QCOMPARE(entry.value(QStringLiteral("StartupNotify")), QStringLiteral("true"));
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

    // --help and --version answer on the terminal and end, without a window: with no display to
    // open, an attempt to set up the window system would end the program with an error.
    void helpAndVersionPrintALineAndEndWithoutAWindow_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("said");
        // The project's version and the source's stamp: its time, and in a git checkout the commit.
        QTest::newRow("--version") << "--version" << R"(^kelmo \d+\.\d+\+\d+(\.g[0-9a-f]{12})?\n$)";
        QTest::newRow("-v") << "-v" << R"(^kelmo \d+\.\d+\+\d+(\.g[0-9a-f]{12})?\n$)";
        QTest::newRow("--help") << "--help" << R"(^Usage: kelmo \[options\]\n(.|\n)*--version)";
        QTest::newRow("-h") << "-h" << R"(^Usage: kelmo \[options\]\n)";
    }
    void helpAndVersionPrintALineAndEndWithoutAWindow()
    {
        QFETCH(QString, option);
        QFETCH(QString, said);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QDir(m_prefix).filePath(QStringLiteral("bin/kelmo")), {option});
        QVERIFY(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 program.readAllStandardError().constData());
        QVERIFY2(QRegularExpression(said).match(out).hasMatch(), qPrintable(out));
    }

    // The version comes from the source: configuring the build again, twice (as the README's
    // build and then tools/run_dev.sh do), writes nothing the program is built from, so the
    // program is not built again; the package made from the build carries the version its program prints and
    // the Debian-only files; a package whose version is not its program's is refused.
    void packageCarriesItsProgramsVersion()
    {
        const QString build = build_tree::buildFolder();
        const QString program = build + QStringLiteral("/kelmo");
        const QStringList buildProgram{QStringLiteral("--build"), build, QStringLiteral("--target"), QStringLiteral("kelmo")};
        // Built first as it is (a commit made since the last build configures it again).
        const Ran first = runProgram(QStringLiteral(KELMO_CMAKE_COMMAND), buildProgram);
        QVERIFY2(first.succeeded(), first.out + first.err);
        const QDateTime built = QFileInfo(program).lastModified();
        for (int i = 0; i < 2; ++i) {
            const Ran configure = runProgram(QStringLiteral(KELMO_CMAKE_COMMAND), {build});
            QVERIFY2(configure.succeeded(), configure.out + configure.err);
        }
        const Ran make = runProgram(QStringLiteral(KELMO_CMAKE_COMMAND), buildProgram);
        QVERIFY2(make.succeeded(), make.out + make.err);
        QCOMPARE(QFileInfo(program).lastModified(), built);
        const Ran version = runProgram(program, {QStringLiteral("--version")});
        QVERIFY2(version.succeeded(), version.err.constData());
        QVERIFY(version.out.startsWith("kelmo "));
        const QByteArray programVersion = version.out.mid(6).trimmed();

        const QString cpack = QFileInfo(QStringLiteral(KELMO_CMAKE_COMMAND)).dir().filePath(QStringLiteral("cpack"));
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Ran pack = runProgram(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()}, 300000, build);
        QVERIFY2(pack.succeeded(), pack.out + pack.err);
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = QDir(out.path()).filePath(debs.first());
        const Ran field = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Version")});
        QVERIFY2(field.succeeded(), field.err.constData());
        QCOMPARE(field.out.trimmed(), programVersion + "-1");
        const QString root = QDir(out.path()).filePath(QStringLiteral("root"));
        const Ran unpack = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        QVERIFY2(unpack.succeeded(), unpack.err.constData());
        const Ran packed = runProgram(root + QStringLiteral("/usr/bin/kelmo"), {QStringLiteral("--version")});
        QVERIFY2(packed.succeeded(), packed.err.constData());
        QCOMPARE(packed.out.trimmed(), "kelmo " + programVersion);
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/usr/share/lintian/overrides/kelmo")));

        // A package configured for another version than the program's is not made.
        QTemporaryDir refusedOut;
        QVERIFY(refusedOut.isValid());
        const Ran refused = runProgram(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), refusedOut.path(),
                                               QStringLiteral("-D"), QStringLiteral("CPACK_PACKAGE_VERSION=0.1+1")},
                                       300000, build);
        QVERIFY2(refused.ended && refused.code != 0, refused.out.constData());
        QVERIFY2(refused.out.contains("is version 0.1+1") || refused.err.contains("is version 0.1+1"), refused.out + refused.err);
        QVERIFY(QDir(refusedOut.path()).entryList({QStringLiteral("*.deb")}, QDir::Files).isEmpty());
    }

    void installedProgramStartsWithItsInstalledModules()
    {
        RefusingProxy proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        startInstalled(program, proxy, home);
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
        QVERIFY(!maps.contains((build_tree::buildFolder() + QStringLiteral("/modules/")).toUtf8()));
    }

    // An installed tree that lacks a module lacks it: the program says that the module is not
    // available and takes no copy from anywhere else (the build tree it was installed from has
    // one), so it sends nothing.
    void installedProgramWithoutAModuleLoadsNoOtherCopy()
    {
        const QString module = QDir(m_prefix).filePath(QStringLiteral("lib/kelmo/kelmo_network.so"));
        const QString aside = QDir(m_prefix).filePath(QStringLiteral("kelmo_network.so.aside"));
        QVERIFY(QFile::rename(module, aside));
        const auto restore = qScopeGuard([&] { QFile::rename(aside, module); });

        RefusingProxy proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        QByteArray said;
        connect(&program, &QProcess::readyRead, &program, [&] { said += program.readAll(); });
        startInstalled(program, proxy, home);
        QVERIFY(program.waitForStarted(30000));
        const auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(30000);
        });

        // The sign-in window's settings request, after its first frame, needs the module.
        QTRY_VERIFY_WITH_TIMEOUT(said.contains("kelmo_network is not available") || !proxy.requestLines.isEmpty()
                                     || program.state() != QProcess::Running,
                                 60000);
        QVERIFY2(program.state() == QProcess::Running, said.constData());
        QVERIFY2(proxy.requestLines.isEmpty(), qPrintable(proxy.requestLines.join(QLatin1Char('\n'))));
        QVERIFY2(said.contains("kelmo_network is not available"), said.constData());
        const QByteArray maps = fileBytes(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QVERIFY2(!maps.contains("kelmo_network"), maps.constData());
    }

    // Where a program takes a module from: installed, only from bin/../lib/kelmo (never from
    // beside itself); in a build tree (the marker beside it), only from the build's modules folder.
    void findsModulesInItsOwnPlaceOnly_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("buildTree");
        QTest::addColumn<QString>("found");
        QTest::newRow("installed") << QStringList{"lib/kelmo/kelmo_probe.so"} << false << "lib/kelmo/kelmo_probe.so";
        QTest::newRow("installed, lib prefix") << QStringList{"lib/kelmo/libkelmo_probe.so"} << false
                                               << "lib/kelmo/libkelmo_probe.so";
        QTest::newRow("installed, beside the program only")
            << QStringList{"bin/kelmo_probe.so", "bin/modules/kelmo_probe.so", "modules/kelmo_probe.so"} << false << "";
        QTest::newRow("build tree") << QStringList{"modules/kelmo_probe.so", "lib/kelmo/kelmo_probe.so"} << true
                                    << "modules/kelmo_probe.so";
        QTest::newRow("build tree without it") << QStringList{"lib/kelmo/kelmo_probe.so", "bin/kelmo_probe.so"} << true << "";
    }
    void findsModulesInItsOwnPlaceOnly()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, buildTree);
        QFETCH(QString, found);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        makeTree(tree, present, buildTree);
        if (QTest::currentTestFailed())
            return;
        const QString path = module_loader::modulePath(QStringLiteral("kelmo_probe"), tree.filePath(QStringLiteral("bin")));
        QCOMPARE(path, found.isEmpty() ? QString() : QDir::cleanPath(tree.filePath(found)));
    }

    // Where a program finds a file it ships: installed, only in its data folder (without the
    // "assets/" part of the name), never in the source tree it was built from; in a build tree,
    // in the source tree.
    void findsShippedFilesInItsOwnPlaceOnly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("buildTree");
        QTest::addColumn<QString>("found");
        const QString probe = QStringLiteral("assets/kelmo_shipped_test.bin");
        QTest::newRow("installed") << probe << QStringList{"share/kelmo/kelmo_shipped_test.bin"} << false
                                   << "share/kelmo/kelmo_shipped_test.bin";
        QTest::newRow("installed, beside the program only")
            << probe << QStringList{"bin/assets/kelmo_shipped_test.bin", "assets/kelmo_shipped_test.bin"} << false << "";
        QTest::newRow("installed, not shipped") << probe << QStringList{"share/kelmo/assets/kelmo_shipped_test.bin"} << false
                                                << "";
        // The source tree this test was built from holds the logo; an installed tree without it
        // has none.
        QTest::newRow("installed, only in the source tree") << QStringLiteral("assets/logo4.svg") << QStringList{} << false
                                                            << "";
        QTest::newRow("build tree") << probe
                                    << QStringList{"source/assets/kelmo_shipped_test.bin", "share/kelmo/kelmo_shipped_test.bin"}
                                    << true << "source/assets/kelmo_shipped_test.bin";
    }
    void findsShippedFilesInItsOwnPlaceOnly()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, present);
        QFETCH(bool, buildTree);
        QFETCH(QString, found);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        makeTree(tree, present, buildTree);
        if (QTest::currentTestFailed())
            return;
        const QString path = module_loader::shippedFile(file, tree.filePath(QStringLiteral("bin")));
        QCOMPARE(path, found.isEmpty() ? QString() : QDir::cleanPath(tree.filePath(found)));
    }

private:
    // A tree with a bin/ folder and the (empty) files `present`; in a build tree bin/ holds the
    // build's marker, naming the tree's modules/ and source/ folders.
    static void makeTree(const QTemporaryDir& tree, const QStringList& present, bool buildTree)
    {
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        for (const QString& file : present) {
            QVERIFY(QDir(tree.path()).mkpath(QFileInfo(file).path()));
            QFile f(tree.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (buildTree) {
            QFile marker(tree.filePath(QStringLiteral("bin/") + QLatin1String(module_loader::kBuildTreeMarker)));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("modules=" + tree.filePath(QStringLiteral("modules")).toUtf8() + "\nsource="
                         + tree.filePath(QStringLiteral("source")).toUtf8() + "\n");
        }
    }

    // Starts the installed program offscreen, in a home of its own, its requests sent to `proxy`.
    void startInstalled(QProcess& program, const RefusingProxy& proxy, const QTemporaryDir& home)
    {
        const QString proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort());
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
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QDir(m_prefix).filePath(QStringLiteral("bin/kelmo")), {});
    }

    QTemporaryDir m_root;
    QString m_prefix;
};

KELMO_TEST(InstallTest)
#include "tst_install.moc"
