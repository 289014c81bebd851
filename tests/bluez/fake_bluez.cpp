/*
 * Runs a dbus-daemon and a python-dbusmock process as children in a temporary folder and steers
 * the mock over a separate control connection. The order is fixed: the bus gives the address, the
 * address goes into the environment, and then the mock starts and gets the fixture template that
 * answers the control calls. Most controls are one blocking call to the mock's root object, so the
 * mock has handled it when the method returns, while signals it caused may still be on their way
 * to other connections. The calls that read an object's log or replace its methods go to that
 * object's own path instead. A D-Bus error in a reply surfaces as an sdbus exception.
 */
#include "fake_bluez.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Handed to execve, so a child sees the variables as they are at the fork; the mock depends on the
// bus address set shortly before it starts.
extern char** environ;

namespace bluez_test {
namespace {

// dbusmock's own interface is called on the object concerned. The control interface below is
// called on "/" and answers once start_bluetoothd has added the fixture template.
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kControlInterface = "org.bluez.GattMock";
// For calls whose work grows with their arguments (many devices, long bursts), which could outlast
// sd-bus's default of 25 seconds.
constexpr auto kControlTimeout = std::chrono::seconds(120);
// Hang guard for the bus and the mock to come up.
constexpr auto kStartGuard = std::chrono::seconds(30);

// The private bus's configuration, shared with the end-to-end suite; @SOCKET@ stands for the socket's path.
std::string bus_config(const std::filesystem::path& socket) {
    // A file that cannot be opened reads as an empty string, so the search for the placeholder
    // below catches a missing file as well as a wrong one.
    std::ifstream file(TESSALY_SYSTEM_BUS_CONFIG);
    std::string config{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto at = config.find("@SOCKET@");
    if (at == std::string::npos) {
        throw std::runtime_error("cannot read the bus configuration " TESSALY_SYSTEM_BUS_CONFIG);
    }
    // 8 is the length of "@SOCKET@". The first occurrence is replaced, so the configuration must
    // name the socket once.
    return config.replace(at, 8, socket.string());
}

// The children end with the test process, also when it dies without running destructors (a crash,
// a ctest time-out), so that no bus or mock outlives its test.
pid_t spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd) {
    // Built before the fork, so that the child has nothing to allocate before execve. The pointers
    // borrow from args, and the null pointer at the end is what execve needs to find the end of
    // the list.
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    // The child leaves through _exit, so it runs none of the test process's exit handlers. dup2
    // clears close-on-exec on its copies, so output survives execve while the original descriptors
    // close. A failed execve is not reported here: the caller gets a pid all the same and notices
    // later, by an empty address line or by the start guard running out.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may die between fork and prctl, and then the death signal would not come. A
        // changed parent pid shows that case, and the child ends itself.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(stdout_fd, STDOUT_FILENO);
        ::dup2(stderr_fd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    return pid;
}

// Waits for the child to end, so no zombie is left and what follows can rely on the process being
// gone. Setting the pid to -1 makes a second call harmless, as when a test stops bluetoothd and
// the destructor stops it again.
void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

FakeBluez::FakeBluez() {
    // mkdtemp writes the final name over the six X in place, hence a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-bluez-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    dir_ = pattern;
    // The bus comes first because address_ is known once the daemon has printed it. The
    // environment variable must be set before start_bluetoothd, as the mock started with --system
    // looks the bus up there.
    start_bus();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    // The address decides which bus this is: the private one, although the function is named after
    // the session bus. The connection must exist before start_bluetoothd, which uses it to wait
    // for the mock.
    control_ = sdbus::createSessionBusConnectionWithAddress(address_);
    start_bluetoothd();
}

FakeBluez::~FakeBluez() {
    // Reverse order of the start: the control connection closes while the bus still runs, the mock
    // ends before its bus, and the folder goes once neither process writes its log there. The
    // error code keeps remove_all from throwing out of the destructor.
    control_.reset();
    stop(mock_pid_);
    stop(bus_pid_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void FakeBluez::start_bus() {
    std::ofstream(dir_ / "bus.conf") << bus_config(dir_ / "bus");
    int pipe_fds[2];
    // Close-on-exec keeps the read end out of the daemon; the write end reaches it as its standard
    // output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    // Its complaints (it cannot raise the fd limit when not root) go to a log, not into the address.
    int log = ::open((dir_ / "bus.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // With --nofork the daemon stays the process that was spawned, so bus_pid_ is the one to stop.
    bus_pid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                      "--print-address"},
                     pipe_fds[1], log);
    ::close(log);
    ::close(pipe_fds[1]);
    // dbus-daemon prints its address once it accepts connections.
    std::string line;
    char c = 0;
    // Ends at the newline or at end of file. The latter can come because the parent closed its own
    // write end above; with that end open, a daemon that died before printing would leave this
    // read waiting for good.
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(pipe_fds[0]);
    if (line.empty()) {
        throw std::runtime_error("dbus-daemon did not start");
    }
    address_ = line;
}

void FakeBluez::start_bluetoothd() {
    // Opened for appending, so the output of a mock started again follows that of the one before.
    int log = ::open((dir_ / "mock.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // mock_pid_ holds one process, so a running mock must be stopped before another is started.
    mock_pid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"}, log, log);
    ::close(log);
    // The template can be added only once something answers as org.bluez. The fixture then goes on
    // top of the bluez5 template, and the GattMock controls work from there on.
    wait_for_bluez();
    proxy("/")
        ->callMethod("AddTemplate")
        .onInterface(kMockInterface)
        .withArguments(std::string(TESSALY_BLUEZ_FIXTURE), std::map<std::string, sdbus::Variant>{});
}

void FakeBluez::stop_bluetoothd() {
    stop(mock_pid_);
}

void FakeBluez::wait_for_bluez() {
    // Asks the bus daemon, which answers whether or not the mock is up, instead of calling
    // org.bluez and having to sort out the errors. The steady clock keeps the limit right if the
    // system time is set meanwhile.
    auto dbus = sdbus::createProxy(*control_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    auto deadline = std::chrono::steady_clock::now() + kStartGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        bool has_owner = false;
        dbus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string("org.bluez"))
            .storeResultsTo(has_owner);
        if (has_owner) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the bluez5 mock did not appear on the bus");
}

std::unique_ptr<sdbus::IProxy> FakeBluez::proxy(const std::string& path) {
    // Callers use the proxy as a temporary: it lives to the end of the full expression, by which
    // time the call has been made and its result stored.
    return sdbus::createProxy(*control_, "org.bluez", path);
}

std::string FakeBluez::add_adapter(const std::string& name) {
    // Takes the short name, such as "hci1", and gives back the object path. add_device and
    // remove_adapter want the name, discovery_filters and end_discovery_on_connect the path.
    std::string path;
    proxy("/")
        ->callMethod("AddLeAdapter")
        .onInterface(kControlInterface)
        .withArguments(name)
        .storeResultsTo(path);
    return path;
}

void FakeBluez::remove_adapter(const std::string& name) {
    proxy("/")->callMethod("RemoveLeAdapter").onInterface(kControlInterface).withArguments(name);
}

std::vector<std::map<std::string, sdbus::Variant>> FakeBluez::discovery_filters(
    const std::string& adapter_path) {
    // A log entry is a timestamp, the method's name and its arguments. Calls with another name or
    // another number of arguments are skipped, and the rest keep the log's order.
    std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> raw;
    proxy(adapter_path)->callMethod("GetCalls").onInterface(kMockInterface).storeResultsTo(raw);
    std::vector<std::map<std::string, sdbus::Variant>> filters;
    for (auto& call : raw) {
        const auto& args = call.get<2>();
        if (call.get<1>() == "SetDiscoveryFilter" && args.size() == 1) {
            filters.push_back(args[0].get<std::map<std::string, sdbus::Variant>>());
        }
    }
    return filters;
}

void FakeBluez::set_property(const std::string& path, const std::string& interface, const std::string& name,
                             const sdbus::Variant& value) {
    // The path goes as a plain string here, while most controls send an sdbus::ObjectPath. These
    // are different D-Bus types (s and o), so the wrapper must match the signature the fixture
    // declares.
    proxy("/")
        ->callMethod("SetProperty")
        .onInterface(kControlInterface)
        .withArguments(path, interface, name, value);
}

std::string FakeBluez::add_device(const std::string& adapter, const std::string& address,
                                  std::optional<std::string> name, std::optional<std::int16_t> rssi) {
    // D-Bus has no null, so each optional goes as a flag and a value. No RSSI is sent as false and
    // 0, an RSSI of 0 as true and 0; a missing name differs from an empty one in the same way.
    std::string path;
    proxy("/")
        ->callMethod("AddLeDevice")
        .onInterface(kControlInterface)
        .withArguments(adapter, address, name.has_value(), name.value_or(""), rssi.has_value(),
                       rssi.value_or(std::int16_t{0}))
        .storeResultsTo(path);
    return path;
}

void FakeBluez::add_devices(const std::string& adapter, std::uint32_t count) {
    proxy("/")
        ->callMethod("AddLeDevices")
        .onInterface(kControlInterface)
        .withTimeout(kControlTimeout)
        .withArguments(adapter, count);
}

std::string FakeBluez::add_service(const std::string& device_path, std::uint16_t handle,
                                   const std::string& uuid, bool primary) {
    std::string path;
    proxy("/")
        ->callMethod("AddGattService")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), handle, uuid, primary)
        .storeResultsTo(path);
    return path;
}

std::string FakeBluez::add_characteristic(const std::string& service_path,
                                          const GattCharacteristicSpec& spec) {
    // The C++ types fix the D-Bus signature, here "oqsasayb": path, 16-bit handle, UUID, flags,
    // value bytes and the AcquireNotify switch. A changed field type needs the fixture changed
    // with it.
    std::string path;
    proxy("/")
        ->callMethod("AddGattCharacteristic")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(service_path), spec.handle, spec.uuid, spec.flags, spec.value,
                       spec.acquire_notify)
        .storeResultsTo(path);
    return path;
}

std::string FakeBluez::add_descriptor(const std::string& characteristic_path, std::uint16_t handle,
                                      const std::string& uuid, const std::vector<std::uint8_t>& value,
                                      const std::vector<std::string>& flags) {
    std::string path;
    proxy("/")
        ->callMethod("AddGattDescriptor")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(characteristic_path), handle, uuid, value, flags)
        .storeResultsTo(path);
    return path;
}

void FakeBluez::set_link_mtu(const std::string& device_path, std::uint16_t mtu) {
    proxy("/")
        ->callMethod("SetLinkMtu")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), mtu);
}

void FakeBluez::hold_resolution(const std::string& device_path, bool hold) {
    proxy("/")
        ->callMethod("HoldResolution")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), hold);
}

