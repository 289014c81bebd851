#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "updater/version.hpp"

namespace updater {

// What a release's signature vouches for is written in its trusted comment, as words "key:value" separated by
// blanks (scripts/sign-release writes "file:tessaly-1.2.0-linux-x86_64.tar.gz version:1.2.0"). Once the
// signature has verified, the comment must name, once each, the version the manifest offers and the file the
// download URL names, and that version must be newer than the running one: a signed old release offered under
// a new version, or another platform's archive, is refused.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      const Version& offered, std::string_view file_name,
                                                      const Version& running);

// The file a download URL names: the last segment of its path, without query or fragment.
std::string download_file_name(std::string_view url);

}  // namespace updater
