#include "qxmail/letter.h"

#include <chrono>

#include <fmt/format.h>
#include <nettle/chacha-poly1305.h>
#include <nettle/hmac.h>

#include "core/digest.h"
#include "core/json.h"
#include "core/random.h"

namespace ombrix::qxmail {

namespace {

using core::json;
namespace chr = std::chrono;

template <size_t N>
bool unhex_fixed(const json& v, std::array<uint8_t, N>& out) {
  if (!v.is_string()) return false;
  auto b = core::hex_bytes(v.get_ref<const std::string&>());
  if (!b || b->size() != N) return false;
  std::copy(b->begin(), b->end(), out.begin());
  return true;
}

// Digits at s[i..i+n) as a number; -1 when any is not a digit.
int digits(std::string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

}  // namespace

std::string format_rfc3339(UtcTime t) {
  chr::sys_days day{chr::days{t.secs >= 0 ? t.secs / 86400 : -((-t.secs + 86399) / 86400)}};
  int64_t rem = t.secs - int64_t(day.time_since_epoch().count()) * 86400;
  chr::year_month_day ymd{day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                unsigned(ymd.day()), rem / 3600, rem / 60 % 60, rem % 60);
  if (t.nanos % 1000000 == 0) {
    if (t.nanos) out += fmt::format(".{:03}", t.nanos / 1000000);
  } else if (t.nanos % 1000 == 0) {
    out += fmt::format(".{:06}", t.nanos / 1000);
  } else {
    out += fmt::format(".{:09}", t.nanos);
  }
  return out + "Z";
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DD T HH:MM:SS [.f+] (Z | +HH:MM | -HH:MM)
  int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  chr::year_month_day ymd{chr::year{y}, chr::month{unsigned(mo)}, chr::day{unsigned(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t i = 19;
  uint32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    size_t n = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
      if (n < 9) nanos = nanos * 10 + uint32_t(s[i] - '0');
    if (n == 0) return std::nullopt;
    for (; n < 9; ++n) nanos *= 10;
  }
  if (i >= s.size()) return std::nullopt;
  int64_t offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    if (oh < 0 || om < 0 || s[i + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = (s[i] == '-' ? -1 : 1) * int64_t(oh * 3600 + om * 60);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  int64_t days = chr::sys_days(ymd).time_since_epoch().count();
  return UtcTime{days * 86400 + h * 3600 + mi * 60 + se - offset, nanos};
}

UtcTime utc_now() {
  auto ns = chr::duration_cast<chr::nanoseconds>(chr::system_clock::now().time_since_epoch()).count();
  int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return UtcTime{secs, uint32_t(ns - secs * 1000000000)};
}

core::SecretBytes<32> derive_letter_key(const core::SecretBytes<32>& shared, std::string_view sender,
                                        std::string_view recipient) {
  core::SecretBytes<32> prk, key;
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, kLetterLabel.size(), reinterpret_cast<const uint8_t*>(kLetterLabel.data()));
  hmac_sha256_update(&ctx, shared.size(), shared.data());
  hmac_sha256_digest(&ctx, prk.size(), prk.data());
  hmac_sha256_set_key(&ctx, prk.size(), prk.data());
  hmac_sha256_update(&ctx, sender.size(), reinterpret_cast<const uint8_t*>(sender.data()));
  const uint8_t bar = '|', one = 1;
  hmac_sha256_update(&ctx, 1, &bar);
  hmac_sha256_update(&ctx, recipient.size(), reinterpret_cast<const uint8_t*>(recipient.data()));
  hmac_sha256_update(&ctx, 1, &one);
  hmac_sha256_digest(&ctx, key.size(), key.data());
  core::wipe(&ctx, sizeof ctx);
  return key;
}

std::string sender_text(const StoredId& id) { return id.hood ? *id.hood : id.handle; }

SealedLetter seal_letter(const StoredId& sender, const Recipient& to, const Key32& to_key, std::string_view subject,
                         std::string_view body, const SealDraws& draws) {
  SealedLetter out;
  core::SecretBytes<32> eph_secret;
  if (draws.eph_secret) eph_secret = *draws.eph_secret;
  else core::random_fill(std::span(eph_secret.data(), eph_secret.size()));
  out.eph = x25519_public(eph_secret);
  core::SecretBytes<32> shared = x25519_shared(eph_secret, to_key);
  std::string from_text = sender_text(sender);
  core::SecretBytes<32> key = derive_letter_key(shared, from_text, to.text);
  if (draws.nonce) out.nonce = *draws.nonce;
  else core::random_fill(out.nonce);

  std::string plain = core::dump_compact(json{{"body", body}, {"subject", subject}});
  out.ct.resize(plain.size() + CHACHA_POLY1305_DIGEST_SIZE);
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key.data());
  chacha_poly1305_set_nonce(&ctx, out.nonce.data());
  chacha_poly1305_encrypt(&ctx, plain.size(), out.ct.data(), reinterpret_cast<const uint8_t*>(plain.data()));
  chacha_poly1305_digest(&ctx, CHACHA_POLY1305_DIGEST_SIZE, out.ct.data() + plain.size());
  core::wipe(&ctx, sizeof ctx);
  core::wipe(plain);

  out.from = "@" + from_text;
  out.to = "@" + to.text;
  out.from_pk = sender.public_key;
  out.sent_at = draws.sent_at ? *draws.sent_at : utc_now();
  return out;
}

std::string pack_letter(const SealedLetter& l) {
  // Written by hand in member order: the hex members need no escaping, and the large ones are
  // copied once instead of going through the JSON serialiser.
  std::string out;
  out.reserve(160 + l.from.size() + l.to.size() + 2 * l.ct.size());
  out += "{\"v\":1,\"from\":";
  out += core::dump_compact(json(l.from));
  out += ",\"to\":";
  out += core::dump_compact(json(l.to));
  out += ",\"sent_at\":\"" + format_rfc3339(l.sent_at);
  out += "\",\"nonce\":\"" + core::hex_lower(l.nonce);
  out += "\",\"eph\":\"" + core::hex_lower(l.eph);
  out += "\",\"from_pk\":\"" + core::hex_lower(l.from_pk);
  out += "\",\"ct\":\"";
  out += core::hex_lower(l.ct);
  out += "\"}";
  return out;
}

MailResult<SealedLetter> unpack_letter(std::string_view bytes) {
  auto parsed = core::parse_strict(bytes);
  if (!parsed) return fail(MailErrorKind::Crypto);
  static const char* const kMembers[] = {"v", "from", "to", "sent_at", "nonce", "eph", "from_pk", "ct"};
  json m[8];
  bool has[8] = {};
  if (parsed->is_object()) {
    for (int k = 0; k < 8; ++k) {
      auto it = parsed->find(kMembers[k]);
      if (it != parsed->end()) m[k] = *it, has[k] = true;
    }
  } else if (parsed->is_array() && parsed->size() == 8) {
    for (int k = 0; k < 8; ++k) m[k] = (*parsed)[k], has[k] = true;
  } else {
    return fail(MailErrorKind::Crypto);
  }
  for (int k : {0, 1, 2, 3, 4, 5, 7})
    if (!has[k]) return fail(MailErrorKind::Crypto);
  if (!m[0].is_number_integer()) return fail(MailErrorKind::Crypto);
  if (m[0].is_number_unsigned() ? m[0].get<uint64_t>() > 255 : (m[0].get<int64_t>() < 0 || m[0].get<int64_t>() > 255))
    return fail(MailErrorKind::Crypto);
  for (int k : {1, 2, 3, 4, 5, 7})
    if (!m[k].is_string()) return fail(MailErrorKind::Crypto);
  SealedLetter l;
  l.from = m[1].get<std::string>();
  l.to = m[2].get<std::string>();
  auto t = parse_rfc3339(m[3].get_ref<const std::string&>());
  if (!t) return fail(MailErrorKind::Crypto);
  l.sent_at = *t;
  auto ct = core::hex_bytes(m[7].get_ref<const std::string&>());
  if (!ct) return fail(MailErrorKind::Crypto);
  l.ct = std::move(*ct);
  if (!unhex_fixed(m[4], l.nonce) || !unhex_fixed(m[5], l.eph)) return fail(MailErrorKind::Crypto);
  if (!has[6] || !unhex_fixed(m[6], l.from_pk)) l.from_pk = {};
  return l;
}

MailResult<OpenedLetter> open_letter(const StoredId& id, const SealedLetter& l) {
  core::SecretBytes<32> shared = x25519_shared(id.secret, l.eph);
  auto from = read_recipient(l.from);
  if (!from) return std::unexpected(from.error());
  auto to = read_recipient(l.to);
  if (!to) return std::unexpected(to.error());
  core::SecretBytes<32> key = derive_letter_key(shared, from->text, to->text);
  if (l.ct.size() < CHACHA_POLY1305_DIGEST_SIZE) return fail(MailErrorKind::Crypto);
  size_t n = l.ct.size() - CHACHA_POLY1305_DIGEST_SIZE;
  std::string plain(n, '\0');
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key.data());
  chacha_poly1305_set_nonce(&ctx, l.nonce.data());
  chacha_poly1305_decrypt(&ctx, n, reinterpret_cast<uint8_t*>(plain.data()), l.ct.data());
  uint8_t tag[CHACHA_POLY1305_DIGEST_SIZE];
  chacha_poly1305_digest(&ctx, sizeof tag, tag);
  core::wipe(&ctx, sizeof ctx);
  if (!core::ct_equal(tag, sizeof tag, l.ct.data() + n, sizeof tag)) {
    core::wipe(plain);
    return fail(MailErrorKind::Crypto);
  }
  auto v = core::parse_strict(plain);
  core::wipe(plain);
  if (!v) return fail(MailErrorKind::Crypto);
  OpenedLetter out{l.from, l.to, "", "", l.sent_at};
  if (v->is_object()) {
    if (auto it = v->find("subject"); it != v->end() && it->is_string()) out.subject = it->get<std::string>();
    if (auto it = v->find("body"); it != v->end() && it->is_string()) out.body = it->get<std::string>();
  }
  return out;
}

}  // namespace ombrix::qxmail
