#include "application.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "app_state.hpp"
#include "commands.hpp"
#include "device_profiles.hpp"
#include "gattlink/composite.hpp"
#include "gattlink/sim/twin.hpp"
#include "host/gtk/run.hpp"
#include "logging.hpp"
#include "startup.hpp"

namespace tessaly {

namespace {

constexpr std::size_t kEventChannelCapacity = 256;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr int kFatalStatus = 101;

[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    _exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(kFatalStatus);
}

struct ContextJob {
    UpdateSettings updates;
    std::optional<std::expected<host::Context, std::string>> result;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    job->result = make_context(job->updates);
    return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
host::Context create_context(const UpdateSettings& updates) {
    ContextJob job{updates, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fatal(std::string("failed to spawn a thread with an 8 MiB stack for the application context: ") +
              std::strerror(error));
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        const std::string reason = job.result ? job.result->error() : "no result";
        fatal("error: the generated application context failed during creation: " + reason);
    }
    return std::move(**job.result);
}

}  // namespace

void run_application(std::shared_ptr<gattlink::central::Central> central, const LaunchOptions& options) {
    install_log_sinks();
    auto [event_tx, event_rx] = runtime::channel<gattlink::BleEvent>(kEventChannelCapacity);
    host::Builder builder;
    auto twins = std::make_shared<gattlink::sim::SimCentral>();
    gattlink::sim::add_twins(*twins, options.twins, *central);
    auto manager = std::make_shared<gattlink::BleManager>(
        std::move(event_tx), gattlink::make_composite_central(std::move(central), twins));
    auto state = std::make_shared<AppState>(AppState{std::move(manager)});
    state->twins = std::move(twins);
    state->servings = std::make_shared<Servings>(options.server, state->recorder);
    builder.manage(std::move(state));
    builder.setup(make_setup_hook(std::move(event_rx), options.served));
    builder.invoke_handler(dispatch_command);
    host::Context context = create_context(options.updates);

    const host::AppHandle app = std::move(builder).build(std::move(context));
    const auto status = host::gtk::run(app, host::gtk::Options{options.automation});
    // What was recorded reaches the file before the process ends without destructors.
    app->state<AppState>().recorder->stop();
    if (!status && status.error().kind == host::gtk::RunError::Kind::Setup) {
        fatal("Failed to setup app: " + status.error().message);
    }
    if (!status) fatal("error while running the application: " + status.error().message);
    end_process(*status);
}

}  // namespace tessaly
