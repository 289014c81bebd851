// Release extraction on any tar stream (gzip-compressed here, so the fuzzer works on tar itself):
// nothing may land outside the destination folder. The destination sits in a scratch folder
// beside a sentinel file that must come through untouched; releases hold no symbolic links, so
// none may be left inside, however a chain of them was spelled; and a release that unpacks reads
// back as the archive holds it.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "updater/archive.hpp"

namespace fs = std::filesystem;

namespace {

// The exact bytes written beside the destination before extraction. check_contained compares the
// whole file with them, so appended, shortened or overwritten content all count as a failure.
constexpr std::string_view kSentinel = "must stay as it is";

// Compresses the whole input in one deflate call. Adding 16 to the window bits selects the gzip
// wrapper instead of the zlib one.
std::vector<unsigned char> gzip(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<unsigned char> out(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // With Z_FINISH and room for at least deflateBound bytes, a single call has to reach the end
    // of the stream, so any other result aborts.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void fail(const std::string& why) {
    std::fprintf(stderr, "archive_extract: %s\n", why.c_str());
    std::abort();
}

// Extraction may leave folders without write or search permission; give them back before removal.
void open_up(const fs::path& root) {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The root was opened up first because it could not be listed otherwise. The iterator enters a
    // folder only when it is incremented, after the loop body has restored that folder's
    // permissions.
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // is_directory follows links, so without the second test a link to a folder would have its
        // target's permissions changed, perhaps outside the scratch folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

void check_contained(const fs::path& scratch, const fs::path& destination) {
    for (const auto& entry : fs::directory_iterator(scratch)) {
        const auto name = entry.path().filename();
        if (name != "destination" && name != "sentinel") fail("wrote " + entry.path().string());
    }
    struct stat sentinel {};
    if (lstat((scratch / "sentinel").c_str(), &sentinel) != 0 || !S_ISREG(sentinel.st_mode) ||
        sentinel.st_nlink != 1) {
        fail("the sentinel beside the destination was replaced or linked to");
    }
    std::ifstream file(scratch / "sentinel", std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), {}};
    if (content != kSentinel) fail("the sentinel beside the destination was written");

    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(destination, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_symlink())
            fail("left a link " + it->path().string() + " -> " + fs::read_symlink(it->path()).string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto compressed = gzip(data, size);

    std::string pattern = (fs::temp_directory_path() / "tessaly-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const fs::path scratch = pattern;
    const fs::path destination = scratch / "destination";
    fs::create_directory(destination);
    std::ofstream(scratch / "sentinel", std::ios::binary) << kSentinel;

    // Relative paths a faulty extractor might follow resolve inside the scratch folder too.
    const auto previous = fs::current_path();
    fs::current_path(destination);
    const auto result = updater::extract_release(compressed, destination);
    fs::current_path(previous);
    if (!result && result.error().empty()) fail("failed without saying why");
    if (result) {
        if (auto checked = updater::check_unpacked(*result, destination); !checked) fail(checked.error());
    }

    check_contained(scratch, destination);
    open_up(scratch);
    fs::remove_all(scratch);
    return 0;
}
