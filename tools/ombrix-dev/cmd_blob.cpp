// blob-seal: the blob vault's key derivation and sealing with a given device key and nonce, for
// the comparison with Node's crypto.
#include "blob/blob.h"
#include "command.h"
#include "core/digest.h"

namespace {
using namespace ombrix;
using nlohmann::json;

using core::hex_lower;

json one(const json& c) {
  if (!c.is_object()) throw dev::UsageError("each case must be an object");
  auto key = dev::hex_member_bytes(c.value("device_key", json()), "device_key");
  auto nonce = dev::hex_member_bytes(c.value("nonce", json()), "nonce");
  auto data = dev::hex_member_bytes(c.value("data", json()), "data");
  if (key.size() != 32 || nonce.size() != blob::NONCE_SIZE)
    throw dev::UsageError("device_key must be 32 bytes and nonce 12");
  blob::Key device;
  std::copy(key.begin(), key.end(), device.data());
  blob::Key bk = blob::derive_blob_key(device);
  auto stored = blob::seal_blob(bk, std::span<const uint8_t, blob::NONCE_SIZE>(nonce.data(), blob::NONCE_SIZE), data);
  return json{{"blob_key", hex_lower({bk.data(), bk.size()})},
              {"stored", hex_lower(stored)},
              {"cid", blob::blob_cid(std::span<const uint8_t>(stored).subspan(blob::NONCE_SIZE))}};
}

dev::Register blob_seal("blob-seal", "{device_key, nonce, data} (hex) or an array: {blob_key, stored, cid}",
                        [](const auto& args) {
                          json in = dev::json_arg(args, 0);
                          if (!in.is_array()) return one(in);
                          json out = json::array();
                          for (const auto& c : in) out.push_back(one(c));
                          return out;
                        });
}  // namespace
