// Saving a device's profile into a folder, loading profile files, and the identifiers twins get.
#include "device_profiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gattlink/composite.hpp"
#include "gattlink/sim.hpp"
#include "gattlink/sim/demo_devices.hpp"
#include "runtime/channel.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Holds a new folder under /tmp for as long as the object lives, and removes it with its contents
// at the end. The name is a local array because mkdtemp writes the final name into it.
struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/tessaly-profiles-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Only the device's own identifier and its twins' count as taken; another device's, as in the
// second row, changes nothing. The first twin has no number, so the numbering goes from "(twin)"
// straight to "(twin 2)".
TEST(DeviceProfiles, ATwinBesideItsDeviceGetsItsOwnIdentifier) {
    struct Case {
        std::vector<std::string> taken;
        std::string id;
    };
    const std::vector<Case> cases = {
        {{}, "D0:5A:00:00:00:01"},
        {{"D0:5A:00:00:00:02"}, "D0:5A:00:00:00:01"},
        {{"D0:5A:00:00:00:01"}, "D0:5A:00:00:00:01 (twin)"},
        {{"D0:5A:00:00:00:01", "D0:5A:00:00:00:01 (twin)"}, "D0:5A:00:00:00:01 (twin 2)"},
        {{"D0:5A:00:00:00:01", "D0:5A:00:00:00:01 (twin)", "D0:5A:00:00:00:01 (twin 2)"},
         "D0:5A:00:00:00:01 (twin 3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(twin_id("D0:5A:00:00:00:01", c.taken), c.id) << c.taken.size();
}

// The manager sees the demo devices and the twins through one composite central. The test keeps
// its own pointer to the twins' central, because open_device_profile takes it beside the manager
// as the place for the new device.
TEST(DeviceProfiles, SavesTheConnectedDeviceAndOpensItAgainBesideIt) {
    gattlink::sim::DemoOptions options;
    options.require_scan = false;
    auto demo = gattlink::sim::make_demo_central(options);
    auto twins = std::make_shared<gattlink::sim::SimCentral>();
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(256);
    gattlink::BleManager manager(std::move(tx), gattlink::make_composite_central(demo, twins));
    ASSERT_TRUE(manager.init().has_value());
    manager.get_devices();
    const std::string id(gattlink::sim::demo::kWorkbench);
    gattlink::NotificationLog log;
    TempFolder folder;

    // Saving needs a connected device, and a refused save must not leave a file behind.
    EXPECT_EQ(save_device_profile(manager, log, id, folder.path).error().text,
              "Failed to save device profile: Not connected");
    EXPECT_TRUE(fs::is_empty(folder.path));

    ASSERT_TRUE(manager.connect(id).has_value());
    ASSERT_TRUE(manager.discover_services(id).has_value());
    // Two saves of one device must give two files: the second gets " (1)" before the extension.
    // The colons of the identifier become dashes in both names.
    const auto first = save_device_profile(manager, log, id, folder.path);
    const auto second = save_device_profile(manager, log, id, folder.path);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(*first, (folder.path / "tessaly-profile-D0-5A-00-00-00-05.json").string());
    EXPECT_EQ(*second, (folder.path / "tessaly-profile-D0-5A-00-00-00-05 (1).json").string());

    const auto profile = load_device_profile(*first);
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(profile->id, id);
    const auto opened = open_device_profile(manager, *twins, *profile);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, id + " (twin)");
    const auto devices = manager.get_devices();
    ASSERT_TRUE(std::ranges::any_of(devices, [&](const auto& device) {
        return device.id == *opened && device.name == gattlink::sim::demo::kWorkbenchName;
    }));
    // The twin is connected under its own identifier while the original stays connected, and both
    // must list equal services, so nothing the comparison sees may be lost on the way through the
    // file.
    ASSERT_TRUE(manager.connect(*opened).has_value());
    EXPECT_EQ(manager.discover_services(*opened).value(), manager.discover_services(id).value());
}

TEST(DeviceProfiles, LoadingNamesTheFileAndWhyItCannotBeUsed) {
    TempFolder folder;
    const fs::path malformed = folder.path / "malformed.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // loaded.
    std::ofstream(malformed) << R"({"version": 1, "id": 7})";
    const fs::path huge = folder.path / "huge.json";
    // The comma expression creates the file first and then yields its path for the resize. One
    // byte over the limit is the smallest size that must be refused.
    fs::resize_file((std::ofstream(huge), huge), kMaxProfileBytes + 1);
    const fs::path pipe = folder.path / "pipe.json";
    // Nobody writes to this FIFO, so a loader that opened it in blocking mode would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string error;
    };
    // /proc/self/mem counts as a regular file and opens, so its failure comes from the read
    // itself: address 0 is not mapped. The malformed file was read successfully, so its error
    // names the field, not the path.
    const std::vector<Case> cases = {
        {folder.path / "absent.json", "Cannot read device profile " + (folder.path / "absent.json").string() +
                                          ": No such file or directory"},
        {malformed, "Invalid device profile: id: not text"},
        {huge, "Cannot read device profile " + huge.string() + ": larger than 64 MiB"},
        // A read that fails used to throw std::ios_base::failure out of the loader and end the process.
        {"/proc/self/mem", "Cannot read device profile /proc/self/mem: Input/output error"},
        {pipe, "Cannot read device profile " + pipe.string() + ": not a regular file"},
        {"/dev/zero", "Cannot read device profile /dev/zero: not a regular file"},
        {folder.path, "Cannot read device profile " + folder.path.string() + ": Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(load_device_profile(c.path).error(), c.error) << c.path;
}

}  // namespace
}  // namespace tessaly
