#include "adapter_preference.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "logging.hpp"

namespace tessaly {

namespace {

// Far more than {"adapter": "<id>"} needs.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

// The adapter the file names, or why it names none.
std::expected<std::string, std::string> adapter_of(const nlohmann::json& json) {
    const auto adapter = json.find("adapter");
    if (adapter == json.end() || !adapter->is_string() || adapter->get<std::string>().empty())
        return std::unexpected("it names no adapter");
    return adapter->get<std::string>();
}

}  // namespace

AdapterPreference::AdapterPreference(std::filesystem::path file, Report report)
    : file_(std::move(file), kLargestFile, "adapter choice", report), report_(std::move(report)) {}

std::optional<std::string> AdapterPreference::load() {
    const std::scoped_lock lock(mutex_);
    const auto json = file_.read_object();
    if (!json) {
        report_("The adapter choice in " + file_.path().string() + " is not used: " + json.error() + ".");
        return std::nullopt;
    }
    // An empty object is no file at all.
    if (json->empty()) return std::nullopt;
    auto adapter = adapter_of(*json);
    if (!adapter) {
        file_.set_unusable();
        report_("The adapter choice in " + file_.path().string() + " is not used: " + adapter.error() + ".");
        return std::nullopt;
    }
    return std::move(*adapter);
}

std::optional<std::string> AdapterPreference::save(std::string_view adapter_id) {
    const std::scoped_lock lock(mutex_);
    if (auto saved = file_.save(nlohmann::json{{"adapter", adapter_id}}.dump() + "\n"); !saved)
        return std::move(saved.error());
    return std::nullopt;
}

std::filesystem::path user_adapter_preference_path() {
    return std::filesystem::path(g_get_user_config_dir()) / "tessaly" / "adapter.json";
}

std::shared_ptr<AdapterPreference> make_user_adapter_preference() {
    return std::make_shared<AdapterPreference>(
        user_adapter_preference_path(), [](const std::string& problem) { logger()->warn("{}", problem); });
}

}  // namespace tessaly
