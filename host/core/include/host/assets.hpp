// The page files the executable carries: stored Brotli-compressed, decompressed once at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace host {

// One file as the build embedded it (see host/embed).
struct EmbeddedFile {
    const char* path;  // "/index.html"
    const std::uint8_t* data;
    std::size_t size;
    std::size_t original_size;
};

struct Asset {
    std::string mime_type;
    std::string bytes;
};

class Assets {
  public:
    // Decompresses every file; fails with the path of the first file that does not decode.
    static std::expected<Assets, std::string> decompress(std::span<const EmbeddedFile> files);

    // The file served for a request path: "/" and "" mean "/index.html". Null when there is none.
    const Asset* find(std::string_view path) const;
    std::size_t size() const { return files_.size(); }

  private:
    std::map<std::string, Asset, std::less<>> files_;
};

// The MIME type served for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace host
