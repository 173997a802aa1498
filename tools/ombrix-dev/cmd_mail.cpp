// The mail's pure pieces for comparison with independent implementations: content ids, letters
// (seal with given draws, open, the letter key), names and recipients, postage vouchers and the
// inbox keys of an identity.
#include "command.h"
#include "core/digest.h"
#include "qxmail/cid.h"
#include "qxmail/letter.h"
#include "qxmail/post.h"
#include "qxmail/postage.h"

namespace {
using namespace ombrix;
using namespace ombrix::qxmail;
using nlohmann::json;

// Null counts as missing, so {"hood":null} is the same as no hood at all. Missing optional members
// give an empty text, and the callers test for that with empty().
std::string field_text(const json& c, const char* key, bool required = true) {
  auto it = c.find(key);
  if (it == c.end() || it->is_null()) {
    if (required) throw dev::UsageError(std::string("\"") + key + "\" is required");
    return "";
  }
  if (!it->is_string()) throw dev::UsageError(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

template <size_t N>
std::array<uint8_t, N> fixed_hex(const std::string& hex, const char* what) {
  // The length must be exactly N. `out` is not initialized, so fewer bytes would leave part of it
  // undefined, and more would be copied past its end.
  auto b = core::hex_bytes(hex);
  if (!b || b->size() != N)
    throw dev::UsageError(std::string("\"") + what + "\" must be " + std::to_string(N) + " bytes of hex");
  std::array<uint8_t, N> out;
  std::copy(b->begin(), b->end(), out.begin());
  return out;
}

// Applies the length check of fixed_hex, then moves the bytes into the type that the key functions
// take.
core::SecretBytes<32> secret_of(const std::string& hex, const char* what) {
  auto a = fixed_hex<32>(hex, what);
  core::SecretBytes<32> s;
  std::copy(a.begin(), a.end(), s.data());
  return s;
}

// Runs `one` on an object or on each element of an array.
json each(const json& in, const std::function<json(const json&)>& one) {
  // A single input gives a single answer, not a list of one; an array gives its answers in input
  // order. A MailError becomes the answer of its own element, but a UsageError from one element
  // ends the whole batch.
  if (!in.is_array()) return one(in);
  json out = json::array();
  for (const auto& c : in) out.push_back(one(c));
  return out;
}

json error_json(const MailError& e) { return json{{"error", mail_error_text(e)}}; }

// The public key is computed from the secret and not read from the input, so the two cannot
// disagree. An empty hood leaves the optional unset, which lets letter-seal test for its presence.
// The handle may stay empty here, as opening a letter does not ask for one.
StoredId identity_of(const json& c) {
  StoredId id;
  id.secret = secret_of(field_text(c, "secret"), "secret");
  id.public_key = x25519_public(id.secret);
  id.handle = field_text(c, "handle", false);
  if (std::string hood = field_text(c, "hood", false); !hood.empty()) id.hood = hood;
  return id;
}

// The id is taken over the decoded bytes, not over the hex text. One blob that is not hex stops
// the whole list.
dev::Register cid_cmd("cid", "[hex, ...] or hex: the content id of each", [](const auto& args) {
  return each(dev::json_arg(args, 0), [](const json& h) {
    if (!h.is_string()) throw dev::UsageError("each blob must be a hex text");
    auto b = core::hex_bytes(h.get<std::string>());
    if (!b) throw dev::UsageError("a blob is not hex");
    return json(compute_cid(*b));
  });
});

// Sealing needs an ephemeral key, a nonce and a time. With "eph", "nonce" and "sent_at" all given,
// nothing is left to chance and the same input gives the same letter, which is what a comparison
// with another implementation needs.
dev::Register seal_cmd(
    "letter-seal",
    "{secret, handle, hood?, to, key, subject, body, eph?, nonce?, sent_at?} or an array: {packed, cid}",
    [](const auto& args) {
      return each(dev::json_arg(args, 0), [](const json& c) {
        StoredId id = identity_of(c);
        if (id.handle.empty() && !id.hood) throw dev::UsageError("\"handle\" or \"hood\" is required");
        auto to = read_recipient(field_text(c, "to"));
        // A recipient that cannot be read is a result worth comparing, so it is an answer with
        // "error". Malformed keys and dates are usage errors.
        if (!to) return error_json(to.error());
        auto key = fixed_hex<32>(field_text(c, "key"), "key");
        std::optional<core::SecretBytes<32>> eph;
        std::optional<std::array<uint8_t, 12>> nonce;
        std::optional<UtcTime> at;
        if (auto e = field_text(c, "eph", false); !e.empty()) eph = secret_of(e, "eph");
        if (auto n = field_text(c, "nonce", false); !n.empty()) nonce = fixed_hex<12>(n, "nonce");
        if (auto t = field_text(c, "sent_at", false); !t.empty()) {
          at = parse_rfc3339(t);
          if (!at) throw dev::UsageError("\"sent_at\" is not RFC 3339");
        }
        // Holds only pointers into the three optionals above, so those have to live until
        // seal_letter returns. A null pointer marks a value that was not given.
        SealDraws draws{eph ? &*eph : nullptr, nonce ? &*nonce : nullptr, at ? &*at : nullptr};
        std::string packed = pack_letter(seal_letter(id, *to, key, field_text(c, "subject", false),
                                                     field_text(c, "body", false), draws));
        // The id is computed over the very text that is returned, so "cid" can be checked from
        // "packed" alone.
        return json{{"packed", packed}, {"cid", compute_cid(packed)}};
      });
    });

// Unpacking and opening fail separately, and either error becomes the answer. The sender's key in
// the output is the one written in the letter itself, while the other members come from the opened
// content.
dev::Register open_cmd("letter-open", "{secret, packed} or an array: {from, to, subject, body, sent_at} or {error}",
                       [](const auto& args) {
                         return each(dev::json_arg(args, 0), [](const json& c) {
                           StoredId id = identity_of(c);
                           auto l = unpack_letter(field_text(c, "packed"));
                           if (!l) return error_json(l.error());
                           auto o = open_letter(id, *l);
                           if (!o) return error_json(o.error());
                           return json{{"from", o->from}, {"to", o->to}, {"subject", o->subject},
                                       {"body", o->body}, {"sent_at", format_rfc3339(o->sent_at)},
                                       {"from_pk", core::hex_lower(l->from_pk)}};
                         });
                       });

// The shared secret is given directly, so the derivation can be compared on its own, without the
// key exchange before it. Sender and recipient both enter into the key, so exchanging them is a
// different case.
dev::Register key_cmd("letter-key", "{shared, sender, recipient} or an array: the letter key (hex)",
                      [](const auto& args) {
                        return each(dev::json_arg(args, 0), [](const json& c) {
                          auto k = derive_letter_key(secret_of(field_text(c, "shared"), "shared"),
                                                     field_text(c, "sender"), field_text(c, "recipient"));
                          return json(core::hex_lower(std::span(k.data(), k.size())));
                        });
                      });

// Adapts `each` to commands whose cases are plain texts. The lambda refers to `one` by reference,
// which holds because `each` has finished with it before this returns.
json text_cases(const std::vector<std::string>& args, const std::function<json(const std::string&)>& one) {
  return each(dev::json_arg(args, 0), [&](const json& t) {
    if (!t.is_string()) throw dev::UsageError("each case must be a text");
    return one(t.get<std::string>());
  });
}

// A name that is refused gives an error in its place in the list, so the answers still line up
// with the cases.
dev::Register norm_cmd("hood-normalize", "[text, ...]: {name} or {error}", [](const auto& args) {
  return text_cases(args, [](const std::string& t) {
    auto n = hood_normalize(t);
    return n ? json{{"name", *n}} : error_json(n.error());
  });
});

dev::Register hash_cmd("hood-namehash", "[text, ...]: the node texts", [](const auto& args) {
  return text_cases(args, [](const std::string& t) { return json(hood_node_text(t)); });
});

// Shows how letter-seal would understand a "to" text, since both call read_recipient.
dev::Register recip_cmd("read-recipient", "[text, ...]: {kind, text} or {error}", [](const auto& args) {
  return text_cases(args, [](const std::string& t) {
    auto r = read_recipient(t);
    return r ? json{{"kind", recipient_kind_text(r->kind)}, {"text", r->text}} : error_json(r.error());
  });
});

// Takes one object and refuses an array, unlike the letter commands. "nonce" and "issued" must be
// unsigned numbers and have no default; "cid" and "asset" may be left out.
dev::Register voucher_cmd("postage-voucher", "{from, to, cid, asset, nonce, issued}: the voucher", [](const auto& args) {
  json c = dev::json_arg(args, 0);
  if (!c.is_object()) throw dev::UsageError("input must be an object");
  auto num = [&](const char* k) {
    auto it = c.find(k);
    if (it == c.end() || !it->is_number_unsigned()) throw dev::UsageError(std::string("\"") + k + "\" must be a count");
    return it->get<uint64_t>();
  };
  // There are just two outcomes: a text that is_ombrix_asset recognizes, and Qusd for everything
  // else. A misspelled asset therefore gives a Qusd voucher and no error.
  PostageAsset a = is_ombrix_asset(field_text(c, "asset", false)) ? PostageAsset::Ombrix : PostageAsset::Qusd;
  return voucher_json(make_voucher(field_text(c, "from"), field_text(c, "to"), field_text(c, "cid", false), a, num("nonce"),
                                   num("issued")));
});

// Fills a store in memory with only the names and the address; no secret is needed to work out the
// keys. The list is printed in the order inbox_keys returns, and that order is part of the result,
// so do not sort it.
dev::Register keys_cmd("inbox-keys", "{handle, hood?, address?}: the inbox keys in visiting order", [](const auto& args) {
  json c = dev::json_arg(args, 0);
  if (!c.is_object()) throw dev::UsageError("input must be an object");
  MailStore s;
  s.id.handle = field_text(c, "handle");
  if (auto h = field_text(c, "hood", false); !h.empty()) s.id.hood = h;
  s.address = field_text(c, "address", false);
  return json(inbox_keys(s));
});

}  // namespace
