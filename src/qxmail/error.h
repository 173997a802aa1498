// The one error type of the mail and name service: 17 variants, each with a fixed display text.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace ombrix::qxmail {

enum class MailErrorKind : uint8_t {
  NeedKyc, NeedCard, NeedName, BadName, NameTaken, ReservedName, AlreadyNamed, BadHandle, BadAddress,
  BadCard, BadCid, Crypto, Io, Missing, OverCap, NeedGas, Rpc,
};

struct MailError {
  MailErrorKind kind;
  std::string payload;  // only AlreadyNamed carries one
  MailError(MailErrorKind k, std::string p = {}) : kind(k), payload(std::move(p)) {}
  bool operator==(MailErrorKind k) const { return kind == k; }
};

template <class T>
using MailResult = std::expected<T, MailError>;

inline std::unexpected<MailError> fail(MailErrorKind k) { return std::unexpected(MailError(k)); }

// The display text; NeedGas ends with the host name of the testnet faucet (a setting).
std::string mail_error_text(const MailError& e);

}  // namespace ombrix::qxmail
