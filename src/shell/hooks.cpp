/*
 * Answers what the page view should do with an address: load, cancel or redirect a navigation,
 * open a pop-up, name and create a download's file, or offer the address to another program. The
 * navigation, pop-up and outside-scheme decisions test for a wallet scheme before anything else,
 * so such a link gets the same refusal from all three. A download runs from the address to a
 * cleaned name, then through numbered candidates until one file can be created. No state is kept
 * between calls.
 */
#include "shell/hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/text.h"
#include "core/url.h"
#include "shell/address.h"
#include "shell/security.h"

namespace ombrix::shell {

namespace {

// The scheme of an address before its first ":", lower-cased; nothing when there is none.
std::optional<std::string> scheme_within(std::string_view url, size_t max_len) {
  size_t colon = url.find(':');
  // The colon's index equals the scheme's length, so ":x" has no scheme, and a colon far into a
  // long text is rejected before anything is copied.
  if (colon == std::string_view::npos || colon == 0 || colon > max_len) return std::nullopt;
  return core::ascii_lower(url.substr(0, colon));
}

}  // namespace

bool is_wallet_scheme(std::string_view url) {
  static constexpr std::array<std::string_view, 14> kSchemes = {
      "wc",       "trust",    "solana",   "zerion",    "rainbow",  "phantom",       "ethereum",
      "metamask", "cbwallet", "rhwallet", "imtokenv2", "robinhood", "walletconnect", "coinbasewallet"};
  auto s = scheme_within(core::trim_space(url), 23);
  if (!s) return false;
  for (auto k : kSchemes)
    if (*s == k) return true;
  return false;
}

NavigationDecision navigation_decision(std::string_view url) {
  if (is_wallet_scheme(url)) return {NavigationDecision::Cancel, {}};
  auto u = core::parse_url(core::trim_space(url));
  if (u && u->scheme == "ombrix" && !is_internal_url(core::trim_space(url))) {
    // Only the text after "ombrix://" names the page; the parser's rewriting of it does not count.
    std::string text(core::trim_space(url));
    text.replace(0, text.find(':'), "ombrix");
    std::string target = resolve_input(text);
    auto t = core::parse_url(target);
    // An alias that names no page of ours is not loaded at all.
    if (!t || (t->scheme == "ombrix" && !is_internal_url(target))) return {NavigationDecision::Cancel, {}};
    return {NavigationDecision::Redirect, std::move(target)};
  }
  std::string normal = normalise_url(url);
  // Any difference, even one byte, becomes a redirect. normalise_url must therefore return its own
  // output unchanged, or a redirected address would be redirected again on its next pass here.
  if (normal == url) return {NavigationDecision::Allow, std::string(url)};
  return {NavigationDecision::Redirect, std::move(normal)};
}

bool popup_allowed(std::string_view url) {
  if (is_wallet_scheme(url)) return false;
  std::string_view t = core::trim_space(url);
  if (t.empty()) return true;
  if (core::ascii_lower(t.substr(0, 11)) == "about:blank") return true;
  for (std::string_view p : {"https:", "http:", "blob:", "data:"})
    if (t.starts_with(p)) return true;
  return false;
}

std::string download_name(std::string_view url) {
  std::string_view u = url.substr(0, url.find('?'));
  size_t slash = u.rfind('/');
  std::string_view seg = slash == std::string_view::npos ? u : u.substr(slash + 1);
  std::string name = core::first_chars(seg, 80);
  for (char& ch : name) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and count as a control
    // character.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos) ch = '_';
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  size_t dot = name.rfind('.');
  // Without an extension the number goes at the end: ".profile" becomes ".profile (1)", while
  // "a.tar.gz" becomes "a.tar (1).gz".
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string out(name.substr(0, dot));
  out += " (" + std::to_string(n) + ")";
  out += name.substr(dot);
  return out;
}

std::optional<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir, std::string_view url) {
  std::string name = download_name(url);
  for (unsigned n = 0; n < 10000; ++n) {
    std::filesystem::path p = dir / numbered_name(name, n);
    // O_EXCL makes the test for an existing name and the creation one step. The empty file stays
    // behind to hold the name for the caller.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    // Only a taken name is worth another number; a missing folder or denied permission ends the
    // search at once.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::filesystem::path default_downloads_dir() {
  // A relative value is ignored, and without an absolute HOME the result is "./Downloads".
  if (const char* x = std::getenv("XDG_DOWNLOAD_DIR"); x && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] == '/' ? home : ".") / "Downloads";
}

ExternalDecision external_scheme_decision(std::string_view url) {
  if (is_wallet_scheme(url)) return {};
  auto u = core::parse_url(core::trim_space(url));
  if (!u) return {};
  static constexpr std::array<std::string_view, 10> kEngine = {
      "http", "https", "about", "blob", "data", "file", "javascript", "ombrix", "ws", "wss"};
  for (auto s : kEngine)
    if (u->scheme == s) return {};
  return {true, core::href(*u)};
}

std::vector<std::string> external_launch_argv(std::string_view uri) {
  if (uri.empty() || uri.front() == '-') return {};
  for (unsigned char c : uri)
    if (c < 0x20 || c == 0x7f) return {};
  return {"xdg-open", std::string(uri)};
}

}  // namespace ombrix::shell
