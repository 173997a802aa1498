// The client of the `.hood` registry contract on the testnet (chain id 46630): where the registry
// lives (a setting, else qns.json in the data folder), its read calls, the three writes and the
// deployment's send path, and the mapping of chain failures to MailError.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "qxmail/error.h"
#include "qxmail/identity.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "rhc/rpc.h"
#include "rhc/signer.h"

namespace ombrix::qxmail {

inline constexpr uint64_t kQnsChainId = 46630;
inline constexpr uint64_t kQnsRpcTimeoutSecs = 12;
inline constexpr core::u128 kQnsMinBalanceWei = 100'000'000'000'000;  // 0.0001 ETH
inline constexpr uint64_t kQnsCallGasFallback = 250'000;
inline constexpr uint64_t kQnsCreateGasFallback = 2'000'000;
inline constexpr uint32_t kQnsReceiptTries = 80;
inline constexpr uint32_t kQnsReceiptIntervalMs = 400;
inline constexpr std::string_view kZeroAddressText = "0x0000000000000000000000000000000000000000";

// The root node (32 zero bytes) and the `.hood` node (namehash of "hood").
rhc::Word qns_root_node();
rhc::Word qns_hood_node();

// Call data of the client's six calls. `register` sends the label (one trailing ".hood" removed
// from a name longer than 4 characters); `setName` the normalised name; `resolveName` the text
// exactly as given.
rhc::Bytes qns_register_calldata(std::string_view name, const Key32& x25519);
rhc::Bytes qns_set_addr_calldata(const rhc::Word& node, const rhc::Address& addr);
rhc::Bytes qns_set_name_calldata(std::string_view normalised_name);
rhc::Bytes qns_resolve_calldata(std::string_view name);
rhc::Bytes qns_reverse_calldata(const rhc::Address& addr);
rhc::Bytes qns_owner_calldata(const rhc::Word& node);

// qns.json: one line of compact JSON with sorted keys; reading needs `ens` true and `testnet` an
// address text.
std::filesystem::path qns_settings_path();
std::string qns_settings_text(const rhc::Address& registry, std::string_view tx);
std::optional<rhc::Address> qns_settings_parse(std::string_view text);
void qns_save_settings(const rhc::Address& registry, std::string_view tx);
// The one registry every name lookup and name write uses (the wallet's sends, the mail and the name
// pages): the registry this device deployed (qns.json) first, so that a name registered there
// resolves, else the "qns.registry.46630" setting when it is an address; none when neither is.
std::optional<rhc::Address> qns_registry_address();

// "explorer.46630" and "faucet.46630"; tx_url is the explorer base, "/tx/" and the hash ("" for "").
std::string qns_explorer();
std::string qns_faucet();
std::string qns_tx_url(std::string_view hash);

rhc::RpcClient qns_rpc();
bool qns_has_code(const rhc::RpcClient& c, const rhc::Address& a);
std::optional<rhc::Address> qns_owner(const rhc::RpcClient& c, const rhc::Address& registry, const rhc::Word& node);

// The name's registry answer ({"record": {"addr","name","owner","x25519"}, ...}), or none.
std::optional<core::json> qns_resolve_name(std::string_view name);
// The address's on-chain primary name (ending in ".hood"), or none.
std::optional<std::string> qns_reverse(std::string_view address);

// The record answer for a decoded resolveName result (none without a non-zero owner).
std::optional<core::json> qns_resolve_answer(std::string_view name, std::span<const uint8_t> result,
                                             const rhc::Address& registry);

// The device key for writes: the wallet's, or a new random key saved as the device key.
MailResult<rhc::DeviceSigner> qns_device_signer();

MailResult<std::string> qns_register(std::string_view name, const Key32& x25519);
MailResult<std::string> qns_set_addr(std::string_view name, std::string_view address);
MailResult<std::string> qns_set_name(std::string_view name);

// The shared send path: the send lock ("crypto" when refused), the balance floor, then the chain
// layer's sending sequence (rhc::send_sequence). A node failure is mapped by qns_map_rpc_error, a
// refused pending check or a missing receipt is "rpc", a journal failure "io"; a mined receipt
// whose status is not "0x1" is mapped by its revert reason.
MailResult<std::string> qns_send_tx(const rhc::DeviceSigner& signer, const rhc::RpcClient& c,
                                    const std::optional<rhc::Address>& to, const rhc::Bytes& data);
std::optional<core::json> qns_wait_receipt(const rhc::RpcClient& c, const std::string& hash);

// The failure of an estimate or a broadcast. The reason is read from Error(string) data, from the
// node's `data` after its message, or from "execution reverted: CODE".
MailError qns_map_rpc_error(const rhc::RpcError& e);
// A mined failed receipt's `revertReason` text mapped by its code.
MailError qns_receipt_error(std::string_view revert_reason_text);

// The registry's creation code as hex text (contracts/qns.hex).
std::string_view qns_init_hex();

}  // namespace ombrix::qxmail
