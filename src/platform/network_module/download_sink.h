#pragma once
// Inside the network module: where a download's body goes on its way to the caller's device.
//
// The device is written on a thread of the download's own, never on the thread the exchanges run
// on: a device that takes its bytes slowly, or blocks (a full disk, a FIFO, a network folder),
// holds no other exchange and no deadline, its own download's included.
//
// The exchange reads the body from its socket straight into the sink's blocks, which are kept
// and used again for the whole download (no buffer made per read, no copy through the reply
// reader where the body is framed by its length or by the close). Filled blocks wait in a queue
// for the writer; once every block waits, the exchange reads no more from the socket, whose own
// buffer then fills and the connection's window closes: the server is held back, and the body
// held in memory is bounded by HttpDownload::kReadBufferBytes (the socket's buffer and the
// blocks). The writer hands the device at most kPieceBytes at a time, so a device that takes
// its bytes slowly is let go soon after the download is stopped.
#include "http_download.h"
#include "http_reply_reader.h"

#include <QFuture>
#include <QIODevice>
#include <QObject>
#include <QPromise>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DownloadSink {
public:
    // The socket's read buffer; the blocks hold the rest of HttpDownload::kReadBufferBytes.
    static constexpr qint64 kSocketBufferBytes = 1024 * 1024;
    static constexpr qint64 kBlockBytes = 512 * 1024;
    static constexpr int kBlocks = int((HttpDownload::kReadBufferBytes - kSocketBufferBytes) / kBlockBytes);
    // The most the device is given in one write.
    static constexpr qint64 kPieceBytes = 64 * 1024;

    // Starts the writer. `device` must outlive done().
    explicit DownloadSink(QIODevice& device);
    // Stops the writer and waits for it to let the device go (at once once done() finished).
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // The exchange's side, on its thread, one exchange at a time.
    //
    // `wake` is called on `context`'s thread (while it is attached) when the writer made room,
    // ran dry, or failed: the exchange then reads on, completes or fails.
    void attach(QObject* context, std::function<void()> wake);
    void detach();
    // Reads from `socket` what `reader` takes: the body of a reply `keeps` says is kept goes to
    // the device, any other (a redirect's) is dropped. Stops at an interim answer, at the end of
    // the reply, or while every block waits for the writer, unless `closing` (the connection
    // ended: what its buffer holds is read whole). Returns the bytes that moved on: read from the
    // socket, or taken by the device since the last call.
    qint64 read(QIODevice& socket, HttpReplyReader& reader, const std::function<bool()>& keeps, bool closing);
    // Every byte of the body read so far is with the device.
    bool drained();
    // What the device said when a write failed; empty while none did.
    QString error();
    // stop() was called.
    bool stopped() const { return m_stop.load(); }

    // The caller's side.
    //
    // No more body comes: the writer ends once the queue is written.
    void finish();
    // What is queued is dropped; the writer ends once the write under way returns.
    void stop();
    // The writer ended: the device is no longer touched.
    QFuture<void> done() const { return m_done; }
    qint64 written() const { return m_written.load(); }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        qint64 size = 0;
    };

    void write();
    bool ensureBlock(bool closing);
    qint64 room(bool closing);
    void queue(Block block);
    void append(const QByteArray& part, bool closing);
    // Under m_lock.
    void wakeLocked();

    QIODevice& m_device;
    std::mutex m_lock;
    std::condition_variable m_more;
    // Under m_lock: the blocks waiting for the writer, those free to fill, and the state.
    std::deque<Block> m_queue;
    std::vector<Block> m_free;
    int m_allocated = 0;
    bool m_writing = false;
    bool m_finish = false;
    bool m_paused = false;
    bool m_wakePosted = false;
    qint64 m_took = 0; // bytes the device took since the exchange last looked
    QString m_error;
    QObject* m_context = nullptr;
    std::function<void()> m_wake;

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_written{0};

    // The exchange's: the block being filled, and where the reader's bytes are read to.
    Block m_current;
    std::unique_ptr<char[]> m_scratch;

    QPromise<void> m_promise;
    QFuture<void> m_done;
    std::thread m_writer;
};
