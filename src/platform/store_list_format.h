#pragma once
// The store file's layout around a large list kept as JSON text inside the store's JSON.
//
// Reading: the list straight from the store file's bytes, one item at a time, so neither the
// unescaped text nor the whole decoded list is ever held. The store reads a large list of an
// earlier version this way (documents kept inline, many MiB) to move its documents into files
// of their own.
//
// Writing: the store's values with the list's new text in place of its value, encoded without
// a copy of the values, so the store's disk thread can encode a fold while the values stay as
// they are for readers on the caller's thread.
#include "json_values.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>

namespace store_list {

// Where, in a store file's bytes, a top-level string value holding a JSON list lies: its
// content between the quotes (`start`, `end`), and its key's bytes as written.
struct LargeValue {
    qsizetype keyStart = 0, keyEnd = 0, start = 0, end = 0;
};
// The first such value of at least `minBytes`; none when there is no such value or the bytes are
// not laid out as a JSON object.
std::optional<LargeValue> findLargeListValue(const QByteArray& data, qsizetype minBytes);

// Parses the list held in `value` with its escapes undone on the fly, handing each item to
// `take`, built whole (only one item is held at once besides what `take` keeps). False when
// the text is not a JSON list, its escapes are broken or `take` returned false.
bool readListItems(const QByteArray& data, const LargeValue& value, const std::function<bool(Json&&)>& take);

// The store file's bytes for `values` with the value of `key` replaced by the JSON text of
// `items` (added at the end when `values` lacks it): the same bytes as json::dumpUtf8 gives for
// the values so changed. `listText` receives the list's text. Only reads `values` and `items`.
QByteArray encodeWithList(const Json& values, const std::string& key, const Json& items, std::string& listText);
// Tests: called at the start of each encodeWithList, on the thread that encodes.
void setEncodeHookForTesting(std::function<void()> hook);

} // namespace store_list
