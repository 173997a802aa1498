// The Shield's decisions: which requests are blocked, which pages get cosmetic rules, and the
// status pages read.
#include "shield/shield.h"

#include <algorithm>

#include "core/text.h"
#include "core/url.h"

namespace ombrix::shield {

namespace {

// Matches whole labels only. The character just before the suffix must be a dot: for
// "ads.example.com" and "example.com" that is index 15 - 11 - 1 = 3, a ".", so it matches, while
// "badexample.com" has a "d" there and does not. The size test comes first so that the index
// cannot wrap below zero.
bool equals_or_subdomain(std::string_view h, std::string_view name) {
  if (h == name) return true;
  return h.size() > name.size() && h.ends_with(name) && h[h.size() - name.size() - 1] == '.';
}

std::string_view strip_www(std::string_view h) {
  while (h.starts_with("www.")) h.remove_prefix(4);
  return h;
}

// The tests below on a host already taken from the address (see url_host_lower).
bool exempt_host_of(std::string_view url, std::string_view host) {
  // Without a host, the whole address in lower case is compared instead, so a bare host name still
  // finds its entry. The string is declared out here because `host` becomes a view into it and
  // must stay valid through the loop.
  std::string whole;
  if (host.empty()) {
    whole = core::ascii_lower(url);
    host = whole;
  }
  for (auto e : EXEMPT_HOSTS)
    if (equals_or_subdomain(host, e)) return true;
  return false;
}

bool video_search_of(std::string_view h) {
  if (h.empty()) return false;
  std::string_view t = strip_www(h);
  std::string_view search = VIDEO_SEARCH_HOSTS[0], video = VIDEO_SEARCH_HOSTS[1], shortl = VIDEO_SEARCH_HOSTS[2];
  // The first label of the search host, without its dot. If the host had no dot, find gives npos
  // and substr keeps the whole name.
  std::string_view search_name = search.substr(0, search.find('.'));
  if (t == search || (h.ends_with(search) && h.size() > search.size() && h[h.size() - search.size() - 1] == '.'))
    return true;
  if (t.size() > search_name.size() && t.starts_with(search_name) && t[search_name.size()] == '.') return true;
  for (auto v : {video, shortl})
    if (t == v || (h.size() > v.size() && h.ends_with(v) && h[h.size() - v.size() - 1] == '.')) return true;
  return false;
}

bool captcha_of(std::string_view url, std::string_view h) {
  std::string l = core::ascii_lower(url);
  // Judged on the address alone, so it has to stay ahead of the empty-host return below.
  if (l.find("recaptcha") != std::string::npos || l.find("/sorry/") != std::string::npos) return true;
  if (h.empty()) return false;
  std::string_view t = strip_www(h);
  for (auto c : CAPTCHA_HOSTS)
    if (t == c || (h.size() > c.size() && h.ends_with(c) && h[h.size() - c.size() - 1] == '.')) return true;
  return false;
}

bool faucet_of(std::string_view h) { return !h.empty() && equals_or_subdomain(h, FAUCET_HOST); }

// Equal up to their first "#".
bool same_document(std::string_view a, std::string_view b) {
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

// Decides the fate of a page load: should_block lets "document" through but puts "sub_frame" to
// the engine. With no page yet, or with a request that differs from the page only after "#", the
// request counts as the page itself.
std::string document_or_frame(std::string_view request_url, std::string_view page_url) {
  if (page_url.empty() || same_document(request_url, page_url)) return "document";
  return "sub_frame";
}

// Gives a quoted literal that can be pasted straight into a script. The replace handler turns
// malformed UTF-8 into U+FFFD, where the default handler would throw.
std::string json_text(std::string_view s) { return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The style element "ombrix-shield", found or made.
constexpr std::string_view kStyleElement =
    "var s=document.getElementById(\"ombrix-shield\");"
    "if(!s){s=document.createElement(\"style\");s.id=\"ombrix-shield\";"
    "var p=document.documentElement||document.head||document.body;if(p)p.appendChild(s);}";

// Whether the page gets cosmetic filtering at all.
bool cosmetic_page(Shield& s, std::string_view page_url) {
  ShieldPrefs p = shield_prefs(s);
  if (!p.enabled || !p.cosmetic) return false;
  std::string host = url_host_lower(page_url);
  if (is_own_page(page_url) || exempt_host_of(page_url, host) || video_search_of(host) || faucet_of(host)) return false;
  return true;
}

// Caps the sheet of shield_cosmetic_selectors; the rules shield_dom_script adds later are not
// counted against it.
constexpr size_t kMaxSelectors = 2500;

}  // namespace

// One byte per switch, lowest byte first: enabled and cosmetic alone give 0x01000001.
uint32_t ShieldPrefs::pack() const {
  return uint32_t(enabled) | uint32_t(privacy) << 8 | uint32_t(annoyances) << 16 | uint32_t(cosmetic) << 24;
}

ShieldPrefs ShieldPrefs::unpack(uint32_t w) {
  // The values are given by position, so this is the inverse of pack only while ShieldPrefs
  // declares its fields in the order pack shifts them. A byte that is not zero reads as true.
  return ShieldPrefs{(w & 0xff) != 0, ((w >> 8) & 0xff) != 0, ((w >> 16) & 0xff) != 0, ((w >> 24) & 0xff) != 0};
}

ShieldHandle shield_create(ShieldPrefs prefs) {
  auto s = std::make_shared<Shield>();
  // Installed before the handle is shared, so shield_engine has an engine to return even before
  // the first refresh has installed one; its callers use the pointer without a null test.
  s->engine = build_engine(SHIELD_CORE_RULES);
  s->prefs = prefs;
  return s;
}

ShieldPrefs shield_prefs(Shield& s) {
  std::lock_guard lk(s.prefs_mu);
  return s.prefs;
}

void set_shield_prefs(Shield& s, ShieldPrefs prefs) {
  std::lock_guard lk(s.prefs_mu);
  s.prefs = prefs;
}

bool shield_prefs_need_refresh(ShieldPrefs before, ShieldPrefs after) {
  // Switching off needs no new engine, since should_block and cosmetic_page read the preferences
  // on each call. For the same reason a change of `cosmetic` alone gives false: it does not affect
  // which lists are loaded.
  if (!after.enabled) return false;
  return !before.enabled || before.privacy != after.privacy || before.annoyances != after.annoyances;
}

std::string url_host_lower(std::string_view url) {
  auto u = core::parse_url(url);
  // An address that does not parse and one without a host both give an empty string, which the
  // host tests above handle as a case of its own.
  if (!u || !u->host || u->host->empty()) return {};
  return core::ascii_lower(*u->host);
}

bool is_own_page(std::string_view url) {
  return url.find("ombrix.localhost") != std::string_view::npos || url.starts_with("ombrix://") ||
         url.starts_with("http://ombrix.");
}

// These four take a full address and parse it on each call. Code that already holds the host uses
// the `_of` forms, as should_block does.
bool shield_exempt_host(std::string_view url) { return exempt_host_of(url, url_host_lower(url)); }
bool is_video_search_host(std::string_view url) { return video_search_of(url_host_lower(url)); }
bool is_captcha_request(std::string_view url) { return captcha_of(url, url_host_lower(url)); }
bool is_faucet_host(std::string_view url) { return faucet_of(url_host_lower(url)); }

bool should_block(Shield& s, std::string_view request_url, std::string_view page_url, std::string_view type) {
  // Everything down to the engine call is a reason to let the request pass, and these reasons
  // outrank the lists. An exempt host counts on either side, request or page; the video, search
  // and faucet tests look at the page only, the captcha test at the request only.
  if (!shield_prefs(s).enabled) return false;
  if (is_own_page(request_url) || is_own_page(page_url)) return false;
  std::string req_host = url_host_lower(request_url);
  std::string page_host = url_host_lower(page_url);
  if (exempt_host_of(request_url, req_host) || exempt_host_of(page_url, page_host)) return false;
  if (video_search_of(page_host)) return false;
  if (captcha_of(request_url, req_host)) return false;
  if (faucet_of(page_host)) return false;
  if (type == "document" || type == "main_frame") return false;

  std::shared_ptr<const Engine> engine = shield_engine(s);
  auto v = engine->check(request_url, page_url, parse_request_type(type));
  // Gives up this reference before last_mu is taken. If a refresh has swapped the engine
  // meanwhile, this may be the last reference, and the engine is then freed here.
  engine.reset();
  if (!v || !v->blocked()) return false;

  // The counter is atomic and the host has its own lock, so a status read in between can show the
  // new count beside the previous host.
  s.blocked.fetch_add(1);
  std::lock_guard lk(s.last_mu);
  s.last = req_host;
  return true;
}

void shield_note_block(Shield& s, std::string_view request_url) {
  std::string host = url_host_lower(request_url);
  s.blocked.fetch_add(1);
  std::lock_guard lk(s.last_mu);
  s.last = std::move(host);
}

std::shared_ptr<const Engine> shield_engine(Shield& s) {
  // The lock covers only the copying of the pointer. The caller's copy keeps its engine alive
  // while a refresh installs another, so lookups run without the lock.
  std::lock_guard lk(s.engine_mu);
  return s.engine;
}

std::string request_type(int ctx, std::string_view request_url, std::string_view page_url) {
  switch (ctx) {
    case 1: return document_or_frame(request_url, page_url);
    case 2: return "stylesheet";
    case 3: return "image";
    case 4: return "media";
    case 5: return "font";
    case 6: return "script";
    case 7:
    case 8: return "xhr";
    case 11: return "websocket";
    case 14: return "ping";
    case 15: return "csp_report";
    default: return "other";
  }
}

std::string request_type_from_dest(std::string_view dest_in, std::string_view request_url, std::string_view page_url) {
  std::string dest = core::ascii_lower(dest_in);
  if (!dest.empty()) {
    // A destination that is given settles the type; the address is examined only when it is empty.
    if (dest == "document") return document_or_frame(request_url, page_url);
    if (dest == "iframe" || dest == "frame" || dest == "fencedframe") return "sub_frame";
    if (dest == "script" || dest == "worker" || dest == "sharedworker" || dest == "serviceworker" ||
        dest == "audioworklet" || dest == "paintworklet")
      return "script";
    if (dest == "style") return "stylesheet";
    if (dest == "image") return "image";
    if (dest == "font") return "font";
    if (dest == "audio" || dest == "video" || dest == "track") return "media";
    if (dest == "object" || dest == "embed") return "object";
    if (dest == "empty") return "xhr";
    if (dest == "websocket") return "websocket";
    if (dest == "report") return "csp_report";
    if (dest != "empty") return "other";
  }
  auto u = core::parse_url(request_url);
  if (!u) return "other";
  if (u->scheme == "ws" || u->scheme == "wss") return "websocket";
  if (u->opaque_path) return "other";
  // The extension of the path's last segment.
  const std::string p = core::ascii_lower(u->path);
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // A dot in an earlier segment is no extension: "/v1.2/data" gives "other", while "/a/app.min.js"
  // gives "js" and so "script". With no slash at all, `slash` is npos and the answer is also
  // "other".
  if (dot == std::string::npos || dot < slash) return "other";
  std::string_view ext = std::string_view(p).substr(dot + 1);
  struct E {
    std::string_view ext, type;
  };
  static constexpr E kExt[] = {
      {"js", "script"},     {"mjs", "script"},    {"css", "stylesheet"}, {"png", "image"},  {"jpg", "image"},
      {"jpeg", "image"},    {"gif", "image"},     {"webp", "image"},     {"svg", "image"},  {"ico", "image"},
      {"avif", "image"},    {"bmp", "image"},     {"woff", "font"},      {"woff2", "font"}, {"ttf", "font"},
      {"otf", "font"},      {"eot", "font"},      {"mp4", "media"},      {"webm", "media"}, {"mp3", "media"},
      {"ogg", "media"},     {"m3u8", "media"},    {"wav", "media"},      {"m4a", "media"},  {"json", "xhr"},
  };
  for (auto& e : kExt)
    if (e.ext == ext) return std::string(e.type);
  return "other";
}

nlohmann::json shield_status(Shield& s) {
  ShieldPrefs p = shield_prefs(s);
  nlohmann::json j;
  j["enabled"] = p.enabled;
  j["privacy"] = p.privacy;
  j["annoyances"] = p.annoyances;
  j["cosmetic"] = p.cosmetic;
  j["blocked"] = s.blocked.load();
  j["ready"] = s.ready.load();
  {
    // Each lock is released before the next is taken, so no two are held together. The result is
    // therefore not one single snapshot.
    std::lock_guard lk(s.lists_mu);
    j["tried"] = s.lists_tried;
    nlohmann::json failed = nlohmann::json::array();
    for (const auto& f : s.list_failures) failed.push_back({{"list", f.list}, {"why", f.why}});
    j["failed"] = std::move(failed);
  }
  std::lock_guard lk(s.last_mu);
  j["last"] = s.last;
  return j;
}

std::vector<std::string> shield_cosmetic_selectors(Shield& s, std::string_view page_url) {
  if (!cosmetic_page(s, page_url)) return {};
  auto engine = shield_engine(s);
  auto r = engine->cosmetic_resources(page_url);
  // ascending byte order already; the sheet keeps the smallest ones
  if (r.hide_selectors.size() > kMaxSelectors) r.hide_selectors.resize(kMaxSelectors);
  return std::move(r.hide_selectors);
}

std::string shield_cosmetic_script(Shield& s, std::string_view page_url) {
  if (!cosmetic_page(s, page_url)) return {};
  // Checks the preferences a second time. If they were switched off in between, the list is empty
  // and only the base rules are sent.
  std::vector<std::string> sel = shield_cosmetic_selectors(s, page_url);
  std::string css(SHIELD_BASE_CSS);
  if (!sel.empty()) {
    css += '\n';
    for (size_t i = 0; i < sel.size(); ++i) {
      if (i) css += ',';
      css += sel[i];
    }
    // The selectors share one rule, and a browser discards a whole rule if one of its selectors
    // does not parse. The base rules stand apart and are not lost with it.
    css += "{display:none!important}";
  }
  // The function wrapper keeps `css`, `s` and `p` out of the page's globals.
  std::string js = "(function(){var css=";
  js += json_text(css);
  js += ';';
  js += kStyleElement;
  // Assigning textContent replaces the sheet, so running this again in the same document removes
  // what shield_dom_script appended. The harvest looks at the first 500 elements with an id or
  // class and posts up to 200 of each kind. It runs once the document is parsed and again after
  // 1400 ms, for elements added late. `seen` has no prototype, so names such as "constructor" are
  // not mistaken for ones already met.
  js +=
      "s.textContent=css;"
      "function harvest(){try{"
      "var seen=Object.create(null),ids=[],classes=[];"
      "var els=document.querySelectorAll(\"[id],[class]\");"
      "for(var i=0;i<els.length&&i<500;i++){var e=els[i];"
      "var id=e.id;if(typeof id===\"string\"&&id&&!seen[\"#\"+id]){seen[\"#\"+id]=1;ids.push(id);}"
      "var cl=e.classList;if(cl)for(var j=0;j<cl.length;j++){var c=cl[j];"
      "if(c&&!seen[\".\"+c]){seen[\".\"+c]=1;classes.push(c);}}}"
      "var msg=JSON.stringify({cmd:\"shield-dom\",ids:ids.slice(0,200),classes:classes.slice(0,200)});"
      "if(window.ipc&&window.ipc.postMessage)window.ipc.postMessage(msg);"
      "else if(window.chrome&&window.chrome.webview)window.chrome.webview.postMessage(msg);"
      "}catch(e){}}"
      "if(document.readyState===\"loading\")document.addEventListener(\"DOMContentLoaded\",harvest);"
      "else harvest();"
      "setTimeout(harvest,1400);"
      "})();";
  return js;
}

std::string shield_dom_script(Shield& s, std::string_view page_url, std::span<const std::string> classes,
                              std::span<const std::string> ids) {
  if (!cosmetic_page(s, page_url)) return {};
  if (classes.empty() && ids.empty()) return {};
  auto engine = shield_engine(s);
  auto r = engine->cosmetic_resources(page_url);
  // The selectors looked up by class and id are generic ones, which a page with this exception
  // must not get.
  if (r.generichide) return {};
  auto sel = engine->hidden_class_id_selectors(classes, ids, r.exceptions);
  if (sel.empty()) return {};
  std::string css;
  for (size_t i = 0; i < sel.size(); ++i) {
    if (i) css += ',';
    css += sel[i];
  }
  css += "{display:none!important}";
  std::string js = "(function(){";
  js += kStyleElement;
  // Appends, so the rules already in the sheet stay. If the element does not exist yet,
  // kStyleElement has just made it.
  js += "s.textContent+=";
  js += json_text("\n" + css);
  js += ";})();";
  return js;
}

}  // namespace ombrix::shield
