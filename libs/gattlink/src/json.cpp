#include "gattlink/json.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "textcodec/hex_digits.hpp"

namespace gattlink::json {
namespace {

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("\\\"");
            return;
        case '\\':
            out.append("\\\\");
            return;
        case '\b':
            out.append("\\b");
            return;
        case '\t':
            out.append("\\t");
            return;
        case '\n':
            out.append("\\n");
            return;
        case '\f':
            out.append("\\f");
            return;
        case '\r':
            out.append("\\r");
            return;
        default: {
            out.append("\\u00");
            textcodec::append_hex_byte(out, c);
        }
    }
}

// Bytes that a JSON string cannot hold as they are: control characters, quotation mark, reverse solidus.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes needs an escape, by the "has a zero byte" and "has a byte less than n"
// bit tricks: the answer is exact, though not which byte it is.
bool any_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    return (below_space | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// Copies runs that need no escape in one piece, skipping eight clean bytes at a time: most texts
// (ids, UUIDs, hex values) are a single run.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!any_needs_escape(word)) {
                i += sizeof word;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (needs_escape(c)) {
            out.append(text.data() + run_start, i - run_start);
            append_escape(out, c);
            run_start = i + 1;
        }
        ++i;
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    append_escaped(out, text);
    out.push_back('"');
}

void append_string(std::string& out, Joined text) {
    out.push_back('"');
    for (const auto part : text.parts) append_escaped(out, part);
    out.push_back('"');
}

void append_number(std::string& out, std::int64_t number) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.append(digits.data(), end);
}

void append_number(std::string& out, std::uint64_t number) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.append(digits.data(), end);
}

}  // namespace gattlink::json
