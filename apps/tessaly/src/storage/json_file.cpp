#include "json_file.hpp"

#include "userfiles/read.hpp"

namespace tessaly {

std::expected<nlohmann::json, std::string> read_json_object(const std::filesystem::path& file,
                                                            std::uintmax_t largest) {
    const auto text = userfiles::read_file(file, largest);
    if (!text) {
        switch (text.error().kind) {
            case userfiles::ReadErrorKind::absent:
                return nlohmann::json::object();
            case userfiles::ReadErrorKind::not_regular:
            case userfiles::ReadErrorKind::too_large:
                return std::unexpected("it is " + text.error().text);
            case userfiles::ReadErrorKind::failed:
                break;
        }
        return std::unexpected("it cannot be read (" + text.error().text + ")");
    }
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) return std::unexpected("it is not valid JSON");
    if (!json.is_object()) return std::unexpected("it is not a JSON object");
    return json;
}

}  // namespace tessaly
