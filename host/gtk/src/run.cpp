#include "host/gtk/run.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/downloads.hpp"
#include "host/pages.hpp"
#include "page_bridge.hpp"

namespace host::gtk {

namespace {

struct Shell;

struct Window {
    Shell* shell = nullptr;
    std::string label;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<PageBridge> bridge;
};

// Everything the GTK callbacks reach; lives until the process ends.
struct Shell {
    AppHandle app;
    Options options;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    bool windows_created = false;
    int open_windows = 0;
    int status = 0;
    std::optional<RunError> error;
};

// Creates the configured windows the first time it is called.
void create_windows(Shell& shell);

struct ExitRequest {
    Shell* shell;
    int status;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* shell = static_cast<Shell*>(data);
    const Asset* asset = shell->app->context().assets.find(webkit_uri_scheme_request_get_path(request));
    static const Asset kMissing{"text/plain", "Not Found"};
    const Asset& served = asset ? *asset : kMissing;
    GInputStream* stream = g_memory_input_stream_new_from_data(
        served.bytes.data(), static_cast<gssize>(served.bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, served.mime_type.c_str());
    if (!asset) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

std::filesystem::path downloads_folder() {
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    return std::filesystem::current_path();
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer) {
    auto path = reserve_download_path(downloads_folder(), suggested_filename ? suggested_filename : "");
    if (!path) {
        g_warning("%s", path.error().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    // The name was claimed by creating the file; the download may now replace that empty file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

// A driver may ask for the view before the loop's first turn has created the windows.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    create_windows(*shell);
    return shell->windows.empty() ? nullptr : shell->windows.front()->view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->app->config().identity.product_name.c_str());
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), shell);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    const auto* window = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) window->shell->app->page_reset(window->label);
}

// The window shows the application's pages only; a web link the user follows (in the page or to a new
// window) opens in the desktop's browser instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto navigation =
        navigation_for(uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (navigation == Navigation::load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (navigation == Navigation::open_outside) {
        GError* error = nullptr;
        if (!gtk_show_uri_on_window(GTK_WINDOW(static_cast<Window*>(data)->widget), uri, GDK_CURRENT_TIME,
                                    &error)) {
            g_warning("cannot open %s: %s", uri, error->message);
            g_clear_error(&error);
        }
    } else if (navigation == Navigation::refuse) {
        // A page that tries to lead the window elsewhere is worth a line (a data: URI may be long).
        g_message("refused to leave the application's pages for %.120s", uri ? uri : "");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void view_closed(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(static_cast<Window*>(data)->widget);
}

void window_destroyed(GtkWidget*, gpointer data) {
    auto* shell = static_cast<Window*>(data)->shell;
    if (--shell->open_windows == 0) gtk_main_quit();
}

gboolean exit_requested(gpointer data) {
    const std::unique_ptr<ExitRequest> request(static_cast<ExitRequest*>(data));
    request->shell->status = request->status;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void set_icon(GtkWindow* window, const Icon& icon) {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4 || icon.rgba.empty())
        return;
    // The pixels belong to the context, which outlives every window.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

WebKitWebView* create_view(Shell& shell, WebKitUserContentManager* manager) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page is flat text and tables, cheap to paint on the CPU. Compositing it through GL costs
    // far more where GL is software (virtual machines, remote sessions, no GPU driver): there a
    // stream of log lines made each frame several times slower.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager", manager, "settings",
        settings, "is-controlled-by-automation", shell.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    return view;
}

void create_window(Shell& shell, const WindowConfig& config) {
    auto window = std::make_unique<Window>();
    window->shell = &shell;
    window->label = config.label;

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    window->bridge = std::make_shared<PageBridge>(shell.app, config.label, manager);
    window->view = create_view(shell, manager);
    g_object_unref(manager);
    window->bridge->attach(window->view);
    shell.app->attach_page(config.label, window->bridge);

    window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    set_icon(gtk_window, shell.app->context().icon);
    gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));

    g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_policy), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(load_changed), window.get());
    g_signal_connect(window->view, "close", G_CALLBACK(view_closed), window.get());
    g_signal_connect(window->widget, "destroy", G_CALLBACK(window_destroyed), window.get());

    const std::string uri = app_page_uri(config.url);
    // The document itself is handed over with the navigation, saving the web process one request back to this
    // thread before it can parse a byte; the files it refers to still come through the scheme.
    const std::string path = config.url.starts_with('/') ? config.url : "/" + config.url;
    if (const Asset* page = shell.app->context().assets.find(path);
        page && page->mime_type.starts_with("text/html")) {
        GBytes* bytes = g_bytes_new_static(page->bytes.data(), page->bytes.size());
        webkit_web_view_load_bytes(window->view, bytes, "text/html", "UTF-8", uri.c_str());
        g_bytes_unref(bytes);
    } else {
        webkit_web_view_load_uri(window->view, uri.c_str());
    }
    if (config.visible) gtk_widget_show_all(window->widget);
    if (config.focus) gtk_window_present(gtk_window);
    ++shell.open_windows;
    shell.windows.push_back(std::move(window));
}

WebKitWebContext* create_context(Shell& shell) {
    // No state of the page outlives the process: no cache, cookies or storage on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &shell, nullptr);
    // Secure, so the page is a secure context (clipboard); CORS-enabled, so module scripts load.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
    if (shell.options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), &shell);
    }
    return context;
}

void create_windows(Shell& shell) {
    if (std::exchange(shell.windows_created, true)) return;
    for (const WindowConfig& config : shell.app->config().windows) create_window(shell, config);
}

// The loop is running: the configured windows first, then the setup hook.
gboolean loop_ready(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    create_windows(*shell);
    if (auto setup = shell->app->run_setup(); !setup) {
        shell->error = RunError{RunError::Kind::Setup, setup.error()};
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<int, RunError> run(const AppHandle& app, const Options& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(RunError{RunError::Kind::Host, "cannot open the display"});
    }
    // Process lifetime: GTK callbacks hold pointers into it until exit.
    auto* shell = new Shell();
    shell->app = app;
    shell->options = options;
    shell->context = create_context(*shell);
    app->set_exit_handler([shell](int status) {
        g_idle_add(exit_requested, new ExitRequest{shell, status});
    });
    // Ahead of the toolkit's own idle work, so the window and its navigation start on the loop's first turn
    // rather than some tens of milliseconds later.
    g_idle_add_full(G_PRIORITY_HIGH, loop_ready, shell, nullptr);
    gtk_main();
    if (shell->error) return std::unexpected(*shell->error);
    return shell->status;
}

std::filesystem::path download_folder() {
    return downloads_folder();
}

}  // namespace host::gtk
