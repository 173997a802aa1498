// route-session: quotes and route executions in one process, so that a quote's reviewed route is
// still there when its execution comes, against the configured endpoints and the wallet of the
// data folder.
#include <iostream>

#include "command.h"
#include "rhc/route/quote.h"
#include "wallet/dispatch.h"

namespace {
using namespace ombrix;
using nlohmann::json;
using dev::UsageError;

// A member that is left out gives an empty text, but one that is present must be a text: null and
// numbers are refused, not converted.
std::string text_or_empty(const json& o, const char* k) {
  auto it = o.find(k);
  if (it == o.end()) return "";
  if (!it->is_string()) throw UsageError(std::string("\"") + k + "\" must be a text");
  return it->get<std::string>();
}

// A success is passed on just as the wallet gave it, with no "ok" added; only a failure gets its
// shape here.
json wallet_answer(const std::expected<json, wallet::WalletError>& r) {
  if (r) return *r;
  return json{{"ok", false}, {"error", wallet::wallet_error_text(r.error())}};
}

// One input line: its wallet_answer.
json session_line(wallet::WalletCtx& ctx, const json& in) {
  // Exactly one member for each line, so the order of the tests below does not matter and a line
  // with both "quote" and "exec" is refused.
  if (!in.is_object() || in.size() != 1) throw UsageError("one of {\"unlock\":CODE} {\"quote\":QUERY} {\"exec\":{...}}");
  if (in.contains("unlock")) {
    const json& code = in["unlock"];
    // The code may also come as a number: 1234 is written back as the text 1234. One with a
    // leading zero has to be quoted, since JSON has no number 0123.
    return wallet_answer(wallet::wallet_dispatch(ctx, wallet::req::PasscodeSubmit{code.is_string() ? code.get<std::string>() : code.dump()}));
  }
  if (in.contains("quote")) {
    if (!in["quote"].is_string()) throw UsageError("\"quote\" must be a query text");
    // The quote comes back as JSON text and is parsed, so the loop prints it in the same one-line
    // form as the other answers.
    return json::parse(rhc::route::route_quote_api(in["quote"].get<std::string>()));
  }
  if (in.contains("exec")) {
    const json& e = in["exec"];
    if (!e.is_object()) throw UsageError("\"exec\" must be an object");
    wallet::req::Exec r{text_or_empty(e, "route_id"), text_or_empty(e, "to"), text_or_empty(e, "data"), text_or_empty(e, "value"), 0, 0};
    // The chain is replaced only when the line names one; a negative number or a text is refused
    // before it reaches the wallet.
    if (auto c = e.find("chain_id"); c != e.end()) {
      if (!c->is_number_unsigned()) throw UsageError("\"chain_id\" must be a whole number");
      r.chain_id = c->get<uint64_t>();
    }
    return wallet_answer(wallet::wallet_dispatch(ctx, r));
  }
  throw UsageError("one of {\"unlock\":CODE} {\"quote\":QUERY} {\"exec\":{...}}");
}

// One wallet context is made before the loop and serves all lines, so what one line changes in it
// is there for the next.
dev::Register session_cmd(
    "route-session",
    "JSON lines on standard input ({\"unlock\":CODE}, {\"quote\":QUERY}, "
    "{\"exec\":{route_id,to,data,value,chain_id}}): one wallet_answer line each, then {\"lines\":N}",
    [](const auto& args) {
      if (!args.empty()) throw UsageError("no arguments: lines on standard input");
      auto ctx = wallet::new_wallet_ctx();
      size_t n = 0;
      std::string line;
      while (std::getline(std::cin, line)) {
        // Blank lines get no answer and are not counted, so N is the number of answers printed.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // With exceptions turned off, a bad line gives a discarded value. It becomes an answer of
        // its own and the session goes on.
        json in = json::parse(line, nullptr, false);
        json out;
        try {
          out = in.is_discarded() ? json{{"ok", false}, {"error", "not JSON"}} : session_line(ctx, in);
        } catch (const UsageError& e) {
          out = json{{"ok", false}, {"error", e.what()}};
        }
        // Bytes that are not valid UTF-8 are replaced, where the default would throw. The flush
        // lets a caller that sends one line and waits read the answer at once.
        std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
        ++n;
      }
      return json{{"lines", n}};
    });

}  // namespace
