/*
 * Reads values out of branch rows and replies, and turns a stored certificate path into an address
 * that can be loaded. Listing bodies are parsed and checked for shape before rows are copied out,
 * and a bad shape is reported by exception, while certificateAddress() reports refusal through an
 * invalid QUrl and an optional reason. The one piece of shared state is the request timeout.
 */
#include "branch_record.h"

#include "core/server_config.h"
#include "platform/app_error.h"

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace branch_record {

namespace {
constexpr std::chrono::milliseconds kDefaultTimeout = 30s;
std::chrono::milliseconds g_timeout = kDefaultTimeout;
} // namespace

QString text(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

QString repentantCount(const Json& row)
{
    // A key that is present but null falls through to the other spelling. A present empty text
    // does not: it is returned as it is.
    if (json::has(row, "wanajumuia_waliotubu") && !json::field(row, "wanajumuia_waliotubu").is_null())
        return text(row, "wanajumuia_waliotubu");
    return text(row, "WANAJUMUIYA_waliotubu");
}

QList<Json> listingRows(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        throw AppError(QStringLiteral("Hakuna majibu kutoka kwenye server"));
    const Json decoded = json::parse(trimmed);
    // Points into decoded rather than copying the array, so decoded must live until the loop is
    // done.
    const Json* items = nullptr;
    if (decoded.is_array())
        items = &decoded;
    else if (decoded.is_object() && json::field(decoded, "data").is_array())
        items = &json::field(decoded, "data");
    if (!items)
        throw AppError(QStringLiteral("Muundo wa data si sahihi"));
    // An empty array is a valid reply and gives an empty list, not an error.
    QList<Json> rows;
    rows.reserve(qsizetype(items->size()));
    for (const Json& element : *items)
        if (element.is_object())
            rows.append(element);
    return rows;
}

bool isSuccess(const Json& reply)
{
    // Either sign is enough: a false `success` beside a `status` of "success" still counts as
    // success. The status text must match exactly, so "Success" does not.
    if (json::isTrue(json::field(reply, "success")))
        return true;
    const Json& status = json::field(reply, "status");
    return status.is_string() && status.get<std::string>() == "success";
}

QString baseName(const QString& path)
{
    // lastIndexOf() gives -1 for a missing separator, so the larger index is the last separator of
    // either kind. In "C:\a/b.pdf" they are at 2 and 4, which leaves "b.pdf"; a path ending in a
    // separator gives an empty name.
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QUrl certificateAddress(const QString& chetiPath, QString* reason)
{
    // Writes `reason` only on refusal; on success the caller's text is left untouched.
    auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return QUrl();
    };
    const QString path = chetiPath.trimmed();
    if (path.isEmpty())
        return refuse(QStringLiteral("Cheti hakina anwani"));

    // A scheme is letters, digits, "+", "-" or "." after a first letter, then ":". One letter
    // alone is a drive ("C:\..."), a local file as well.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch m = scheme.match(path);
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return refuse(QStringLiteral("Anwani ya cheti hairuhusiwi: ") + path);
        // Servers store file names as they were uploaded, blanks included: those are encoded.
        const QUrl url(QString(path).replace(QLatin1Char(' '), QStringLiteral("%20")), QUrl::StrictMode);
        // A text such as "http:a.pdf" parses without a host, so validity alone is not enough.
        if (!url.isValid() || url.host().isEmpty())
            return refuse(QStringLiteral("Anwani ya cheti si sahihi: ") + path);
        return url;
    }

    // A path on the server: its segments under the uploads folder.
    QStringList segments;
    // Backslashes count as separators, and empty segments are dropped, so a leading or doubled
    // slash has no effect: "//a/b.pdf" becomes a/b.pdf under the uploads folder.
    for (const QString& segment : QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String(".."))
            return refuse(QStringLiteral("Anwani ya cheti hairuhusiwi: ") + path);
        segments << segment;
    }
    if (segments.isEmpty())
        return refuse(QStringLiteral("Cheti hakina anwani"));
    const QList<QStringList> folders{{QStringLiteral("kdt"), QStringLiteral("new"), QStringLiteral("api"), QStringLiteral("uploads")},
                                     {QStringLiteral("kdt"), QStringLiteral("new"), QStringLiteral("uploads")},
                                     {QStringLiteral("uploads")}};
    QStringList folder{QStringLiteral("uploads")};
    for (const QStringList& known : folders) {
        // The strict ">" demands a segment after the folder, so a lone "uploads" is taken as a
        // file name. "kdt/new/uploads/a b.pdf" keeps its folder and ends in "/a%20b.pdf";
        // "x/a.pdf" matches no folder and becomes "uploads/x/a.pdf".
        if (segments.size() > known.size() && segments.mid(0, known.size()) == known) {
            folder = known;
            segments = segments.mid(known.size());
            break;
        }
    }
    // No slash is inserted here, so the server root must end with one.
    QString address = ServerConfig::primaryServerRoot() + folder.join(QLatin1Char('/'));
    // Encoding each segment separately keeps "#", "?" and "%" part of the file name: "a#1.pdf"
    // becomes "a%231.pdf" instead of starting a fragment.
    for (const QString& segment : std::as_const(segments))
        address += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return refuse(QStringLiteral("Anwani ya cheti si sahihi: ") + path);
    return url;
}

std::chrono::milliseconds requestTimeout()
{
    return g_timeout;
}

void setRequestTimeoutForTesting(std::chrono::milliseconds timeout)
{
    // Applies to every later requestTimeout() call in the process, until resetRequestTimeout()
    // restores the 30 seconds.
    g_timeout = timeout;
}

void resetRequestTimeout()
{
    g_timeout = kDefaultTimeout;
}

} // namespace branch_record
