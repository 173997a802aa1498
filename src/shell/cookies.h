// The cookie manager on the page view's profile: listing for the cookie page, deleting one cookie,
// a site's cookies or all of them, and planting the first-party cookie of the local origin. The
// engine's cookie calls are asynchronous; each operation reports through `done` on the UI thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "deskstore/cookies.h"

namespace ombrix::shell {

using Done = std::function<void()>;

// Plants "ombrix=1p" for the local origin's host; a refusal is logged ("cookie jar seed: ...").
void seed_cookie(Done done = {});
// Every cookie of the profile in the engine's order; a failure is logged ("cookie list: ...") and
// gives an empty list. Values never reach the log.
void list_cookies(std::function<void(std::vector<desk::Cookie>)> done);
void clear_cookies(Done done = {});
// Cookies with this name, domain and path ("/" for an empty path).
void delete_cookie(const std::string& name, const std::string& domain, const std::string& path, Done done = {});
// Every cookie that belongs to the site of `host` (its own, its subdomains', its parents').
void cookie_del(const std::string& host, Done done = {});
// Sends {ok, count, page, cookies, profile} to the cookie page through __setCookies, only when
// `page_url` is a built-in page.
void push_cookies(const std::string& page_url);

}  // namespace ombrix::shell