void FakeBluez::hold_announcements(const std::string& device_path, bool hold) {
    proxy("/")
        ->callMethod("HoldAnnouncements")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), hold);
}

void FakeBluez::silence_connected(const std::string& device_path, bool silent) {
    proxy("/")
        ->callMethod("SilenceConnected")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), silent);
}

void FakeBluez::remove_gatt_object(const std::string& path) {
    proxy("/")
        ->callMethod("RemoveGattObject")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(path));
}

void FakeBluez::end_discovery_on_connect(const std::string& adapter_path, bool ends) {
    proxy("/")
        ->callMethod("EndDiscoveryOnConnect")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(adapter_path), ends);
}

void FakeBluez::set_services_resolved(const std::string& device_path, bool resolved) {
    proxy("/")
        ->callMethod("SetServicesResolved")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), resolved);
}

void FakeBluez::drop_link(const std::string& device_path) {
    proxy("/")
        ->callMethod("DropLink")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path));
}

void FakeBluez::remove_le_device(const std::string& device_path) {
    proxy("/")
        ->callMethod("RemoveLeDevice")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path));
}

void FakeBluez::set_value(const std::string& characteristic_path, const std::vector<std::uint8_t>& value) {
    proxy("/")
        ->callMethod("SetValue")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(characteristic_path), value);
}

