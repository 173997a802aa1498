/*
 * Writes and reads the short text message that hands over packed preferences and an optional
 * engine form path, maps that form file, and answers blocking checks with the engine in it. A
 * message passes from decode_handover to ShieldAgent::apply, which sets the preferences and then
 * loads the form. Until apply has run, check blocks nothing. The agent keeps the engine that a
 * load displaced, so that check can go back to it when the form proves damaged during use.
 */
#include "shield/handover.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"

namespace ombrix::shield {

namespace {

constexpr std::string_view kMagic = "ombrix-shield 2\n";

// Reads "<key> <decimal>\n" at the front of `in`, consuming it.
template <class T>
std::optional<T> field(std::string_view& in, std::string_view key) {
  if (!in.starts_with(key) || in.size() <= key.size() || in[key.size()] != ' ') return std::nullopt;
  std::string_view rest = in.substr(key.size() + 1);
  size_t nl = rest.find('\n');
  // Twenty digits are the longest a 64-bit value needs. An empty number is refused too.
  if (nl == std::string_view::npos || nl == 0 || nl > 20) return std::nullopt;
  std::string_view digits = rest.substr(0, nl);
  // Each value has one accepted spelling: "0" passes, "07" does not.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Refuses overflow, such as 4294967296 for a uint32_t, and trailing characters, as in "12x".
  // `in` is still untouched here, so a failed read consumes nothing.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  in = rest.substr(nl + 1);
  return v;
}

// A read-only shared mapping of a whole file.
struct Mapping {
  void* at = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (at != MAP_FAILED) ::munmap(at, size);
  }
};

// Forms far above any list set's are refused before they are mapped.
constexpr off_t kMaxFormBytes = off_t(1) << 30;

}  // namespace

std::string encode_handover(uint32_t prefs, const std::string* form_path) {
  std::string out(kMagic);
  out += "prefs " + std::to_string(prefs) + "\n";
  // The path goes in unescaped: decode_handover takes it back only if it is absolute and holds no
  // line break or NUL.
  if (form_path) out += "form " + *form_path + "\n";
  return out;
}

std::optional<Handover> decode_handover(std::string_view in) {
  if (!in.starts_with(kMagic)) return std::nullopt;
  in.remove_prefix(kMagic.size());
  Handover h;
  auto prefs = field<uint32_t>(in, "prefs");
  if (!prefs) return std::nullopt;
  h.prefs = *prefs;
  if (in.empty()) return h;
  constexpr std::string_view kForm = "form /";
  if (!in.starts_with(kForm) || in.back() != '\n') return std::nullopt;
  // Drops "form " and the final line break but keeps the slash: "form /a\n" has 8 characters, so
  // this takes 2 from offset 5, "/a".
  std::string_view path = in.substr(kForm.size() - 1, in.size() - kForm.size());
  if (path.find('\n') != std::string_view::npos || path.find('\0') != std::string_view::npos) return std::nullopt;
  h.form = path;
  return h;
}

std::shared_ptr<const Engine> load_engine_file(const std::string& path, std::string* why, FormCheck check) {
  auto refuse = [&](std::string reason) -> std::shared_ptr<const Engine> {
    if (why) *why = path + ": " + reason;
    return nullptr;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);  // a FIFO is not waited on
  if (fd < 0) return refuse(std::strerror(errno));
  struct stat st {};
  // An empty file is refused here because mmap fails on a length of zero.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxFormBytes) {
    ::close(fd);
    return refuse("not a form file");
  }
  auto map = std::make_shared<Mapping>();
  map->size = size_t(st.st_size);
  // A whole check reads every page anyway, and one call maps them all.
  const int populate = check == FormCheck::Whole ? MAP_POPULATE : 0;
  map->at = ::mmap(nullptr, map->size, PROT_READ, MAP_SHARED | populate, fd, 0);
  // Saved before close, which may overwrite errno. The mapping itself outlives the descriptor.
  const int err = errno;
  ::close(fd);
  if (map->at == MAP_FAILED) return refuse(std::strerror(err));
  std::string reason;
  // The engine reads the mapped bytes in place, so `map` goes along as their owner and unmaps them
  // when its last holder lets go.
  auto engine = load_engine(std::string_view(static_cast<const char*>(map->at), map->size), map, &reason, check);
  if (!engine) return refuse(reason);
  return engine;
}

ShieldAgent::ShieldAgent() : shield_(shield_create(ShieldPrefs::unpack(0))) {}

bool ShieldAgent::apply(const Handover& h, std::string* why) {
  // Set before the form is tried: when loading fails, apply returns false but the new preferences
  // still hold and checks run with the engine already in place.
  configured_ = true;
  set_shield_prefs(*shield_, ShieldPrefs::unpack(h.prefs));
  return !h.form || load_form(std::string(*h.form), why);
}

bool ShieldAgent::load_form(const std::string& path, std::string* why) {
  auto engine = load_engine_file(path, why, form_check_);
  if (!engine) return false;
  // Taken only after the file is mapped and checked, so the lock covers just the swap. A failed
  // load leaves the current engine alone.
  std::lock_guard lk(shield_->engine_mu);
  before_ = std::move(shield_->engine);
  shield_->engine = engine;
  loaded_ = std::move(engine);
  loaded_path_ = path;
  return true;
}

// Hands out the reason once; the next call gives an empty string until another form is dropped.
std::string ShieldAgent::refusal() { return std::exchange(refusal_, {}); }

bool ShieldAgent::check(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest) {
  const bool blocked = decide(request_url, page_url, sec_fetch_dest);
  // Looked at after deciding, since reading the form is what uncovers damage. The answer just
  // obtained may then be a false "not blocked", so it is discarded and decided again below.
  if (!loaded_ || !loaded_->damaged()) return blocked;
  {
    std::lock_guard lk(shield_->engine_mu);
    // Puts the earlier engine back only if the damaged one is still in use; an engine installed by
    // someone else since then stays.
    if (shield_->engine == loaded_) shield_->engine = std::move(before_);
  }
  refusal_ = loaded_path_ + ": " + loaded_->damage();
  loaded_.reset();
  before_.reset();
  return decide(request_url, page_url, sec_fetch_dest);
}

bool ShieldAgent::decide(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest) {
  if (!configured_) return false;
  if (request_url.starts_with("ombrix:") || request_url.starts_with("OMBRIX:")) return false;
  // Sec-Fetch-Dest "document" is the top-level navigation only (frames say "iframe"), and the
  // page address still names the page being left while it is requested.
  const bool top = core::ascii_lower(sec_fetch_dest) == "document";
  const std::string type = top ? "document" : request_type_from_dest(sec_fetch_dest, request_url, page_url);
  return should_block(*shield_, request_url, page_url, type);
}

}  // namespace ombrix::shield
