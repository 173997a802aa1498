#include "shield/handover.h"

#include <charconv>

#include "core/text.h"

namespace ombrix::shield {

namespace {

constexpr std::string_view kMagic = "ombrix-shield 1\n";

// Reads "<key> <decimal>\n" at the front of `in`, consuming it.
template <class T>
std::optional<T> field(std::string_view& in, std::string_view key) {
  if (!in.starts_with(key) || in.size() <= key.size() || in[key.size()] != ' ') return std::nullopt;
  std::string_view rest = in.substr(key.size() + 1);
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos || nl == 0 || nl > 20) return std::nullopt;
  std::string_view digits = rest.substr(0, nl);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  in = rest.substr(nl + 1);
  return v;
}

}  // namespace

std::string encode_handover(uint32_t prefs, const std::string* rules) {
  std::string out(kMagic);
  out += "prefs " + std::to_string(prefs) + "\n";
  if (rules) {
    out += "rules " + std::to_string(rules->size()) + "\n";
    out += *rules;
  }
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
  auto n = field<uint64_t>(in, "rules");
  if (!n || *n != in.size()) return std::nullopt;
  h.rules = in;
  return h;
}

ShieldAgent::ShieldAgent() : shield_(shield_create(ShieldPrefs::unpack(0))) {}

void ShieldAgent::apply(const Handover& h) {
  configured_ = true;
  set_shield_prefs(*shield_, ShieldPrefs::unpack(h.prefs));
  if (h.rules) set_engine(build_engine(*h.rules));
}

void ShieldAgent::set_engine(std::shared_ptr<const Engine> engine) {
  std::shared_ptr<const Engine> old;
  {
    std::lock_guard lk(shield_->engine_mu);
    old = std::move(shield_->engine);
    shield_->engine = std::move(engine);
  }
}

bool ShieldAgent::check(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest) {
  if (!configured_) return false;
  if (request_url.starts_with("ombrix:") || request_url.starts_with("OMBRIX:")) return false;
  // Sec-Fetch-Dest "document" is the top-level navigation only (frames say "iframe"), and the
  // page address still names the page being left while it is requested.
  const bool top = core::ascii_lower(sec_fetch_dest) == "document";
  const std::string type = top ? "document" : request_type_from_dest(sec_fetch_dest, request_url, page_url);
  return should_block(*shield_, request_url, page_url, type);
}

}  // namespace ombrix::shield
