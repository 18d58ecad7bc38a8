/*
 * Finds a large list kept as a string inside a JSON object, streams its items out, and writes such
 * an object with a new list. findLargeListValue only scans and returns offsets, which
 * readListItems needs together with the same unchanged bytes. There the iterator undoes one layer
 * of escapes as the parser pulls characters, and the reader builds items from the parser's events.
 * encodeWithList goes the other way, escaping the list's text as a string.
 */
#include "store_list_format.h"

#include <iterator>
#include <string>
#include <vector>

namespace store_list {

namespace {

// The content of a JSON string (the bytes between its quotes, as written) read with its escapes
// undone, one byte at a time as it is asked for: a list kept as the JSON text inside the store's
// JSON is parsed from the store's bytes with no unescaped copy of the whole text.
class StoreUnescapingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Decodes the first character at once, so the flag behind `bad` must already be set to false;
    // copies share it. With `at` equal to `end` it holds nothing and serves as the end iterator.
    StoreUnescapingIterator(const char* at, const char* end, bool* bad)
        : m_at(at)
        , m_end(end)
        , m_bad(bad)
    {
        next();
    }
    const char& operator*() const { return m_out[m_pos]; }
    StoreUnescapingIterator& operator++()
    {
        // One escape can give up to four bytes; more input is decoded only when these are used up.
        if (++m_pos >= m_count)
            next();
        return *this;
    }
    bool operator==(const StoreUnescapingIterator& other) const
    {
        // After the last character is decoded m_at already equals m_end while bytes are still
        // pending, so the count and position are compared too.
        return m_at == other.m_at && m_count == other.m_count && m_pos == other.m_pos;
    }

private:
    // The value of four hex digits, or -1 when fewer are left or one is not a hex digit: 00e9
    // gives 233.
    int hex4(const char* at) const
    {
        if (m_end - at < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }
    void next()
    {
        m_pos = 0;
        m_count = 0;
        // An m_count of 0 here makes this equal to the end iterator. A broken escape jumps to
        // m_end for the same effect, and only the flag tells the two apart.
        if (m_at >= m_end)
            return;
        const char c = *m_at;
        if (c != '\\') {
            m_out[0] = c;
            m_count = 1;
            ++m_at;
            return;
        }
        if (m_end - m_at < 2) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        const char e = m_at[1];
        m_at += 2;
        char simple = 0;
        switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default:
            *m_bad = true;
            m_at = m_end;
            return;
        }
        if (simple) {
            m_out[0] = simple;
            m_count = 1;
            return;
        }
        int code = hex4(m_at);
        if (code < 0) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        m_at += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
            const int low = (m_end - m_at >= 6 && m_at[0] == '\\' && m_at[1] == 'u') ? hex4(m_at + 2) : -1;
            if (low < 0xDC00 || low > 0xDFFF) {
                *m_bad = true;
                m_at = m_end;
                return;
            }
            m_at += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            *m_bad = true;
            m_at = m_end;
            return;
        }
        // The code point goes out as UTF-8 in one to four bytes: 0xE9 becomes C3 A9, and 0x1F600
        // becomes F0 9F 98 80.
        if (code < 0x80) {
            m_out[m_count++] = char(code);
        } else if (code < 0x800) {
            m_out[m_count++] = char(0xC0 | (code >> 6));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            m_out[m_count++] = char(0xE0 | (code >> 12));
            m_out[m_count++] = char(0x80 | ((code >> 6) & 0x3F));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        } else {
            m_out[m_count++] = char(0xF0 | (code >> 18));
            m_out[m_count++] = char(0x80 | ((code >> 12) & 0x3F));
            m_out[m_count++] = char(0x80 | ((code >> 6) & 0x3F));
            m_out[m_count++] = char(0x80 | (code & 0x3F));
        }
    }

    const char* m_at;
    const char* m_end;
    bool* m_bad;
    char m_out[4] = {};
    int m_count = 0;
    int m_pos = 0;
};

