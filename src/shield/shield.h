// The Shield: the ad and tracker blocker of the page view. One shared Shield per process holds the
// filter engine in use, the settings, the block counter and the host of the last blocked request.
// The user-interface thread asks it about every request and page; refresher threads replace its
// engine with one built from public filter lists.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shield/engine.h"

namespace ombrix::shield {

// The four settings, stored as the desk preferences adblock, adblock_privacy, adblock_annoyances
// and adblock_cosmetic (all true by default).
struct ShieldPrefs {
  bool enabled = true;     // network filtering and everything else of the Shield
  bool privacy = true;     // the privacy lists are loaded
  bool annoyances = true;  // the annoyance lists are loaded
  bool cosmetic = true;    // element hiding (only together with enabled)
  bool operator==(const ShieldPrefs&) const = default;

  // The packed word: byte 0 enabled, byte 1 privacy, byte 2 annoyances, byte 3 cosmetic (0 or 1).
  uint32_t pack() const;
  static ShieldPrefs unpack(uint32_t word);  // any non-zero byte is true
};

struct Shield {
  std::mutex last_mu;
  std::string last;  // host (lower case) of the most recently blocked request
  std::mutex engine_mu;
  std::shared_ptr<const Engine> engine;
  std::atomic<uint64_t> blocked{0};     // requests blocked since start; never reset
  std::atomic<uint64_t> generation{0};  // refresher runs started
  std::mutex prefs_mu;
  ShieldPrefs prefs;
  std::atomic<bool> ready{false};  // an engine built from filter lists has been installed
  // Called on the refresher thread after it installed an engine; set before the first refresh.
  std::function<void()> on_engine;

  // The downloads of the latest run that finished them: which lists failed and why, in words.
  struct ListFailure {
    std::string list;  // the list's name ("EasyList")
    std::string why;   // "could not be reached", "answered with status 404", ...
    bool operator==(const ListFailure&) const = default;
  };
  std::mutex lists_mu;
  bool lists_tried = false;  // a run has finished its downloads
  std::vector<ListFailure> list_failures;
  // Called on the refresher thread when a run has recorded the above; set before the first refresh.
  std::function<void()> on_lists;
};
using ShieldHandle = std::shared_ptr<Shield>;

// Built-in data.
extern const std::string_view SHIELD_CORE_RULES;  // the built-in rule list
extern const std::string_view SHIELD_BASE_CSS;    // the base cosmetic style sheet
extern const std::span<const std::string_view> EXEMPT_HOSTS;        // never filtered (pages and requests)
extern const std::span<const std::string_view> VIDEO_SEARCH_HOSTS;  // search site, its video site, short links
extern const std::span<const std::string_view> CAPTCHA_HOSTS;       // requests never filtered
extern const std::string_view FAUCET_HOST;                          // pages never filtered

// Makes the Shield: engine from SHIELD_CORE_RULES, `prefs`, counters 0, not ready; then starts the
// first list refresh (shield_refresh_spawn).
ShieldHandle shield_new(ShieldPrefs prefs);
// The same without starting a refresh.
ShieldHandle shield_create(ShieldPrefs prefs);

ShieldPrefs shield_prefs(Shield& s);
void set_shield_prefs(Shield& s, ShieldPrefs prefs);
// Whether a settings change calls for a list refresh: the Shield is on afterwards and it was off
// before, or the privacy or annoyance lists changed. The cosmetic switch alone, and switching off,
// never do.
bool shield_prefs_need_refresh(ShieldPrefs before, ShieldPrefs after);

// True when the request is to be answered with the block answer. Never fails: anything the
// engine cannot take is allowed.
bool should_block(Shield& s, std::string_view request_url, std::string_view page_url, std::string_view request_type);
// Counts one blocked request: `blocked` + 1 and `last` = its host. For blocks decided elsewhere
// (the page view's web process checks its requests with its own copy of the engine).
void shield_note_block(Shield& s, std::string_view request_url);
// The engine in force, read under the engine lock.
std::shared_ptr<const Engine> shield_engine(Shield& s);

// The request type for a web-view resource context (the numbering of the Windows web view:
// 1 document, 2 stylesheet, 3 image, 4 media, 5 font, 6 script, 7 XHR, 8 fetch, 11 websocket,
// 14 ping, 15 CSP report; anything else is "other").
std::string request_type(int resource_context, std::string_view request_url, std::string_view page_url);
// The request type on Linux, where the web process sees request headers: from Sec-Fetch-Dest when
// present, else from the file extension of the address, else "other".
std::string request_type_from_dest(std::string_view sec_fetch_dest, std::string_view request_url,
                                   std::string_view page_url);

// The block answer of the headless backend (the GTK backend cancels the request instead).
struct BlockAnswer {
  int status = 204;
  std::string_view reason = "Blocked";
  std::string_view headers =
      "Content-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n";
};

// {enabled, privacy, annoyances, cosmetic, blocked, ready, last, tried, failed}: `tried` once a
// run has finished its downloads, `failed` the lists it could not download as {list, why}.
nlohmann::json shield_status(Shield& s);

// The page script that installs the cosmetic style sheet and reports the page's ids and classes
// back as the "shield-dom" command; "" for nothing.
std::string shield_cosmetic_script(Shield& s, std::string_view page_url);
// The script that adds hide rules for the reported classes and ids; "" for nothing.
std::string shield_dom_script(Shield& s, std::string_view page_url, std::span<const std::string> classes,
                              std::span<const std::string> ids);
// The hide selectors for one page, in the order the cosmetic style sheet uses (base sheet not
// included): what the web-process extension applies where it styles pages itself.
std::vector<std::string> shield_cosmetic_selectors(Shield& s, std::string_view page_url);

bool shield_exempt_host(std::string_view url);

// Helpers on an address text.
std::string url_host_lower(std::string_view url);
bool is_own_page(std::string_view url);
bool is_video_search_host(std::string_view url);
bool is_captcha_request(std::string_view url);
bool is_faucet_host(std::string_view url);

// ---- filter-list refresher ----

enum class ListKind : uint8_t { Core = 0, Privacy = 1, Annoyances = 2, Always = 3 };
struct ShieldList {
  std::string_view endpoint;  // name of the download address in the endpoints table
  std::string_view file;      // cache file name
  ListKind kind;
  std::string_view name;  // what the Shield page calls it
};
extern const std::span<const ShieldList> SHIELD_LISTS;

// The cache folder "shield" in the data folder, created (with parents) on every call; failures
// are ignored.
std::filesystem::path shield_dir();

// Raises `generation` and starts the thread "ombrix-shield" running shield_refresh with the new
// run number. Returns at once; a thread that cannot start means no run.
void shield_refresh_spawn(const ShieldHandle& s);
// One refresher run: cached lists first, then downloads (see refresh.cpp).
void shield_refresh(const ShieldHandle& s, uint64_t run);

}  // namespace ombrix::shield
