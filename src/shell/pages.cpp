// The table of built-in pages (pages.h). Adding a page is adding its row here; this file depends
// on nothing but the standard library, so the build's page-library generator compiles it as well.
#include "shell/pages.h"

namespace ombrix::shell {

namespace {

using enum Right;

// The rows are a function-local static, built on the first call and kept until the process ends.
// The page pointers and string views handed out by the lookups below point into them, so callers
// may keep them.
std::span<const Page> table() {
  // Designated initializers have to follow the field order of Page, and a field left out keeps its
  // default, such as Gate::None or no rights. Inside names, a plain string is a name without a
  // query, while a braced pair such as {"gas", "tab=gas"} is one name with its query. The lookups
  // stop at the first match, so a name or keyword repeated in a later row would never be reached.
  static const Page kPages[] = {
      {.file = "home.html", .title = "Home", .names = {{"home", "v=wordmark"}}, .gate = Gate::Unlock},
      {.file = "wallet.html",
       .title = "Wallet",
       .names = {{"wallet", "v=in"}, {"portfolio", "v=in"}},
       .keywords = {"wallet", "portfolio", "robinhood wallet"},
       .gate = Gate::Wallet,
       .rights = Send | Import | Secrets,
       .wallet = true},
      {.file = "pay.html", .title = "QuzPay", .names = {"pay", "quzpay"}, .keywords = {"pay", "quzpay"}, .rights = Send,
       .wallet = true},
      {.file = "card.html", .title = "Card", .names = {"card"}},
      {.file = "qoxmail.html",
       .title = "qoxmail",
       .names = {"qxmail", "mail", "qoxmail"},
       .keywords = {"qoxmail", "qxmail", "mail"},
       .rights = Mail},
      {.file = "qxmail.html", .title = "qoxmail"},
      {.file = "swap.html", .title = "Swap", .names = {"swap"}, .keywords = {"swap"}, .rights = Route, .wallet = true},
      {.file = "bridge.html", .title = "Bridge", .names = {"bridge"}, .keywords = {"bridge"}, .rights = Route,
       .wallet = true},
      {.file = "defi.html", .title = "DeFi", .names = {"defi", "finance"}, .keywords = {"defi", "finance"}},
      {.file = "qusd.html",
       .title = "QUSD",
       .names = {"qusd", "mint", "stake", "brisa", "ombrix", {"loop", "tab=corvex"}, {"dizov", "tab=corvex"},
                 {"corvex", "tab=corvex"}, {"lp", "tab=house"}, {"house", "tab=house"}},
       .keywords = {"qusd", "$qusd", "ombrix", "mint", {"stake", "stake"}, {"brisa", "brisa"}},
       .rights = Econ},
      {.file = "explorer.html",
       .title = "Scan",
       .names = {"scan", "xray", "blocks", "explorer", {"gas", "tab=gas"}, {"gwei", "tab=gas"}},
       .keywords = {"scan", "explorer", {"liquidity", "scan?tab=liq"}, {"liq", "scan?tab=liq"}}},
      {.file = "floor.html", .title = "Floor", .names = {"floor", "list", "projects"}, .keywords = {"floor"}},
      {.file = "trenches.html",
       .title = "Trenches",
       .names = {"trenches", "tape", "hood-tape"},
       .keywords = {"trenches", "hood-tape", "tape"}},
      {.file = "dwex.html", .title = "Devi Durazide"},
      {.file = "didavod.html", .names = {"docs", "didavod", "book", "honkit", "quzbook"}, .folder = true},
      {.file = "quzflix.html", .title = "Quzflix", .names = {"quzflix"}, .keywords = {"quzflix"}},
      {.file = "zezivudiz.html",
       .title = "Zezivudiz",
       .names = {"quzcharts", "zezivudiz", "chart", "charts"},
       .keywords = {"quzcharts", "charts", "chart"},
       .rights = Listing},
      {.file = "dedevorar.html",
       .title = "dedevorar",
       .names = {"ombrixbid", "dedevorar", "bid", "board", "outbid"},
       .keywords = {"ombrixbid", "outbid", "bid", "board"},
       .rights = Board},
      {.file = "outbid.html", .title = "dedevorar"},
      {.file = "setup.html", .title = "Install ombrix"},
      {.file = "qns.html", .title = "QNS", .names = {"qns", "hood", "names"}, .keywords = {"qns", "hood", "names"}},
      {.file = "bonds.html", .names = {"bonds", "routing", "markets"}},
      {.file = "earn.html", .title = "Earn", .names = {"earn"}, .keywords = {"earn"}},
      {.file = "dapps.html", .title = "dApps", .names = {"dapps"}, .keywords = {"dapps"}},
      {.file = "memory.html", .title = "Boost", .names = {"boost", "blobs", "memory"}},
      {.file = "shield.html", .title = "Shield", .names = {"shield", "adblock"}, .toggle = true},
      {.file = "id.html", .title = "Identity", .names = {"id"}, .toggle = true},
      {.file = "cookies.html", .title = "Cookies", .names = {"cookies", "jar", "cookie"}},
      {.file = "error.html", .names = {"error"}},
      {.file = "history.html", .title = "History", .names = {"history"}, .keywords = {"history"}},
      {.file = "bookmarks.html", .title = "Bookmarks", .names = {"bookmarks"}, .keywords = {"bookmarks"}},
      {.file = "settings.html",
       .title = "Settings",
       .names = {"settings"},
       .keywords = {"settings"},
       .gate = Gate::Unlock,
       .rights = Import | Secrets | Patch,
       .toggle = true},
      {.file = "login.html",
       .title = "Sign in",
       .names = {"login", "signin", "signup"},
       .keywords = {"login", "sign in", "signin"},
       .gate = Gate::SignIn,
       .rights = Import | SignIn},
      {.file = "lock.html", .names = {"lock", "unlock", "passcode"}, .gate = Gate::Lock, .rights = Passcode},
      {.file = "pane.html"},
      {.file = "sidebar.html", .chrome = true},
      {.file = "toolbar.html", .chrome = true},
      {.file = "radio.html", .title = "Radio", .chrome = true},
  };
  return kPages;
}

}  // namespace

std::span<const Page> pages() { return table(); }

// Compares the whole file name byte for byte, so "Wallet.html" finds nothing.
const Page* page_of_file(std::string_view file) {
  for (const Page& p : table())
    if (p.file == file) return &p;
  return nullptr;
}

// Removes exactly one slash before the lookup: "/wallet.html" finds the wallet row, while
// "wallet.html" and "//wallet.html" give null.
const Page* page_at_path(std::string_view path) {
  if (!path.starts_with('/')) return nullptr;
  return page_of_file(path.substr(1));
}

// Several names may share a row and differ only in the query: "scan" gives explorer.html with an
// empty query, "gas" gives the same row with "tab=gas". The text is compared whole, so a name with
// a query attached does not match.
std::optional<NamedPage> page_named(std::string_view name) {
  for (const Page& p : table())
    for (const PageName& n : p.names)
      if (n.name == name) return NamedPage{&p, n.query};
  return std::nullopt;
}

// The result may carry a query, as "liq" gives "scan?tab=liq", so the caller has to split it at
// the "?" before asking page_named.
std::optional<std::string_view> keyword_target(std::string_view word) {
  for (const Page& p : table())
    for (const Keyword& k : p.keywords)
      if (k.word == word) {
        // An explicit target wins over the row's first name. That is why "stake" names itself:
        // without it the word would go to "qusd".
        if (!k.to.empty()) return k.to;
        // The default target, for example "sign in" to "login". The size check keeps begin() from
        // being read on an empty list; a row without names lets the search go on.
        if (p.names.size() != 0) return p.names.begin()->name;
      }
  return std::nullopt;
}

// For a row marked folder the stem is also the folder's name, as "didavod" for "didavod.html". A
// file without the suffix is returned whole, and the view points into the row's own text.
std::string_view page_stem(const Page& page) {
  std::string_view f = page.file;
  if (f.ends_with(".html")) f.remove_suffix(5);
  return f;
}

}  // namespace ombrix::shell
