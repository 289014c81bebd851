#include "host/emissions.hpp"

#include "host/bridge_script.hpp"

namespace host {

void Emissions::add(std::span<const std::uint64_t> ids, std::string_view payload_json) {
    if (!ends_.empty()) text_ += ',';
    append_emission(text_, ids, payload_json);
    ends_.push_back(text_.size());
}

std::string_view Emissions::range(std::size_t first, std::size_t last) const {
    if (first >= last) return {};
    // Each emission after the first starts one past the comma that ends the one before it.
    const std::size_t begin = first == 0 ? 0 : ends_[first - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[last - 1] - begin);
}

}  // namespace host
