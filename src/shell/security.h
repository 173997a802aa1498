// Page trust: the per-run API token, the test for a built-in page, the API caller check, and the
// guarded way of running shell-made script in a built-in page.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/event.h"

namespace ombrix::shell {

// 64 lower-case hex digits from 32 random bytes, made once per process on first use. Never logged
// or written anywhere. Safe from any thread.
const std::string& api_token();
// The document-start script that hands the token to built-in pages.
std::string token_script();

// True only for the local origin: scheme "ombrix", host "ombrix.localhost", no port, no user name
// or password. Path, query and fragment are not examined.
bool is_internal_url(std::string_view url);
// The path of an internal URL ("/wallet.html"), or nothing.
std::optional<std::string> internal_path(std::string_view url);

// The API caller check over a request's headers: the token in X-Ombrix-Client, Origin absent or the
// local origin, Sec-Fetch-Site absent, "none" or "same-origin".
bool request_trusted(const platform::SchemeRequest& request);

// Runs `script` in `view` only while it shows a built-in page, pinned (inside the page, when it
// runs) to the current page's address and document token when one is set. UI thread only.
[[nodiscard]] std::expected<void, std::string> run_page_script(platform::ViewId view, std::string_view script);
// The wrapped text run_page_script hands to the view (exposed for tests).
std::string guarded_script(std::string_view script, const std::optional<PageRef>& pin);
void set_current_page(std::optional<PageRef> page);
std::optional<PageRef> current_page();

}  // namespace ombrix::shell
