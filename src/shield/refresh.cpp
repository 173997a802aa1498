// The filter-list refresher: replaces the Shield's engine in the background, first with one built
// from the lists cached on disk, then with one built from fresh downloads (which renew the cache).
// Runs may overlap; only the most recently started one installs its engines.
#include <optional>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/log.h"
#include "core/thread.h"
#include "shield/shield.h"
#include "core/text.h"

namespace ombrix::shield {

namespace {

constexpr ShieldList kLists[] = {
    {"shield.easylist", "easylist.txt", ListKind::Core, "EasyList"},
    {"shield.easyprivacy", "easyprivacy.txt", ListKind::Privacy, "EasyPrivacy"},
    {"shield.ubo-filters", "ubo-filters.min.txt", ListKind::Core, "uBlock filters"},
    {"shield.ubo-privacy", "ubo-privacy.min.txt", ListKind::Privacy, "uBlock privacy"},
    {"shield.ubo-badware", "ubo-badware.min.txt", ListKind::Always, "uBlock badware risks"},
    {"shield.ubo-quick-fixes", "ubo-quick-fixes.min.txt", ListKind::Always, "uBlock quick fixes"},
    {"shield.ubo-unbreak", "ubo-unbreak.min.txt", ListKind::Always, "uBlock unbreak"},
    {"shield.fanboy-cookie", "fanboy-cookiemonster.txt", ListKind::Annoyances, "Fanboy cookie list"},
    {"shield.ubo-annoyances", "ubo-annoyances.min.txt", ListKind::Annoyances, "uBlock annoyances"},
};

constexpr std::string_view kTarget = "ombrix::shield";
constexpr size_t kMinListBytes = 80;  // anything this short is an error page, not a list

bool used(const ShieldList& l, const ShieldPrefs& p) {
  switch (l.kind) {
    case ListKind::Core:
    case ListKind::Always: return true;
    case ListKind::Privacy: return p.privacy;
    case ListKind::Annoyances: return p.annoyances;
  }
  return false;
}

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view s) {
  if (core::valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t len = core::utf8_char_len(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

// The body as text in the character set the response declares (UTF-8 when none).
std::string body_text(const core::HttpResponse& r) {
  std::string ct = core::ascii_lower(r.header("content-type"));
  size_t cs = ct.find("charset=");
  std::string charset;
  if (cs != std::string::npos) {
    charset = ct.substr(cs + 8);
    size_t end = charset.find_first_of("; ");
    if (end != std::string::npos) charset.resize(end);
    if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "windows-1252") {
    std::string out;
    out.reserve(r.body.size());
    for (unsigned char c : r.body) {
      if (c < 0x80) {
        out.push_back(char(c));
      } else {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
      }
    }
    return out;
  }
  return repair_utf8(r.body);
}

// Why a download gave no list, in the words the Shield page shows.
std::string failure_words(const std::expected<core::HttpResponse, core::HttpError>& r) {
  if (!r) {
    switch (r.error().kind) {
      case core::HttpErrorKind::Timeout: return "did not answer in time";
      case core::HttpErrorKind::Body: return "sent an answer that could not be read";
      case core::HttpErrorKind::Transport: break;
    }
    return "could not be reached";
  }
  if (r->status < 200 || r->status > 299) return "answered with status " + std::to_string(r->status);
  return "sent an empty list";
}

// Keeps the run's account of its downloads unless a newer run has started, and tells the shell.
void record_failures(const ShieldHandle& s, uint64_t run, std::vector<Shield::ListFailure> failures) {
  if (s->generation.load() != run) return;
  {
    std::lock_guard lk(s->lists_mu);
    s->lists_tried = true;
    s->list_failures = std::move(failures);
  }
  if (s->on_lists) s->on_lists();
}

// Builds and installs an engine unless a newer run has started. True when installed.
bool install(const ShieldHandle& s, uint64_t run, std::string text) {
  auto engine = build_engine(text);
  std::string().swap(text);  // the engine keeps what it needs
  if (s->generation.load() != run) return false;
  std::shared_ptr<const Engine> old;
  {
    std::lock_guard lk(s->engine_mu);
    old = std::move(s->engine);
    s->engine = std::move(engine);
  }
  s->ready.store(true);
  if (s->on_engine) s->on_engine();
  return true;  // the old engine is dropped here, on this thread
}

}  // namespace

const std::span<const ShieldList> SHIELD_LISTS = kLists;

std::filesystem::path shield_dir() {
  std::filesystem::path d = core::data_dir() / "shield";
  core::create_private_dirs(d);
  return d;
}

ShieldHandle shield_new(ShieldPrefs prefs) {
  auto s = shield_create(prefs);
  shield_refresh_spawn(s);
  return s;
}

void shield_refresh_spawn(const ShieldHandle& s) {
  uint64_t run = s->generation.fetch_add(1) + 1;
  ShieldHandle keep = s;
  core::spawn_named("ombrix-shield", [keep, run] { shield_refresh(keep, run); });
}

void shield_refresh(const ShieldHandle& s, uint64_t run) {
  const ShieldPrefs prefs = shield_prefs(*s);
  if (!prefs.enabled) return;

  // Phase 1: the cached copies.
  std::string text(SHIELD_CORE_RULES);
  text += '\n';
  size_t count = 0;
  std::vector<std::optional<std::string>> cached(SHIELD_LISTS.size());
  for (size_t i = 0; i < SHIELD_LISTS.size(); ++i) {
    const ShieldList& l = SHIELD_LISTS[i];
    if (!used(l, prefs)) continue;
    auto r = core::read_user_file(shield_dir() / l.file, "limit.file.list");
    if (!r || !*r) continue;
    std::string& body = **r;
    if (body.size() <= kMinListBytes || !core::valid_utf8(body)) continue;
    text += body;
    text += '\n';
    ++count;
    cached[i] = std::move(body);
  }
  if (count >= 2 && install(s, run, std::move(text)))
    core::log_info(kTarget, "ombrix-shield: loaded {} cached lists", count);
  text.clear();
  text.shrink_to_fit();

  // Phase 2: fresh downloads, one after the other.
  std::unique_ptr<core::HttpClient> http;
  try {
    core::HttpOptions o;
    o.user_agent = "ombrix-shield/0.1";
    o.timeout_secs = 25;
    o.max_body_bytes = core::limit("limit.body.shield");
    http = std::make_unique<core::HttpClient>(o);
  } catch (...) {
    return;
  }
  std::string fresh(SHIELD_CORE_RULES);
  fresh += '\n';
  size_t downloaded = 0, usable = 0;
  std::vector<Shield::ListFailure> failures;
  for (size_t i = 0; i < SHIELD_LISTS.size(); ++i) {
    const ShieldList& l = SHIELD_LISTS[i];
    if (!used(l, prefs)) continue;
    std::string url = core::endpoint(l.endpoint);
    auto resp = http->get(url);
    std::optional<std::string> body;
    if (!resp) {
      if (resp.error().kind != core::HttpErrorKind::Body)
        core::log_warn(kTarget, "ombrix-shield: {} {}", l.file, resp.error().message);
    } else if (resp->status < 200 || resp->status > 299) {
      core::log_warn(kTarget, "ombrix-shield: {} -> {}", l.file, resp->status);
    } else {
      std::string t = body_text(*resp);
      if (t.size() > kMinListBytes) body = std::move(t);
    }
    if (body) {
      (void)core::write_atomic(shield_dir() / l.file, *body, 0600);
      fresh += *body;
      fresh += '\n';
      ++downloaded;
      ++usable;
      continue;
    }
    failures.push_back({std::string(l.name), failure_words(resp)});
    if (cached[i]) {
      // A failed download keeps the copy this run already trusted, so one unreachable server
      // does not take its list out of the engine.
      fresh += *cached[i];
      fresh += '\n';
      ++usable;
    }
  }
  cached.clear();
  if (downloaded >= 1 && usable >= 2 && install(s, run, std::move(fresh)))
    core::log_info(kTarget, "ombrix-shield: compiled {} remote lists", downloaded);
  record_failures(s, run, std::move(failures));
}

}  // namespace ombrix::shield
