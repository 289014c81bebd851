/*
 * Routes calls from the pages to their handlers and events from the host to the pages. Builder
 * gathers states, hooks and lanes, and build() moves them into an App. A page's call enters at
 * handle_message, passes the checks on page, text and permission, and goes to listen or unlisten,
 * to a registered component's command or to the invoke handler. In the other direction, emit and
 * emit_all look up the listener ids for each window and post emissions to its link. mutex_ guards
 * the page list, the components and the exit handler, and is released before links or handlers are
 * called.
 */
#include "host/app.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "host/acl.hpp"
#include "host/bridge_script.hpp"
#include "host/message.hpp"
#include "host/pages.hpp"

namespace host {

namespace {

// App answers this component's listen and unlisten itself, so register_component refuses the name.
constexpr std::string_view kEventComponent = "event";

}  // namespace

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string not_started_text(std::string_view command, std::string_view reason) {
    return "Command " + std::string(command) + " could not start: " + std::string(reason);
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::lanes(Lanes lanes) {
    lanes_ = std::move(lanes);
    return *this;
}

// Callable only on an rvalue, because it moves the builder's parts into the App.
AppHandle Builder::build(Context context) && {
    return AppHandle(new App(std::move(states_), std::move(setup_), std::move(invoke_handler_),
                             std::move(context), std::move(lanes_)));
}

void Builder::state_registered_twice(const char* type) {
    std::fprintf(stderr, "state of type %s registered twice\n", type);
    std::abort();
}

// lanes.start_thread is copied rather than moved, since spawn and both pools need it.
App::App(std::unordered_map<std::type_index, std::shared_ptr<void>> states, SetupHook setup,
         InvokeHandler invoke_handler, Context context, Lanes lanes)
    : states_(std::move(states)),
      setup_(std::move(setup)),
      invoke_handler_(std::move(invoke_handler)),
      context_(std::move(context)),
      start_thread_(lanes.start_thread),
      quick_(lanes.quick_threads, lanes.start_thread),
      waiting_(lanes.waiting_threads, lanes.start_thread) {}

void App::state_missing(const char* type) {
    std::fprintf(stderr, "state of type %s is not managed\n", type);
    std::abort();
}

void App::emit(std::string_view event, std::string_view payload_json) {
    // Sharing ownership keeps this list alive while attach_page swaps in another, so the loop can
    // post without the lock.
    std::shared_ptr<const Pages> pages;
    {
        std::lock_guard lock(mutex_);
        pages = pages_;
    }
    for (const auto& [window, link] : *pages) {
        const auto ids = listeners_.of(window, event);
        if (!ids.empty()) link->post_emission(emission(ids, payload_json));
    }
}

void App::emit_all(std::string_view event, std::span<const std::string> payloads_json) {
    if (payloads_json.empty()) return;
    std::shared_ptr<const Pages> pages;
    {
        std::lock_guard lock(mutex_);
        pages = pages_;
    }
    for (const auto& [window, link] : *pages) {
        // The ids are read once per window, so every payload of the batch goes to the same
        // listeners.
        const auto ids = listeners_.of(window, event);
        if (ids.empty()) continue;
        Emissions emissions;
        for (const auto& payload : payloads_json) emissions.add(ids, payload);
        link->post_emissions(std::move(emissions));
    }
}

// Splits the run back into single emissions, in order; range(i, i + 1) yields one without its
// comma.
void PageLink::post_emissions(Emissions emissions) {
    for (std::size_t i = 0; i < emissions.size(); ++i) post_emission(std::string(emissions.range(i, i + 1)));
}

std::expected<void, std::string> App::register_component(Component component) {
    std::lock_guard lock(mutex_);
    if (component.name == kEventComponent || components_.contains(component.name)) {
        return std::unexpected("component `" + component.name + "` is already registered");
    }
    // Copied out first, so that the key is not read from a component already moved into the shared
    // object.
    auto name = component.name;
    components_.emplace(std::move(name), std::make_shared<const Component>(std::move(component)));
    return {};
}

std::expected<void, std::string> App::run(Lane lane, runtime::Pool::Job job) {
    auto submitted = (lane == Lane::quick ? quick_ : waiting_).submit(std::move(job));
    if (!submitted) return std::unexpected(submitted.error().message());
    return {};
}

// Nothing cancels these tasks: their stop token stays unrequested for the life of the process.
std::expected<void, std::string> App::spawn(std::function<void(std::stop_token)> task) {
    // A thread that cannot be started comes back as error text instead of an exception.
    try {
        start_thread_([task = std::move(task)] { task(std::stop_token()); });
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    }
    return {};
}

void App::exit(int status) {
    // Copied so that the handler runs with mutex_ released; until one is set, exit does nothing.
    std::function<void(int)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = exit_handler_;
    }
    if (handler) handler(status);
}

void App::set_exit_handler(std::function<void(int status)> handler) {
    std::lock_guard lock(mutex_);
    exit_handler_ = std::move(handler);
}

// Changes a copy and swaps it in, so an emit already walking the old list is undisturbed.
// Attaching a window again replaces its link, which keeps one entry per label.
void App::attach_page(std::string window, std::shared_ptr<PageLink> link) {
    std::lock_guard lock(mutex_);
    auto pages = std::make_shared<Pages>(*pages_);
    const auto same = std::ranges::find(*pages, window, &Pages::value_type::first);
    if (same != pages->end()) {
        same->second = std::move(link);
    } else {
        pages->emplace_back(std::move(window), std::move(link));
        std::ranges::sort(*pages, {}, &Pages::value_type::first);
    }
    pages_ = std::move(pages);
}

void App::page_reset(std::string_view window) {
    listeners_.clear(window);
}

// The exchange empties setup_, so the hook runs at most once and a later call just succeeds.
// shared_from_this needs an App already owned by a shared_ptr, so the hook cannot run from the
// constructor.
std::expected<void, std::string> App::run_setup() {
    auto hook = std::exchange(setup_, nullptr);
    if (!hook) return {};
    return hook(shared_from_this());
}

void App::handle_message(std::string_view window, std::string_view page_uri,
                         std::optional<std::string_view> message, std::unique_ptr<ReplySink> sink) {
    // Until a Reply takes over the sink, each early return must reject through it directly, or the
    // page's promise would get no answer from here.
    if (!is_app_page(page_uri)) {
        sink->reject(foreign_page_text());
        return;
    }
    auto parsed = message ? parse_message(*message) : std::unexpected(not_text_error());
    if (!parsed) {
        sink->reject(std::move(parsed.error()));
        return;
    }
    auto& [name, args] = *parsed;
    if (!command_allowed(config(), window, name)) {
        sink->reject(not_allowed_text(name));
        return;
    }
    if (name.starts_with(kPluginPrefix)) {
        // For "plugin:event|listen" the command is "listen", the name that argument errors quote;
        // without a bar it is empty.
        const auto bar = name.find('|');
        const auto command = bar == std::string::npos ? std::string() : name.substr(bar + 1);
        dispatch_host_command(window, name,
                              Invocation(command, std::move(args), Reply(name, std::move(sink))));
        return;
    }
    Invocation invocation(name, std::move(args), Reply(name, std::move(sink)));
    // A missing handler and one that returns false end alike. If the handler answered and still
    // returned false, this reject is ignored, because Reply keeps its first answer.
    if (!invoke_handler_ || !invoke_handler_(shared_from_this(), invocation)) {
        invocation.reply().reject(not_found_text(name));
    }
}

void App::dispatch_host_command(std::string_view window, const std::string& name, Invocation invocation) {
    // "plugin:event|listen" leaves "event|listen", which splits into "event" and "listen". Without
    // a bar the whole rest is the component and the command is empty.
    const std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    const std::string_view component = rest.substr(0, bar);
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    if (component == kEventComponent && command == "listen") return listen(window, std::move(invocation));
    if (component == kEventComponent && command == "unlisten") return unlisten(window, std::move(invocation));

    // handler will point into this component's commands, so found has to live until the call
    // returns; holding it also lets the handler run without mutex_.
    std::shared_ptr<const Component> found;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = components_.find(component); it != components_.end()) found = it->second;
    }
    const CommandHandler* handler = nullptr;
    if (found) {
        if (const auto it = found->commands.find(command); it != found->commands.end()) handler = &it->second;
    }
    if (!handler) {
        invocation.reply().reject(not_found_text(name));
        return;
    }
    (*handler)(shared_from_this(), std::move(invocation));
}

// The window comes from handle_message, not from the page's arguments. The id is the number the
// page already filed its handler under, and is sent back as the call's value.
void App::listen(std::string_view window, Invocation invocation) {
    auto event = invocation.text("event");
    if (!event) return invocation.reply().reject(event.error());
    if (!valid_event_name(*event)) {
        return invocation.reply().reject(invocation.invalid_args(
            "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    }
    const auto id = invocation.unsigned_integer("handler");
    if (!id) return invocation.reply().reject(id.error());
    listeners_.add(window, *event, *id);
    invocation.reply().resolve_json(std::to_string(*id));
}

// Takes the id as "eventId" where listen takes it as "handler"; the bridge script sends the same
// number under both names.
void App::unlisten(std::string_view window, Invocation invocation) {
    const auto event = invocation.text("event");
    if (!event) return invocation.reply().reject(event.error());
    const auto id = invocation.unsigned_integer("eventId");
    if (!id) return invocation.reply().reject(id.error());
    listeners_.remove(window, *event, *id);
    invocation.reply().resolve_null();
}

}  // namespace host
