#include "wallet/passcode.h"

#include <nettle/hmac.h>

#include "core/digest.h"
#include "core/json.h"
#include "core/secret.h"
#include "rhc/address.h"
#include "wallet/file_io.h"
#include "wallet/vault.h"

namespace ombrix::wallet {

std::array<uint8_t, 32> passcode_hash(std::span<const uint8_t> salt, std::string_view code, uint32_t iters) {
  hmac_sha256_ctx h;
  hmac_sha256_set_key(&h, salt.size(), salt.data());  // digest() leaves the key in place for reuse
  std::array<uint8_t, 32> u{};
  hmac_sha256_update(&h, code.size(), reinterpret_cast<const uint8_t*>(code.data()));
  hmac_sha256_update(&h, kPasscodeTag.size(), reinterpret_cast<const uint8_t*>(kPasscodeTag.data()));
  hmac_sha256_digest(&h, 32, u.data());
  uint8_t msg[36];
  for (uint32_t i = 1; i < iters; ++i) {
    std::copy(u.begin(), u.end(), msg);
    msg[32] = static_cast<uint8_t>(i);
    msg[33] = static_cast<uint8_t>(i >> 8);
    msg[34] = static_cast<uint8_t>(i >> 16);
    msg[35] = static_cast<uint8_t>(i >> 24);
    hmac_sha256_update(&h, sizeof msg, msg);
    hmac_sha256_digest(&h, 32, u.data());
  }
  core::wipe(msg, sizeof msg);
  core::wipe(&h, sizeof h);
  return u;
}

bool passcode_well_formed(std::string_view code) {
  if (code.size() != 4) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string passcode_record_text(const PasscodeRecord& r) {
  core::ordered_json j;
  j["v"] = std::string(kPasscodeTag);
  j["salt"] = core::hex_lower(r.salt);
  j["hash"] = core::hex_lower(r.hash);
  j["iters"] = r.iters;
  return core::dump_pretty(j);
}

std::optional<PasscodeRecord> parse_passcode_record(std::string_view text) {
  auto j = core::parse_strict(text);
  if (!j || !j->is_object()) return std::nullopt;
  auto v = j->find("v"), salt = j->find("salt"), hash = j->find("hash"), iters = j->find("iters");
  if (v == j->end() || salt == j->end() || hash == j->end() || iters == j->end()) return std::nullopt;
  if (!v->is_string() || v->get_ref<const std::string&>() != kPasscodeTag) return std::nullopt;
  if (!salt->is_string() || !hash->is_string() || !iters->is_number_unsigned()) return std::nullopt;
  uint64_t n = iters->get<uint64_t>();
  if (n > 0xffffffffu) return std::nullopt;
  auto s = core::hex_bytes(salt->get_ref<const std::string&>());
  auto h = core::hex_bytes(hash->get_ref<const std::string&>());
  if (!s || !h) return std::nullopt;
  PasscodeRecord r;
  r.salt = std::move(*s);
  r.hash = std::move(*h);
  r.iters = n == 0 ? kPasscodeIters : static_cast<uint32_t>(n);
  return r;
}

std::expected<void, std::string> write_passcode_file(const std::filesystem::path& path, const PasscodeRecord& r) {
  auto tmp = detail::temp_sibling(path.parent_path(), "passcode-");
  if (auto w = detail::write_temp(tmp, passcode_record_text(r)); !w) return w;
  if (auto c = detail::commit_temp(tmp, path); !c) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return c;
  }
  return {};
}

bool passcode_matches(const PasscodeRecord& r, std::string_view code) {
  auto got = passcode_hash(r.salt, code, r.iters);
  bool eq = secret_eq32(got, r.hash);
  core::wipe(got.data(), got.size());
  return eq;
}

}  // namespace ombrix::wallet
