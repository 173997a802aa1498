#include "qxmail/names.h"

#include <algorithm>
#include <vector>

#include "core/digest.h"
#include "core/keccak.h"
#include "core/text.h"

namespace ombrix::qxmail {

namespace {
constexpr std::string_view kReserved[] = {"www",   "ens",    "eth",     "nic",     "qns",      "mail",
                                          "root",  "hood",   "email",   "qxmail",  "admin",    "ombrix",
                                          "qoxmail", "support", "registry", "resolver", "official", "localhost"};
constexpr std::string_view kSuffix = ".hood";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

std::string_view drop_ats(std::string_view text) {
  while (!text.empty() && text.front() == '@') text.remove_prefix(1);
  return text;
}

MailResult<std::string> hood_normalize(std::string_view text) {
  std::string_view t = drop_ats(core::trim_space(text));
  if (t.empty()) return fail(MailErrorKind::BadName);
  std::string label = core::ascii_lower(t);
  if (label.size() > 4 && label.ends_with(kSuffix)) label.resize(label.size() - kSuffix.size());
  if (label.size() < 3 || label.size() > 32 || label.starts_with("0x")) return fail(MailErrorKind::BadName);
  if (label.find('.') != std::string::npos) return fail(MailErrorKind::BadName);
  if (label.front() == '-' || label.back() == '-') return fail(MailErrorKind::BadName);
  if (!std::all_of(label.begin(), label.end(), [](char c) { return c == '-' || is_lower_alnum(c); }))
    return fail(MailErrorKind::BadName);
  if (is_reserved_hood(label)) return fail(MailErrorKind::ReservedName);
  return label + std::string(kSuffix);
}

bool is_hood_name(std::string_view text) {
  std::string t = core::ascii_lower(drop_ats(core::trim_space(text)));
  return t.size() > kSuffix.size() && t.ends_with(kSuffix);
}

bool is_reserved_hood(std::string_view label) {
  return std::find(std::begin(kReserved), std::end(kReserved), label) != std::end(kReserved);
}

std::array<uint8_t, 32> hood_namehash(std::string_view text) {
  std::string_view t = core::trim_space(text);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  std::string s = core::ascii_lower(t);
  std::vector<std::string_view> labels;
  for (size_t i = 0; i <= s.size();) {
    size_t dot = std::min(s.find('.', i), s.size());
    if (dot > i) labels.emplace_back(std::string_view(s).substr(i, dot - i));
    i = dot + 1;
  }
  std::array<uint8_t, 32> node{};
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    auto lh = core::keccak256(*it);
    uint8_t in[64];
    std::copy(node.begin(), node.end(), in);
    std::copy(lh.begin(), lh.end(), in + 32);
    node = core::keccak256(std::span<const uint8_t>(in, 64));
  }
  return node;
}

std::string hood_node_text(std::string_view name) {
  auto n = hood_namehash(name);
  return "0x" + core::hex_lower(n);
}

MailResult<std::string> handle_normalize(std::string_view text) {
  std::string h = core::ascii_lower(drop_ats(core::trim_space(text)));
  if (h.starts_with("0x") || h.size() < 3 || h.size() > 32 || is_hood_name(h)) return fail(MailErrorKind::BadHandle);
  if (!std::all_of(h.begin(), h.end(), [](char c) { return is_lower_alnum(c) || c == '.' || c == '_' || c == '-'; }))
    return fail(MailErrorKind::BadHandle);
  return h;
}

std::string_view recipient_kind_text(RecipientKind k) {
  switch (k) {
    case RecipientKind::Hood: return "hood";
    case RecipientKind::Handle: return "handle";
    case RecipientKind::Account: return "account";
  }
  return "handle";
}

MailResult<Recipient> read_recipient(std::string_view text) {
  std::string_view rest = drop_ats(core::trim_space(text));
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    std::string_view a = core::trim_space(rest);
    if (a.size() != 42 || !std::all_of(a.begin() + 2, a.end(), is_hex)) return fail(MailErrorKind::BadAddress);
    return Recipient{RecipientKind::Account, "0x" + core::ascii_lower(a.substr(2))};
  }
  if (is_hood_name(rest)) {
    auto n = hood_normalize(rest);
    if (!n) return std::unexpected(n.error());
    return Recipient{RecipientKind::Hood, *n};
  }
  auto h = handle_normalize(rest);
  if (!h) return std::unexpected(h.error());
  return Recipient{RecipientKind::Handle, *h};
}

}  // namespace ombrix::qxmail
