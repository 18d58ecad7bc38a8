#include "download_sink.h"

#include <QMetaObject>
#include <algorithm>
#include <limits>
#ifdef Q_OS_UNIX
#include <csignal>
#include <pthread.h>
#endif

namespace {

// The reply reader's bytes (the head, a chunked body's framing) are read this much at a time.
constexpr qint64 kScratchBytes = 64 * 1024;

} // namespace

DownloadSink::DownloadSink(QIODevice& device)
    : m_device(device)
    , m_scratch(new char[kScratchBytes])
{
    m_done = m_promise.future();
    m_promise.start();
    m_writer = std::thread([this] { write(); });
}

DownloadSink::~DownloadSink()
{
    stop();
    if (m_writer.joinable())
        m_writer.join();
}

void DownloadSink::attach(QObject* context, std::function<void()> wake)
{
    std::lock_guard locker(m_lock);
    m_context = context;
    m_wake = std::move(wake);
    m_wakePosted = false;
    m_took = 0;
}

void DownloadSink::detach()
{
    std::lock_guard locker(m_lock);
    m_context = nullptr;
    m_wake = nullptr;
    m_paused = false;
}

void DownloadSink::wakeLocked()
{
    if (!m_context || m_wakePosted)
        return;
    m_wakePosted = true;
    // The context is deleted on its own thread, and only after detach(): while it is attached,
    // the call is delivered to it, or dropped with it.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            std::function<void()> wake;
            {
                std::lock_guard locker(m_lock);
                m_wakePosted = false;
                m_paused = false;
                wake = m_wake;
            }
            if (wake)
                wake();
        },
        Qt::QueuedConnection);
}

bool DownloadSink::ensureBlock(bool closing)
{
    if (m_current.data)
        return true;
    std::lock_guard locker(m_lock);
    if (!m_free.empty()) {
        m_current = std::move(m_free.back());
        m_free.pop_back();
    } else if (m_allocated < kBlocks || closing) {
        // A block is made once and kept; its pages are touched as it is first filled.
        m_current.data.reset(new char[kBlockBytes]);
        ++m_allocated;
    } else {
        // Every block waits for the writer: the socket is read on once it frees one.
        m_paused = true;
        return false;
    }
    m_current.size = 0;
    return true;
}

qint64 DownloadSink::room(bool closing)
{
    if (closing)
        return std::numeric_limits<qint64>::max();
    const qint64 current = m_current.data ? kBlockBytes - m_current.size : 0;
    std::lock_guard locker(m_lock);
    const qint64 free = (qint64(m_free.size()) + std::max(0, kBlocks - m_allocated)) * kBlockBytes;
    if (current + free == 0)
        m_paused = true;
    return current + free;
}

void DownloadSink::queue(Block block)
{
    {
        std::lock_guard locker(m_lock);
        m_queue.push_back(std::move(block));
    }
    m_more.notify_one();
}

void DownloadSink::append(const QByteArray& part, bool closing)
{
    qsizetype at = 0;
    while (at < part.size()) {
        // room() was checked for the bytes read: a block is there.
        if (!ensureBlock(true))
            return;
        const qint64 n = std::min<qint64>(kBlockBytes - m_current.size, part.size() - at);
        std::copy_n(part.constData() + at, n, m_current.data.get() + m_current.size);
        m_current.size += n;
        at += qsizetype(n);
        if (m_current.size == kBlockBytes)
            queue(std::move(m_current));
    }
    Q_UNUSED(closing);
}

qint64 DownloadSink::read(QIODevice& socket, HttpReplyReader& reader, const std::function<bool()>& keeps, bool closing)
{
    qint64 moved = 0;
    {
        std::lock_guard locker(m_lock);
        moved = m_took;
        m_took = 0;
    }
    while (reader.state() == HttpReplyReader::State::NeedMore && reader.interimStatus() == 0 && !stopped()) {
        const bool keep = reader.headDone() && keeps();
        const qint64 ahead = keep ? reader.plainBodyAhead() : 0;
        if (ahead > 0) {
            // The body as it is, straight from the socket to a block.
            if (!ensureBlock(closing))
                break;
            const qint64 n = socket.read(m_current.data.get() + m_current.size, std::min(kBlockBytes - m_current.size, ahead));
            if (n <= 0)
                break;
            reader.tookBody(n);
            m_current.size += n;
            moved += n;
            if (m_current.size == kBlockBytes)
                queue(std::move(m_current));
            continue;
        }
        // Framing the reader reads (the head, chunks), or a body that is dropped. The body it
        // gives is never longer than the bytes read, so it fits the room counted before.
        const qint64 n = socket.read(m_scratch.get(), std::min(kScratchBytes, room(closing)));
        if (n <= 0)
            break;
        moved += n;
        reader.take(QByteArrayView(m_scratch.get(), qsizetype(n)));
        const QByteArray part = reader.takeBody();
        if (!part.isEmpty() && reader.headDone() && keeps())
            append(part, closing);
    }
    // A block partly filled goes to the writer once it has nothing else to write, or the reply
    // is read whole; else it is filled on first.
    if (m_current.data && m_current.size > 0) {
        bool idle = reader.state() != HttpReplyReader::State::NeedMore;
        if (!idle) {
            std::lock_guard locker(m_lock);
            idle = m_queue.empty() && !m_writing;
        }
        if (idle)
            queue(std::move(m_current));
    }
    return moved;
}

bool DownloadSink::drained()
{
    if (m_current.data && m_current.size > 0)
        return false;
    std::lock_guard locker(m_lock);
    return m_queue.empty() && !m_writing;
}

QString DownloadSink::error()
{
    std::lock_guard locker(m_lock);
    return m_error;
}

void DownloadSink::finish()
{
    {
        std::lock_guard locker(m_lock);
        m_finish = true;
    }
    m_more.notify_one();
}

void DownloadSink::stop()
{
    {
        std::lock_guard locker(m_lock);
        m_stop = true;
    }
    m_more.notify_one();
}

void DownloadSink::write()
{
#ifdef Q_OS_UNIX
    // A write to a FIFO nobody reads any more fails with an error; it never ends the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    std::unique_lock locker(m_lock);
    for (;;) {
        m_more.wait(locker, [this] { return m_stop || m_finish || !m_queue.empty(); });
        if (m_stop || m_queue.empty())
            break;
        Block block = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        locker.unlock();
        QString error;
        for (qint64 at = 0; at < block.size && !m_stop;) {
            const qint64 n = std::min(kPieceBytes, block.size - at);
            if (m_device.write(block.data.get() + at, n) != n) {
                error = m_device.errorString();
                if (error.isEmpty())
                    error = QStringLiteral("write failed");
                break;
            }
            at += n;
            m_written += n;
            std::lock_guard progress(m_lock);
            m_took += n;
        }
        locker.lock();
        m_writing = false;
        block.size = 0;
        m_free.push_back(std::move(block));
        if (!error.isEmpty()) {
            m_error = error;
            m_queue.clear();
            wakeLocked();
            break;
        }
        if (m_paused || m_queue.empty())
            wakeLocked();
    }
    m_queue.clear();
    locker.unlock();
    m_promise.finish();
}
