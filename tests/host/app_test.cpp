#include "host/app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host_harness.hpp"

namespace host {
namespace {

using testing::Answer;
using testing::RecordingPage;
using testing::send;

// Managed state for the tests. Commands and setup hooks reach the same object through
// `state<Counter>()`, so an increment made in one place shows up in the other.
struct Counter {
    int value = 0;
};

// Only "main" has a window entry and grants. The tests also send from "other", which therefore
// stands for a window without any permission.
Config test_config() {
    Config config;
    config.identity = {"Tessaly", "1.0.0", "com.ondrevy.tessaly"};
    config.windows.push_back({"main", "index.html", "Tessaly", 960, 640});
    // Grants are compared with the full command text. `plugin:process|restart` is granted on
    // purpose although `make_app` registers no such component, which separates "not found" from
    // "not allowed by ACL".
    config.permissions["main"] = {"plugin:event|listen", "plugin:event|unlisten", "plugin:updater|check",
                                  "plugin:process|restart"};
    return config;
}

// The application's own commands in these tests: "echo" answers its `id` argument; "later" answers
// from another thread; "silent" takes the call and never answers it.
bool test_commands(const AppHandle& app, Invocation& invocation) {
    // Names match exactly, case included: "Echo" passes all the branches, ends at `return false`
    // and is answered with "Command Echo not found".
    if (invocation.command() == "echo") {
        // A missing or wrongly typed `id` comes back as an error that already holds the full text
        // for the page, so it is passed on unchanged.
        const auto id = invocation.text("id");
        if (!id) {
            invocation.reply().reject(id.error());
        } else {
            // The reply must be JSON text, so the string goes through `dump` to be quoted and
            // escaped: AA:BB is answered as "AA:BB" with its quotes.
            invocation.reply().resolve_json(nlohmann::json(*id).dump());
        }
        return true;
    }
    if (invocation.command() == "later") {
        // The call moves into the thread, so `invocation` must not be touched after this line. The
        // join makes sure the answer has been given before the handler returns, which keeps the
        // test free of timing.
        std::thread([call = std::move(invocation)]() mutable {
            call.reply().resolve_json("\"done\"");
        }).join();
        return true;
    }
    // Returning true claims the command, so the page is told that it ended without a reply;
    // returning false here would give "not found" instead.
    if (invocation.command() == "silent") return true;
    if (invocation.command() == "count") {
        // The increment comes before the read, so the first call answers 1 and the second 2.
        invocation.reply().resolve_json(std::to_string(++app->state<Counter>().value));
        return true;
    }
    // False means that the command is not one of these, and the page gets the "not found" error.
    return false;
}

// State and handler go into the builder before `build` consumes it; the component is added
// afterwards, on the finished application.
AppHandle make_app() {
    Builder builder;
    builder.manage(std::make_shared<Counter>());
    builder.invoke_handler(test_commands);
    AppHandle app = std::move(builder).build(Context{test_config(), {}, {}});
    Component updater{"updater", {}};
    // The key is the part after the bar: `plugin:updater|check` finds component "updater" and then
    // its command "check".
    updater.commands["check"] = [](const AppHandle&, Invocation call) { call.reply().resolve_null(); };
    EXPECT_TRUE(app->register_component(std::move(updater)).has_value());
    return app;
}

// Builds a well-formed message, with `args` present even when empty. Malformed input has to be
// written out by hand in the tests; invalid UTF-8, for one, would make `dump` throw.
std::string message(std::string_view command, const nlohmann::json& args) {
    return nlohmann::json{{"cmd", command}, {"args", args}}.dump();
}

// The handler number chosen here is also the listener's id: a successful listen answers with it,
// and emissions name it.
std::string listen_message(std::string_view event, std::uint64_t handler) {
    return message("plugin:event|listen", {{"event", event}, {"handler", handler}});
}

// The id travels as `eventId` here, not as `handler`, but it is the same number that was passed to
// listen.
std::string unlisten_message(std::string_view event, std::uint64_t handler) {
    return message("plugin:event|unlisten", {{"event", event}, {"eventId", handler}});
}

// Comparing against a vector of exactly one answer catches a second reply as well as a missing
// one.
TEST(AppDispatch, AnswersEveryCallOnceWithTheRightText) {
    const struct {
        std::string window;
        std::string message;
        Answer answer;
    } cases[] = {
        {"main", message("echo", {{"id", "AA:BB"}}), testing::ok(R"("AA:BB")")},
        {"main", message("echo", nlohmann::json::object()),
         testing::error("invalid args `id` for command `echo`: command echo missing required key id")},
        {"main", message("later", nlohmann::json::object()), testing::ok(R"("done")")},
        {"main", message("silent", nlohmann::json::object()),
         testing::error("Command silent ended without a reply")},
        {"main", message("connect", {{"id", "x"}}), testing::error("Command connect not found")},
        {"main", message("Echo", {{"id", "x"}}), testing::error("Command Echo not found")},
        {"main", message("", nlohmann::json::object()), testing::error("Command  not found")},
        // Commands of the host's components pass the window's permission set first.
        {"main", message("plugin:updater|check", nlohmann::json::object()), testing::ok("null")},
        {"main", message("plugin:window|close", nlohmann::json::object()),
         testing::error("Command plugin:window|close not allowed by ACL")},
        {"main", message("plugin:updater|download_and_install", nlohmann::json::object()),
         testing::error("Command plugin:updater|download_and_install not allowed by ACL")},
        {"main", message("plugin:", nlohmann::json::object()),
         testing::error("Command plugin: not allowed by ACL")},
        {"other", message("plugin:updater|check", nlohmann::json::object()),
         testing::error("Command plugin:updater|check not allowed by ACL")},
        {"other", message("echo", {{"id", "own commands need no grant"}}),
         testing::ok(R"("own commands need no grant")")},
        // Granted, but no component answers to it.
        {"main", message("plugin:process|restart", nlohmann::json::object()),
         testing::error("Command plugin:process|restart not found")},
    };
    const AppHandle app = make_app();
    for (const auto& c : cases) {
        EXPECT_EQ(send(*app, c.window, c.message), std::vector<Answer>{c.answer})
            << c.window << " " << c.message;
    }
}

// Each row must be turned into an ordinary error or answer. All rows share one application, so
// damage done by one of them can show in those that follow.
TEST(AppDispatch, RejectsHostilePageInputAndGoesOnServing) {
    // The brackets balance, so this is valid JSON nested 100000 levels deep. The rows using it
    // expect errors about the command or the argument, which means that parsing has to get through
    // it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 8 << 20 is 8388608 bytes. The text must come back whole, once inside an error and once as an
    // echoed argument.
    const std::string huge(8 << 20, 'x');
    const struct {
        const char* name;
        // No value stands for a message that is not text at all; it gets a different error from
        // the empty string, which is text but not JSON.
        std::optional<std::string> message;
        Answer answer;
    } cases[] = {
        {"not text", std::nullopt, testing::error("Malformed message: expected JSON text")},
        {"not JSON", "connect_device", testing::error("Malformed message: not JSON")},
        {"empty", "", testing::error("Malformed message: not JSON")},
        {"truncated", R"({"cmd":"echo","args":{"id":"x")", testing::error("Malformed message: not JSON")},
        {"invalid UTF-8", "{\"cmd\":\"\xff\"}", testing::error("Malformed message: not JSON")},
        {"array", R"(["echo",{}])", testing::error("Malformed message: expected an object")},
        {"string", R"("echo")", testing::error("Malformed message: expected an object")},
        {"no cmd", R"({"args":{}})", testing::error("Malformed message: missing `cmd`")},
        {"cmd a number", R"({"cmd":5,"args":{}})",
         testing::error("Malformed message: `cmd` must be a string")},
        {"cmd null", R"({"cmd":null})", testing::error("Malformed message: `cmd` must be a string")},
        {"args an array", R"({"cmd":"echo","args":["x"]})",
         testing::error("Malformed message: `args` must be an object")},
        {"args null", R"({"cmd":"echo","args":null})",
         testing::error("Malformed message: `args` must be an object")},
        {"no args", R"({"cmd":"echo"})",
         testing::error("invalid args `id` for command `echo`: command echo missing required key id")},
        {"deeply nested", R"({"cmd":"nothing","args":{"id":)" + deep + "}}",
         testing::error("Command nothing not found")},
        {"deeply nested argument", R"({"cmd":"echo","args":{"id":)" + deep + "}}",
         testing::error("invalid args `id` for command `echo`: invalid type: array, expected a string")},
        {"huge command name", message(huge, nlohmann::json::object()),
         testing::error("Command " + huge + " not found")},
        {"huge argument", message("echo", {{"id", huge}}), testing::ok('"' + huge + '"')},
        {"unknown event command", message("plugin:event|emit", {{"event", "ble-event"}}),
         testing::error("Command plugin:event|emit not allowed by ACL")},
        {"unlisten without id", message("plugin:event|unlisten", {{"event", "ble-event"}}),
         testing::error(
             "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId")},
        {"listen with a text handler",
         message("plugin:event|listen", {{"event", "ble-event"}, {"handler", "1"}}),
         testing::error(
             "invalid args `handler` for command `listen`: invalid type: string \"1\", expected an "
             "unsigned integer")},
    };
    const AppHandle app = make_app();
    for (const auto& c : cases) {
        // Keeps the two apart when sending: a row without a value sends `{}`, while "" is sent as
        // an empty text.
        const auto answers =
            c.message ? send(*app, "main", std::string_view(*c.message)) : send(*app, "main", {});
        EXPECT_EQ(answers, std::vector<Answer>{c.answer}) << c.name;
    }
    EXPECT_EQ(send(*app, "main", message("echo", {{"id", "still serving"}})),
              std::vector<Answer>{testing::ok(R"("still serving")")});
}

TEST(AppDispatch, AnswersOnlyTheApplicationsOwnPages) {
    const AppHandle app = make_app();
    const std::string count = message("count", nlohmann::json::object());
    const std::string listen = message("plugin:event|listen", {{"event", "ble-event"}, {"handler", 1}});
    const struct {
        const char* page;
        bool own;
    } cases[] = {
        {"tessaly://localhost/index.html", true},
        {"tessaly://localhost/", true},
        {"tessaly://localhost", true},
        {"tessaly://localhost/assets/other.html?x#y", true},
        {"data:text/html,<script>x</script>", false},
        {"about:blank", false},
        {"", false},
        {"file:///tmp/index.html", false},
        {"https://localhost/index.html", false},
        {"tessaly://localhost.example.org/index.html", false},
        {"tessaly://localhost@example.org/index.html", false},
        {"tessaly://other/index.html", false},
        {"blob:tessaly://localhost/4f1c", false},
    };
    int counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        if (c.own) {
            EXPECT_EQ(send(*app, "main", count, c.page),
                      std::vector<Answer>{testing::ok(std::to_string(++counted))});
        } else {
            for (const auto& call : {count, listen}) {
                EXPECT_EQ(
                    send(*app, "main", call, c.page),
                    std::vector<Answer>{testing::error("Only the application's own pages may call it")});
            }
        }
    }
    // The refused calls ran nothing: the count went on from the last own one, no listener was added.
    EXPECT_EQ(send(*app, "main", count), std::vector<Answer>{testing::ok(std::to_string(++counted))});
    auto page = std::make_shared<RecordingPage>();
    app->attach_page("main", page);
    app->emit("ble-event", "{}");
    EXPECT_TRUE(page->emissions().empty());
}

TEST(AppEvents, ListenRejectsEventNamesOutsideTheAllowedCharacters) {
    // One text serves all refusals, the empty name included.
    const std::string rejected =
        "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, "
        "`-`, `/`, "
        "`:` and `_`.";
    // Letters outside ASCII are refused too, as the accented row shows, and so are dots, spaces
    // and line breaks.
    const struct {
        std::string event;
        bool accepted;
    } cases[] = {
        {"ble-event", true},   {"a/b:c_d-9", true},   {"X", true},          {"", false},
        {"ble event", false},  {"ble-event!", false}, {"ble.event", false}, {"\u00e9v\u00e9nement", false},
        {"ble\nevent", false}, {"<script>", false},
    };
    const AppHandle app = make_app();
    for (const auto& c : cases) {
        const auto answers = send(*app, "main", listen_message(c.event, 7));
        // An accepted name answers with the handler number that was sent, here 7.
        EXPECT_EQ(answers, std::vector<Answer>{c.accepted ? testing::ok("7") : testing::error(rejected)})
            << c.event;
    }
}

// Listeners come and go between emissions, and the payload number `n` tells which emission reached
// the page.
TEST(AppEvents, EmissionsReachTheListenersRegisteredAtThatMoment) {
    const AppHandle app = make_app();
    auto main_page = std::make_shared<RecordingPage>();
    auto other_page = std::make_shared<RecordingPage>();
    app->attach_page("main", main_page);
    app->attach_page("other", other_page);

    app->emit("ble-event", R"({"n":0})");  // nobody listens yet: not kept for later
    send(*app, "main", listen_message("ble-event", 11));
    send(*app, "main", listen_message("ble-event", 12));
    // Listens to another event, so 13 must not appear in any of the deliveries below.
    send(*app, "main", listen_message("other-event", 13));
    app->emit("ble-event", R"({"n":1})");
    send(*app, "main", unlisten_message("ble-event", 11));
    app->emit("ble-event", R"({"n":2})");
    send(*app, "main", unlisten_message("ble-event", 12));
    // The last listener for this event is gone, so nothing may be recorded for n = 3.
    app->emit("ble-event", R"({"n":3})");

    // A delivery is a pair of listener ids and payload. Both listeners share one delivery for n =
    // 1, and after 11 is removed only 12 is named for n = 2.
    EXPECT_EQ(main_page->emissions(),
              (std::vector<std::string>{R"([[11,12],{"n":1}])", R"([[12],{"n":2}])"}));
    // This page is attached but never listened, so being attached is not enough to receive an
    // event.
    EXPECT_TRUE(other_page->emissions().empty());
}

TEST(AppEvents, ABatchOfPayloadsReachesEachListeningPageInOrderInOneHandOver) {
    // Keeps each hand-over as it came.
    class BatchPage final : public PageLink {
      public:
        void post_emission(std::string emission) override { handed.push_back({std::move(emission)}); }
        void post_emissions(Emissions emissions) override {
            auto& batch = handed.emplace_back();
            for (std::size_t i = 0; i < emissions.size(); ++i) batch.emplace_back(emissions.range(i, i + 1));
        }
        std::vector<std::vector<std::string>> handed;
    };
    const AppHandle app = make_app();
    auto main_page = std::make_shared<BatchPage>();
    auto quiet_page = std::make_shared<BatchPage>();
    app->attach_page("main", main_page);
    app->attach_page("quiet", quiet_page);
    send(*app, "main", listen_message("ble-event", 11));
    send(*app, "main", listen_message("ble-event", 12));

    const std::vector<std::string> payloads{R"({"n":1})", R"({"n":2})", R"({"n":3})"};
    app->emit_all("ble-event", payloads);
    app->emit_all("ble-event", {});

    EXPECT_EQ(main_page->handed,
              (std::vector<std::vector<std::string>>{
                  {R"([[11,12],{"n":1}])", R"([[11,12],{"n":2}])", R"([[11,12],{"n":3}])"}}));
    EXPECT_TRUE(quiet_page->handed.empty());
}

TEST(AppEvents, AReloadedPageLosesItsListeners) {
    const AppHandle app = make_app();
    auto page = std::make_shared<RecordingPage>();
    app->attach_page("main", page);
    send(*app, "main", listen_message("ble-event", 5));
    // The page stays attached, so an empty record means that the reset dropped listener 5, not
    // that the page was out of reach.
    app->page_reset("main");
    app->emit("ble-event", "{}");
    EXPECT_TRUE(page->emissions().empty());
}

// Removing a listener that was never registered answers null like a normal removal, so a page may
// unlisten without tracking whether the id is still known.
TEST(AppEvents, UnlistenOfAnUnknownListenerSucceeds) {
    const AppHandle app = make_app();
    EXPECT_EQ(send(*app, "main", unlisten_message("ble-event", 99)),
              std::vector<Answer>{testing::ok("null")});
}

TEST(AppSetup, RunsTheHookOnceWithTheApplication) {
    Builder builder;
    // Starting at 41 makes the count of runs visible: one run gives 42, a second would give 43.
    builder.manage(std::make_shared<Counter>(Counter{41}));
    int calls = 0;
    // The hook holds a reference to `calls`, which is declared before the application and so
    // outlives it. The return type is spelled out because `return {}` cannot be deduced.
    builder.setup([&calls](const AppHandle& app) -> std::expected<void, std::string> {
        ++calls;
        ++app->state<Counter>().value;
        return {};
    });
    const AppHandle app = std::move(builder).build(Context{test_config(), {}, {}});
    EXPECT_TRUE(app->run_setup().has_value());
    // A repeated call reports success without running the hook again.
    EXPECT_TRUE(app->run_setup().has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(app->state<Counter>().value, 42);
}

// The hook's error text must reach the caller of `run_setup` unaltered.
TEST(AppSetup, PassesTheHookErrorOn) {
    Builder builder;
    builder.setup([](const AppHandle&) -> std::expected<void, std::string> {
        return std::unexpected("component `updater` is already registered");
    });
    const AppHandle app = std::move(builder).build(Context{test_config(), {}, {}});
    EXPECT_EQ(app->run_setup(), std::unexpected(std::string("component `updater` is already registered")));
}

TEST(AppComponents, EachNameIsRegisteredOnce) {
    const AppHandle app = make_app();
    // "updater" was registered by `make_app`; "event" is refused as well although no test code
    // registers it, so that name is taken from the start.
    for (const char* name : {"updater", "event"}) {
        EXPECT_EQ(app->register_component(Component{name, {}}),
                  std::unexpected("component `" + std::string(name) + "` is already registered"));
    }
    // A permission for `plugin:process|restart` does not reserve the name: "process" is still
    // free.
    EXPECT_TRUE(app->register_component(Component{"process", {}}).has_value());
}

TEST(AppState, CommandsShareTheOneManagedValue) {
    const AppHandle app = make_app();
    send(*app, "main", message("count", nlohmann::json::object()));
    EXPECT_EQ(send(*app, "main", message("count", nlohmann::json::object())),
              std::vector<Answer>{testing::ok("2")});
    // Reading the state directly shows that both commands changed the managed object itself and
    // not a copy.
    EXPECT_EQ(app->state<Counter>().value, 2);
}

}  // namespace
}  // namespace host
