// Test doubles for the window layer: a reply sink and a page that record what the host sends.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/reply.hpp"

namespace host::testing {

struct Answer {
    bool ok;
    std::string text;  // JSON of the value, or the error text
    bool operator==(const Answer&) const = default;
};

inline Answer ok(std::string json) {
    return {true, std::move(json)};
}
inline Answer error(std::string text) {
    return {false, std::move(text)};
}

// Every answer one call received; a correct host gives exactly one.
class Answers {
  public:
    void add(Answer answer) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        arrived_.notify_all();
    }
    // Every answer once the first has come from a task; the guard only keeps a broken host from
    // hanging the suite.
    std::vector<Answer> wait() const {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(60), [this] { return !answers_.empty(); });
        return answers_;
    }
    std::vector<Answer> all() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Answer> answers_;
};

class RecordingSink final : public ReplySink {
  public:
    explicit RecordingSink(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
    void resolve(std::string json) override { answers_->add(ok(std::move(json))); }
    void reject(std::string message) override { answers_->add(error(std::move(message))); }

  private:
    std::shared_ptr<Answers> answers_;
};

class RecordingPage final : public PageLink {
  public:
    void post_emission(std::string emission) override {
        {
            std::lock_guard lock(mutex_);
            emissions_.push_back(std::move(emission));
        }
        arrived_.notify_all();
    }
    std::vector<std::string> emissions() const {
        std::lock_guard lock(mutex_);
        return emissions_;
    }
    // The first `count` emissions once they have come (guarded like Answers::wait).
    std::vector<std::string> wait_for(std::size_t count) const {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return emissions_.size() >= count; });
        return {emissions_.begin(),
                emissions_.begin() + static_cast<std::ptrdiff_t>(std::min(count, emissions_.size()))};
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> emissions_;
};

// Where the application's page is when a test sends from it.
inline constexpr std::string_view kAppPage = "tessaly://localhost/index.html";

// Sends `message` from the page of `window`; the answers may come later, from a task.
inline std::shared_ptr<Answers> post(App& app, std::string_view window, std::string_view message) {
    auto answers = std::make_shared<Answers>();
    app.handle_message(window, kAppPage, message, std::make_unique<RecordingSink>(answers));
    return answers;
}

// Sends `message` from the document at `page` in `window` and returns every answer it got so far.
inline std::vector<Answer> send(App& app, std::string_view window, std::optional<std::string_view> message,
                                std::string_view page = kAppPage) {
    auto answers = std::make_shared<Answers>();
    app.handle_message(window, page, message, std::make_unique<RecordingSink>(answers));
    return answers->all();
}

}  // namespace host::testing
