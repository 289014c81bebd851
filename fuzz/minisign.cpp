// The minisign key and signature readers and the verification on any key text, signature text
// and data. The input holds the key file text, the signature file text and the signed data, the
// first two each ended by "\" and one other byte (FuzzedDataProvider's string form).
#include "updater/minisign.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string base64(const std::string& text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sodium_init() < 0) std::abort();
    FuzzedDataProvider in(data, size);
    const std::string key = in.ConsumeRandomLengthString();
    const std::string signature = in.ConsumeRandomLengthString();
    const std::vector<std::uint8_t> signed_data = in.ConsumeRemainingBytes<std::uint8_t>();

    // The files as the configuration and the manifest carry them, then the raw texts as base64 input
    // in their own right (outer decoding).
    for (const auto& [key_text, signature_text] :
         {std::pair{base64(key), base64(signature)}, std::pair{key, signature}}) {
        const auto verdict = updater::verify_minisign(key_text, signature_text, signed_data);
        if (!verdict && verdict.error().empty()) std::abort();
    }
    return 0;
}
