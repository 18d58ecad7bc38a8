// The reader of the replies to uploads, fed the same bytes whole, one byte at a time and in
// uneven pieces: the outcome never depends on how the bytes arrived.
#include "platform/network_module/http_reply_reader.h"
#include "support/test_registry.h"

#include <QtTest>

namespace {

using State = HttpReplyReader::State;

// What one feeding of a reply ends with, held field by field against the expected columns of a
// row.
struct Outcome {
    State state = State::NeedMore;
    int status = 0;
    QByteArray body;
    QString error;
};

// Feeds `reply` in pieces of `step` bytes (0: whole), then the connection's close.
Outcome read(const QByteArray& reply, qint64 cap, qsizetype step)
{
    // A new reader for each feeding, so nothing carries over from one piece size to the next.
    HttpReplyReader reader(cap);
    // For step 0 the whole reply is one piece; an empty reply would make the size 0 too, but the
    // loop below then never runs.
    const qsizetype size = step == 0 ? reply.size() : step;
    // The last piece may be shorter: 10 bytes in steps of 7 go in as 7 and 3. What take() answers
    // is passed over, so bytes keep coming even after the reader has settled on an outcome.
    for (qsizetype at = 0; at < reply.size(); at += size)
        reader.take(QByteArrayView(reply).sliced(at, std::min(size, reply.size() - at)));
    // The close has to be told before anything is read out: a body without a length or chunks is
    // complete only by it, and a reply cut short is Invalid only by it.
    const State state = reader.closed();
    // A braced list is evaluated from left to right, so the status is read before the body is
    // taken and the error after it.
    return {state, reader.status(), reader.takeBody(), reader.error()};
}

} // namespace

// Lets a State travel in a test data column. The macro specialises a Qt template, so it stands at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(HttpReplyReader::State)

class HttpReplyReaderTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a reply, the cap on its body and the expected outcome. A status of 0 means
    // that no head was accepted; a fault found in the lengths or the body leaves the status of the
    // head. Every outcome but Complete gives an empty body, even where some of its bytes had
    // arrived.
    void readsWhateverThePieces_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Small enough that rows can meet it exactly (64 bytes) and pass it by one (65).
        const qint64 cap = 64;
        QTest::newRow("sized, bytes after it ignored")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsawaHTTP/1.1") << cap << State::Complete << 200 << QByteArray("sawa");
        // The extension ";x=1" is dropped, the chunks "habar" (5) and "i" (1) join to "habari",
        // and the trailer stays out of the body.
        QTest::newRow("chunked, extension and trailers")
            << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhabar\r\n1\r\ni\r\n0\r\nX-Mwisho: 1\r\n\r\n")
            << cap << State::Complete << 201 << QByteArray("habari");
        // The empty line after the trailers is missing, but the chunk of size 0 has already told
        // that the body is whole, so the close does not spoil it.
        QTest::newRow("chunked, closed after the last chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n") << cap << State::Complete << 200 << QByteArray("ok");
        // With neither a length nor chunks only the close ends the body. An error status is still
        // a reply read in full: Complete speaks of the framing, not of success.
        QTest::newRow("body to the close") << QByteArray("HTTP/1.0 500 Oops\r\n\r\n<p>kosa</p>") << cap << State::Complete << 500 << QByteArray("<p>kosa</p>");
        // The 100 is passed over; status and body are those of the answer after it.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << cap << State::Complete << 200 << QByteArray("ok");
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\nX: y\r\n\r\n") << cap << State::Complete << 204 << QByteArray();
        QTest::newRow("status line without a reason") << QByteArray("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n") << cap << State::Complete << 200 << QByteArray();

        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << cap << State::Invalid << 0 << QByteArray();
        QTest::newRow("two-digit status") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << cap << State::Invalid << 0 << QByteArray();
        // Three digits are not enough, the value counts too; the refused 999 is not reported as
        // the status.
        QTest::newRow("status out of range") << QByteArray("HTTP/1.1 999 Nope\r\n\r\n") << cap << State::Invalid << 0 << QByteArray();
        // A plain signed conversion would take -4, so the sign itself has to be refused.
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nsawa") << cap << State::Invalid << 200 << QByteArray();
        // The body could end after "sawa" or after "sawa!"; the reader refuses instead of
        // choosing.
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nsawa!") << cap << State::Invalid << 200 << QByteArray();
        // The chunks are those of the "habari" row and would do alone. The length of 99 is over
        // the cap as well, yet the clash of framings decides: Invalid, not TooLarge.
        QTest::newRow("chunks and a length")
            << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n5;x=1\r\nhabar\r\n1\r\ni\r\n0\r\nX-Mwisho: 1\r\n\r\n")
            << cap << State::Invalid << 201 << QByteArray();
        // The other order of the headers, and here both agree on 2 bytes: agreement does not
        // excuse having both.
        QTest::newRow("a length, then chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n") << cap << State::Invalid << 200
            << QByteArray();
        // Neither 0 nor a missing header: read as either of those, this reply would come out
        // Complete.
        QTest::newRow("empty length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nok") << cap << State::Invalid << 200 << QByteArray();
        // Too big for a signed 64-bit size, where it could wrap to -1. A size that cannot be read
        // is Invalid; one that can be read but passes the cap is TooLarge, as in the last row.
        QTest::newRow("chunk size that would overflow")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nx") << cap << State::Invalid << 200 << QByteArray();
        QTest::newRow("chunk size not hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nx") << cap << State::Invalid << 200 << QByteArray();
        // After the 2 bytes "ok" a CRLF is due; "XX" in its place means that size and data
        // disagree.
        QTest::newRow("chunk without its end") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n") << cap << State::Invalid << 200 << QByteArray();
        // Only 3 of 10 bytes came. The reader would go on waiting, so it is the close that makes
        // this Invalid.
        QTest::newRow("cut short by the close") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nsaw") << cap << State::Invalid << 200 << QByteArray();
        QTest::newRow("closed in a chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nsaw") << cap << State::Invalid << 200 << QByteArray();
        // The status line is whole, but the status stays 0 until the head has been read to its
        // empty line.
        QTest::newRow("closed in the header") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << cap << State::Invalid << 0 << QByteArray();
        QTest::newRow("header without end") << QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray(HttpReplyReader::kMaxHeaderBytes + 10, 'h')
                                            << cap << State::Invalid << 0 << QByteArray();
        // Twenty digits do not fit 64 bits, so this is an unreadable length and not one over the
        // cap.
        QTest::newRow("length too large to read")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nok") << cap << State::Invalid << 200 << QByteArray();
        // The whole value must be a number; a leading 2 is not enough.
        QTest::newRow("junk length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nok") << cap << State::Invalid << 200 << QByteArray();
        QTest::newRow("two lengths in one line") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok!") << cap << State::Invalid << 200 << QByteArray();
        // Equal values in a list count as one length, while the "2, 3" of the row above
        // contradicts itself.
        QTest::newRow("the same length twice in one line")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok") << cap << State::Complete << 200 << QByteArray("ok");

        // The head limit counts every byte of the head, interim answers included, and holds the
        // same whether the head comes in one piece or in many.
        constexpr qsizetype kHead = HttpReplyReader::kMaxHeaderBytes;
        const QByteArray interim("HTTP/1.1 100 Continue\r\n\r\n");
        const QByteArray final("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        // An interim answer is 25 bytes. The division rounds down, so one more repeat always
        // passes the limit, though each head by itself is tiny.
        QTest::newRow("interim answers past the head limit")
            << interim.repeated(kHead / interim.size() + 1) + final << cap << State::Invalid << 0 << QByteArray();
        // 100 x 25 = 2500 bytes of interim answers and a last head of 38 stay under the limit: it
        // bounds bytes, not the number of answers.
        QTest::newRow("interim answers within the head limit")
            << interim.repeated(100) + final << cap << State::Complete << 200 << QByteArray("ok");
        // A head of `size` bytes, up to and with the empty line that ends it, then "ok".
        const auto headOf = [](qsizetype size) {
            const QByteArray start("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ");
            // The 4 is the "\r\n\r\n" that ends the head; the body "ok" is not part of the size.
            // For size 100, `start` has 43 bytes, so 53 of padding are added. A size below 47
            // would ask for a negative count.
            return start + QByteArray(size - start.size() - 4, 'p') + "\r\n\r\nok";
        };
        // The limit itself is still allowed; with the next row this pins the edge to one byte.
        QTest::newRow("head of the limit") << headOf(kHead) << cap << State::Complete << 200 << QByteArray("ok");
        QTest::newRow("head a byte over the limit") << headOf(kHead + 1) << cap << State::Invalid << 0 << QByteArray();
        // The second head alone would fit; 25 + (kHead - 25 + 1) = kHead + 1, so only the sum is
        // over.
        QTest::newRow("interim answer and head over the limit")
            << interim + headOf(kHead - interim.size() + 1) << cap << State::Invalid << 0 << QByteArray();
        // Trailers of `size` bytes, with the empty line that ends them.
        const auto trailersOf = [](qsizetype size) {
            // The 11 is "X-Pad: " (7 bytes) and the closing "\r\n\r\n" (4). Counting starts after
            // the line of the last chunk.
            return QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Pad: ") + QByteArray(size - 11, 't') + "\r\n\r\n";
        };
        // Trailers have an allowance of their own: the reply's head does not use any of it up.
        QTest::newRow("trailers of the limit") << trailersOf(kHead) << cap << State::Complete << 200 << QByteArray("ok");
        // The head was accepted, so the status is 200, but the "ok" already decoded is not handed
        // out.
        QTest::newRow("trailers a byte over the limit") << trailersOf(kHead + 1) << cap << State::Invalid << 200 << QByteArray();
        // A chunk's size line of `size` bytes (its CRLF not counted), long by its extension.
        const auto chunkLineOf = [](qsizetype size) {
            // The 4 is "2;x=", the part of the size line before the padding.
            return QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=") + QByteArray(size - 4, 'e') + "\r\nok\r\n0\r\n\r\n";
        };
        // Fed a byte at a time, the CR arrives before the LF, so the reader holds one byte more
        // than the limit while the line is still within it.
        QTest::newRow("chunk line of the limit") << chunkLineOf(HttpReplyReader::kMaxChunkLineBytes) << cap << State::Complete << 200 << QByteArray("ok");
        QTest::newRow("chunk line a byte over the limit")
            << chunkLineOf(HttpReplyReader::kMaxChunkLineBytes + 1) << cap << State::Invalid << 200 << QByteArray();

        // No byte of the body follows, so the verdict has to come from the length alone; waiting
        // for data would end as cut short, Invalid.
        QTest::newRow("announced over the cap") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n") << cap << State::TooLarge << 200 << QByteArray();
        QTest::newRow("exactly the cap") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n") + QByteArray(64, 'x') << cap << State::Complete << 200
                                         << QByteArray(64, 'x');
        // Nothing announces this size, so only the 65th byte itself gives it away.
        QTest::newRow("to the close, past the cap") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(65, 'x') << cap << State::TooLarge << 200 << QByteArray();
        // Sizes are hex: 20 is 32 and 21 is 33, together 65. The second size line is enough, as
        // none of its data follows.
        QTest::newRow("chunks past the cap")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n") + QByteArray(32, 'x') + "\r\n21\r\n" << cap << State::TooLarge << 200
            << QByteArray();
        QTest::newRow("one huge chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffff\r\n") << cap << State::TooLarge << 200
                                        << QByteArray();
    }
    void readsWhateverThePieces()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, cap);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Single bytes split every CRLF and every number; pieces of 7 cut at uneven places and may
        // hold the end of one part with the start of the next.
        for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            const Outcome outcome = read(reply, cap, step);
            // Kept in a named variable because the checks below use a pointer into it.
            const QByteArray where = "in pieces of " + QByteArray::number(step) + ": " + outcome.error.toUtf8();
            QVERIFY2(outcome.state == state, where.constData());
            QVERIFY2(outcome.status == status, where.constData());
            QVERIFY2(outcome.body == body, where.constData());
            // An error text goes with Invalid and with nothing else: TooLarge leaves it empty.
            QVERIFY2((state == State::Invalid) == !outcome.error.isEmpty(), where.constData());
        }
    }

    // A connection carries the next request only after a whole HTTP/1.1 reply that does not ask
    // for its close, whose end is told by its framing, with nothing after that end (else the
    // next reply would be read from the wrong bytes).
    void tellsWhetherTheConnectionCanBeKept_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("persistent");
        QTest::newRow("sized") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsawa") << true;
        QTest::newRow("chunked, trailers") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX: 1\r\n\r\n") << true;
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true;
        // The 200 must not be taken for stray bytes after the 100.
        QTest::newRow("after an interim answer") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << true;
        QTest::newRow("keep-alive named") << QByteArray("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n") << true;
        QTest::newRow("Connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << false;
        // Header name and token match in any letter case, inside a list and with blanks around the
        // token.
        QTest::newRow("close among others") << QByteArray("HTTP/1.1 200 OK\r\nconnection: Upgrade, CLOSE \r\nContent-Length: 2\r\n\r\nok") << false;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false;
        QTest::newRow("body to the close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nok") << false;
        // In pieces of one byte the X comes in a call of its own, after the reply is complete, so
        // the reader must go on noticing bytes past the end.
        QTest::newRow("bytes after a sized body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokX") << false;
        QTest::newRow("bytes after the chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\nX") << false;
        QTest::newRow("bytes after trailers") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n\r\nX") << false;
        // A 304 has no body, so its head ends the reply and the X is already one byte too many.
        QTest::newRow("bytes after no body") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\nX") << false;
        QTest::newRow("not complete") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsaw") << false;
    }
    void tellsWhetherTheConnectionCanBeKept()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, persistent);
        // The close is never told here: the question is asked while the connection is still open.
        for (const qsizetype step : {reply.size(), qsizetype(1), qsizetype(7)}) {
            HttpReplyReader reader(1024);
            for (qsizetype at = 0; at < reply.size(); at += step)
                reader.take(QByteArrayView(reply).sliced(at, std::min(step, reply.size() - at)));
            QVERIFY2(reader.persistent() == persistent, qPrintable(QStringLiteral("in pieces of %1").arg(step)));
        }
    }

    // Once it is complete, what the connection does after is of no account.
    void aCompleteReplyStaysComplete()
    {
        HttpReplyReader reader(1024);
        QCOMPARE(reader.take("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), State::Complete);
        // Later bytes change neither the state nor the body checked below.
        QCOMPARE(reader.take("garbage"), State::Complete);
        QCOMPARE(reader.closed(), State::Complete);
        QCOMPARE(reader.takeBody(), QByteArray("ok"));
        // Headers are found in any letter case and can still be read after the body was taken.
        QCOMPARE(reader.header("content-length"), QByteArray("2"));
    }
};
KELMO_TEST(HttpReplyReaderTest)

#include "tst_http_reply_reader.moc"
