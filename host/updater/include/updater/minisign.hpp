#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// Checks `data` against a minisign signature made by the key, both given as base64 of their file texts
// (the forms of the release manifest and the configuration). Accepts prehashed ("ED") and legacy ("Ed")
// signatures and checks the global signature over the trusted comment, which it answers once verified. The
// error is one line for the user.
std::expected<std::string, std::string> verify_minisign(std::string_view pubkey_base64,
                                                        std::string_view signature_base64,
                                                        std::span<const unsigned char> data);

}  // namespace updater
