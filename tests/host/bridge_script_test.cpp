// The page's half of the wire runs in a real JavaScript engine: the document-start script with a
// stand-in message port, and the function that delivers batches of events to its listeners.
#include "host/bridge_script.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace host {
namespace {

// Stands in for what the web view gives a page: a message port that answers every command with
// {"ok":null}, a random source that always gives 0 (so the first listener id is 1) and timers.
constexpr const char* kPageEnvironment = R"js(
  var window = globalThis;
  window.webkit = { messageHandlers: { tessaly: { postMessage: async () => '{"ok":null}' } } };
  var crypto = { getRandomValues: (array) => array };
  var setTimeout = (callback) => callback();
  var received = [];
)js";

class PageScript : public ::testing::Test {
  protected:
    // Pages share one engine that lives as long as the process, as the web process's does.
    PageScript() : context_(jsc_context_new_with_virtual_machine(engine())) {
        evaluate(kPageEnvironment);
        evaluate(std::string(bridge_script()));
        evaluate(R"js(window.__TESSALY__.listen("ble-event", (payload) => received.push(payload));)js");
    }
    ~PageScript() override { g_object_unref(context_); }

    // Runs `script`; the engine's pending promise jobs have run when it returns.
    std::string evaluate(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
        std::string error;
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            error = jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        }
        g_object_unref(value);
        return error;
    }

    // Calls the delivery function with `batch` as its argument, as the window does.
    std::string deliver(const std::string& batch) {
        JSCValue* argument = jsc_value_new_string(context_, batch.c_str());
        jsc_context_set_value(context_, "__batch", argument);
        g_object_unref(argument);
        return evaluate("(function (" + std::string(kDeliveryArgument) + ") { " +
                        std::string(delivery_function()) + " })(__batch);");
    }

    nlohmann::json received() {
        JSCValue* value = jsc_context_evaluate(context_, "JSON.stringify(received)", -1);
        gchar* text = jsc_value_to_string(value);
        auto parsed = nlohmann::json::parse(text);
        g_free(text);
        g_object_unref(value);
        return parsed;
    }

  private:
    static JSCVirtualMachine* engine() {
        static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
        return machine;
    }

    JSCContext* context_;
};

TEST_F(PageScript, BatchesReachTheListenerWholeAndInOrder) {
    const std::vector<nlohmann::json> payloads = {
        {{"type", "characteristic_notify"}, {"value", "0648"}},
        {{"name", "say \"hi\" \\ back\\slash"}},
        {{"name", "<b>bold</b> & </script>"}},
        {{"name", "line\nfeed\ttab\r\u0001\u001f"}},
        {{"name", "\u2028\u2029 separators"}},
        {{"name", "Gr\u00fc\u00dfe \u2764\ufe0f \U0001F600"}},
        {{"name", "'single' `back` ${x}"}},
        nlohmann::json::array(),
        nullptr,
    };
    const std::vector<std::uint64_t> listener{1};
    std::string batch = "[";
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (i > 0) batch += ',';
        // Every other payload is laid out over lines, as JSON may be.
        batch += emission(listener, i % 2 == 0 ? payloads[i].dump() : payloads[i].dump(1, '\t'));
    }
    batch += ']';

    ASSERT_EQ(deliver(batch), "");
    EXPECT_EQ(received(), nlohmann::json(payloads));
}

TEST_F(PageScript, EmissionsForOtherListenersAreSkipped) {
    const std::vector<std::uint64_t> gone{7};
    const std::vector<std::uint64_t> both{1, 7};
    const std::string batch = "[" + emission(gone, "1") + "," + emission(both, "2") + "]";
    ASSERT_EQ(deliver(batch), "");
    EXPECT_EQ(received(), nlohmann::json::parse("[2]"));
}

}  // namespace
}  // namespace host
