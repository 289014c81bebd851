#include "json_file.hpp"

#include <glib.h>

#include <utility>

namespace tessaly {

std::expected<nlohmann::json, std::string> read_json_object(const std::filesystem::path& file,
                                                            std::optional<std::size_t> largest) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        const bool absent = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string why = std::string("it cannot be read (") + error->message + ")";
        g_error_free(error);
        if (absent) return nlohmann::json::object();
        return std::unexpected(std::move(why));
    }
    const std::string text(contents, length);
    g_free(contents);
    if (largest && length > *largest) {
        return std::unexpected("it is larger than " + std::to_string(*largest / 1024) + " KiB");
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected("it is not valid JSON");
    if (!json.is_object()) return std::unexpected("it is not a JSON object");
    return json;
}

}  // namespace tessaly
