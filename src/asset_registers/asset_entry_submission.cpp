/*
 * Turns an asset entry into what is sent or queued, and a server reply into a verdict. The same
 * list of fields feeds fieldsJson() for the queue and multipartParts() for a direct post.
 * judgeReply() takes its rules and fall-back texts from the level's spec, so one function serves
 * the strict and the national screens. The functions keep no state between calls.
 */
#include "asset_entry_submission.h"

#include "platform/app_error.h"

namespace asset_entry {

QString coordinateText(double latitude, double longitude)
{
    return QString::number(latitude, 'f', 6) + QStringLiteral(", ") + QString::number(longitude, 'f', 6);
}

bool fitsSizeCap(qint64 length)
{
    // The limit itself passes: 10,485,760 / 1,048,576 is exactly 10.0, and one byte more is above
    // it.
    return double(length) / 1048576.0 <= 10.0;
}

QString baseName(const QString& path)
{
    // A missing separator counts as -1, so the later of the two wins: in "C:\a/b.pdf" they stand
    // at 2 and 4, which leaves "b.pdf". A path ending in a separator gives an empty name.
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

Json fieldsJson(const SubmissionFields& fields)
{
    Json out = Json::object();
    // The bytes are copied with their length and not converted, so the values must already be
    // UTF-8. A key that occurs twice keeps its last value.
    for (const SubmissionField& f : fields)
        out[f.key.toStdString()] = std::string(f.value.constData(), size_t(f.value.size()));
    return out;
}

QList<MultipartPart> multipartParts(const SubmissionFields& fields, const std::optional<QString>& documentName,
                                    const QByteArray& documentBytes)
{
    QList<MultipartPart> parts;
    parts.reserve(fields.size() + 1);
    for (const SubmissionField& f : fields)
        parts.append({f.key, f.value, std::nullopt, {}});
    // The name decides whether there is a document part; empty bytes with a name still add one.
    if (documentName)
        parts.append(MultipartPart::file(QStringLiteral("document"), *documentName, documentBytes));
    return parts;
}

QString timeoutText()
{
    return QStringLiteral("Server ilichukua wakati mrefu sana");
}

QString cutForMessage(const QString& text)
{
    // Lengths are in UTF-16 units: 150 pass unchanged, while 151 become 150 and three dots.
    if (text.size() <= 150)
        return text;
    return text.left(150) + QStringLiteral("...");
}

namespace {

QString serverErrorPrefix(int status)
{
    return QStringLiteral("Server Error (") + QString::number(status) + QStringLiteral("): ");
}

// The reply's `message` as text, or the level's fall-back when it has none.
QString messageOf(const LevelSpec& level, const Json& reply)
{
    const Json& message = json::field(reply, "message");
    if (message.is_null())
        return level.noMessageText;
    return json::text(message);
}

QString kindName(const Json& value)
{
    if (value.is_null())
        return QStringLiteral("Null");
    if (value.is_string())
        return QStringLiteral("String");
    // Has to come before is_number(), which is true for whole numbers as well.
    if (value.is_number_integer())
        return QStringLiteral("int");
    if (value.is_number())
        return QStringLiteral("double");
    if (value.is_array())
        return QStringLiteral("List");
    if (value.is_object())
        return QStringLiteral("Map");
    return QStringLiteral("bool");
}

} // namespace

// The outcome comes from the body; the status only goes into the failure texts.
ReplyVerdict judgeReply(const LevelSpec& level, const HttpResponse& reply)
{
    const QString& body = reply.body;
    // Both tests come before the JSON reader, which would otherwise answer with a mere parse
    // error. National replies skip them and get that error text.
    if (level.replyRules == ReplyRules::Strict) {
        if (body.isEmpty())
            return {ReplyOutcome::Failed,
                    serverErrorPrefix(reply.status) + QStringLiteral("hakuna jibu kutoka server.") + level.emptyBodySuffix};
        if (body.contains(QLatin1String("<!DOCTYPE")) || body.contains(QLatin1String("<html")))
            return {ReplyOutcome::Failed, serverErrorPrefix(reply.status) + QStringLiteral("PHP Error\n")
                                              + (body.size() > 300 ? body.left(300) : body)};
    }
    Json decoded;
    try {
        decoded = json::parse(body);
    } catch (const std::exception& e) {
        return {ReplyOutcome::Failed, errorText(e)};
    }
    // A body that is not an object counts as a null `success` and falls through to the last two
    // cases. The conditional yields a temporary, which this reference keeps alive to the end of
    // the function.
    const Json& success = decoded.is_object() ? json::field(decoded, "success") : Json();
    if (success.is_boolean() && success.get<bool>())
        return {ReplyOutcome::Accepted, {}};
    if (success.is_boolean())
        return {ReplyOutcome::Refused, messageOf(level, decoded)};
    if (level.replyRules == ReplyRules::National)
        return {ReplyOutcome::Failed, decoded.is_object() ? messageOf(level, decoded) : level.noMessageText};
    // A `success` that is no boolean: the answer cannot be read as one (the type to the log).
    const UnreadableReplyError unreadable(QStringLiteral("type '") + kindName(success) + QStringLiteral("' is not a subtype of type 'bool'"));
    return {ReplyOutcome::Failed, unreadable.displayText()};
}

} // namespace asset_entry
