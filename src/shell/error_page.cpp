/*
 * Builds the address of the error page for a web address that failed, and reads the failed address
 * back out of such a page's address. The address and the reason travel as query members, escaped
 * on the way in and decoded on the way out, so both directions must keep the same member name
 * "url". Both also demand an http or https address with a host.
 */
#include "shell/error_page.h"

#include "core/text.h"
#include "core/url.h"
#include "shell/address.h"

namespace ombrix::shell {

namespace {

constexpr std::string_view kPage = "error.html?";

bool web_address(std::string_view a) {
  auto u = core::parse_url(a);
  return u && (u->scheme == "http" || u->scheme == "https") && u->host && !u->host->empty();
}

// The first "name=" member of a query, percent-decoded.
std::optional<std::string> member(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // The size test keeps piece[name.size()] in range; a bare "url=" counts as found, with an
    // empty value.
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=')
      return core::percent_decode(piece.substr(name.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> error_page_url(std::string_view address, std::string_view reason) {
  if (!web_address(address)) return std::nullopt;
  std::string words = core::first_chars(core::trim_space(reason), kErrorReasonChars);
  if (words.empty()) words = "The page did not answer.";
  return "ombrix://error?url=" + uri_component(address) + "&reason=" + uri_component(words);
}

std::optional<std::string> failed_address(std::string_view url) {
  const std::string page = local_url(kPage);
  if (!url.starts_with(page)) return std::nullopt;
  std::string_view query = url.substr(page.size());
  // The fragment is cut before decoding, so an encoded "%23" inside the failed address survives.
  query = query.substr(0, query.find('#'));
  auto a = member(query, "url");
  if (!a || !web_address(*a)) return std::nullopt;
  return a;
}

std::string recorded_address(const std::string& url) { return failed_address(url).value_or(url); }

}  // namespace ombrix::shell
