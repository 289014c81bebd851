// The C++ path of a notification, from the simulated peripheral to the script that hands it to the page, with
// nothing else running: the notification forwarder, the event channel, the application's event forwarder (the
// recorder's check, the device profile's log, the JSON text, the emission), the host's outbox and the
// delivery script. The window's thread is played by a thread that drains the outbox as the window does, and
// drops each script where the window would evaluate it.
//
//   notification_path COUNT   sends COUNT notifications of one benchmark stream through it and exits
//
// bench/cpp_instructions.sh runs it under callgrind twice, with two counts, so that everything but the
// notifications cancels out: the instructions per notification.
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app_state.hpp"
#include "gattlink/sim/demo.hpp"
#include "host/app.hpp"
#include "host/bridge_script.hpp"
#include "host/gtk/delivery.hpp"
#include "host/outbox.hpp"
#include "host/pages.hpp"
#include "runtime/channel.hpp"
#include "startup.hpp"

namespace {

constexpr const char* kWindow = "main";

// A window's page as the window layer keeps it: one outbox, drained on "its" thread.
class DrainedPage final : public host::PageLink {
  public:
    void post_emission(std::string emission) override {
        if (outbox_.push_emission(std::move(emission), true)) wake();
    }
    void post_emissions(host::Emissions emissions) override {
        if (outbox_.push_emissions(std::move(emissions), true)) wake();
    }

    // The window's thread: drains whenever woken, until `count` emissions went out.
    void drain_until(std::size_t count) {
        std::size_t delivered = 0;
        while (delivered < count) {
            {
                std::unique_lock lock(mutex_);
                woken_.wait(lock, [&] { return scheduled_; });
                scheduled_ = false;
            }
            for (;;) {
                auto step = outbox_.next();
                if (step.kind == host::Outbox::Step::Kind::Idle) break;
                if (step.kind == host::Outbox::Step::Kind::Run) {
                    step.action();
                    continue;
                }
                delivered += emissions_in(step.emissions);
                g_variant_unref(g_variant_ref_sink(host::gtk::delivery_arguments(std::move(step.emissions))));
                outbox_.delivery_finished();
            }
        }
    }

  private:
    // Each emission is [[ids...],payload]: it starts with "[[".
    static std::size_t emissions_in(const std::string& batch) {
        std::size_t count = 0;
        for (std::size_t at = batch.find("[[", 0); at != std::string::npos; at = batch.find("[[", at + 2))
            ++count;
        return count;
    }

    void wake() {
        {
            std::lock_guard lock(mutex_);
            scheduled_ = true;
        }
        woken_.notify_one();
    }

    host::Outbox outbox_{host::kPageMaxPending, host::kPageMaxBatch};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool scheduled_ = false;
};

class Ignored final : public host::ReplySink {
  public:
    void resolve(std::string) override {}
    void reject(std::string message) override {
        std::fprintf(stderr, "listen failed: %s\n", message.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    const std::string_view text = argc == 2 ? argv[1] : "";
    if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        error != std::errc() || end != text.data() + text.size() || count == 0) {
        std::fprintf(stderr, "usage: notification_path COUNT\n");
        return 2;
    }
    gattlink::sim::DemoOptions demo;
    demo.require_scan = false;
    demo.streams = 1;
    demo.stream_period = std::chrono::microseconds(0);
    demo.stream_count = count;
    auto [tx, rx] = runtime::channel<gattlink::BleEvent>(256);
    auto manager =
        std::make_shared<gattlink::BleManager>(std::move(tx), gattlink::sim::make_demo_central(demo));

    host::Builder builder;
    builder.manage(std::make_shared<tessaly::AppState>(tessaly::AppState{manager}));
    host::Context context;
    context.config.permissions[kWindow] = {"plugin:event|listen"};
    const host::AppHandle app = std::move(builder).build(std::move(context));
    auto page = std::make_shared<DrainedPage>();
    app->attach_page(kWindow, page);
    app->handle_message(kWindow, host::app_page_uri("index.html"),
                        R"({"cmd":"plugin:event|listen","args":{"event":"ble-event","handler":1}})",
                        std::make_unique<Ignored>());

    const std::string id(gattlink::sim::demo::kStream);
    const std::string uuid(gattlink::sim::demo::kStreamSequence);
    if (!manager->init() || !manager->start_scan() || manager->get_devices().empty() ||
        !manager->connect(id) || !manager->discover_services(id)) {
        std::fprintf(stderr, "notification_path: the stream could not be connected\n");
        return 1;
    }
    std::jthread forwarder([&](std::stop_token stop) { tessaly::forward_events(rx, *app, stop); });
    if (!manager->subscribe_characteristic(id, uuid)) {
        std::fprintf(stderr, "notification_path: the stream could not be subscribed\n");
        return 1;
    }
    page->drain_until(count);
    std::printf("%zu notifications delivered\n", count);
    std::fflush(stdout);
    _exit(0);
}