// Reads a JSON list one element at a time: each element is built whole, then handed to
// `take`, so only one element is held at once besides what `take` keeps.
class StoreListItemReader {
public:
    explicit StoreListItemReader(std::function<bool(Json&&)> take)
        : m_take(std::move(take))
    {
    }
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& k)
    {
        // A key comes only inside an open object, so the stack is not empty; put() uses the key
        // for the value that follows.
        m_stack.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t)
    {
        // The outermost array is the list itself and stays off the stack; arrays within it are
        // opened as containers.
        if (!m_inList) {
            if (m_started)
                return false;
            m_started = m_inList = true;
            return true;
        }
        return open(Json::array());
    }
    bool end_array()
    {
        if (m_stack.empty()) {
            m_inList = false;
            return true;
        }
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Open {
        Json value;
        std::string key;
    };
    // Puts a finished value into the innermost open container, or with none open hands it to
    // m_take, whose false stops the parse. A key repeated in an object keeps its last value.
    bool put(Json value)
    {
        if (m_stack.empty()) {
            if (!m_inList)
                return false; // not a list
            return m_take(std::move(value));
        }
        Open& top = m_stack.back();
        if (top.value.is_object())
            top.value[top.key] = std::move(value);
        else
            top.value.push_back(std::move(value));
        return true;
    }
    bool open(Json container)
    {
        if (!m_inList)
            return false;
        m_stack.push_back({std::move(container), {}});
        return true;
    }
    bool close()
    {
        // Popped before put(), so that the value lands in its parent, or in m_take when it is a
        // whole item.
        Json done = std::move(m_stack.back().value);
        m_stack.pop_back();
        return put(std::move(done));
    }

    std::function<bool(Json&&)> m_take;
    std::vector<Open> m_stack;
    bool m_started = false;
    bool m_inList = false;
};


} // namespace

std::optional<LargeValue> findLargeListValue(const QByteArray& data, qsizetype minBytes)
{
    const char* d = data.constData();
    const qsizetype n = data.size();
    int depth = 0;
    // True where the next string at depth 1 is a key: in {"a":1,"b":"[2]"} that is after the brace
    // and after the comma, so "[2]" is taken as the value of b.
    bool expectKey = false;
    qsizetype keyStart = -1, keyEnd = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == '"') {
            const qsizetype start = i + 1;
            qsizetype j = start;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. A backslash as the last byte moves j past n, which the test below covers.
            while (j < n && d[j] != '"')
                j += d[j] == '\\' ? 2 : 1;
            if (j >= n)
                return std::nullopt;
            if (depth == 1 && expectKey) {
                keyStart = start;
                keyEnd = j;
                expectKey = false;
            } else if (depth == 1 && keyStart >= 0 && j - start >= minBytes && d[start] == '[') {
                return LargeValue{keyStart, keyEnd, start, j};
            }
            // Going on from the closing quote keeps brackets and commas inside strings out of the
            // depth count.
            i = j;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return std::nullopt;
}

bool readListItems(const QByteArray& data, const LargeValue& value, const std::function<bool(Json&&)>& take)
{
    bool bad = false;
    StoreListItemReader reader(take);
    const StoreUnescapingIterator first(data.constData() + value.start, data.constData() + value.end, &bad);
    const StoreUnescapingIterator last(data.constData() + value.end, data.constData() + value.end, &bad);
    // Both tests are needed: when a broken escape follows the closing bracket, the parser sees a
    // complete list and only `bad` reports it. Items already given to `take` are not withdrawn.
    return Json::sax_parse(first, last, &reader) && !bad;
}

namespace {
std::function<void()>& encodeHook()
{
    static std::function<void()> hook;
    return hook;
}

void appendMember(std::string& out, const std::string& key, const Json& value)
{
    // Anything beyond the opening brace means a member came before.
    if (out.size() > 1)
        out += ',';
    out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ':';
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
} // namespace

QByteArray encodeWithList(const Json& values, const std::string& key, const Json& items, std::string& listText)
{
    if (encodeHook())
        encodeHook()();
    // The list's text becomes a JSON string, so appendMember escapes it again: [{"a":1}] is
    // written as "[{\"a\":1}]". Invalid UTF-8 is replaced instead of throwing.
    Json text = items.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out = "{";
    bool placed = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == key) {
            appendMember(out, key, text);
            placed = true;
        } else {
            appendMember(out, it.key(), it.value());
        }
    }
    if (!placed)
        appendMember(out, key, text);
    out += '}';
    // Moved out last, since the members above are written from it.
    listText = std::move(text.get_ref<std::string&>());
    return QByteArray(out.data(), qsizetype(out.size()));
}

void setEncodeHookForTesting(std::function<void()> hook)
{
    encodeHook() = std::move(hook);
}

} // namespace store_list
