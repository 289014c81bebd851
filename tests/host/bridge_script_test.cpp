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
// {"ok":null}, a random source that always gives 0 (so the first listener id is 1), timers, a clock
// that moves only when a script moves it, and a document that is shown.
constexpr const char* kPageEnvironment = R"js(
  var window = globalThis;
  window.webkit = { messageHandlers: { tessaly: { postMessage: async () => '{"ok":null}' } } };
  var crypto = { getRandomValues: (array) => array };
  var setTimeout = (callback) => callback();
  var clock = 0;
  var performance = { now: () => clock };
  var document = { visibilityState: "visible" };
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

    nlohmann::json received() { return value_of("received"); }

    // The value of `expression`, through JSON.
    nlohmann::json value_of(const std::string& expression) {
        const std::string script = "JSON.stringify(" + expression + ")";
        JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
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

TEST_F(PageScript, ThePageIsReadyForTheNextBatchAMillisecondAfterItBeganTakingOne) {
    // A listener that takes as long as its payload says, in milliseconds; timers wait to be run.
    evaluate(R"js(
      window.__TESSALY__.listen("ble-event", (ms) => { clock += ms; });
      var timers = [];
      setTimeout = (callback, delay) => timers.push({ callback, delay });
    )js");
    struct Case {
        const char* what;
        const char* taking_ms;
        const char* visibility;
        std::vector<double> timers;  // the delays the page waits before it is ready; none: ready at once
    };
    const Case cases[] = {
        {.what = "a quick batch", .taking_ms = "0.25", .visibility = "visible", .timers = {0.75}},
        {.what = "a batch as long as the spacing", .taking_ms = "1", .visibility = "visible", .timers = {}},
        {.what = "a long batch", .taking_ms = "4", .visibility = "visible", .timers = {}},
        {.what = "a quick batch of a page not shown",
         .taking_ms = "0.25",
         .visibility = "hidden",
         .timers = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint64_t> timed{2};
        const std::string batch = "[" + emission(timed, c.taking_ms) + "]";
        ASSERT_EQ(evaluate("timers = []; document.visibilityState = \"" + std::string(c.visibility) + "\";"),
                  "");
        ASSERT_EQ(evaluate("var ready = false; Promise.resolve((function (" + std::string(kDeliveryArgument) +
                           ") { " + std::string(delivery_function()) + " })(" + nlohmann::json(batch).dump() +
                           ")).then(() => { ready = true; });"),
                  "");
        EXPECT_EQ(value_of("timers.map((timer) => timer.delay)"), nlohmann::json(c.timers));
        EXPECT_EQ(value_of("ready"), c.timers.empty());
        ASSERT_EQ(evaluate("timers.forEach((timer) => timer.callback());"), "");
        EXPECT_EQ(value_of("ready"), true);
    }
}

}  // namespace
}  // namespace host
