// tessaly-install-helper STAGING INSTALL_DIR
//
// The privileged step of an update, started through pkexec when the user may not write beside the installed
// application folder. It trusts none of its arguments: both must be plain absolute paths without symbolic
// links, the install folder must be the folder this helper lives in and hold the marker file, and the staging
// folder must hold an unpacked release. The staged release is copied next to the install folder (so the swap
// is a rename on one file system) and swapped in; the previous folder comes back if that fails.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "updater/install.hpp"

namespace fs = std::filesystem;

namespace {

bool is_plain_absolute(const fs::path& path) {
    std::error_code ec;
    return path.is_absolute() && path == path.lexically_normal() && fs::canonical(path, ec) == path && !ec &&
           path.has_filename();
}

bool is_application_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec)) &&
           fs::is_regular_file(fs::symlink_status(path / updater::kMarkerFile, ec));
}

int fail(const std::string& message, int status) {
    std::cerr << "tessaly-install-helper: " << message << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: tessaly-install-helper STAGING INSTALL_DIR", 2);
    const fs::path staging = argv[1];
    const fs::path install_dir = argv[2];
    if (!is_plain_absolute(staging) || !is_plain_absolute(install_dir)) {
        return fail("paths must be absolute, normal and free of symbolic links", 2);
    }
    if (install_dir != updater::executable_dir())
        return fail("the install folder must be this helper's folder", 2);
    if (!is_application_folder(install_dir) || !is_application_folder(staging)) {
        return fail("both folders must be Tessaly application folders", 2);
    }

    updater::FileOps ops;
    const std::string prefix = "." + install_dir.filename().string() + ".new-";
    auto fresh = ops.make_fresh_dir(install_dir.parent_path(), prefix);
    if (!fresh)
        return fail("cannot make a folder beside " + install_dir.string() + ": " + fresh.error().message(),
                    1);
    std::error_code ec;
    fs::copy(staging, *fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        ops.remove_all(*fresh);
        return fail("cannot copy the new version: " + ec.message(), 1);
    }
    if (auto swapped = updater::swap_into_place(ops, *fresh, install_dir); !swapped) {
        ops.remove_all(*fresh);
        return fail(swapped.error(), 1);
    }
    return 0;
}
