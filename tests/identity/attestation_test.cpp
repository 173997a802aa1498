// The attestation record: what id.json may hold, the text of the signed message, RFC 3339 times
// and the trusted issuer list; the check against a key made here, and load_attestation's reading.
#include <gtest/gtest.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "identity/attestation.h"
#include "kit/temp_dir.h"

namespace ombrix::identity {
namespace {

// Feeds one sample record through parsing, message building, signing and verification. The sample
// text is left without its closing brace so that helpers can append members or swap a piece, and
// most tests start from it. A real signature is made over the parsed record's message with a key
// built in the test, and the address derived from that key serves as the trusted issuer. The same
// record then goes to disk to check loading.
constexpr const char* BASE = R"({"id":"a1","subject_handle":" Ann ","claims":["AgeOver18",{"UniqueHuman":null},{"Jurisdiction":"GB"}],"trust_level":3,"nullifier":"n1","issuer":"x","issued_at":"2030-01-01T09:00:00+09:00","sig":"00")";

// The tail must be empty or begin with a comma, since it lands directly after the last member and
// before the brace added here.
std::string with(const std::string& tail) { return std::string(BASE) + tail + "}"; }
// The base record with one piece of text replaced.
std::string replaced(const std::string& from, const std::string& to) {
  // The text to replace must occur in the record: otherwise find returns npos and replace throws
  // std::out_of_range. Only the first occurrence changes.
  std::string s = with("");
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(Attestation, ReadsTheRecord) {
  // An unknown member such as version is ignored, not refused.
  auto a = parse_attestation(with(R"(,"version":2)"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->subject_handle, " Ann ");
  ASSERT_EQ(a->claims.size(), 3u);
  // A claim without a value may be written as a bare string or as an object holding null; both
  // give the same text. Jurisdiction needs its value, which follows a colon.
  EXPECT_EQ(claim_text(a->claims[0]), "AgeOver18");
  EXPECT_EQ(claim_text(a->claims[1]), "UniqueHuman");
  EXPECT_EQ(claim_text(a->claims[2]), "Jurisdiction:GB");
  EXPECT_EQ(a->issued_at, (Instant{1893456000, 0}));  // 09:00 at +09:00 is midnight UTC
  EXPECT_FALSE(a->expires_at);
  // An explicit null counts the same as a missing expiry.
  EXPECT_FALSE(parse_attestation(with(R"(,"expires_at":null)"))->expires_at);
  // The signed text keeps the spaces around the handle, joins the claims with commas in record
  // order and writes times as whole Unix seconds, with 0 for no expiry. Any change in this layout
  // would make existing signatures fail.
  EXPECT_EQ(attestation_message(*a),
            "Tallyx Attestation\nid:a1\nhandle: Ann \ntrustLevel:3\nnullifier:n1\n"
            "claims:AgeOver18,UniqueHuman,Jurisdiction:GB\nissuedAt:1893456000\nexpiresAt:0");
  // The record may also be an array with its fields by position. The expiry then sits before the
  // signature, so all nine entries are needed; the eight-entry form is among the refused texts
  // below. 255 is the highest trust level, as 256 is refused.
  auto list = parse_attestation(
      R"(["a1"," Ann ",["AgeOver18"],255,"n1","x","2030-01-01T00:00:00Z","2031-01-01T00:00:00.5Z","00"])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->trust_level, 255);
  // The half second is held as 500000000 nanoseconds beside the whole seconds.
  EXPECT_EQ(list->expires_at, (Instant{1924992000, 500000000}));
}

TEST(Attestation, RefusesEverythingElse) {
  // Each text has one thing wrong, among them a byte order mark, a repeated member, a trust level
  // outside 0 to 255 or not an integer, a missing issuer, a claim of the wrong shape or case, a
  // time without a zone, and text after the record.
  const std::string bad[] = {
      "\xEF\xBB\xBF" + with(""),
      with(R"(,"sig":"again")"),
      replaced(R"("trust_level":3)", R"("trust_level":256)"),
      R"({"id":"a1","subject_handle":"h","claims":["AgeOver18"],"trust_level":-1,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":["AgeOver18"],"trust_level":3.0,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":["AgeOver18"],"trust_level":"3","nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":["AgeOver18"],"trust_level":3,"nullifier":"n","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":["Jurisdiction"],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":["ageover18"],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":[{"AgeOver18":null,"UniqueHuman":null}],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":[{"Jurisdiction":null}],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":[{"AgeOver18":1}],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a1","subject_handle":"h","claims":[7],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":null,"subject_handle":"h","claims":[],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00Z","sig":""})",
      R"({"id":"a","subject_handle":"h","claims":[],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01","sig":""})",
      R"({"id":"a","subject_handle":"h","claims":[],"trust_level":3,"nullifier":"n","issuer":"x","issued_at":"2030-01-01T00:00:00","sig":""})",
      R"(["a1","h",["AgeOver18"],3,"n1","x","2030-01-01T00:00:00Z","00"])",
      with("") + " x",
  };
  for (const auto& t : bad) EXPECT_FALSE(parse_attestation(t)) << t;
}

// The nanoseconds always count forward from the second, so half a second before 1970 is -1 plus
// 500000000. An offset of -00:30 means UTC is 30 minutes later: 1893456000 + 1800 = 1893457800.
// Lower-case t and z are accepted, while an offset without a colon or a dot without digits is not.
TEST(Attestation, Rfc3339) {
  struct Case {
    const char* text;
    std::optional<Instant> at;
  } cases[] = {
      {"1970-01-01T00:00:00Z", Instant{0, 0}},
      {"1969-12-31T23:59:59.5Z", Instant{-1, 500000000}},
      {"2024-02-29t12:00:00z", Instant{1709208000, 0}},
      {"2030-01-01T00:00:00-00:30", Instant{1893457800, 0}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2030-01-01T24:00:00Z", std::nullopt},
      {"2030-01-01T00:00:00+0900", std::nullopt},
      {"2030-01-01T00:00:00.Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.at) << c.text;
}

TEST(Attestation, TrustedIssuersFromTheEnvironment) {
  ::setenv("OMBRIX_TALLYX_ISSUER_ADDRESS", "  0xAbC , ,\t, 0XDEF,0xabc", 1);
  // Entries are trimmed and lowercased, and blank ones dropped, but duplicates stay: 0xabc appears
  // twice, in its original positions.
  EXPECT_EQ(trusted_issuers(), (std::vector<std::string>{"0xabc", "0xdef", "0xabc"}));
  for (const char* v : {"", " , ,, "}) {
    ::setenv("OMBRIX_TALLYX_ISSUER_ADDRESS", v, 1);
    EXPECT_TRUE(trusted_issuers().empty()) << v;
  }
  ::setenv("OMBRIX_TALLYX_ISSUER_ADDRESS", "0xab\xff", 1);
  // The byte 0xff cannot occur in UTF-8, and it empties the whole list rather than one entry.
  EXPECT_TRUE(trusted_issuers().empty());
  ::unsetenv("OMBRIX_TALLYX_ISSUER_ADDRESS");
  EXPECT_TRUE(trusted_issuers().empty());
}

// Signs the record's message with a fixed key through libsecp256k1 directly.
struct Signer {
  uint8_t sk[32];
  std::string address;
  Signer() {
    // The key bytes run from 1 to 32, a nonzero value below the curve order and so a valid secret
    // key. Being fixed, it gives the same address on each run.
    for (int i = 0; i < 32; ++i) sk[i] = static_cast<uint8_t>(i + 1);
    secp256k1_pubkey pub;
    ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    EXPECT_TRUE(secp256k1_ec_pubkey_create(ctx, &pub, sk));
    uint8_t ser[65];
    size_t len = 65;
    secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    std::array<uint8_t, 64> xy;
    // The uncompressed form is 65 bytes: a one-byte tag, then 32 bytes each of x and y. The tag is
    // skipped because the address is derived from the coordinates alone.
    std::copy(ser + 1, ser + 65, xy.begin());
    address = signer_address(xy);
  }
  ~Signer() { secp256k1_context_destroy(ctx); }
  // Returns 130 hex digits: 64 signature bytes as 128 digits, then the recovery id as two. The id
  // lies between 0 and 3, so its first digit is always 0.
  std::string sign(const Attestation& a) const {
    auto digest = personal_message_hash(attestation_message(a));
    secp256k1_ecdsa_recoverable_signature sig;
    // With no nonce function given, the library derives the nonce from the key and the digest, so
    // signing the same record twice gives the same text.
    EXPECT_TRUE(secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), sk, nullptr, nullptr));
    uint8_t out[64];
    int v = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out, &v, &sig);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (uint8_t b : out) {
      s += hex[b >> 4];
      s += hex[b & 15];
    }
    s += "0";
    s += hex[v];
    return s;
  }
  secp256k1_context* ctx;
};

TEST(Attestation, CheckOrderAndLoading) {
  Signer signer;
  Attestation a = *parse_attestation(with(""));
  // The signature is not part of the message, so it can be filled in after signing without making
  // itself invalid.
  a.sig = signer.sign(a);
  std::vector<std::string> issuers = {signer.address};
  Instant t{1900000000, 0};
  ASSERT_TRUE(verify_attestation(a, issuers, t)) << signer.address;
  EXPECT_EQ(verify_attestation(a, issuers, t)->subject_handle, " Ann ");

  Attestation e = a;
  e.expires_at = Instant{1900000000, 0};
  // The expiry is part of the signed text, so changing it calls for a new signature; with the old
  // one the check could not succeed.
  e.sig = signer.sign(e);
  EXPECT_TRUE(verify_attestation(e, issuers, Instant{1900000000, 0}));
  // The expiry instant itself is still valid, and one nanosecond later is Expired.
  EXPECT_EQ(verify_attestation(e, issuers, Instant{1900000000, 1}).error(), IdCheckError::Expired);

  Attestation blank = a;
  blank.nullifier.clear();
  // This record lacks a nullifier and the issuer list is empty as well; Incomplete shows that the
  // fields are checked before the list.
  EXPECT_EQ(verify_attestation(blank, {}, t).error(), IdCheckError::Incomplete);
  EXPECT_EQ(verify_attestation(a, {}, t).error(), IdCheckError::NoIssuers);

  // A line feed inside a field is signed as it is.
  Attestation lf = a;
  lf.id = "a\nb";
  EXPECT_NE(attestation_message(lf).find("id:a\nb\nhandle:"), std::string::npos);

  // load_attestation reads id.json from the folder; with no issuers it does not even read it.
  testkit::TempDir dir;
  // The folder is still empty, so a missing file gives no proof.
  EXPECT_FALSE(load_attestation(dir.path(), issuers));
  // The signature is written with a 0x prefix here, while the direct checks above pass it without
  // one; both forms are accepted.
  std::string file = R"({"id":"a1","subject_handle":" Ann ","claims":["AgeOver18",{"UniqueHuman":null},{"Jurisdiction":"GB"}],"trust_level":3,"nullifier":"n1","issuer":"x","issued_at":"2030-01-01T09:00:00+09:00","sig":"0x)" + a.sig + "\"}";
  ASSERT_TRUE(core::write_atomic(dir.path() / "id.json", file));
  auto proof = load_attestation(dir.path(), issuers);
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->id, "a1");
  EXPECT_FALSE(load_attestation(dir.path(), {}));
  // The file is unchanged and still correctly signed; it is refused because the signer is not on
  // this list.
  EXPECT_FALSE(load_attestation(dir.path(), {"0x" + std::string(40, '0')}));
}

}  // namespace
}  // namespace ombrix::identity
