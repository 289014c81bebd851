#include "page_bridge.hpp"

#include <optional>
#include <utility>

#include "host/bridge_script.hpp"
#include "host/gtk/delivery.hpp"
#include "host/pages.hpp"

namespace host::gtk {

namespace {

// Answers one postMessage promise; the answer runs on the main thread, in order with events.
class MessageReply final : public ReplySink {
  public:
    MessageReply(std::shared_ptr<PageBridge> bridge, WebKitScriptMessageReply* reply, JSCContext* context)
        : bridge_(std::move(bridge)),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    void resolve(std::string json) override { answer(reply_ok(json)); }
    void reject(std::string message) override { answer(reply_error(message)); }

  private:
    void answer(std::string envelope) {
        bridge_->post_action([reply = reply_, context = context_, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    std::shared_ptr<PageBridge> bridge_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

GVariant* delivery_arguments(std::string emissions) {
    // The batch is handed over as it is, without a copy or a check: it is JSON text the host wrote from texts
    // that are valid UTF-8 (the central's boundary makes them so). The GVariant owns it from here.
    auto* text = new std::string(std::move(emissions));
    GVariant* batch = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
        [](gpointer owned) { delete static_cast<std::string*>(owned); }, text);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    const std::string name(kDeliveryArgument);
    g_variant_builder_add(&arguments, "{sv}", name.c_str(), batch);
    return g_variant_builder_end(&arguments);
}

PageBridge::PageBridge(AppHandle app, std::string window, WebKitUserContentManager* manager)
    : app_(std::move(app)), window_(std::move(window)), outbox_(kPageMaxPending, kPageMaxBatch) {
    const std::string script(bridge_script());
    // Only the application's pages get the bridge's script; the host also refuses the messages of any
    // other document that might reach its handler.
    const std::string own_pages = app_page_uri("*");
    const gchar* allowed[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);

    const std::string name(kMessageHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto* bridge = static_cast<PageBridge*>(self);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        gchar* chars = jsc_value_to_string(value);
        text.emplace(chars);
        g_free(chars);
    }
    auto sink =
        std::make_unique<MessageReply>(bridge->shared_from_this(), reply, jsc_value_get_context(value));
    // The document the view shows is the one whose script sent the message: the bridge's script is in
    // the top frame only.
    const gchar* page = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
    bridge->app_->handle_message(bridge->window_, page ? page : "", text, std::move(sink));
    return TRUE;
}

void PageBridge::post_emission(std::string emission) {
    const bool may_wait = std::this_thread::get_id() != main_thread_;
    if (outbox_.push_emission(std::move(emission), may_wait)) schedule_drain();
}

void PageBridge::post_emissions(Emissions emissions) {
    const bool may_wait = std::this_thread::get_id() != main_thread_;
    if (outbox_.push_emissions(std::move(emissions), may_wait)) schedule_drain();
}

void PageBridge::post_action(Outbox::Action answer) {
    if (outbox_.push_action(std::move(answer))) schedule_drain();
}

void PageBridge::schedule_drain() {
    g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
}

gboolean PageBridge::on_drain(gpointer self) {
    static_cast<PageBridge*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void PageBridge::drain() {
    for (;;) {
        auto step = outbox_.next();
        switch (step.kind) {
            case Outbox::Step::Kind::Idle:
                return;
            case Outbox::Step::Kind::Run:
                step.action();
                continue;
            case Outbox::Step::Kind::Deliver: {
                const auto body = delivery_function();
                webkit_web_view_call_async_javascript_function(view_, body.data(),
                                                               static_cast<gssize>(body.size()),
                                                               delivery_arguments(std::move(step.emissions)),
                                                               nullptr, nullptr, nullptr, on_evaluated, this);
                return;
            }
        }
    }
}

void PageBridge::on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
    // A failed evaluation (a page between documents) loses those emissions, as a failed emission may.
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    g_clear_error(&error);
    auto* bridge = static_cast<PageBridge*>(self);
    bridge->outbox_.delivery_finished();
    bridge->drain();
}

}  // namespace host::gtk
