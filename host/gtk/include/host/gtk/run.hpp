// Runs an application in GTK 3 windows with WebKitGTK views.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "host/app.hpp"

namespace host::gtk {

struct Options {
    // Lets WebKitWebDriver drive the windows (developer builds only).
    bool automation = false;
};

struct RunError {
    enum class Kind {
        Host,   // the display or the event loop could not be set up
        Setup,  // the setup hook failed
    };
    Kind kind;
    std::string message;
};

// On the main thread: creates the windows of the configuration (each loading its embedded page),
// runs the setup hook, then the GTK main loop until the last window closes or app->exit(status).
// Returns the exit status.
std::expected<int, RunError> run(const AppHandle& app, const Options& options);

// Where the page's downloads are saved: the user's download folder, else the working folder.
std::filesystem::path download_folder();

}  // namespace host::gtk
