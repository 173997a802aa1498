// attest-check: an id.json record (object, nine-value list, or the file's text) and an issuer
// list in; the verdict of the attestation check out, with the signed message and its digest.
#include "command.h"
#include "core/digest.h"
#include "identity/attestation.h"

namespace {
using namespace ombrix;
using nlohmann::json;

// The switch has no default, so a compiler with switch warnings on points out a newly added error.
// The "?" is reached only by a value that none of the cases names.
const char* verdict_name(identity::IdCheckError e) {
  switch (e) {
    case identity::IdCheckError::Incomplete: return "Incomplete";
    case identity::IdCheckError::Expired: return "Expired";
    case identity::IdCheckError::NoIssuers: return "NoIssuers";
    case identity::IdCheckError::BadSignature: return "BadSignature";
    case identity::IdCheckError::UntrustedSigner: return "UntrustedSigner";
  }
  return "?";
}

// A badly formed request is a UsageError, while a bad record is a verdict. The message and digest
// go into the output before the check, so a refused record shows them as well and they can be
// compared with what the signer signed.
dev::Register attest_check(
    "attest-check",
    "{\"record\": id.json object, list or text, \"issuers\": [address...] (default: the environment's), "
    "\"now\": RFC 3339?}: {verdict, message, digest, subject_handle?, id?}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      if (!in.is_object() || !in.contains("record")) throw dev::UsageError("expected {\"record\": ..., \"issuers\": [...]}");
      const json& rec = in["record"];
      // An object or a list is written out as text first, so all three accepted forms go through
      // the same parser.
      std::string text = rec.is_string() ? rec.get<std::string>() : rec.dump();
      std::vector<std::string> issuers;
      // An empty list counts as given and stays empty; only leaving the member out brings in the
      // environment's issuers.
      if (in.contains("issuers")) {
        if (!in["issuers"].is_array()) throw dev::UsageError("\"issuers\" must be a list of texts");
        for (const auto& i : in["issuers"]) {
          if (!i.is_string()) throw dev::UsageError("\"issuers\" must be a list of texts");
          issuers.push_back(i.get<std::string>());
        }
      } else {
        issuers = identity::trusted_issuers();
      }
      identity::Instant now = identity::now();
      if (in.contains("now")) {
        // A value that is not a text and a text that does not parse both end as an empty optional
        // and share one error. A fixed time makes the expiry verdict repeatable.
        auto t = in["now"].is_string() ? identity::parse_rfc3339(in["now"].get<std::string>()) : std::nullopt;
        if (!t) throw dev::UsageError("\"now\" must be an RFC 3339 date-time");
        now = *t;
      }
      auto a = identity::parse_attestation(text);
      // Without a parsed record there is no message to build, so this answer holds the verdict
      // alone.
      if (!a) return json{{"verdict", "unreadable"}};
      std::string message = identity::attestation_message(*a);
      json out{{"message", message}, {"digest", "0x" + core::hex_lower(identity::personal_message_hash(message))}};
      auto proof = identity::verify_attestation(*a, issuers, now);
      if (!proof) {
        out["verdict"] = verdict_name(proof.error());
        return out;
      }
      out["verdict"] = "ok";
      out["subject_handle"] = proof->subject_handle;
      out["id"] = proof->id;
      return out;
    });
}  // namespace
