// The request and reply types of the HTTP layer, in Qt Core only: compiled into the program
// and into the network module (which decodes the bodies it receives).
#include "http_client.h"
#include "http_download.h"

#include <QStringDecoder>
#include <algorithm>

HttpRequest HttpRequest::get(const QUrl& url, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

HttpRequest HttpRequest::postJson(const QUrl& url, const QByteArray& jsonUtf8, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = jsonUtf8;
    r.headers = {{"Content-Type", "application/json"}};
    r.timeout = timeout;
    return r;
}

HttpRequest HttpRequest::postForm(const QUrl& url, const QByteArray& formBody, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = formBody;
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    r.timeout = timeout;
    return r;
}

// Unlike the other posts, this one leaves `body` empty and sets no Content-Type: the parts stand
// for the body.
HttpRequest HttpRequest::postMultipart(const QUrl& url, QList<MultipartPart> parts, std::chrono::milliseconds timeout)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.multipart = std::move(parts);
    r.timeout = timeout;
    return r;
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated, and a header present with an empty value
    // looks the same as an absent one.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpResponse::utf8Body() const
{
    // charsetOf fills in the default, so JSON without a charset takes the short way out below.
    const QByteArray charset = HttpClient::charsetOf(header("Content-Type")).toLower();
    if (charset == "utf-8" || charset == "utf8")
        return rawBody;
    // ASCII reads the same in every charset a server names (JSON with photos in Base64 is
    // ASCII throughout).
    const auto* bytes = reinterpret_cast<const uchar*>(rawBody.constData());
    const qsizetype size = rawBody.size();
    bool ascii = true;
    // The bytes of a 64 KiB block are ORed together and the top bit is tested once per block. A
    // 200 KiB body with a byte 0xC3 in its second block stops after two of its four blocks.
    for (qsizetype start = 0; ascii && start < size; start += 64 * 1024) {
        const qsizetype end = std::min(size, start + 64 * 1024);
        uchar seen = 0;
        for (qsizetype i = start; i < end; ++i)
            seen |= bytes[i];
        ascii = (seen & 0x80) == 0;
    }
    if (ascii)
        return rawBody;
    // Goes through a QString, so this path holds a wide copy of the body for a moment.
    return HttpClient::decodeBody(rawBody, header("Content-Type")).toUtf8();
}

QByteArray HttpClient::charsetOf(const QByteArray& contentType)
{
    QByteArray charset;
    QByteArray mime = contentType;
    const QList<QByteArray> params = contentType.split(';');
    if (!params.isEmpty())
        mime = params.first().trimmed().toLower();
    // Starts at 1, past the media type. For `Text/HTML; Charset="utf-8"` the trimmed parameter
    // matches without regard to case, the 8 characters of `charset=` are cut off and the quotes
    // removed, which leaves utf-8. If several are given, the last one counts.
    for (int i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // Covers a missing charset and one given without a value.
    if (charset.isEmpty())
        charset = (mime == "application/json") ? QByteArray("UTF-8") : QByteArray("ISO-8859-1");
    return charset;
}

QString HttpClient::decodeBody(const QByteArray& raw, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QStringDecoder decoder(charset.constData());
    // A charset name the decoder does not know is read as UTF-8, where malformed bytes become
    // replacement characters instead of an error.
    if (!decoder.isValid())
        return QString::fromUtf8(raw);
    return decoder.decode(raw);
}

QByteArray HttpDownloadResult::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}
