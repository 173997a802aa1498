/*
 * Builds the script text the shell runs in its pages and keeps the small address helpers those
 * pushes need. Most builders turn their argument into JSON or a literal and hand it to page_call,
 * which wraps it in a guarded call; the theme and lock scripts are self-contained functions
 * instead. warm_urls passes its candidates through one filter, push_warm_url, and url_hosts
 * reduces addresses to hosts. The builders only return strings and run nothing themselves. The one
 * piece of shared state is the current page address, kept behind its own mutex.
 */
#include "shell/bridge.h"

#include <mutex>
#include <set>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "core/url.h"
#include "platform/platform.h"
#include "shell/pages.h"
#include "shell/security.h"

namespace ombrix::shell {

using nlohmann::json;

namespace {

// The JSON writer adds the quotes and escapes, so a quote or backslash inside the text cannot end
// the script argument early.
std::string lit(std::string_view s) { return core::dump_compact(json(std::string(s))); }
std::string word(bool b) { return b ? "true" : "false"; }

std::string strip_www(std::string h) {
  while (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

// The address as the URL parser reads it, when it has a host that is not empty.
std::optional<core::Url> with_host(std::string_view url) {
  auto u = core::parse_url(url);
  // A parsed address may have no host at all or an empty one; both count as none, so callers can
  // read *u->host without testing it.
  if (!u || !u->host || u->host->empty()) return std::nullopt;
  return u;
}

// The dot test keeps matches on label borders. Against "youtube.com", "m.youtube.com" has '.' at
// index 13-11-1=1 and matches, while "notyoutube.com" has 't' at index 2 and does not. The size
// test comes first so the index cannot wrap below zero.
bool host_is_or_under(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

// The web search engine's name: the first label of the search address's host ("duckduckgo").
std::string search_name() {
  auto u = with_host(core::endpoint("search"));
  if (!u) return {};
  std::string h = strip_www(*u->host);
  // A host without a dot is returned whole, since substr takes npos as "to the end".
  return h.substr(0, h.find('.'));
}

// Hosts Boost never warms: the search engine's own hosts, and video and content-delivery hosts
// whose pages are heavy and never worth fetching ahead.
bool excluded_host(const std::string& host) {
  const std::string name = search_name();
  // The name must be a whole label, alone, first, last or in the middle: "html.duckduckgo.com"
  // matches and "myduckduckgo.com" does not. An empty name, from a search address without a host,
  // skips the test.
  if (!name.empty() && (host == name || host.starts_with(name + ".") || host.ends_with("." + name) ||
                        host.find("." + name + ".") != std::string::npos))
    return true;
  if (host == "youtu.be") return true;
  static constexpr std::string_view kSuffixes[] = {"youtube.com",   "youtube-nocookie.com", "ytimg.com",
                                                   "ggpht.com",     "googlevideo.com",      "gstatic.com",
                                                   "googleusercontent.com", "recaptcha.net"};
  for (auto s : kSuffixes)
    if (host_is_or_under(host, s)) return true;
  return false;
}

// Appends one candidate if it passes every filter. Once the list holds 8 entries later calls do
// nothing, so the order of calls decides which addresses win.
void push_warm_url(std::vector<std::string>& list, std::set<std::string>& taken, const std::string& url) {
  if (url.empty() || list.size() >= 8) return;
  auto u = with_host(url);
  if (!u || (u->scheme != "https" && u->scheme != "http")) return;
  const std::string low = core::ascii_lower(url);
  // Searches the whole text and not just the host, so an address that carries the local host name
  // in its path or query is left out too.
  if (low.find(platform::kLocalHost) != std::string::npos) return;
  if (excluded_host(strip_www(*u->host))) return;
  // Only addresses that passed the filters are remembered. The first spelling met is the one kept,
  // and the list gets it with its original letter case.
  if (!taken.insert(low).second) return;
  list.push_back(url);
}

std::mutex g_shield_page_m;
std::string g_shield_page;

}  // namespace

// `args` goes in as given, so the caller must pass finished JavaScript text. page_call("setStar",
// "true") gives "window.__setStar && window.__setStar(true)".
std::string page_call(std::string_view fn, std::string_view args) {
  std::string f = "window.__" + std::string(fn);
  return f + " && " + f + "(" + std::string(args) + ")";
}

std::string set_url_script(std::string_view url) { return page_call("setUrl", lit(url)); }
std::string page_shown_push(std::string_view url) { return page_call("setPage", lit(url)); }
std::string econ_err_script(std::string_view which, std::string_view message) {
  return page_call("econErr", lit(which) + "," + lit(message));
}

std::string on_boost_script(bool on, const json& vault_status, const std::vector<std::string>& hosts) {
  // The whole vault status (used against its quota, the blobs, preloaded, chain), then the state.
  json arg = vault_status.is_object() ? vault_status : json::object();
  // These keys are written after the copy, so they replace members of the same name. A status that
  // is not an object was swapped for an empty one above, because assigning by key to an array or a
  // number would throw.
  arg["on"] = on;
  arg["hosts"] = hosts;
  arg["warm"] = hosts.size();
  return page_call("onBoost", core::dump_compact(arg));
}

std::string set_desk_script(const json& desk_state) { return page_call("setDesk", core::dump_compact(desk_state)); }
std::string set_blobs_script(const json& vault_status) {
  return page_call("setBlobs", core::dump_compact(vault_status));
}
std::string set_boost_script(bool on) { return page_call("setBoost", word(on)); }

std::string boost_warm_script(const std::vector<std::string>& urls) {
  if (urls.empty()) return "window.__ombrixBoostClear && window.__ombrixBoostClear()";
  return page_call("ombrixBoostWarm", core::dump_compact(json(urls)));
}

// Unlike its neighbours it takes text that is already JSON and splices it unchanged, so the caller
// must not pass a plain string.
std::string chain_push(std::string_view status_json) { return page_call("setChain", status_json) + ";"; }
std::string econ_push(const json& v) { return page_call("setEcon", core::dump_compact(v)); }
std::string econ_reading_push(const json& v) { return page_call("econReading", core::dump_compact(v)); }
std::string board_push(const json& v) { return page_call("setOutbid", core::dump_compact(v)); }
std::string listing_push(const json& v) { return page_call("setQuzList", core::dump_compact(v)); }
std::string wallet_push(const json& v) { return page_call("setWallet", core::dump_compact(v)); }
std::string wallet_err_push(std::string_view message) { return page_call("walletErr", lit(message)); }

// Reports to both the page hook and the OmbrixLock object. Each call has its own guard, so a page
// with just one of them still gets the message.
std::string passcode_fail_script(std::string_view message) {
  const std::string m = lit(message);
  return page_call("passcodeFail", m) + "; window.OmbrixLock && OmbrixLock.fail && OmbrixLock.fail(" + m + ");";
}
std::string passcode_ok_script() {
  return "window.__passcodeOk && window.__passcodeOk(); window.OmbrixLock && OmbrixLock.unlock && OmbrixLock.unlock();";
}
std::string passcode_paint_set_script() { return "window.__passcodePaint && window.__passcodePaint({mode:'set'});"; }
std::string mail_push(const json& v) { return page_call("setMail", core::dump_compact(v)); }
std::string star_push(bool on) { return page_call("setStar", word(on)); }
std::string tabs_push(const json& tab_list) { return page_call("setTabs", core::dump_compact(tab_list)); }
std::string download_push(const json& download) { return page_call("onDownload", core::dump_compact(download)); }

// The scroll flag is a plain assignment after the guarded call, so it is set even in a page
// without __setZoom. For 110, true, false the call's arguments are "110,true" and the flag becomes
// false.
std::string zoom_push(int64_t percent, bool show_chip, bool ctrl_scroll) {
  return page_call("setZoom", std::to_string(percent) + "," + word(show_chip)) +
         "; window.__ombrixCtrlScroll=" + word(ctrl_scroll) + ";";
}

// Storage access can throw, so it sits in its own try and the theme hook still runs after a
// failure. __onTheme is called only when __applyTheme is absent.
std::string theme_push(std::string_view theme) {
  return "(function(){var t=" + lit(theme) +
         ";document.documentElement.setAttribute('data-theme',t);try{localStorage.setItem('ombrix.theme',t);}catch(e){}"
         "if(window.__applyTheme)window.__applyTheme(t);else if(window.__onTheme)window.__onTheme(t);})();";
}

// The handlers are attached only if OmbrixLock already exists when this runs. window.ombrix is
// tested at submit time instead, and a null entry is sent as an empty string.
std::string lock_wiring_script(std::string_view mode) {
  return "(function(){var L=window.OmbrixLock;if(L){L.onSubmit=function(pin){window.ombrix&&ombrix.send({cmd:"
         "'passcode-submit',code:String(pin==null?'':pin)});};L.onSetPin=function(a,b){window.ombrix&&ombrix.send({"
         "cmd:'passcode-set',a:String(a==null?'':a),b:String(b==null?'':b)});};}if(window.__passcodePaint)"
         "window.__passcodePaint({mode:" +
         lit(mode) + "});})();";
}

std::string patch_error_script(std::string_view error) {
  // Each inner pair starts with a string, which makes the initializer list a JSON object and not
  // an array of arrays.
  return page_call("onPatch", core::dump_compact(json{{"error", std::string(error)}, {"ok", false}}));
}

std::vector<std::string> warm_urls(const std::vector<std::string>& history, const std::vector<std::string>& bookmarks) {
  std::vector<std::string> list;
  std::set<std::string> taken;
  push_warm_url(list, taken, core::endpoint("trenches.site"));
  // Both lists are walked backwards to get newest first, and share `taken` and the limit with the
  // partner site. If that site and seven history pages are accepted, no bookmark fits.
  for (auto it = history.rbegin(); it != history.rend(); ++it) push_warm_url(list, taken, *it);
  for (auto it = bookmarks.rbegin(); it != bookmarks.rend(); ++it) push_warm_url(list, taken, *it);
  return list;
}

std::vector<std::string> url_hosts(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const auto& url : urls)
    if (auto u = with_host(url)) out.push_back(strip_www(core::host(*u)));
  return out;
}

bool is_light_theme(std::string_view theme) { return core::ascii_iequal(theme, "light"); }

bool is_wallet_page(std::string_view url) {
  auto p = internal_path(url);
  const Page* page = p ? page_at_path(*p) : nullptr;
  return page && page->wallet;
}

void set_shield_page(std::string url) {
  std::lock_guard lk(g_shield_page_m);
  g_shield_page = std::move(url);
}

// The copy is made while the lock is held, so a later set_shield_page does not change the string
// the caller got.
std::string shield_page() {
  std::lock_guard lk(g_shield_page_m);
  return g_shield_page;
}

}  // namespace ombrix::shell
