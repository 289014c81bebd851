// The yardstick for the application's start-up and memory: the least a GTK 3 window with one
// WebKitGTK 4.1 view showing a static page can cost. It prints, on standard output,
//   first-paint-ms <milliseconds from the start of main to the page's first painted frame>
// and keeps running until its window is closed or it is killed.
//
//   reference_window [--automation]   --automation lets WebKitWebDriver drive the window, so the
//                                     benchmark runner can time it the same way as the application.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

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

struct Reference {
    gint64 started_us = 0;
    WebKitWebView* view = nullptr;
    bool reported = false;
};

void painted(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* reference = static_cast<Reference*>(data);
    if (reference->reported) return;
    reference->reported = true;
    const double elapsed_ms = static_cast<double>(g_get_monotonic_time() - reference->started_us) / 1000.0;
    std::printf("first-paint-ms %.1f\n", elapsed_ms);
    std::fflush(stdout);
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

}  // namespace

int main(int argc, char** argv) {
    Reference reference;
    reference.started_us = g_get_monotonic_time();
    const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
    if (argc > 2 || (argc == 2 && !automation)) {
        std::fprintf(stderr, "usage: reference_window [--automation]\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "reference_window: cannot open the display\n");
        return 1;
    }

    // Same kind of context as the application: nothing kept on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), &reference);
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(manager, "painted");
    g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(painted), &reference);
    // Painted on the CPU, as the application's view is, so the two start-ups compare like with like.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    reference.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", manager, "settings", settings,
                                                  "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(reference.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(reference.view, kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
