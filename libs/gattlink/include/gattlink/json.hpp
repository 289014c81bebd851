// Records written as compact JSON: an object writer that takes its members one after another, in the
// order written, as `key(…).value(…)`; an absent optional is written as null. Texts must be valid UTF-8
// (the central boundary guarantees it for what comes from devices). Nothing here allocates beyond the
// text it appends to.
//
//   json::Object device(out);
//   device.key("id").value(id).key("rssi").value(rssi).key("name").value(optional_name);
//   device.end();
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gattlink::json {

// Text that is JSON already (a nested record written elsewhere), appended as it is.
struct Raw {
    std::string_view text;
};

// One JSON string made of several texts one after another ("Notify ", uuid, ": ", value), written
// without joining them first.
struct Joined {
    std::initializer_list<std::string_view> parts;
};

// A JSON string: quoted, with quotation marks, backslashes and control characters escaped.
void append_string(std::string& out, std::string_view text);
void append_string(std::string& out, Joined text);
void append_number(std::string& out, std::int64_t number);
void append_number(std::string& out, std::uint64_t number);

inline void append_value(std::string& out, std::string_view text) {
    append_string(out, text);
}
inline void append_value(std::string& out, const std::string& text) {
    append_string(out, text);
}
inline void append_value(std::string& out, const char* text) {
    append_string(out, text);
}
inline void append_value(std::string& out, bool flag) {
    out.append(flag ? "true" : "false");
}
inline void append_value(std::string& out, std::nullptr_t) {
    out.append("null");
}
inline void append_value(std::string& out, Joined text) {
    append_string(out, text);
}
inline void append_value(std::string& out, Raw json) {
    out.append(json.text);
}
template <std::integral Number>
requires(!std::same_as<Number, bool>) void append_value(std::string& out, Number number) {
    if constexpr (std::is_signed_v<Number>) {
        append_number(out, static_cast<std::int64_t>(number));
    } else {
        append_number(out, static_cast<std::uint64_t>(number));
    }
}
// A record: its own append_json(out, record), found beside its type.
template <class Record>
requires requires(std::string& out, const Record& record) {
    append_json(out, record);
}
void append_value(std::string& out, const Record& record) {
    append_json(out, record);
}
template <class T>
void append_value(std::string& out, const std::optional<T>& value);
template <class T>
void append_value(std::string& out, const std::vector<T>& items);

// An array: each value after the one before.
class Array {
  public:
    explicit Array(std::string& out) : out_(out) { out_.push_back('['); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    template <class T>
    Array& value(const T& item) {
        if (!first_) out_.push_back(',');
        first_ = false;
        append_value(out_, item);
        return *this;
    }
    void end() { out_.push_back(']'); }

  private:
    std::string& out_;
    bool first_ = true;
};

// An object: each key followed by its value.
class Object {
  public:
    explicit Object(std::string& out) : out_(out) { out_.push_back('{'); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Keys are the writer's own names: plain ASCII that needs no escape.
    Object& key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
        return *this;
    }
    // A key known when compiled is written in one piece: records are written on the notification path.
    template <std::size_t N>
    Object& key(const char (&name)[N]) {
        constexpr std::size_t kLength = N - 1;
        char text[kLength + 4];
        text[0] = ',';
        text[1] = '"';
        std::memcpy(text + 2, name, kLength);
        text[kLength + 2] = '"';
        text[kLength + 3] = ':';
        const bool comma = !first_;
        first_ = false;
        out_.append(comma ? text : text + 1, comma ? kLength + 4 : kLength + 3);
        return *this;
    }
    template <class T>
    Object& value(const T& item) {
        append_value(out_, item);
        return *this;
    }
    // An array whose items are written by `write(out, item)`: a shape of its own for a record that
    // has another elsewhere.
    template <class Items, class Write>
    Object& values(const Items& items, Write write) {
        out_.push_back('[');
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_.push_back(',');
            first = false;
            write(out_, item);
        }
        out_.push_back(']');
        return *this;
    }
    void end() { out_.push_back('}'); }

  private:
    std::string& out_;
    bool first_ = true;
};

template <class T>
void append_value(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_value(out, *value);
    } else {
        out.append("null");
    }
}

template <class T>
void append_value(std::string& out, const std::vector<T>& items) {
    Array array(out);
    for (const auto& item : items) array.value(item);
    array.end();
}

}  // namespace gattlink::json
