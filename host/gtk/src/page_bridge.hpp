// One window's page: answers its messages and carries events to it, all in one ordered outbox.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <thread>

#include "host/app.hpp"
#include "host/outbox.hpp"

namespace host::gtk {

class PageBridge final : public PageLink, public std::enable_shared_from_this<PageBridge> {
  public:
    // Registers the message handler and the document-start script on `manager`.
    PageBridge(AppHandle app, std::string window, WebKitUserContentManager* manager);

    void attach(WebKitWebView* view) { view_ = view; }
    void post_emission(std::string emission) override;
    void post_emissions(Emissions emissions) override;
    // Queues `answer` to run on the main thread in order with the page's events.
    void post_action(Outbox::Action answer);

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_drain(gpointer self);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);
    void schedule_drain();
    void drain();

    AppHandle app_;
    std::string window_;
    WebKitWebView* view_ = nullptr;
    Outbox outbox_;
    const std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace host::gtk
