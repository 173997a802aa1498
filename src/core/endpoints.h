// Every built-in outside address lives in one table. The environment variable OMBRIX_ENDPOINTS
// may name a JSON file (an object of name -> address text) that overrides entries by name; tests
// point everything at 127.0.0.1 this way.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace ombrix::core {

// Reads the override file named by OMBRIX_ENDPOINTS (if any), in place of the overrides read
// before. Bad JSON, a value that is not a text, or an unknown name is an error naming the file
// (and leaves no overrides). Called at start-up; endpoint() loads lazily otherwise (and ends the
// process with a panic on a bad file).
[[nodiscard]] std::expected<void, std::string> load_endpoint_overrides();

// The address for `name`; an unknown name is an internal error.
std::string endpoint(std::string_view name);
// The JSON-RPC endpoint of a supported chain id, or "" for an unsupported chain.
std::string chain_rpc(uint64_t chain_id);
// The limit `name` of the table ("limit.body", "limit.body.<service>": bytes of one outside
// answer's decoded body; "limit.scan_ms", "limit.view_ms": milliseconds; "limit.file.<kind>": bytes
// of one file read back from the data folder). Override files must give
// limits as decimal text (1 to 2^40); an unknown name is an internal error.
uint64_t limit(std::string_view name);
// The release key the build was configured with ("update.public_key" of the built-in table): 64 hex
// digits of an Ed25519 public key, or empty.
std::string_view built_in_release_key();
// Every entry with its current value (for diagnostics).
std::map<std::string, std::string> all_endpoints();
// Every entry with its built-in value, whatever an override file says.
std::map<std::string, std::string> builtin_endpoints();

}  // namespace ombrix::core
