/*
 * Decides which requests and pages count as the browser's own, and wraps shell-made script so that
 * it acts only there. The token made on first use goes out through token_script and comes back in
 * a request header, where request_trusted compares it. run_page_script checks the view's address
 * first, then guarded_script repeats the check inside the page, since the view may navigate
 * between the two.
 */
#include "shell/security.h"

#include <array>
#include <mutex>

#include "core/digest.h"
#include "core/json.h"
#include "core/random.h"
#include "core/secret.h"
#include "core/url.h"
#include "shell/inject.h"

namespace ombrix::shell {

const std::string& api_token() {
  static const std::string token = [] {
    std::array<uint8_t, 32> raw{};
    core::random_fill(raw);
    std::string t = core::hex_lower(raw);
    core::wipe(raw.data(), raw.size());
    return t;
  }();
  return token;
}

std::string token_script() { return token_page_script(api_token()); }

bool is_internal_url(std::string_view url) {
  auto u = core::parse_url(url);
  if (!u) return false;
  return u->scheme == platform::kScheme && u->host && *u->host == platform::kLocalHost && !u->port &&
         u->username.empty() && u->password.empty();
}

std::optional<std::string> internal_path(std::string_view url) {
  auto u = core::parse_url(url);
  if (!u || !is_internal_url(url)) return std::nullopt;
  return u->path;
}

// The token is required, while Origin and Sec-Fetch-Site count only when present, so a request
// without those two headers passes on the token alone.
bool request_trusted(const platform::SchemeRequest& request) {
  auto token = request.header("x-ombrix-client");
  if (!token) return false;
  for (unsigned char c : *token)
    if (c < 0x20 || c > 0x7e) return false;
  const std::string& want = api_token();
  if (!core::ct_equal(token->data(), token->size(), want.data(), want.size())) return false;
  if (auto origin = request.header("origin"); origin && *origin != platform::kLocalOrigin) return false;
  if (auto site = request.header("sec-fetch-site"); site && *site != "none" && *site != "same-origin") return false;
  return true;
}

namespace {
// The UI thread's current page; only the UI thread touches it.
thread_local std::optional<PageRef> t_current_page;
}  // namespace

void set_current_page(std::optional<PageRef> page) { t_current_page = std::move(page); }
std::optional<PageRef> current_page() { return t_current_page; }

std::string guarded_script(std::string_view script, const std::optional<PageRef>& pin) {
  std::string out = "if (location.origin === '";
  out += platform::kLocalOrigin;
  out += "' && !location.username && !location.password";
  if (pin) {
    // The JSON dump turns the address into a quoted, escaped script literal, so quotes in it
    // cannot end the string.
    out += " && location.href === " + core::dump_compact(core::json(pin->url));
    out += " && window.__ombrixDocument === " + core::dump_compact(core::json(pin->document));
  }
  out += ") { ";
  out += script;
  // The line break keeps a script that ends in a // comment from swallowing the closing brace.
  out += "\n }";
  return out;
}

std::expected<void, std::string> run_page_script(platform::ViewId view, std::string_view script) {
  auto url = platform::view_url(view);
  if (!url) return std::unexpected(url.error());
  // Another page is no error: the script is dropped and the caller sees success.
  if (!is_internal_url(*url)) return {};
  platform::run_script(view, guarded_script(script, current_page()));
  return {};
}

}  // namespace ombrix::shell
