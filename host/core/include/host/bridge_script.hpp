// The wire between the page and the host, in one place: the script the page gets at document
// start (`window.__TESSALY__`), the name of the message handler it posts to, the reply envelope
// and the script piece that delivers one event emission.
//
// Page → host: postMessage(JSON text {"cmd": name, "args": object}) on the handler below; the
// promise resolves with a reply envelope, JSON text {"ok": value} or {"err": text}.
// Host → page: script pieces calling __TESSALY__._e(listener ids, payload), in emission order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kMessageHandlerName = "tessaly";

std::string_view bridge_script();

std::string reply_ok(std::string_view json);
std::string reply_error(std::string_view message);

// One emission to the listeners `ids` of one page.
std::string event_script(std::span<const std::uint64_t> ids, std::string_view payload_json);

}  // namespace host
