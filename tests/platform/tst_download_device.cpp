// Downloads to a device that blocks (a slow or stuck disk, a FIFO nobody reads): every other
// exchange goes on and keeps its deadline, the download's own deadline ends it on time, and the
// body reaches the device whole and in order once it takes it.
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/http_download.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace download_device_test {

// The body's byte at `offset`: a block taken out of turn, or lost, shows.
char patternAt(qint64 offset)
{
    return char(offset % 251);
}

// A device whose first write blocks until the test lets it go (or 8 s passed, so that a fault
// ends the test rather than hangs it), as a disk that stops taking bytes; then takes everything
// at once and checks each byte against the pattern.
class BlockingDevice : public QIODevice {
public:
    std::atomic<bool> entered{false}; // a write is blocked, or was
    std::atomic<qint64> received{0};
    std::atomic<bool> outOfOrder{false};

    void release()
    {
        {
            std::lock_guard locker(m_lock);
            m_released = true;
        }
        m_go.notify_all();
    }
    bool released()
    {
        std::lock_guard locker(m_lock);
        return m_released;
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        {
            std::unique_lock locker(m_lock);
            entered = true;
            m_go.wait_for(locker, 8s, [this] { return m_released; });
        }
        const qint64 at = received;
        for (qint64 i = 0; i < len; ++i)
            if (data[i] != patternAt(at + i))
                outOfOrder = true;
        received += len;
        return len;
    }
    qint64 readData(char*, qint64) override { return -1; }

private:
    std::mutex m_lock;
    std::condition_variable m_go;
    bool m_released = false;
};

// Serves every request with a body of `size` pattern bytes framed by its length, in chunks, or
// to the close, written as the socket drains; notes how much it wrote and when the client
// dropped the connection.
class StreamingServer : public QObject {
public:
    QString framing = QStringLiteral("length");
    qint64 size = 0;
    qint64 sent = 0;
    QElapsedTimer clock;
    qint64 droppedAt = -1; // ms on the clock

    StreamingServer()
    {
        clock.start();
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto started = std::make_shared<bool>(false);
                auto offset = std::make_shared<qint64>(0);
                const auto pump = [this, s, started, offset] {
                    if (!*started)
                        return;
                    while (s->bytesToWrite() < (1 << 20) && *offset < size) {
                        QByteArray piece(qsizetype(std::min<qint64>(256 * 1024, size - *offset)), Qt::Uninitialized);
                        for (qsizetype i = 0; i < piece.size(); ++i)
                            piece[i] = patternAt(*offset + i);
                        *offset += piece.size();
                        sent += piece.size();
                        if (framing == QLatin1String("chunked"))
                            s->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                        else
                            s->write(piece);
                        if (*offset == size && framing == QLatin1String("chunked"))
                            s->write("0\r\n\r\n");
                    }
                    if (*offset == size && framing == QLatin1String("close") && s->bytesToWrite() == 0)
                        s->disconnectFromHost();
                };
                connect(s, &QTcpSocket::readyRead, s, [this, s, started, pump] {
                    s->readAll();
                    if (*started)
                        return;
                    *started = true;
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/sql\r\n";
                    if (framing == QLatin1String("length"))
                        head += "Content-Length: " + QByteArray::number(size) + "\r\n";
                    else if (framing == QLatin1String("chunked"))
                        head += "Transfer-Encoding: chunked\r\n";
                    s->write(head + "Connection: close\r\n\r\n");
                    pump();
                });
                connect(s, &QTcpSocket::bytesWritten, s, pump);
                connect(s, &QAbstractSocket::errorOccurred, this, [this] {
                    if (droppedAt < 0)
                        droppedAt = clock.elapsed();
                });
                connect(s, &QTcpSocket::disconnected, this, [this] {
                    if (droppedAt < 0)
                        droppedAt = clock.elapsed();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script))); }

private:
    QTcpServer m_server;
};

// Answers each whole request with a short JSON reply, or never (`silent`).
class Replier : public QObject {
public:
    bool silent = false;
    Replier()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0 || silent)
                        return;
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (buffer->size() - end - 4 < length)
                        return;
                    buffer->clear();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* script) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(script))); }

private:
    QTcpServer m_server;
};

// How a download started in the background ended.
struct DownloadOutcome {
    bool done = false;
    std::optional<HttpDownloadResult> result;
    std::exception_ptr error;
};

QCoro::Task<void> startDownload(HttpRequest request, QIODevice& device, std::shared_ptr<DownloadOutcome> outcome)
{
    try {
        outcome->result = co_await HttpDownload::toDevice(std::move(request), device);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError& e) {
        return QStringLiteral("timeout: ") + e.message();
    } catch (const AppError& e) {
        return QStringLiteral("error: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("error: ") + QString::fromLocal8Bit(e.what());
    }
}

// However the test ends, the download ends before its device goes.
auto endsBeforeTheDevice(BlockingDevice& device, std::shared_ptr<DownloadOutcome> outcome)
{
    return qScopeGuard([&device, outcome] {
        device.release();
        waitUntil([&] { return outcome->done; }, 20000);
    });
}

} // namespace download_device_test

using namespace download_device_test;

