/*
 * Runs pairings started from this side and passes bluetoothd's questions about them to the
 * caller's PairingAgent. pair records a Pairing, sends Pair asynchronously and then loops on the
 * calling thread; the D-Bus handlers only queue a Question through route, and settle answers it
 * from that loop, so a slow user does not block the handlers. A pairing ends through finish, on
 * Pair's reply or when device_paired reports it. Questions are refused until bluez_owner_ is
 * known, which register_agent or owner_changed sets. mutex_ guards the shared state and is
 * released around agent and bus calls.
 */
#include "pairing_desk.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "bluez_errors.hpp"
#include "bluez_objects.hpp"

namespace gattlink::bluez {
namespace {

constexpr const char* kAgent1 = "org.bluez.Agent1";
constexpr const char* kAgentManager1 = "org.bluez.AgentManager1";
// Asks the user for anything the peripheral needs: a passkey or PIN to show, type or confirm.
constexpr const char* kCapability = "KeyboardDisplay";
constexpr std::chrono::seconds kRegisterTimeout{25};
// bluetoothd gives up on a pairing nobody answers by itself; this only guards the wait for Pair's reply.
constexpr std::chrono::seconds kPairTimeout{120};

const sdbus::Error& rejected() {
    static const sdbus::Error error("org.bluez.Error.Rejected", "Rejected");
    return error;
}

// For a PIN or passkey request that got no answer; an answer that does not fit gets rejected()
// instead.
const sdbus::Error& canceled() {
    static const sdbus::Error error("org.bluez.Error.Canceled", "Canceled");
    return error;
}

// A passkey is at most six decimal digits.
std::optional<std::uint32_t> passkey_of(const std::string& text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    // These checks leave from_chars nothing to fail on: six digits give at most 999999, which
    // fits. "000042" gives 42; an empty text, "12a" and "1234567" give nothing.
    if (text.empty() || text.size() > 6 ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::from_chars(text.data(), end, value);
    return value;
}

// BlueZ takes PIN codes of 1 to 16 characters.
bool valid_pin(const std::string& text) {
    return !text.empty() && text.size() <= 16;
}

}  // namespace

PairingDesk::PairingDesk(sdbus::IConnection& connection, PairingDeskSeams seams)
    : connection_(connection), seams_(std::move(seams)) {}

// Asks still open are told to stop first. The object goes while the members its handlers use still
// exist.
PairingDesk::~PairingDesk() {
    withdraw_all();
    object_.reset();
}

void PairingDesk::export_agent() {
    object_ = sdbus::createObject(connection_, kAgentPath);
    object_->registerMethod("Release").onInterface(kAgent1).implementedAs([this] {
        // from_bluetoothd locks mutex_ itself, so it has to run before the lock below is taken.
        if (!from_bluetoothd()) throw rejected();
        std::lock_guard lock(mutex_);
        // Only the registration is gone; object_ stays exported, and the next ensure_registered
        // registers it again.
        registered_ = false;
    });
    object_->registerMethod("RequestPinCode")
        .onInterface(kAgent1)
        .implementedAs([this](sdbus::Result<std::string>&& result, sdbus::ObjectPath device) {
            // Shared because two places may need it: the question's reply, and the error below
            // when route refuses after the question has been moved away.
            auto reply = std::make_shared<sdbus::Result<std::string>>(std::move(result));
            Question question{{central::PairingPrompt::EnterPinCode, std::nullopt, {}},
                              [reply](const std::optional<std::string>& answer) {
                                  if (answer && valid_pin(*answer)) {
                                      reply->returnResults(*answer);
                                  } else {
                                      reply->returnError(answer ? rejected() : canceled());
                                  }
                              }};
            if (!route(device, std::move(question))) reply->returnError(rejected());
        });
    object_->registerMethod("RequestPasskey")
        .onInterface(kAgent1)
        .implementedAs([this](sdbus::Result<std::uint32_t>&& result, sdbus::ObjectPath device) {
            auto reply = std::make_shared<sdbus::Result<std::uint32_t>>(std::move(result));
            Question question{{central::PairingPrompt::EnterPasskey, std::nullopt, {}},
                              [reply](const std::optional<std::string>& answer) {
                                  auto passkey = answer ? passkey_of(*answer) : std::nullopt;
                                  if (passkey) {
                                      reply->returnResults(*passkey);
                                  } else {
                                      reply->returnError(answer ? rejected() : canceled());
                                  }
                              }};
            if (!route(device, std::move(question))) reply->returnError(rejected());
        });
    object_->registerMethod("RequestConfirmation")
        .onInterface(kAgent1)
        .implementedAs([this](sdbus::Result<>&& result, sdbus::ObjectPath device, std::uint32_t passkey) {
            auto reply = std::make_shared<sdbus::Result<>>(std::move(result));
            Question question{{central::PairingPrompt::Confirm, passkey, {}},
                              [reply](const std::optional<std::string>& answer) {
                                  // The text of the answer is not looked at: any answer, even an
                                  // empty one, confirms. No answer, whether refused or withdrawn,
                                  // rejects.
                                  if (answer) {
                                      reply->returnResults();
                                  } else {
                                      reply->returnError(rejected());
                                  }
                              }};
            if (!route(device, std::move(question))) reply->returnError(rejected());
        });
    // Without a reply callback the question is only shown. bluetoothd's call returns once it is
    // queued, and the agent shows it later on pair's thread.
    object_->registerMethod("DisplayPasskey")
        .onInterface(kAgent1)
        .implementedAs([this](sdbus::ObjectPath device, std::uint32_t passkey, std::uint16_t) {
            if (!route(device, {{central::PairingPrompt::DisplayPasskey, passkey, {}}, {}})) throw rejected();
        });
    object_->registerMethod("DisplayPinCode")
        .onInterface(kAgent1)
        .implementedAs([this](sdbus::ObjectPath device, std::string pin_code) {
            if (!route(device,
                       {{central::PairingPrompt::DisplayPinCode, std::nullopt, std::move(pin_code)}, {}})) {
                throw rejected();
            }
        });
    // Tessaly starts pairings; it authorises no incoming pairing or service.
    object_->registerMethod("RequestAuthorization").onInterface(kAgent1).implementedAs([](sdbus::ObjectPath) {
        throw rejected();
    });
    object_->registerMethod("AuthorizeService")
        .onInterface(kAgent1)
        .implementedAs([](sdbus::ObjectPath, std::string) { throw rejected(); });
    // Cancel names no device, so the open ask of every pairing is withdrawn. The pairings
    // themselves go on until finish ends them.
    object_->registerMethod("Cancel").onInterface(kAgent1).implementedAs([this] {
        if (!from_bluetoothd()) throw rejected();
        withdraw_all();
    });
    object_->finishRegistration();
}

// Compares the sender's unique bus name with the recorded owner of bluetoothd's name. It works
// only inside a handler, where there is a current message, and refuses everything while no owner
// is recorded.
bool PairingDesk::from_bluetoothd() const {
    const auto* message = object_->getCurrentlyProcessedMessage();
    if (message == nullptr) return false;
    const std::string sender = message->getSender();
    std::lock_guard lock(mutex_);
    return !bluez_owner_.empty() && sender == bluez_owner_;
}

// Refuses a device that pair is not working on. `finished` is tested under the same lock as the
// push, so no question joins a pairing that has ended. The notify wakes every pair loop, and each
// looks at its own queue.
bool PairingDesk::route(const sdbus::ObjectPath& device, Question question) {
    if (!from_bluetoothd()) return false;
    {
        std::lock_guard lock(mutex_);
        auto found = pairings_.find(device);
        if (found == pairings_.end() || found->second->finished) return false;
        found->second->questions.push_back(std::move(question));
    }
    changed_.notify_all();
    return true;
}

// Stop callbacks are the caller's: run them without our lock.
void PairingDesk::withdraw_all() {
    // Copies of a stop_source share its stop state, so stopping the copy stops the ask under way.
    std::vector<std::stop_source> asking;
    {
        std::lock_guard lock(mutex_);
        for (auto& [path, pairing] : pairings_) asking.push_back(pairing->asking);
    }
    for (auto& source : asking) source.request_stop();
}

// A registration belongs to the process that held the name, so a new owner needs a new one.
void PairingDesk::owner_changed(std::string owner) {
    std::lock_guard lock(mutex_);
    bluez_owner_ = std::move(owner);
    registered_ = false;
}

// One caller registers at a time. Those that waited test registered_ again: after a success they
// return without a bus call, after a failure the next one tries for itself.
central::Result<void> PairingDesk::ensure_registered() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !registering_; });
        if (registered_) return {};
        registering_ = true;
    }
    auto registered = register_agent();
    {
        std::lock_guard lock(mutex_);
        registering_ = false;
        if (registered) registered_ = true;
    }
    changed_.notify_all();
    return registered;
}

