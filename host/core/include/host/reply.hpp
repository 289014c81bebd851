// The one-shot answer to one call from the page.
#pragma once

#include <memory>
#include <string>

namespace host {

// Carries an answer back to the page; implemented by the window layer. Either method is called at
// most once per sink, from any thread.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    // `json` is the JSON text of the call's value.
    virtual void resolve(std::string json) = 0;
    // `message` is the error text the page's promise rejects with.
    virtual void reject(std::string message) = 0;
};

// Answers a call exactly once: the first answer wins, later ones are ignored, and a Reply dropped
// unanswered rejects the call, so no page promise is left waiting forever.
class Reply {
  public:
    Reply(std::string command, std::unique_ptr<ReplySink> sink);
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve_json(std::string json);
    void resolve_null() { resolve_json("null"); }
    void reject(std::string message);
    bool answered() const { return sink_ == nullptr; }

  private:
    void reject_unanswered();

    std::string command_;
    std::unique_ptr<ReplySink> sink_;
};

}  // namespace host
