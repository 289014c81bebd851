/*
 * Parses, orders and prints version strings such as "1.4.0-rc.1+build.7". Parsing peels the text
 * from the right, build part first and then pre-release, checks every dot-separated identifier and
 * rejects the whole text on the first bad piece. Comparison walks the parsed parts in order of
 * weight: the three numbers, then pre-release, then build. The functions hold no shared state.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace updater {

namespace {

// The empty check matters because all_of is true for an empty range, which would let "1..3"
// through.
bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Has one accepted spelling per value: "0" passes, "01" does not. A number too large for 64 bits
// makes from_chars report an error and is refused, not wrapped.
std::optional<uint64_t> parse_number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Keeps empty parts, so n separators give n + 1 parts and an empty input gives one empty part;
// callers rely on this to reject "1.2." or a bare trailing "-". The views point into the caller's
// text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t pos = s.find(sep); pos != std::string_view::npos; pos = s.find(sep, start)) {
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

// Pre-release identifiers: numeric ones must not have leading zeros. Build identifiers may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> ids;
    for (auto part : split(s, '.')) {
        if (!is_identifier(part)) return std::nullopt;
        if (pre_release && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        ids.emplace_back(part);
    }
    return ids;
}

// Numeric identifiers compare by value (longer digit strings without leading zeros are larger) and rank below
// alphanumeric ones; alphanumeric ones compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = is_digits(a);
    const bool b_num = is_digits(b);
    if (a_num && b_num) {
        auto strip = [](std::string_view s) {
            auto nz = s.find_first_not_of('0');
            return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
        };
        auto sa = strip(a);
        auto sb = strip(b);
        // With zeros stripped, length decides first without converting, so digit strings of any
        // length work: "10" beats "9" although '1' sorts before '9'.
        if (auto c = sa.size() <=> sb.size(); c != 0) return c;
        if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
        // Equal values are told apart by their zeros, so "007" ranks above "7" and only identical
        // text compares equal.
        return a.size() <=> b.size();
    }
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    // When all shared positions match, the longer list is greater: "rc" < "rc.1".
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        // An empty `out` marks the first identifier, which holds because parsed identifiers are
        // never empty.
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    // The '+' must be cut off before looking for '-', since build identifiers may contain hyphens:
    // "1.2.3+a-b" has no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // The first hyphen separates; later ones belong to the identifiers, so "1.2.3-rc-1" yields the
    // single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    auto numbers = split(text, '.');
    if (numbers.size() != 3) return std::nullopt;
    auto major = parse_number(numbers[0]);
    auto minor = parse_number(numbers[1]);
    auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
        return c;
    // A pre-release comes before its release: 1.0.0-rc < 1.0.0.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
    // Here the rule is reversed: 1.0.0 < 1.0.0+1. Versions differing only in build are therefore
    // not equal.
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_identifiers(a.build, b.build);
}

std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + join(pre_release);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

}  // namespace updater
