#include "shell/address.h"

#include "core/endpoints.h"
#include "platform/platform.h"
#include "shell/wallet_link.h"

namespace ombrix::shell {

namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

const char* table_page(std::string_view name) {
  struct Row { const char* page; std::initializer_list<std::string_view> names; };
  static const Row kRows[] = {
      {"wallet.html?v=in", {"wallet", "portfolio"}},
      {"pay.html", {"pay", "quzpay"}},
      {"card.html", {"card"}},
      {"qoxmail.html", {"mail", "qxmail", "qoxmail"}},
      {"swap.html", {"swap"}},
      {"bridge.html", {"bridge"}},
      {"defi.html", {"defi", "finance"}},
      {"qusd.html", {"qusd", "mint", "stake", "brisa", "ombrix"}},
      {"qusd.html?tab=corvex", {"loop", "dizov", "corvex"}},
      {"qusd.html?tab=house", {"lp", "house"}},
      {"explorer.html", {"scan", "xray", "blocks", "explorer"}},
      {"explorer.html?tab=gas", {"gas", "gwei"}},
      {"floor.html", {"list", "floor", "projects"}},
      {"trenches.html", {"tape", "trenches", "hood-tape"}},
      {"didavod.html", {"docs", "book", "honkit", "quzbook"}},
      {"quzflix.html", {"quzflix"}},
      {"zezivudiz.html", {"chart", "charts", "quzcharts"}},
      {"dedevorar.html", {"bid", "board", "outbid", "ombrixbid"}},
      {"qns.html", {"qns", "hood", "names"}},
      {"bonds.html", {"bonds", "routing", "markets"}},
      {"earn.html", {"earn"}},
      {"dapps.html", {"dapps"}},
      {"memory.html", {"boost", "blobs", "memory"}},
      {"shield.html", {"shield", "adblock"}},
      {"id.html", {"id"}},
      {"cookies.html", {"jar", "cookie", "cookies"}},
      {"history.html", {"history"}},
      {"bookmarks.html", {"bookmarks"}},
      {"settings.html", {"settings"}},
  };
  for (const auto& r : kRows)
    for (auto n : r.names)
      if (n == name) return r.page;
  return nullptr;
}

std::string table_url(std::string_view name) {
  if (const char* page = table_page(name)) return local_url(page);
  return local_url("pane.html?id=" + std::string(name));
}

}  // namespace

std::string local_url(std::string_view page) {
  return std::string(platform::kLocalOrigin) + "/" + std::string(page);
}

std::string lock_url(std::string_view next, std::string_view mode) {
  std::string n = next.empty() ? std::string("home") : std::string(next);
  if (mode == "set") return local_url("lock.html?mode=set&next=" + n);
  return local_url("lock.html?next=" + n);
}

std::optional<std::string> gate_url(std::string_view name) {
  if (!wallet_exists()) return std::nullopt;
  if (!passcode_exists()) return lock_url(name, "set");
  if (!wallet_unlocked()) return lock_url(name, "");
  return std::nullopt;
}

std::string alias_url(std::string_view name) {
  if (name == "dwex" || name == "family") return core::endpoint("trenches.site");
  if (name == "lock" || name == "unlock" || name == "passcode")
    return lock_url("home", wallet_exists() && !passcode_exists() ? "set" : "");
  if (name == "wallet" || name == "portfolio") {
    if (!wallet_exists()) return local_url("login.html?next=" + std::string(name));
    if (auto g = gate_url(name)) return *g;
    return table_url(name);
  }
  if (name == "login" || name == "signin" || name == "signup") {
    if (wallet_exists())
      if (auto g = gate_url("wallet")) return *g;
    return local_url("login.html");
  }
  if (name == "home" || name == "settings")
    if (auto g = gate_url(name)) return *g;
  return table_url(name);
}

std::string resolve_input(std::string_view text) {
  std::string_view t = trim(text);
  constexpr std::string_view kPrefix = "ombrix://";
  if (!t.starts_with(kPrefix)) return std::string(t);
  std::string_view rest = t.substr(kPrefix.size());
  auto q = rest.find('?');
  std::string_view name = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  if (name.empty() || name == "home") return local_url("home.html?v=wordmark");
  if (name == "gas" || name == "gwei") return local_url("explorer.html?tab=gas");
  if (name == "scan" || name == "xray" || name == "blocks" || name == "explorer")
    return query.empty() ? local_url("explorer.html") : local_url("explorer.html?" + std::string(query));
  std::string url = alias_url(name);
  if (!query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + std::string(query);
  return url;
}

}  // namespace ombrix::shell
