#include "adapter_preference.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "atomic_file.hpp"
#include "json_file.hpp"

namespace tessaly {

std::optional<std::string> AdapterPreference::load() const {
    const auto json = read_json_object(file_);
    if (!json) return std::nullopt;
    const auto adapter = json->find("adapter");
    if (adapter == json->end() || !adapter->is_string() || adapter->get<std::string>().empty())
        return std::nullopt;
    return adapter->get<std::string>();
}

std::optional<std::string> AdapterPreference::save(std::string_view adapter_id) const {
    return write_atomically(file_, nlohmann::json{{"adapter", adapter_id}}.dump() + "\n");
}

std::filesystem::path user_adapter_preference_path() {
    return std::filesystem::path(g_get_user_config_dir()) / "tessaly" / "adapter.json";
}

}  // namespace tessaly
