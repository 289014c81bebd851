/*
 * Unpacks the embedded files into a map from path to bytes and MIME type, which find then reads
 * without decoding again. Loading is all or nothing: the first file that fails ends it, and the
 * caller gets an error instead of a partial set.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace host {

std::expected<Assets, std::string> Assets::decompress(std::span<const EmbeddedFile> files) {
    Assets assets;
    for (const EmbeddedFile& file : files) {
        std::string bytes(file.original_size, '\0');
        // Passed in as the room in the buffer and read back as the bytes written. Output longer
        // than the recorded size fails in the decoder; shorter output is caught by the comparison
        // below.
        std::size_t decoded_size = bytes.size();
        const auto result = BrotliDecoderDecompress(file.size, file.data, &decoded_size,
                                                    reinterpret_cast<std::uint8_t*>(bytes.data()));
        if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.original_size) {
            return std::unexpected(std::string("embedded file ") + file.path + " does not decompress");
        }
        assets.files_.emplace(file.path, Asset{std::string(mime_type_for(file.path)), std::move(bytes)});
    }
    return assets;
}

const Asset* Assets::find(std::string_view path) const {
    if (path.empty() || path == "/") path = "/index.html";
    const auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
}

std::string_view mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view mime_type;
    };
    static constexpr std::array kTypes{
        Entry{".html", "text/html"}, Entry{".js", "text/javascript"},    Entry{".mjs", "text/javascript"},
        Entry{".css", "text/css"},   Entry{".json", "application/json"}, Entry{".svg", "image/svg+xml"},
        Entry{".png", "image/png"},  Entry{".ico", "image/x-icon"},      Entry{".woff2", "font/woff2"},
        Entry{".txt", "text/plain"},
    };
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // The dot must come after the last slash: "/a.b/file" has no extension and gets the fallback,
    // while "/app.min.js" matches on ".js". The comparison is case-sensitive.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const auto extension = path.substr(dot);
        for (const Entry& entry : kTypes) {
            if (entry.extension == extension) return entry.mime_type;
        }
    }
    return "application/octet-stream";
}

}  // namespace host