class DownloadDeviceTest : public QObject {
    Q_OBJECT

private slots:
    // While a download's device blocks, a request beside it is sent, answered or timed out on
    // its own deadline; once the device takes its bytes again, the download ends whole, its
    // body in order, however it is framed.
    void otherExchangesGoOnBesideABlockedDevice_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("beside"); // "post" or "get"
        QTest::addColumn<bool>("answered");  // the request beside is answered at once, or never
        QTest::newRow("framed by its length, a POST never answered") << "length" << "post" << false;
        QTest::newRow("framed by its length, a POST answered") << "length" << "post" << true;
        QTest::newRow("chunked, a POST never answered") << "chunked" << "post" << false;
        QTest::newRow("to the close, a POST answered") << "close" << "post" << true;
        QTest::newRow("framed by its length, a GET never answered") << "length" << "get" << false;
        QTest::newRow("framed by its length, a GET answered") << "length" << "get" << true;
    }
    void otherExchangesGoOnBesideABlockedDevice()
    {
        QFETCH(QString, framing);
        QFETCH(QString, beside);
        QFETCH(bool, answered);
        StreamingServer server;
        server.framing = framing;
        server.size = 24 << 20;
        BlockingDevice device;
        device.open(QIODevice::WriteOnly);
        auto outcome = std::make_shared<DownloadOutcome>();
        const auto end = endsBeforeTheDevice(device, outcome);
        startDownload(HttpRequest::get(server.url("backup_database.php"), 30s), device, outcome);
        QVERIFY2(waitUntil([&] { return device.entered.load() || outcome->done; }, 5000), "no byte of the body reached the device");
        QVERIFY(!outcome->done);

        Replier replier;
        replier.silent = !answered;
        const QUrl url = replier.url("add_mwanachama.php");
        const HttpRequest request = beside == QLatin1String("get") ? HttpRequest::get(url, 800ms) : HttpRequest::postJson(url, "{}", 800ms);
        QElapsedTimer clock;
        clock.start();
        QString ended;
        try {
            const HttpResponse r = runTask(HttpClient::send(request), 15000);
            ended = QString::number(r.status) + QLatin1Char(' ') + QString::fromUtf8(r.rawBody);
        } catch (const TimeoutError&) {
            ended = QStringLiteral("timeout");
        } catch (const std::exception& e) {
            ended = QString::fromLocal8Bit(e.what());
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(ended, answered ? QStringLiteral("200 {\"success\":true}") : QStringLiteral("timeout"));
        QVERIFY2(took < 2500, qPrintable(QStringLiteral("ended after %1 ms").arg(took)));
        if (!answered)
            QVERIFY2(took >= 750, qPrintable(QStringLiteral("timed out after %1 ms").arg(took)));
        QVERIFY2(!device.released(), "the device let go before the request beside it ended");

        device.release();
        QVERIFY2(waitUntil([&] { return outcome->done; }, 20000), "the download did not end");
        if (outcome->error)
            QFAIL(qPrintable(describe(outcome->error)));
        QCOMPARE(outcome->result->status, 200);
        QCOMPARE(outcome->result->bytesWritten, server.size);
        QCOMPARE(device.received.load(), server.size);
        QVERIFY2(!device.outOfOrder, "the body reached the device out of order");
    }

    // A download whose device blocks ends on its own deadline, whole-exchange or an inactivity
    // bound after the headers: its connection is dropped on time while the device still blocks,
    // the server held back meanwhile (the body read ahead of the device is bounded), and the
    // caller is told of the timeout as soon as the device's write returns.
    void aDownloadsDeadlineFiresWhileItsDeviceBlocks_data()
    {
        QTest::addColumn<int>("deadline");
        QTest::newRow("whole exchange") << int(HttpRequest::Deadline::WholeExchange);
        QTest::newRow("headers, then inactivity") << int(HttpRequest::Deadline::HeadersOnly);
    }
    void aDownloadsDeadlineFiresWhileItsDeviceBlocks()
    {
        QFETCH(int, deadline);
        StreamingServer server;
        server.size = qint64(1) << 30;
        BlockingDevice device;
        device.open(QIODevice::WriteOnly);
        HttpRequest request = HttpRequest::get(server.url("backup_database.php"), 800ms);
        request.deadline = HttpRequest::Deadline(deadline);
        auto outcome = std::make_shared<DownloadOutcome>();
        const auto end = endsBeforeTheDevice(device, outcome);
        const qint64 startedAt = server.clock.elapsed();
        startDownload(request, device, outcome);
        QVERIFY2(waitUntil([&] { return device.entered.load() || outcome->done; }, 5000), "no byte of the body reached the device");
        QVERIFY(waitUntil([&] { return server.droppedAt >= 0; }, 10000));
        const qint64 dropped = server.droppedAt - startedAt;
        QVERIFY2(dropped >= 750 && dropped < 2500, qPrintable(QStringLiteral("dropped after %1 ms").arg(dropped)));
        QVERIFY2(!device.released(), "the device let go before the deadline");
        // What the kernel's buffers and the download's own bound hold, far below what the
        // server would have written unheld.
        QVERIFY2(server.sent < (48 << 20), qPrintable(QStringLiteral("%1 bytes written").arg(server.sent)));

        device.release();
        QVERIFY2(waitUntil([&] { return outcome->done; }, 5000), "the download did not end once its device let go");
        QVERIFY2(outcome->error, "the download ended without its deadline");
        QVERIFY2(describe(outcome->error).startsWith(QStringLiteral("timeout: ")), qPrintable(describe(outcome->error)));
    }
};

KELMO_TEST(DownloadDeviceTest)

#include "tst_download_device.moc"
