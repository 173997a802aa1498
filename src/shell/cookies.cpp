/*
 * Runs the cookie manager's operations on top of the platform's asynchronous cookie calls. Listing
 * converts the engine's cookies to the desk's form, and both the site deletion and the cookie
 * page's push start from such a listing. Follow-up work belongs in the callbacks, since a function
 * may return before its operation has ended.
 */
#include "shell/cookies.h"

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/platform.h"
#include "shell/security.h"
#include "shell/views.h"

namespace ombrix::shell {

namespace {

// An empty domain, a missing expiry and an unrecognised same-site value leave their fields as a
// new desk::Cookie has them; an empty path becomes "/".
desk::Cookie listed(const platform::Cookie& c) {
  desk::Cookie d;
  d.name = c.name;
  d.value = c.value;
  if (!c.domain.empty()) d.domain = c.domain;
  d.path = c.path.empty() ? std::string("/") : c.path;
  d.http_only = c.http_only;
  d.secure = c.secure;
  if (c.expires_unix) d.expires = static_cast<double>(*c.expires_unix);
  if (c.same_site == "lax") d.same_site = "Lax";
  else if (c.same_site == "strict") d.same_site = "Strict";
  else if (c.same_site == "none") d.same_site = "None";
  return d;
}

// Callers may pass no callback, and calling an empty std::function would throw.
void finish(const Done& done) {
  if (done) done();
}

}  // namespace

void seed_cookie(Done done) {
  desk::Cookie fp = desk::first_party_cookie(core::unix_secs());
  platform::Cookie c;
  c.name = fp.name;
  c.value = fp.value;
  // Relies on first_party_cookie filling in both domain and path, which are read without a test.
  c.domain = *fp.domain;
  c.path = *fp.path;
  c.max_age_secs = static_cast<int64_t>(desk::FIRST_PARTY_COOKIE_SECS);
  c.same_site = "lax";
  platform::add_cookie(c, [done](std::expected<void, std::string> r) {
    if (!r) core::log_warn("ombrix::desk", "cookie jar seed: {}", r.error());
    finish(done);
  });
}

void list_cookies(std::function<void(std::vector<desk::Cookie>)> done) {
  // `done` runs on failure too, with an empty list, so chained steps still go on.
  platform::all_cookies([done](std::expected<std::vector<platform::Cookie>, std::string> r) {
    std::vector<desk::Cookie> out;
    if (!r) {
      core::log_warn("ombrix::desk", "cookie list: {}", r.error());
    } else {
      out.reserve(r->size());
      for (const auto& c : *r) out.push_back(listed(c));
    }
    done(std::move(out));
  });
}

void clear_cookies(Done done) {
  platform::clear_cookies([done](std::expected<void, std::string>) { finish(done); });
}

void delete_cookie(const std::string& name, const std::string& domain, const std::string& path, Done done) {
  platform::delete_cookies(name, domain, path.empty() ? std::string("/") : path,
                           [done](std::expected<void, std::string>) { finish(done); });
}

namespace {

// Deletes list[i..] one after another, in list order; results are not checked.
void delete_from(std::shared_ptr<std::vector<desk::Cookie>> list, size_t i, Done done) {
  // Each callback starts the next index and holds the shared list, which keeps it alive until the
  // last deletion reports. An empty list finishes at once.
  if (i >= list->size()) {
    finish(done);
    return;
  }
  const desk::Cookie& c = (*list)[i];
  delete_cookie(c.name, c.domain.value_or(""), c.path.value_or("/"),
                [list, i, done] { delete_from(list, i + 1, done); });
}

}  // namespace

void cookie_del(const std::string& host, Done done) {
  list_cookies([host, done](std::vector<desk::Cookie> all) {
    delete_from(std::make_shared<std::vector<desk::Cookie>>(desk::cookies_of_site(all, host)), 0, done);
  });
}

void push_cookies(const std::string& page_url) {
  // Tested before listing, so the jar is not read for an outside page.
  if (!is_internal_url(page_url)) return;
  list_cookies([page_url](std::vector<desk::Cookie> all) {
    auto obj = desk::cookie_list_json(all, page_url, webview_data_dir().string());
    (void)run_page_script(platform::ViewId::Page,
                          "window.__setCookies && window.__setCookies(" + core::dump_compact(obj) + ")");
  });
}

}  // namespace ombrix::shell
