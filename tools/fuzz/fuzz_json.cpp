// Any bytes through the JSON reader, then every lenient reader over every value it yields,
// and the value written out again: none may crash, overflow the stack or reach undefined
// behaviour, and a value read back must write out the same. The reader must also take and
// refuse exactly what a parse that checks the depth of every array and object as it opens
// takes and refuses, with the same value and the same reason.
#include "platform/app_error.h"
#include "platform/json_bounds.h"
#include "platform/json_values.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct TooDeep {};

// The reference: every array and object checked as it opens.
std::optional<Json> checkedAtEveryLevel(const QByteArray& bytes, std::string* reason)
{
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= json::kMaxNestingDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), limitDepth, true);
    } catch (const TooDeep&) {
        *reason = "nested deeper than " + std::to_string(json::kMaxNestingDepth) + " levels";
    } catch (const Json::exception& e) {
        *reason = e.what();
    }
    return std::nullopt;
}

void readAll(const Json& value, int depth)
{
    (void)json::text(value);
    (void)json::wholeNumber(value, -1);
    (void)json::strictWholeNumber(value);
    (void)json::real(value, -1.0);
    (void)json::isTrue(value);
    (void)json::list(value).size();
    (void)json::stringList(value);
    for (const char* key : {"success", "data", "message", "count", "count_total", "totals"})
        (void)json::text(json::field(value, key));
    if (value.is_structured() && depth < json::kMaxNestingDepth)
        for (const Json& item : value)
            readAll(item, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Json> value = json::tryParse(bytes);
    bool thrown = false;
    QString reason;
    try {
        (void)json::parseUtf8(bytes);
    } catch (const AppError& e) {
        thrown = true;
        reason = e.message();
    }
    // Both readers agree on what is JSON; nothing else escapes them.
    if (thrown == value.has_value())
        std::abort();
    std::string expectedReason;
    const std::optional<Json> expected = checkedAtEveryLevel(bytes, &expectedReason);
    if (expected.has_value() != value.has_value())
        std::abort();
    if (!value && reason != QStringLiteral("FormatException: ") + QString::fromStdString(expectedReason))
        std::abort();
    if (value && json::dumpUtf8(*expected) != json::dumpUtf8(*value))
        std::abort();
    if (!value)
        return 0;
    readAll(*value, 0);
    const Json copy = *value;
    const QByteArray written = json::dumpUtf8(copy);
    const std::optional<Json> again = json::tryParse(written);
    if (!again || json::dumpUtf8(*again) != written)
        std::abort();
    return 0;
}