// Talks to the bus while the handlers may run, so it holds no lock of the desk's while it does.
central::Result<void> PairingDesk::register_agent() {
    try {
        // The agent object and the owner's name are both in place before RegisterAgent, so that a
        // question arriving right after it finds its handler and passes from_bluetoothd.
        if (!object_) export_agent();
        auto bus = sdbus::createProxy(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::string owner;
        bus->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kService))
            .storeResultsTo(owner);
        {
            std::lock_guard lock(mutex_);
            bluez_owner_ = owner;
        }
        auto manager = sdbus::createProxy(connection_, kService, "/org/bluez");
        try {
            manager->callMethod("RegisterAgent")
                .onInterface(kAgentManager1)
                .withTimeout(kRegisterTimeout)
                .withArguments(sdbus::ObjectPath(kAgentPath), std::string(kCapability));
        } catch (const sdbus::Error& error) {
            // One agent per connection: an earlier registration that we lost track of still stands.
            if (error.getName() != "org.bluez.Error.AlreadyExists") throw;
        }
        return {};
    } catch (const sdbus::Error& error) {
        if (error.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner") {
            return std::unexpected(service_unavailable());
        }
        return std::unexpected(bluez_error(error.getName(), error.getMessage(), kRegisterTimeout));
    }
}

