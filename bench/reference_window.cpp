// The yardstick for the application's start-up, memory and event delivery: the least a GTK 3 window
// with one WebKitGTK 4.1 view showing a static page can cost. It prints, on standard output,
//   first-paint-ms <milliseconds from the start of main to the page's first painted frame>
// and keeps running until its window is closed or it is killed.
//
//   reference_window [--automation] [--stream COUNT]
//     --automation    lets WebKitWebDriver drive the window, so the benchmark runner can time it the
//                     same way as the application.
//     --stream COUNT  the page also gets the host's bridge script; once the page invokes "start_stream",
//                     COUNT characteristic_notify events of one benchmark stream (the sequence number
//                     and the moment it was made, as tessaly-dev --sim-streams sends them) go to its
//                     "ble-event" listeners as fast as the page takes them. They travel as the
//                     application's events do (host/core's outbox and delivery function): queued on a
//                     producer thread, carried in batches of all that is queued, one evaluation in
//                     flight at a time. Nothing else runs: no BLE, no application page.
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/bridge_script.hpp"
#include "host/outbox.hpp"

namespace {

// Text and a little styling, so the first frame holds content as the application's does.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Reference</title>
<style>body { font: 14px sans-serif; margin: 24px; background: #f7f7f8; color: #222; }</style></head>
<body><h1>Reference window</h1><p>A static page in a minimal WebKitGTK window.</p>
<script>
  // Two frames after load: the first is the one that paints the loaded document.
  addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(
    () => window.webkit.messageHandlers.painted.postMessage(performance.now()))));
</script></body></html>)html";

// As tessaly-dev --sim-streams names the first stream (libs/gattlink/src/central/sim/demo_devices.json).
constexpr std::string_view kStreamId = "D0:5C:00:00:00:01";
constexpr std::string_view kStreamSequence = "5e1a1001-7c3b-4d8e-9f20-a1b2c3d4e5f6";

struct Stream {
    std::uint64_t count = 0;
    host::Outbox outbox{host::kPageMaxPending, host::kPageMaxBatch};
    std::mutex mutex;
    std::vector<std::uint64_t> listeners;  // "ble-event" handler ids
    std::jthread producer;
};

struct Reference {
    gint64 started_us = 0;
    WebKitWebView* view = nullptr;
    bool reported = false;
    Stream stream;
};

void painted(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* reference = static_cast<Reference*>(data);
    if (reference->reported) return;
    reference->reported = true;
    const double elapsed_ms = static_cast<double>(g_get_monotonic_time() - reference->started_us) / 1000.0;
    std::printf("first-paint-ms %.1f\n", elapsed_ms);
    std::fflush(stdout);
}

// The event the application sends for the n-th value of a stream.
std::string notify_payload(std::uint32_t n) {
    const auto made = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string value;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(n >> (8 * i));
        value += kDigits[byte >> 4];
        value += kDigits[byte & 15];
    }
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<std::uint8_t>(made >> (8 * i));
        value += kDigits[byte >> 4];
        value += kDigits[byte & 15];
    }
    std::string payload = "{\"type\":\"characteristic_notify\",\"device_id\":\"";
    payload += kStreamId;
    payload += "\",\"char_uuid\":\"";
    payload += kStreamSequence;
    payload += "\",\"value\":\"";
    payload += value;
    payload += "\"}";
    return payload;
}

void drain(Reference* reference);

void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    g_clear_error(&error);
    auto* reference = static_cast<Reference*>(data);
    reference->stream.outbox.delivery_finished();
    drain(reference);
}

void drain(Reference* reference) {
    for (;;) {
        auto step = reference->stream.outbox.next();
        if (step.kind == host::Outbox::Step::Kind::Idle) return;
        if (step.kind == host::Outbox::Step::Kind::Run) {
            step.action();
            continue;
        }
        // As the application's window delivers them (host/gtk/src/page_bridge.cpp).
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        const std::string name(host::kDeliveryArgument);
        g_variant_builder_add(&arguments, "{sv}", name.c_str(), g_variant_new_string(step.emissions.c_str()));
        const auto body = host::delivery_function();
        webkit_web_view_call_async_javascript_function(
            reference->view, body.data(), static_cast<gssize>(body.size()), g_variant_builder_end(&arguments),
            nullptr, nullptr, nullptr, evaluated, reference);
        return;
    }
}

gboolean drain_now(gpointer data) {
    drain(static_cast<Reference*>(data));
    return G_SOURCE_REMOVE;
}

void start_stream(Reference* reference) {
    auto& stream = reference->stream;
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(stream.mutex);
        ids = stream.listeners;
    }
    stream.producer = std::jthread([reference, ids](std::stop_token stop) {
        auto& outbox = reference->stream.outbox;
        for (std::uint64_t n = 0; n < reference->stream.count && !stop.stop_requested(); ++n) {
            if (outbox.push_emission(host::emission(ids, notify_payload(static_cast<std::uint32_t>(n))),
                                     true)) {
                g_idle_add_full(G_PRIORITY_DEFAULT, drain_now, reference, nullptr);
            }
        }
    });
}

// The host's side of the bridge script, as far as the benchmark uses it: listening, and the start.
gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* reference = static_cast<Reference*>(data);
    std::string answer = host::reply_ok("null");
    if (jsc_value_is_string(value)) {
        gchar* chars = jsc_value_to_string(value);
        const auto call = nlohmann::json::parse(chars, nullptr, false);
        g_free(chars);
        const auto command = call.is_object() ? call.value("cmd", "") : "";
        const auto& args =
            call.is_object() && call.contains("args") ? call["args"] : nlohmann::json::object();
        if (command == "plugin:event|listen" && args.value("event", "") == "ble-event") {
            const auto id = args.value("handler", std::uint64_t{0});
            std::lock_guard lock(reference->stream.mutex);
            reference->stream.listeners.push_back(id);
            answer = host::reply_ok(std::to_string(id));
        } else if (command == "start_stream" && !reference->stream.producer.joinable()) {
            start_stream(reference);
        }
    }
    JSCValue* returned = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, returned);
    g_object_unref(returned);
    return TRUE;
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Reference*>(data)->view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "reference_window");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

void usage() {
    std::fprintf(stderr, "usage: reference_window [--automation] [--stream COUNT]\n");
}

}  // namespace

int main(int argc, char** argv) {
    auto* reference = new Reference();  // the producer may run until the process ends
    reference->started_us = g_get_monotonic_time();
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
        } else if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc) {
            const std::string_view text = argv[++i];
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), reference->stream.count);
            if (error != std::errc() || end != text.data() + text.size() || reference->stream.count == 0) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "reference_window: cannot open the display\n");
        return 1;
    }

    // Same kind of context as the application: nothing kept on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), reference);
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(manager, "painted");
    g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(painted), reference);
    if (reference->stream.count > 0) {
        const std::string script(host::bridge_script());
        WebKitUserScript* bridge =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, bridge);
        webkit_user_script_unref(bridge);
        const std::string name(host::kMessageHandlerName);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                               nullptr);
        g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(),
                         G_CALLBACK(message), reference);
    }
    // Painted on the CPU, as the application's view is, so the two start-ups compare like with like.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    reference->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", manager, "settings", settings,
                                                   "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(reference->view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(reference->view, kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    std::fflush(stdout);
    _exit(0);  // the producer may still wait for room
}