void FakeBluez::notify(const std::string& characteristic_path,
                       const std::vector<std::vector<std::uint8_t>>& values) {
    proxy("/")
        ->callMethod("Notify")
        .onInterface(kControlInterface)
        .withTimeout(kControlTimeout)
        .withArguments(sdbus::ObjectPath(characteristic_path), values);
}

void FakeBluez::notify_counter(const std::string& characteristic_path, std::uint16_t start,
                               std::uint32_t count) {
    // The mock makes the whole run of values from one call, so a burst is not slowed by a round
    // trip for each value.
    proxy("/")
        ->callMethod("NotifyCounter")
        .onInterface(kControlInterface)
        .withTimeout(kControlTimeout)
        .withArguments(sdbus::ObjectPath(characteristic_path), start, count);
}

void FakeBluez::invalidate(const std::string& device_path, const std::vector<std::string>& names) {
    proxy("/")
        ->callMethod("InvalidateProperties")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), names);
}

void FakeBluez::inject_error(const std::string& path, const std::string& method, const std::string& name,
                             const std::string& message) {
    proxy("/")
        ->callMethod("InjectError")
        .onInterface(kControlInterface)
        .withArguments(path, method, name, message);
}

void FakeBluez::override_method(const std::string& path, const std::string& interface,
                                const std::string& method, const std::string& in_signature,
                                const std::string& out_signature, const std::string& code) {
    // Empty signatures declare a method without arguments or result. The replacement stays in
    // force from call to call, unlike inject_error, which fails the next call alone.
    proxy(path)
        ->callMethod("AddMethod")
        .onInterface(kMockInterface)
        .withArguments(interface, method, in_signature, out_signature, code);
}

