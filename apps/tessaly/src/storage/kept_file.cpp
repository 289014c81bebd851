#include "kept_file.hpp"

#include <utility>

#include "json_file.hpp"
#include "userfiles/write.hpp"

namespace tessaly {

std::expected<nlohmann::json, std::string> KeptFile::read_object() {
    auto json = read_json_object(path_, largest_);
    if (!json) unusable_ = true;
    return json;
}

KeptFile::KeptFile(std::filesystem::path path, std::uintmax_t largest, std::string what, Report report)
    : path_(std::move(path)), largest_(largest), what_(std::move(what)), report_(std::move(report)) {}

std::expected<void, std::string> KeptFile::save(const std::string& text) {
    if (unusable_) {
        auto kept = userfiles::keep_aside(path_);
        if (!kept) return std::unexpected(std::move(kept.error().text));
        unusable_ = false;
        if (*kept) report_("The unused " + what_ + " file is kept as " + (*kept)->string() + ".");
    }
    if (auto written = userfiles::write_atomically(path_, text); !written)
        return std::unexpected(std::move(written.error().text));
    return {};
}

}  // namespace tessaly
