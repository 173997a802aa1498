#include "qxmail/error.h"

#include "core/endpoints.h"
#include "core/url.h"

namespace ombrix::qxmail {

namespace {
std::string faucet_host() {
  auto url = core::parse_url(core::endpoint("faucet.46630"));
  return url && url->host ? *url->host : std::string();
}
}  // namespace

std::string mail_error_text(const MailError& e) {
  switch (e.kind) {
    case MailErrorKind::NeedKyc: return "verify with Tallyx first";
    case MailErrorKind::NeedCard: return "need their mailcard \u2014 they open qoxmail once";
    case MailErrorKind::NeedName: return "unknown .hood name";
    case MailErrorKind::BadName: return "bad .hood name";
    case MailErrorKind::NameTaken: return "that .hood is taken";
    case MailErrorKind::ReservedName: return "that .hood is reserved";
    case MailErrorKind::AlreadyNamed: return "already have " + e.payload;
    case MailErrorKind::BadHandle: return "bad handle";
    case MailErrorKind::BadAddress: return "bad 0x address";
    case MailErrorKind::BadCard: return "bad mailcard";
    case MailErrorKind::BadCid: return "bad cid";
    case MailErrorKind::Crypto: return "crypto";
    case MailErrorKind::Io: return "io";
    case MailErrorKind::Missing: return "missing";
    case MailErrorKind::OverCap: return "postage plus gas is over a cent";
    case MailErrorKind::NeedGas: return "need testnet ETH for QNS \u2014 " + faucet_host();
    case MailErrorKind::Rpc: return "rpc quiet";
  }
  return "io";
}

}  // namespace ombrix::qxmail
