// Internal addresses: what the shell loads for an address or a typed text, the alias names of the
// built-in pages ("ombrix://wallet"), and the redirects to the lock and sign-in pages while the
// wallet is not ready. UI thread.
// The alias names and typed keywords come from the page table (pages.h); address.cpp holds the
// typed-text rules and the lock redirects.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::shell {

// The local origin followed by "/": every built-in page address starts with it.
std::string local_url(std::string_view page);

// The address to load for `text`: "ombrix://name?query" forms through the page table's names,
// anything else as given (trimmed).
std::string resolve_input(std::string_view text);
// What the address field sends for typed text: addresses and "ombrix://" forms unchanged, ".hood"
// names and chain queries (hex addresses, hashes, block numbers) to the explorer, keywords to
// their pages, IP literals and "localhost" (with an optional port, path, query or fragment) as
// http for loopback hosts and https for others, host-like text (IDN hosts included) as https,
// anything else to the web search.
std::string go_address(std::string_view text);
// The URL with the "www." host of the product's own site replaced by the bare host; text that does
// not parse, and every other URL, unchanged.
std::string normalise_url(std::string_view text);
// Trimmed, leading "@" dropped and lower-cased: ends in ".hood" and is longer than 5 characters.
bool is_hood_name(std::string_view text);
// The testnet explorer's page of a transaction; empty for an empty hash.
std::string explorer_tx_url(std::string_view hash);
// The web search engine, from its query address (the endpoints table's "search"): its home page
// ("https://duckduckgo.com/"), its main domain ("duckduckgo.com") and its bare name ("duckduckgo").
struct SearchNames {
  std::string home, domain, bare;
};
SearchNames search_names();
// encodeURIComponent of the page library.
std::string uri_component(std::string_view text);

// The page a name stands for ("wallet" -> the wallet page, or the lock or sign-in page while the
// wallet is not ready); unknown names get the fallback pane page.
std::string alias_url(std::string_view name);
// The lock page that returns to `next` ("home" when empty); mode "set" asks for a new passcode.
std::string lock_url(std::string_view next, std::string_view mode);
// The lock page for `name` while the wallet needs its passcode set or entered; nothing otherwise.
std::optional<std::string> gate_url(std::string_view name);

}  // namespace ombrix::shell
