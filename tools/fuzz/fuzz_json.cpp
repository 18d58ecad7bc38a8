// Any bytes through the JSON reader, then every lenient reader over every value it yields,
// and the value written out again: none may crash, overflow the stack or reach undefined
// behaviour, and a value read back must write out the same.
#include "platform/app_error.h"
#include "platform/json_bounds.h"
#include "platform/json_values.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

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
    try {
        (void)json::parseUtf8(bytes);
    } catch (const AppError&) {
        thrown = true;
    }
    // Both readers agree on what is JSON; nothing else escapes them.
    if (thrown == value.has_value())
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
