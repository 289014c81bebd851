// Test doubles for the window layer: a reply sink and a page that record what the host sends.
#pragma once

#include <memory>
#include <mutex>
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

inline Answer ok(std::string json) { return {true, std::move(json)}; }
inline Answer error(std::string text) { return {false, std::move(text)}; }

// Every answer one call received; a correct host gives exactly one.
class Answers {
public:
    void add(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    std::vector<Answer> all() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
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
    void post_script(std::string piece) override {
        std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
    }
    std::vector<std::string> pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> pieces_;
};

// Sends `message` from the page of `window` and returns every answer it got so far.
inline std::vector<Answer> send(App& app, std::string_view window, std::optional<std::string_view> message) {
    auto answers = std::make_shared<Answers>();
    app.handle_message(window, message, std::make_unique<RecordingSink>(answers));
    return answers->all();
}

}  // namespace host::testing
