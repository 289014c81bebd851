/*
 * Checks an RFC 3339 date-time and rewrites it in one uniform spelling. A Reader walks the text
 * from left to right, and once all of it is consumed the numbers are checked against the calendar
 * and printed again. The offset is kept rather than converted to UTC, except that a zero offset
 * becomes "Z". Anything malformed gives nullopt.
 */
#include "updater/rfc3339.hpp"

#include <cstdio>

namespace updater {

namespace {

// A cursor over text it does not own, so the text must outlive it. A failed read leaves the
// position unchanged, which lets read_offset try one sign after another.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<int> digits(size_t count) {
        if (pos_ + count > text_.size()) return std::nullopt;
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = text_[pos_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }
    // `b` is an optional second spelling, such as a lower-case letter; its default '\0' means
    // there is none.
    bool expect(char a, char b = '\0') {
        if (pos_ >= text_.size() || (text_[pos_] != a && (b == '\0' || text_[pos_] != b))) return false;
        ++pos_;
        return true;
    }
    std::string_view fraction_digits() {
        size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return text_.substr(start, pos_ - start);
    }
    bool done() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// `month` must already be within 1 to 12, as it indexes the table. 2000 is a leap year and 1900 is
// not.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Offset {
    bool utc = true;
    char sign = '+';
    int hours = 0;
    int minutes = 0;
};

std::optional<Offset> read_offset(Reader& r) {
    if (r.expect('Z', 'z')) return Offset{};
    Offset offset;
    if (r.expect('+')) {
        offset.sign = '+';
    } else if (r.expect('-')) {
        offset.sign = '-';
    } else {
        return std::nullopt;
    }
    auto hours = r.digits(2);
    if (!hours || !r.expect(':')) return std::nullopt;
    auto minutes = r.digits(2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    offset.hours = *hours;
    offset.minutes = *minutes;
    // Both "+00:00" and "-00:00" count as UTC, so the sign of a zero offset is lost.
    offset.utc = *hours == 0 && *minutes == 0;
    return offset;
}

}  // namespace

// For example, "2024-05-01t10:00:00.500+00:00" becomes "2024-05-01T10:00:00.5Z", while an offset
// such as "+02:00" is written back as it came.
std::optional<std::string> normalise_rfc3339(std::string_view text) {
    Reader r(text);
    auto year = r.digits(4);
    if (!year || !r.expect('-')) return std::nullopt;
    auto month = r.digits(2);
    if (!month || !r.expect('-')) return std::nullopt;
    auto day = r.digits(2);
    if (!day || !r.expect('T', 't')) return std::nullopt;
    auto hour = r.digits(2);
    if (!hour || !r.expect(':')) return std::nullopt;
    auto minute = r.digits(2);
    if (!minute || !r.expect(':')) return std::nullopt;
    auto second = r.digits(2);
    if (!second) return std::nullopt;
    std::string_view fraction;
    if (r.expect('.')) {
        fraction = r.fraction_digits();
        if (fraction.empty()) return std::nullopt;
    }
    auto offset = read_offset(r);
    if (!offset || !r.done()) return std::nullopt;
    // The month test has to come before days_in_month, which relies on it.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    // Second 60 is how RFC 3339 writes a leap second.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    char head[48];  // room for any int the compiler cannot rule out
    std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", *year, *month, *day, *hour, *minute,
                  *second);
    std::string out = head;
    // A fraction made only of zeros has been trimmed to nothing, and its dot is left out too.
    if (!fraction.empty()) out += "." + std::string(fraction);
    if (offset->utc) {
        out += 'Z';
    } else {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%c%02d:%02d", offset->sign, offset->hours, offset->minutes);
        out += tail;
    }
    return out;
}

}  // namespace updater
