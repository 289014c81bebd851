// The command bridge on any page message: parsing, the permission check, dispatch and argument
// extraction. Every message gets exactly one answer, an error text or a JSON value, and nothing
// throws out of the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"

namespace {

using nlohmann::json;

void require(bool condition) {
    if (!condition) std::abort();
}

class CountingSink : public host::ReplySink {
  public:
    explicit CountingSink(int& answers) : answers_(answers) {}
    void resolve(std::string value) override {
        ++answers_;
        require(!json::parse(value, nullptr, false).is_discarded());
    }
    void reject(std::string message) override {
        ++answers_;
        require(!message.empty());
    }

  private:
    int& answers_;
};

class DiscardingPage : public host::PageLink {
  public:
    void post_emission(std::string emission) override { require(!emission.empty()); }
};

// Resolves with the extracted arguments, or rejects with the first argument error, as commands do.
void answer_with(host::Invocation& invocation, std::initializer_list<std::string_view> texts,
                 std::optional<std::string_view> number = std::nullopt) {
    json result = json::object();
    for (const auto key : texts) {
        auto value = invocation.text(key);
        if (!value) return invocation.reply().reject(value.error());
        result[std::string(key)] = *value;
    }
    if (number) {
        auto value = invocation.unsigned_integer(*number);
        if (!value) return invocation.reply().reject(value.error());
        result[std::string(*number)] = *value;
    }
    invocation.reply().resolve_json(result.dump());
}

host::AppHandle make_app() {
    host::Context context;
    context.config.permissions["main"] = {"plugin:event|listen", "plugin:event|unlisten",
                                          "plugin:updater|check", "plugin:updater|download"};
    host::Builder builder;
    builder.invoke_handler([](const host::AppHandle&, host::Invocation& invocation) {
        const auto& name = invocation.command();
        if (name == "read_characteristic") return answer_with(invocation, {"id", "uuid"}), true;
        if (name == "write_characteristic") return answer_with(invocation, {"id", "uuid", "value"}), true;
        if (name == "set_limit") return answer_with(invocation, {}, "limit"), true;
        if (name == "stay_silent") return true;  // the dropped reply must still answer
        return false;
    });
    auto app = std::move(builder).build(std::move(context));
    host::Component updater{"updater", {}};
    updater.commands["check"] = [](const host::AppHandle&, host::Invocation invocation) {
        answer_with(invocation, {"target"}, "timeout");
    };
    if (!app->register_component(std::move(updater))) std::abort();
    app->attach_page("main", std::make_shared<DiscardingPage>());
    app->attach_page("other", std::make_shared<DiscardingPage>());
    return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const host::AppHandle app = make_app();
    if (size == 0) return 0;
    // The first byte picks the window, whether the message arrived as text at all, and whether it
    // came from the application's page or another document.
    const std::string_view window = (data[0] & 1) ? "other" : "main";
    const bool is_text = (data[0] & 2) == 0;
    const std::string_view page = (data[0] & 4) ? "data:text/html,<p>" : "tessaly://localhost/index.html";
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

    int answers = 0;
    app->handle_message(window, page, is_text ? std::optional(message) : std::nullopt,
                        std::make_unique<CountingSink>(answers));
    require(answers == 1);

    // Listeners the message registered receive events; a reload forgets them.
    app->emit("tessaly://notify", "{\"value\":\"00\"}");
    app->page_reset("main");
    app->page_reset("other");
    return 0;
}
