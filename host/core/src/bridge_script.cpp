/*
 * Holds the page's half of the wire and builds the JSON text that crosses it. In the page, invoke
 * posts a call and unwraps the envelope made by reply_ok or reply_error, while deliverBatch parses
 * a batch and hands each payload to the handlers its ids name. Values arrive here as finished JSON
 * and are pasted in unchecked, so callers must pass valid JSON; only error messages are encoded
 * here.
 */
#include "host/bridge_script.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace host {

namespace {

// Handler ids start at a random point so that an emission queued for a page that has since been
// reloaded cannot hit a handler of the new page by sharing its number.
constexpr std::string_view kBridgeScript = R"js((() => {
  "use strict";
  if (window.__TESSALY__) return;
  const port = window.webkit.messageHandlers.tessaly;
  const handlers = new Map();
  let nextId = crypto.getRandomValues(new Uint32Array(1))[0] * 1024 + 1;
  const invoke = async (cmd, args = {}) => {
    let text;
    try {
      text = await port.postMessage(JSON.stringify({ cmd, args }));
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    const reply = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply.ok;
  };
  const listen = async (event, handler) => {
    const id = nextId++;
    handlers.set(id, handler);
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return async () => {
      if (handlers.delete(id)) await invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };
  const deliver = (ids, payload) => {
    for (const id of ids) {
      const handler = handlers.get(id);
      if (handler === undefined) continue;
      try {
        handler(payload);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };
  // The host sends the next batch once the page's answer to this one comes back. The page answers a millisecond
  // after it began taking a batch, at the soonest: a stream of small batches, each a turn of the page's loop, comes
  // as fewer larger ones, and a value waits at most that much longer. A batch that took longer than that to take in
  // is answered at once, and so is every batch of a page not shown, whose timers the engine slows down.
  const kBatchSpacingMs = 1;
  const deliverBatch = (text) => {
    const began = performance.now();
    for (const [ids, payload] of JSON.parse(text)) deliver(ids, payload);
    const wait = kBatchSpacingMs - (performance.now() - began);
    if (wait <= 0 || document.visibilityState !== "visible") return undefined;
    return new Promise((resolve) => setTimeout(resolve, wait));
  };
  Object.defineProperty(window, "__TESSALY__", {
    value: Object.freeze({ invoke, listen, _b: deliverBatch }),
    writable: false,
    configurable: false,
  });
})();
)js";

}  // namespace

// The script files a handler in its map before it calls listen, so an emission that overtakes the
// reply still finds it. Ids start at 4294967295 * 1024 + 1 = 4398046510081 at most, far below the
// 2^53 that unsigned_integer accepts.
std::string_view bridge_script() {
    return kBridgeScript;
}

std::string reply_ok(std::string_view json) {
    std::string envelope;
    // The 7 covers the six characters before the value and the closing brace: "null" gives
    // {"ok":null}, 11 bytes.
    envelope.reserve(json.size() + 7);
    envelope += "{\"ok\":";
    envelope += json;
    envelope += '}';
    return envelope;
}

std::string reply_error(std::string_view message) {
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw and the call would lose its error text.
    return "{\"err\":" +
           nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '}';
}

std::string emission(std::span<const std::uint64_t> ids, std::string_view payload_json) {
    std::string text;
    // Room for 20 digits and a comma per id, plus the five brackets and commas around ids and
    // payload.
    text.reserve(payload_json.size() + ids.size() * 21 + 5);
    append_emission(text, ids, payload_json);
    return text;
}

// Ids 3 and 7 with payload true append [[3,7],true].
void append_emission(std::string& out, std::span<const std::uint64_t> ids, std::string_view payload_json) {
    out += "[[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ',';
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room; it writes no
        // terminator, hence the append by range.
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, ids[i]).ptr;
        out.append(digits, end);
    }
    out += "],";
    out += payload_json;
    out += ']';
}

// The name in the parentheses must match kDeliveryArgument. Returning the promise is what holds
// back the next batch until the page is ready.
std::string_view delivery_function() {
    return "return __TESSALY__._b(batch);";
}

}  // namespace host
