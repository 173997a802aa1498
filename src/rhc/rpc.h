// A small blocking JSON-RPC 2.0 client over HTTP for one endpoint. Single calls always use id 1.
// rpc_call and rpc_batch may run on several threads at once on one client; only the chain pulse
// needs the client to itself (it keeps the last head block here).
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/json.h"

namespace ombrix::rhc {

using core::json;

enum class RpcErrorKind { Transport, Decode, Rpc };

struct RpcError {
  RpcErrorKind kind = RpcErrorKind::Transport;
  std::string message;  // the endpoint's text, for Rpc
  bool operator==(const RpcError&) const = default;
};

// "transport", "decode", or the endpoint's text.
std::string rpc_error_text(const RpcError& e);

// What a page shows for a failed call to `service` ("The chain node" when empty): a sentence that
// says the service could not be reached (Transport) or answered badly (Decode), with the code in
// brackets; the endpoint's own text for Rpc.
std::string rpc_error_sentence(const RpcError& e, std::string_view service = {});
// The same for an error text that may be a bare code: "transport" and "decode" become the
// sentences above; any other text is returned as it is.
std::string node_failure_text(std::string_view text, std::string_view service = {});

struct RpcClient {
  std::string url;
  std::unique_ptr<core::HttpClient> web_client;
  uint64_t last_block = 0;  // last head reported by chain_pulse
};

// A client with the fixed HTTP settings (user agent "ombrix/0.1", 4 idle connections per host kept
// 60 s) and the caller's timeout in whole seconds, which bounds the response head and separately
// the body. The address is not checked here.
RpcClient rpc_client_new(std::string url, uint64_t timeout_secs);

// One call: {"id":1,"jsonrpc":"2.0","method":...,"params":...}. The HTTP status is not examined; an
// `error` member (whatever it holds) gives Rpc; otherwise the `result` member (null when missing or
// when the answer is not an object).
[[nodiscard]] std::expected<json, RpcError> rpc_call(const RpcClient& c, const std::string& method, const json& params);

// The requests as one JSON array. Answers are matched to requests by id (a request without an
// integer id is matched by its position); an error answer or a missing one is a null entry. Only
// transport and decode failures (including an answer that is not an array) fail the batch. An
// empty list sends nothing.
[[nodiscard]] std::expected<std::vector<json>, RpcError> rpc_batch(const RpcClient& c, const std::vector<json>& requests);

// The chain explorer's one process-wide client for the chain's mainnet endpoint (12-second
// timeout), made on first use of each address the endpoint table gives and kept for the life of the
// process.
const RpcClient& shared_mainnet_client();

}  // namespace ombrix::rhc
