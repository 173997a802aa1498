/*
 * Turns the text of a signed identity record into a proof that names its subject, or into nothing.
 * The text is parsed strictly into a record, the record is written out again as a fixed message,
 * and that message is hashed and combined with the signature to recover the signer's address,
 * which must be in the issuer list. Timestamps are reduced to UTC instants first, because both the
 * message and the expiry check use them. No state is kept between calls: the clock, the
 * environment and the file are read when asked for.
 */
#include "identity/attestation.h"

#include <chrono>
#include <cstdlib>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/keccak.h"
#include "core/text.h"

namespace ombrix::identity {

using core::json;

// ---------------------------------------------------------------------------------------------
// Time

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year and the month formula
  // needs no leap case. January and February therefore belong to the year before.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: January of year 0 becomes y
  // = -1, era -1, yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// A single cursor, i, moves left to right; each helper either consumes its characters or fails,
// and the cursor must end exactly at the end of the text.
std::optional<Instant> parse_rfc3339(std::string_view t) {
  size_t i = 0;
  auto digits = [&](size_t n, int& out) {
    if (i + n > t.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = t[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  };
  auto lit = [&](auto pred) {
    if (i >= t.size() || !pred(t[i])) return false;
    ++i;
    return true;
  };
  int year, month, day, hour, minute, second;
  // The order of the calls is the order of the text. The first failure stops the chain, so the
  // numbers are read further down only once each of them has been set.
  if (!digits(4, year) || !lit([](char c) { return c == '-'; }) || !digits(2, month) ||
      !lit([](char c) { return c == '-'; }) || !digits(2, day) ||
      !lit([](char c) { return c == 'T' || c == 't' || c == ' '; }) || !digits(2, hour) ||
      !lit([](char c) { return c == ':'; }) || !digits(2, minute) || !lit([](char c) { return c == ':'; }) ||
      !digits(2, second))
    return std::nullopt;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  // The month has to be checked before it indexes the table. 2024-02-29 passes with a limit of 29,
  // while 2023-02-29 is refused.
  if (day > mdays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  // Second 60 is accepted for leap seconds and gives the same count as second 0 of the next
  // minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  uint32_t nanos = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    size_t start = i;
    // The weight of the first digit after the point: ".25" gives 2 * 100000000 + 5 * 10000000 =
    // 250000000. After nine digits the scale is 0, so further digits are accepted but add nothing.
    uint32_t scale = 100000000;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      nanos += static_cast<uint32_t>(t[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    // A point must be followed by at least one digit.
    if (i == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    int sign = t[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!digits(2, oh) || !lit([](char c) { return c == ':'; }) || !digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // The offset is how far local time runs ahead of UTC, so it is subtracted:
  // 2024-01-01T02:00:00+02:00 has offset 7200 and becomes midnight UTC, 1704067200.
  int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                 hour * 3600 + minute * 60 + second - offset;
  return Instant{secs, nanos};
}

Instant now() {
  if (core::test_clock_active()) {
    uint64_t ms = core::unix_millis();
    return Instant{static_cast<int64_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000000u};
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
  int64_t s = ns / 1000000000;
  int64_t f = ns % 1000000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For ns =
  // -1, s = 0 and f = -1 become s = -1 and f = 999999999, which keeps the fraction in its range.
  if (f < 0) { f += 1000000000; --s; }
  return Instant{s, static_cast<uint32_t>(f)};
}

// ---------------------------------------------------------------------------------------------
// The record

std::string claim_text(const Claim& c) {
  // These spellings go into the signed message, so changing one changes the hash for records that
  // carry the claim. They must also stay in step with plain_claim, which reads them back.
  switch (c.kind) {
    case ClaimKind::AgeOver18: return "AgeOver18";
    case ClaimKind::UniqueHuman: return "UniqueHuman";
    case ClaimKind::SanctionsClear: return "SanctionsClear";
    case ClaimKind::Jurisdiction: return "Jurisdiction:" + c.jurisdiction;
  }
  return {};
}

namespace {

std::optional<ClaimKind> plain_claim(const std::string& name) {
  if (name == "AgeOver18") return ClaimKind::AgeOver18;
  if (name == "UniqueHuman") return ClaimKind::UniqueHuman;
  if (name == "SanctionsClear") return ClaimKind::SanctionsClear;
  return std::nullopt;
}

// A claim is either a bare name or an object with exactly one member. Jurisdiction needs the
// object form with a string value, so the bare name "Jurisdiction" is refused.
std::optional<Claim> read_claim(const json& v) {
  if (v.is_string()) {
    if (auto k = plain_claim(v.get_ref<const std::string&>())) return Claim{*k, {}};
    return std::nullopt;
  }
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.begin();
  const std::string& name = it.key();
  const json& val = it.value();
  if (name == "Jurisdiction") {
    if (!val.is_string()) return std::nullopt;
    return Claim{ClaimKind::Jurisdiction, val.get<std::string>()};
  }
  // The object form of a plain claim must carry null, as in {"AgeOver18":null}.
  if (auto k = plain_claim(name); k && val.is_null()) return Claim{*k, {}};
  return std::nullopt;
}

// Pointers into the parsed document, valid only while it lives; a null pointer marks an absent
// member.
struct Raw {
  const json* v[9] = {};
};

// The position is the field's number: parse_attestation uses these indices directly, and the list
// form of the record follows the same order.
constexpr const char* FIELDS[9] = {"id", "subject_handle", "claims", "trust_level", "nullifier",
                                   "issuer", "issued_at", "expires_at", "sig"};

}  // namespace

std::optional<Attestation> parse_attestation(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the JSON library would skip it
  auto doc = core::parse_strict(text);
  if (!doc) return std::nullopt;
  Raw raw;
  if (doc->is_object()) {
    for (int f = 0; f < 9; ++f)
      if (auto it = doc->find(FIELDS[f]); it != doc->end()) raw.v[f] = &*it;
    // Only expires_at, index 7, may be absent; the list form has to hold null in its place.
    // Unknown members of an object are ignored.
    for (int f = 0; f < 9; ++f)
      if (!raw.v[f] && f != 7) return std::nullopt;
  } else if (doc->is_array()) {
    if (doc->size() != 9) return std::nullopt;
    for (int f = 0; f < 9; ++f) raw.v[f] = &(*doc)[f];
  } else {
    return std::nullopt;
  }
  Attestation a;
  auto text_at = [&](int f, std::string& out) {
    if (!raw.v[f]->is_string()) return false;
    out = raw.v[f]->get<std::string>();
    return true;
  };
  if (!text_at(0, a.id) || !text_at(1, a.subject_handle) || !text_at(4, a.nullifier) || !text_at(5, a.issuer) ||
      !text_at(8, a.sig))
    return std::nullopt;
  if (!raw.v[2]->is_array()) return std::nullopt;
  for (const auto& c : *raw.v[2]) {
    auto claim = read_claim(c);
    if (!claim) return std::nullopt;
    a.claims.push_back(std::move(*claim));
  }
  const json& tl = *raw.v[3];
  // The range is checked before the cast, since 256 would otherwise turn into trust level 0. A
  // value such as 5.0 is not an integer and is refused.
  if (tl.is_number_unsigned()) {
    if (tl.get<uint64_t>() > 255) return std::nullopt;
    a.trust_level = static_cast<uint8_t>(tl.get<uint64_t>());
  } else if (tl.is_number_integer()) {
    if (tl.get<int64_t>() < 0 || tl.get<int64_t>() > 255) return std::nullopt;
    a.trust_level = static_cast<uint8_t>(tl.get<int64_t>());
  } else {
    return std::nullopt;
  }
  if (!raw.v[6]->is_string()) return std::nullopt;
  auto issued = parse_rfc3339(raw.v[6]->get_ref<const std::string&>());
  if (!issued) return std::nullopt;
  a.issued_at = *issued;
  // An absent expires_at and a null one both mean the record does not expire.
  if (raw.v[7] && !raw.v[7]->is_null()) {
    if (!raw.v[7]->is_string()) return std::nullopt;
    auto exp = parse_rfc3339(raw.v[7]->get_ref<const std::string&>());
    if (!exp) return std::nullopt;
    a.expires_at = *exp;
  }
  return a;
}

std::vector<std::string> trusted_issuers() {
  std::vector<std::string> out;
  const char* v = std::getenv("OMBRIX_TALLYX_ISSUER_ADDRESS");
  if (!v) return out;
  std::string_view all = v;
  // Text that is not valid UTF-8 yields an empty list, which later means no proof.
  if (!core::valid_utf8(all)) return out;
  size_t start = 0;
  // The bound includes the end, so a trailing comma gives one last empty piece, which is dropped.
  // "A,,b" yields "a" and "b".
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string_view::npos) comma = all.size();
    std::string_view piece = core::trim_space(all.substr(start, comma - start));
    if (!piece.empty()) out.push_back(core::ascii_lower(piece));
    start = comma + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The check

std::string attestation_message(const Attestation& a) {
  // Claims keep the order they have in the record; sorting them or dropping repeats would change
  // the signed bytes.
  std::string claims;
  for (size_t i = 0; i < a.claims.size(); ++i) {
    if (i) claims += ',';
    claims += claim_text(a.claims[i]);
  }
  std::string m = "Tallyx Attestation\n";
  m += "id:" + a.id + "\n";
  m += "handle:" + a.subject_handle + "\n";
  m += "trustLevel:" + std::to_string(a.trust_level) + "\n";
  m += "nullifier:" + a.nullifier + "\n";
  m += "claims:" + claims + "\n";
  // Times enter as whole UTC seconds, so the offset a record was written with does not affect the
  // message.
  m += "issuedAt:" + std::to_string(a.issued_at.secs) + "\n";
  // The last line has no newline, and a missing expiry is written as 0.
  m += "expiresAt:" + (a.expires_at ? std::to_string(a.expires_at->secs) : std::string("0"));
  return m;
}

std::array<uint8_t, 32> personal_message_hash(std::string_view message) {
  // The literal is split because "E" is a hex digit and would otherwise be read as part of the
  // \x19 escape. The length counts bytes, not characters.
  std::string data = "\x19" "Ethereum Signed Message:\n" + std::to_string(message.size());
  data.append(message);
  return core::keccak256(std::string_view(data));
}

std::string signer_address(const std::array<uint8_t, 64>& xy) {
  auto h = core::keccak256(std::span<const uint8_t>(xy.data(), xy.size()));
  return "0x" + core::hex_lower(std::span<const uint8_t>(h).subspan(12));
}

namespace {

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The public key (X‖Y) that signed `digest`, accepting only r, s in [1, n), v in 0..3, a valid R
// and a low s.
std::optional<std::array<uint8_t, 64>> recover_low_s(const std::array<uint8_t, 32>& digest,
                                                     const std::array<uint8_t, 65>& sig) {
  const secp256k1_context* ctx = secp256k1_context_static;
  int v = sig[64];
  // Checked before the call because the library treats a recovery id outside 0..3 as a misuse,
  // which aborts by default.
  if (v > 3) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature rsig;
  // Refuses r or s at or above the group order.
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &rsig, sig.data(), v)) return std::nullopt;
  secp256k1_pubkey pub;
  // Refuses r or s of zero, an x of r + n beyond the field, and the point at infinity.
  if (!secp256k1_ecdsa_recover(ctx, &pub, &rsig, digest.data())) return std::nullopt;
  // Verification takes a signature without the recovery id, hence the conversion.
  secp256k1_ecdsa_signature plain;
  if (!secp256k1_ecdsa_recoverable_signature_convert(ctx, &plain, &rsig)) return std::nullopt;
  // Verification accepts only the lower of the two s values.
  if (!secp256k1_ecdsa_verify(ctx, &plain, digest.data(), &pub)) return std::nullopt;
  uint8_t ser[65];
  size_t len = sizeof ser;
  if (!secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED) || len != 65)
    return std::nullopt;
  std::array<uint8_t, 64> xy;
  // Skips the leading format byte, since an address is the hash of the 64 coordinate bytes alone.
  std::copy(ser + 1, ser + 65, xy.begin());
  return xy;
}

// SanctionsClear and Jurisdiction are not enough by themselves.
bool qualifying_claim(const std::vector<Claim>& claims) {
  for (const auto& c : claims)
    if (c.kind == ClaimKind::AgeOver18 || c.kind == ClaimKind::UniqueHuman) return true;
  return false;
}

}  // namespace

// The first failing check decides the error, so an expired record reports Expired even when the
// issuer list is empty.
std::expected<IdProof, IdCheckError> verify_attestation(const Attestation& a, const std::vector<std::string>& issuers,
                                                        Instant at) {
  if (a.id.empty() || core::trim_space(a.subject_handle).empty() || a.nullifier.empty() ||
      !qualifying_claim(a.claims))
    return std::unexpected(IdCheckError::Incomplete);
  // A record is still valid at the exact instant of its expiry.
  if (a.expires_at && *a.expires_at < at) return std::unexpected(IdCheckError::Expired);
  if (issuers.empty()) return std::unexpected(IdCheckError::NoIssuers);
  auto digest = personal_message_hash(attestation_message(a));

  std::string_view s = core::trim_space(a.sig);
  while (s.starts_with("0x")) s.remove_prefix(2);
  // 130 hex digits are 65 bytes: r and s of 32 bytes each, then v.
  if (s.size() % 2 != 0 || s.size() != 130) return std::unexpected(IdCheckError::BadSignature);
  std::array<uint8_t, 65> sig{};
  for (size_t i = 0; i < 65; ++i) {
    int hi = hex_val(s[2 * i]), lo = hex_val(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(IdCheckError::BadSignature);
    sig[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  auto key = recover_low_s(digest, sig);
  if (!key) return std::unexpected(IdCheckError::BadSignature);
  // The signer is derived from the signature and compared without regard to ASCII case, so a
  // mixed-case address in the list matches.
  std::string signer = signer_address(*key);
  bool trusted = false;
  for (const auto& e : issuers)
    if (core::ascii_iequal(e, signer)) { trusted = true; break; }
  if (!trusted) return std::unexpected(IdCheckError::UntrustedSigner);
  return IdProof{a.subject_handle, a.id, a.issued_at};
}

std::expected<IdProof, IdCheckError> verify_attestation(const Attestation& a, const std::vector<std::string>& issuers) {
  return verify_attestation(a, issuers, now());
}

// Each step runs only if the one before it succeeded, and the reason for a failure is dropped
// here; call verify_attestation directly to learn it.
std::optional<IdProof> load_attestation(const std::filesystem::path& dir, const std::vector<std::string>& issuers) {
  if (issuers.empty()) return std::nullopt;
  auto text = core::read_user_file(dir / "id.json", "limit.file.identity");
  if (!text || !*text) return std::nullopt;
  auto a = parse_attestation(**text);
  if (!a) return std::nullopt;
  auto proof = verify_attestation(*a, issuers);
  if (!proof) return std::nullopt;
  return std::move(*proof);
}

}  // namespace ombrix::identity
