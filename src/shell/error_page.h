// The page the page view shows when an outside address fails to load: the built-in "error.html"
// with the address and the reason in its query. It stands in for the address that failed: the tab
// keeps that address (the address field shows it, Retry and reload load it again, History and the
// back list never hold the error page itself). Pure functions; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::shell {

// The reason shown on the page is cut to this many characters.
inline constexpr size_t kErrorReasonChars = 300;

// The error page for `address` (an http or https address) that failed for `reason` (the engine's
// words), in its "ombrix://error?url=...&reason=..." form (resolve_input gives the page's own
// address); nothing for any other address, whose failure keeps the engine's own handling.
std::optional<std::string> error_page_url(std::string_view address, std::string_view reason);
// The address an error page stands for: its "url" member when `url` is the error page and that
// member is an http or https address; nothing otherwise.
std::optional<std::string> failed_address(std::string_view url);
// What a tab records for a load of `url`: the failed address for the error page, else `url`.
std::string recorded_address(const std::string& url);

}  // namespace ombrix::shell
