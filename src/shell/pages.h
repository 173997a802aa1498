// The built-in pages: one row per page file of the local origin. The address bar's "ombrix://"
// names and typed keywords, the tab titles, the pane toggles, the wallet-page test and the rights
// of the page command gate all read this table, and the build writes the page library's part of
// it into the embedded web/ipc.js (tools/pages-js). Plain data and lookups; any thread.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace ombrix::shell {

// The groups of commands that only the pages holding the right may send (gate.cpp maps each
// command to its group).
enum class Right : uint16_t {
  Econ = 1 << 0,      // the economy's mint, redeem, market, loop and house commands
  Board = 1 << 1,     // the board's bid and deployment
  Listing = 1 << 2,   // the listing's payment and deployment
  Send = 1 << 3,      // wallet-send
  Route = 1 << 4,     // wallet-exec
  Import = 1 << 5,    // wallet-import
  Secrets = 1 << 6,   // wallet-reveal-seed, wallet-export-key
  SignIn = 1 << 7,    // login-continue, login-create, login-restore
  Passcode = 1 << 8,  // passcode-submit, passcode-set
  Patch = 1 << 9,     // patch-apply
  Mail = 1 << 10,     // qoxmail-send, qoxmail-hood
};

struct Rights {
  uint16_t bits = 0;
  constexpr Rights() = default;
  constexpr Rights(Right r) : bits(static_cast<uint16_t>(r)) {}
  constexpr bool has(Right r) const { return (bits & static_cast<uint16_t>(r)) != 0; }
};
constexpr Rights operator|(Rights a, Rights b) {
  Rights r;
  r.bits = static_cast<uint16_t>(a.bits | b.bits);
  return r;
}
constexpr Rights operator|(Right a, Right b) { return Rights(a) | Rights(b); }

// What a page's names lead to while the wallet is not ready (address.cpp).
enum class Gate : uint8_t {
  None,    // the page itself
  Unlock,  // the lock page while the passcode must be set or entered, then the page
  Wallet,  // the sign-in page without a wallet, else like Unlock
  SignIn,  // the lock page returning to the wallet while the passcode must be set or entered
  Lock,    // the lock page itself, returning home (in passcode-set mode while there is none)
};

// A name of the "ombrix://name" form, and the query it opens the page with.
struct PageName {
  constexpr PageName(const char* n) : name(n) {}
  constexpr PageName(const char* n, const char* q) : name(n), query(q) {}
  std::string_view name;
  std::string_view query;
};

// A word typed into the address field (compared lower-cased), and the "ombrix://" name it goes to:
// the page's first name unless it names another.
struct Keyword {
  constexpr Keyword(const char* w) : word(w) {}
  constexpr Keyword(const char* w, const char* to) : word(w), to(to) {}
  std::string_view word;
  std::string_view to;
};

struct Page {
  std::string_view file;                      // under web/, the local origin's path without "/"
  std::string_view title = {};                // the tab title; "ombrix" when empty
  std::initializer_list<PageName> names = {};  // the first is the page's name
  std::initializer_list<Keyword> keywords = {};
  Gate gate = Gate::None;
  Rights rights = {};
  bool wallet = false;  // the wallet's state is pushed into it and refreshed when it loads
  bool toggle = false;  // its pane button closes it while it shows, whatever its names lead to
  bool chrome = false;  // a view of the window, never the page view's page
  bool folder = false;  // the pages under "<stem>/" count as this page
};

// Every row, in table order.
std::span<const Page> pages();

// The row of `file` ("wallet.html"), exact case; nothing for another file.
const Page* page_of_file(std::string_view file);
// The row of a path on the local origin ("/wallet.html"), exact case.
const Page* page_at_path(std::string_view path);

struct NamedPage {
  const Page* page;
  std::string_view query;  // the query the name opens the page with ("" for none)
};
// The page an "ombrix://" name stands for, exact case.
std::optional<NamedPage> page_named(std::string_view name);
// The "ombrix://" form (name, with its query when it has one) a lower-cased typed word goes to.
std::optional<std::string_view> keyword_target(std::string_view word);
// The file name without ".html": "wallet.html" -> "wallet".
std::string_view page_stem(const Page& page);

}  // namespace ombrix::shell