// Made without the lock; of two made at once for one device, the one kept first stays and the other
// goes after the lock is released.
sdbus::IProxy& PairingDesk::pair_proxy(const std::string& device_path) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = pair_proxies_.find(device_path); found != pair_proxies_.end()) return *found->second;
    }
    auto made = sdbus::createProxy(connection_, kService, device_path);
    std::lock_guard lock(mutex_);
    // The proxy is kept in the map because it must outlive the asynchronous Pair sent through it;
    // the returned reference relies on that too.
    auto& kept = pair_proxies_[device_path];
    if (!kept) kept = std::move(made);
    return *kept;
}

// The pairing is copied out first because finish takes mutex_ itself. A device that pair is not
// working on is ignored.
void PairingDesk::device_paired(const std::string& device_path) {
    std::shared_ptr<Pairing> pairing;
    {
        std::lock_guard lock(mutex_);
        if (auto found = pairings_.find(device_path); found != pairings_.end()) pairing = found->second;
    }
    if (pairing) finish(pairing, std::nullopt);
}

// No outcome means success. If device_paired came first, a later error reply to Pair changes
// nothing. The stop is requested after unlocking, as its callbacks are the caller's code.
void PairingDesk::finish(const std::shared_ptr<Pairing>& pairing, std::optional<Error> outcome) {
    std::stop_source asking;
    {
        std::lock_guard lock(mutex_);
        // The first end counts: the device reported paired, or Pair's reply.
        if (pairing->finished) return;
        pairing->finished = true;
        pairing->outcome = std::move(outcome);
        asking = pairing->asking;
    }
    asking.request_stop();
    changed_.notify_all();
}

// Runs without the lock, as the agent may take as long as the user does. A question still queued
// when the pairing ended is answered with nothing instead of being asked, and an answer given
// after a withdrawal is dropped.
void PairingDesk::settle(Question& question, central::PairingAgent& agent, bool pairing_over,
                         const std::stop_token& withdrawn) {
    if (!question.reply) {
        agent.show(question.request);
    } else if (pairing_over) {
        question.reply(std::nullopt);
    } else {
        auto answer = agent.ask(question.request, withdrawn);
        question.reply(withdrawn.stop_requested() ? std::nullopt : answer);
    }
    if (seams_.answered) seams_.answered();
}

central::Result<void> PairingDesk::pair(const std::string& device_path, central::PairingAgent& agent) {
    // Shared with the reply callback, which may still run after pair has returned because
    // device_paired ended the pairing first.
    auto pairing = std::make_shared<Pairing>();
    {
        std::lock_guard lock(mutex_);
        if (pairings_.contains(device_path)) {
            return central::fail(ErrorKind::in_progress, "Operation already in progress");
        }
        // Entered before Pair is sent, since bluetoothd may ask its questions before it replies
        // and route looks the device up here.
        pairings_.emplace(device_path, pairing);
    }
    try {
        pair_proxy(device_path)
            .callMethodAsync("Pair")
            .onInterface(kDevice1)
            .withTimeout(kPairTimeout)
            .uponReplyInvoke([this, pairing](const sdbus::Error* error) {
                if (seams_.pair_replied) seams_.pair_replied();
                std::optional<Error> outcome;
                // Pairing a device that is paired already leaves it as wanted.
                if (error != nullptr && error->getName() != "org.bluez.Error.AlreadyExists") {
                    outcome = bluez_error(error->getName(), error->getMessage(), kPairTimeout);
                }
                finish(pairing, std::move(outcome));
            });
    } catch (const sdbus::Error& error) {
        // A call that could not be sent ends like a failed reply, so the loop below returns at
        // once and the entry is still erased.
        finish(pairing, bluez_error(error.getName(), error.getMessage(), kPairTimeout));
    }

    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return pairing->finished || !pairing->questions.empty(); });
        // Leaves only with an empty queue: questions left when the pairing finished are settled
        // first, so that each of bluetoothd's calls gets its reply.
        if (pairing->questions.empty()) break;
        {
            auto question = std::move(pairing->questions.front());
            pairing->questions.pop_front();
            std::stop_token withdrawn;
            if (question.reply && !pairing->finished) {
                // A new source for each question, because a stopped one stays stopped: a Cancel of
                // one question would otherwise withdraw the next as well. It is set under the
                // lock, where withdraw_all and finish copy it.
                pairing->asking = std::stop_source();
                withdrawn = pairing->asking.get_token();
            }
            const bool over = pairing->finished;
            lock.unlock();
            settle(question, agent, over, withdrawn);
        }  // the question, and with it bluetoothd's call, goes before the lock is taken again
        lock.lock();
    }
    // The lock is held here on every way out of the loop. Until this line a second pair for the
    // device fails with in_progress.
    pairings_.erase(device_path);
    if (pairing->outcome) return std::unexpected(std::move(*pairing->outcome));
    return {};
}

}  // namespace gattlink::bluez
