// The host's application: managed state, the page's command dispatch, components, events and the
// shared runtime for detached tasks. Knows nothing of GTK; the window layer attaches pages to it.
//
//   host::Builder builder;
//   builder.manage(std::make_shared<AppState>(...));
//   builder.setup([](const host::AppHandle& app) -> std::expected<void, std::string> { ... });
//   builder.invoke_handler(dispatch_commands);
//   host::AppHandle app = std::move(builder).build(std::move(context));
#pragma once

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/config.hpp"
#include "host/emissions.hpp"
#include "host/events.hpp"
#include "host/invocation.hpp"
#include "host/reply.hpp"
#include "runtime/pool.hpp"

namespace host {

class App;
using AppHandle = std::shared_ptr<App>;

// Handles one command of a component; answers through the invocation's reply, now or later.
using CommandHandler = std::function<void(const AppHandle& app, Invocation invocation)>;

// A group of host commands the page reaches as "plugin:<name>|<command>" (for example the
// updater's "plugin:updater|check"), registered from the setup hook.
struct Component {
    std::string name;
    std::map<std::string, CommandHandler, std::less<>> commands;
};

// Where a call from the page runs: each lane is a bounded pool of threads, so however many calls wait
// long on the world outside (a device, bluetoothd, the network, a person) in `waiting`, the calls
// that answer from what the process holds still answer in `quick`.
enum class Lane { quick, waiting };

struct Lanes {
    std::size_t quick_threads = 8;
    std::size_t waiting_threads = 32;
    // How their threads, and those of the application's own tasks, start; a test's seam for a
    // system that refuses threads.
    runtime::ThreadStarter start_thread = runtime::detached_threads();
};

// Called once when the windows exist; an error ends the application.
using SetupHook = std::move_only_function<std::expected<void, std::string>(const AppHandle& app)>;
// Given every call that is not a host command; true when it took the call (it then answers the
// invocation's reply, now or from a task), false to let the host reject the name.
using InvokeHandler = std::function<bool(const AppHandle& app, Invocation& invocation)>;

// Delivers event emissions to one page, in order with that page's replies; implemented by the
// window layer. Any thread.
class PageLink {
  public:
    virtual ~PageLink() = default;
    virtual void post_emission(std::string emission) = 0;
    // Several emissions, in order, as one hand-over (one wake-up of the window's thread); by default
    // one at a time.
    virtual void post_emissions(Emissions emissions);
};

class Builder {
  public:
    // Registers the one value of type T the commands look up; each type once.
    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        const auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted) state_registered_twice(typeid(T).name());
        return *this;
    }
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& lanes(Lanes lanes);
    AppHandle build(Context context) &&;

  private:
    [[noreturn]] static void state_registered_twice(const char* type);

    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    SetupHook setup_;
    InvokeHandler invoke_handler_;
    Lanes lanes_;
};

class App : public std::enable_shared_from_this<App> {
  public:
    // For commands and components -------------------------------------------------------------

    // The managed value of type T; asking for a type never registered is a programming error.
    template <class T>
    T& state() const {
        const auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) state_missing(typeid(T).name());
        return *static_cast<T*>(it->second.get());
    }
    const Context& context() const { return context_; }
    const Config& config() const { return context_.config; }

    // Emits `event` with the JSON text `payload_json` to every listener of every page registered
    // at this moment. May wait while a page is far behind, except on the main thread.
    void emit(std::string_view event, std::string_view payload_json);
    // Emits `event` once with each payload, in order, as emit() does, handing them to each page together.
    void emit_all(std::string_view event, std::span<const std::string> payloads_json);

    std::expected<void, std::string> register_component(Component component);

    // Runs `job` on `lane` (a call's work: it ends when the call is answered). Fails with the
    // system's reason when the lane has no thread and none can be started; `job` is then let go unrun.
    std::expected<void, std::string> run(Lane lane, runtime::Pool::Job job);

    // Runs `task`, which lives as long as the application (a forwarder, a watcher), on a thread of
    // its own. Fails with the system's reason when no thread can be started.
    std::expected<void, std::string> spawn(std::function<void(std::stop_token)> task);

    // Ends the event loop; the process then exits with `status`.
    void exit(int status);

    // For the window layer -----------------------------------------------------------------------

    void attach_page(std::string window, std::shared_ptr<PageLink> link);
    // The page of `window` started loading a new document: its listeners are gone.
    void page_reset(std::string_view window);
    // One message from the page of `window`, the document at `page_uri`: nullopt when it was not
    // text. Always answered; a document that is not one of the application's pages is refused.
    void handle_message(std::string_view window, std::string_view page_uri,
                        std::optional<std::string_view> message, std::unique_ptr<ReplySink> sink);
    // Runs the setup hook (once).
    std::expected<void, std::string> run_setup();
    void set_exit_handler(std::function<void(int status)> handler);

  private:
    friend class Builder;
    App(std::unordered_map<std::type_index, std::shared_ptr<void>> states, SetupHook setup,
        InvokeHandler invoke_handler, Context context, Lanes lanes);

    [[noreturn]] static void state_missing(const char* type);
    void dispatch_host_command(std::string_view window, const std::string& name, Invocation invocation);
    void listen(std::string_view window, Invocation invocation);
    void unlisten(std::string_view window, Invocation invocation);

    const std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    SetupHook setup_;
    const InvokeHandler invoke_handler_;
    const Context context_;
    EventListeners listeners_;
    const runtime::ThreadStarter start_thread_;
    runtime::Pool quick_;
    runtime::Pool waiting_;

    mutable std::mutex mutex_;
    // Replaced whole when a page attaches, so that an emission takes the pages without copying them.
    using Pages = std::vector<std::pair<std::string, std::shared_ptr<PageLink>>>;
    std::shared_ptr<const Pages> pages_ = std::make_shared<const Pages>();
    std::map<std::string, std::shared_ptr<const Component>, std::less<>> components_;
    std::function<void(int)> exit_handler_;
};

// "Command {name} not found"
std::string not_found_text(std::string_view command);
// "Command {name} could not start: {reason}"
std::string not_started_text(std::string_view command, std::string_view reason);

}  // namespace host
