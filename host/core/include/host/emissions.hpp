// A run of emissions for one page, in order, kept as the page's batch joins them ("e1,e2,..." in one
// text, with where each ends): built once by the emitter, carried into a delivery in whole ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Emissions {
  public:
    // Appends one emission to the listeners `ids`: [[ids...], payload].
    void add(std::span<const std::uint64_t> ids, std::string_view payload_json);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // Emissions [first, last) as the batch holds them, joined by commas.
    std::string_view range(std::size_t first, std::size_t last) const;

  private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

}  // namespace host