std::vector<FakeBluez::Write> FakeBluez::writes(const std::string& characteristic_path) {
    std::vector<sdbus::Struct<std::vector<std::uint8_t>, std::map<std::string, sdbus::Variant>>> raw;
    proxy("/")
        ->callMethod("GetWrites")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(characteristic_path))
        .storeResultsTo(raw);
    std::vector<Write> result;
    for (auto& write : raw) {
        // The type is checked before it is taken, as get throws on a variant of another type. A
        // write without a "type" option, or with one that is no string, is listed with an empty
        // type.
        const auto& options = write.get<1>();
        auto type = options.find("type");
        bool typed = type != options.end() && type->second.containsValueOfType<std::string>();
        result.push_back({write.get<0>(), typed ? type->second.get<std::string>() : std::string()});
    }
    return result;
}

std::vector<std::string> FakeBluez::calls(const std::string& path) {
    std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> raw;
    // Reading does not clear the log. To count the calls made by one step, take the count before
    // it and subtract.
    proxy(path)->callMethod("GetCalls").onInterface(kMockInterface).storeResultsTo(raw);
    std::vector<std::string> names;
    for (auto& call : raw) {
        names.push_back(call.get<1>());
    }
    return names;
}

void FakeBluez::plan_pairing(const std::string& device_path, const std::string& request,
                             std::uint32_t passkey) {
    proxy("/")
        ->callMethod("PlanPairing")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path), request, passkey);
}

void FakeBluez::withdraw_pairing(const std::string& device_path) {
    proxy("/")
        ->callMethod("WithdrawPairing")
        .onInterface(kControlInterface)
        .withArguments(sdbus::ObjectPath(device_path));
}

std::map<std::string, std::string> FakeBluez::agents() {
    std::map<std::string, std::string> agents;
    proxy("/")->callMethod("GetAgents").onInterface(kControlInterface).storeResultsTo(agents);
    return agents;
}

void FakeBluez::ping() {
    // A blocking call with no result to read. It orders things on the control connection and in
    // the mock; the central listens on a connection of its own and may get the signals later.
    proxy("/")->callMethod("Ping").onInterface(kControlInterface);
}

}  // namespace bluez_test
