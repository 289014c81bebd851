// The wire between the page and the host, in one place: the script the page gets at document
// start (`window.__TESSALY__`), the name of the message handler it posts to, the reply envelope
// and the function that delivers a batch of event emissions.
//
// Page → host: postMessage(JSON text {"cmd": name, "args": object}) on the handler below; the
// promise resolves with a reply envelope, JSON text {"ok": value} or {"err": text}.
// Host → page: the delivery function (its body below) called with one argument, kDeliveryArgument:
// text, a JSON array of emissions [[listener ids], payload] in emission order. The page parses each
// batch once: a string costs the page far less to take in than the same values written as script,
// and handed over as an argument it is neither escaped into a script nor parsed as one, and the
// function's text is the same for every batch.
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

// One emission to the listeners `ids` of one page, as JSON: [[ids...], payload].
std::string emission(std::span<const std::uint64_t> ids, std::string_view payload_json);
// The same emission, written at the end of `out`.
void append_emission(std::string& out, std::span<const std::uint64_t> ids, std::string_view payload_json);
// The body of the function that hands the page its argument kDeliveryArgument, a JSON array of
// emissions as text. The call settles when the page is ready for the next batch.
inline constexpr std::string_view kDeliveryArgument = "batch";
std::string_view delivery_function();

}  // namespace host
