// The router's gate and table: refusals in their order, the write gate with the wallet lock and
// the Authorize dialog, the rows' paths and rests, and the unknown form of rows without a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "host/routes.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "seal/seal.h"
#include "test_links.h"

using namespace ombrix;
using namespace ombrix::host;

namespace {

// Drives route_request with hand-built requests and compares status and body, while check_route
// and string_field_lines are called directly. The shell links and API handlers are process-wide
// state: the fixture installs recording lambdas and echoing handlers before each test and clears
// them afterwards, so the plain tests further down start with nothing installed. A trusted request
// passes the size, method, lock and dialog checks in that order before a handler sees it, and the
// dialog counter shows whether a refusal came before the question.
constexpr std::string_view kUnknown = R"({"error":"unknown","ok":false})";

struct Gate : ::testing::Test {
  // The mail routes answer for real: their store and keys stay in a private folder, and every
  // outside address is closed.
  testkit::TempDataDir data;
  // Optional because it needs the data folder's path and is built only in SetUp; TearDown drops it
  // while that folder still exists.
  std::optional<testkit::ClosedEndpoints> closed;
  std::atomic<int> dialogs{0};
  std::string last_prompt;
  // Both flags start as yes, so a test that changes neither gets its writes authorized; the links
  // read them at call time, so a test may flip them between two requests.
  bool answer = true;
  bool unlocked = true;

  void SetUp() override {
    seal::force_backend(seal::Backend::KeyFile);
    closed.emplace(data.base());
    // The lambdas hold a pointer to this fixture, so the links must be cleared in TearDown before
    // the object goes away.
    test::install_links({.wallet_unlocked = [this] { return unlocked; },
                         .authorize = [this](const std::string& p) {
                           ++dialogs;
                           last_prompt = p;
                           return answer;
                         }});
    // Handlers that echo what they were given, so the rows' rests and queries show.
    ApiHandlers h;
    // The id is echoed as an unsigned 64-bit number, so the largest value, 18446744073709551615,
    // shows in full instead of turning negative.
    h.transaction_status = [](uint64_t id, std::string_view tx) {
      return core::json{{"chain", id}, {"tx", std::string(tx)}};
    };
    h.patch_status = [] { return core::json{{"patch", true}}; };
    // The echo writes req before q, but the expected answer has q first: the router parses this
    // reply and writes it again with sorted keys. The other text handlers' replies come out in the
    // order written here.
    h.scan_api = [](std::string_view req, std::string_view q) -> std::string {
      if (req == "head") return "not json";
      // Carries an ens member both at the top and inside a list entry; the router must strip both,
      // giving {"hash":"h","txs":[{"a":2},3]}. The bare 3 shows that list entries which are not
      // objects are left alone.
      if (req.starts_with("tx")) return R"({"ens":"x","hash":"h","txs":[{"ens":1,"a":2},3]})";
      return "{\"req\":\"" + std::string(req) + "\",\"q\":\"" + std::string(q) + "\"}";
    };
    h.trenches_api = [](std::string_view view, std::string_view q) {
      return "{\"view\":\"" + std::string(view) + "\",\"q\":\"" + std::string(q) + "\"}";
    };
    h.trades_api = [](std::string_view pool) { return "{\"pool\":\"" + std::string(pool) + "\"}"; };
    h.tape_api = [] { return std::string("{\"tape\":1}"); };
    h.route_quote_api = [](std::string_view q) { return "{\"quote\":\"" + std::string(q) + "\"}"; };
    set_api_handlers(std::move(h));
  }
  // Undoes each process-wide setting made in SetUp; a leftover handler or link would change the
  // answers the later tests expect.
  void TearDown() override {
    closed.reset();
    seal::force_backend(seal::Backend::Auto);
    set_api_handlers({});
    set_shell_links({});
  }

  // Runs one request through the whole router on the calling thread. With trusted set to false it
  // sends no headers at all, so the caller check finds no token.
  ApiResponse call(std::string method, std::string uri, std::string body = {}, bool trusted = true) {
    ApiRequest r;
    r.method = std::move(method);
    r.uri = std::move(uri);
    r.body = std::move(body);
    if (trusted) r.headers = test::trusted_headers();
    return route_request(r);
  }
};

// Several cases break more than one rule at once, and the error returned shows which check ran
// first. The untrusted POST with an oversized body gets 403, not 413 or 405; the oversized GET on
// the send route with a locked wallet gets 413, not 405 or 401. A plain GET on a write path is
// 405, and the lock matters only once the method is right.
TEST_F(Gate, RefusalsInTheirOrder) {
  struct Case {
    const char* method;
    const char* uri;
    size_t body;
    bool trusted;
    bool unlocked;
    uint16_t status;
    std::string_view error;
  } cases[] = {
      {"GET", "/scan/api/head", 0, false, true, 403, "Untrusted API caller"},
      {"GET", "/folder/api.html", 0, false, true, 403, "Untrusted API caller"},
      {"POST", "/scan/api/head", kMaxApiBody + 1, false, true, 403, "Untrusted API caller"},
      {"GET", "/qoxmail/api/send", kMaxApiBody + 1, true, false, 413, "Request too large"},
      {"GET", "/qoxmail/api/send", 0, true, true, 405, "Method not allowed"},
      {"GET", "/qoxmail/api/qns/set-name/x", 0, true, true, 405, "Method not allowed"},
      {"POST", "/scan/api/head", 0, true, true, 405, "Method not allowed"},
      {"PUT", "/liq/api", 0, true, true, 405, "Method not allowed"},
      {"POST", "/qoxmail/api/send", 0, true, false, 401, "Unlock the wallet first"},
      {"POST", "/qoxmail/api/hood/register/bob", 0, true, false, 401, "Unlock the wallet first"},
  };
  for (const Case& c : cases) {
    // The wallet link reads this member, so setting it here decides the lock state for the next
    // call.
    unlocked = c.unlocked;
    ApiResponse r = call(c.method, c.uri, std::string(c.body, 'x'), c.trusted);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.uri;
    auto v = core::parse_strict(r.bytes());
    // ASSERT stops the test here, because the lines below dereference the parsed value.
    ASSERT_TRUE(v) << r.bytes();
    EXPECT_EQ((*v)["error"], std::string(c.error)) << c.uri;
    EXPECT_EQ((*v)["ok"], false);
  }
  EXPECT_EQ(dialogs, 0);  // no refusal above asked the person anything
}

// Each write asks in words, with the name or address it will use; one that cannot be read is
// refused before any question.
TEST_F(Gate, WritesAskTheDialogAndItsAnswerCounts) {
  // The recipient is lowercased in the question, and the numeric addr member does not disturb
  // reading the others.
  ApiResponse ok = call("POST", "/qoxmail/api/send", R"({"to":"Bob.hood","asset":"QUSD","subject":"hi","addr":7})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(last_prompt, "Send encrypted mail to bob.hood and sign a postage voucher in QUSD?");
  // The name is normalized before it is shown: "@Alice" loses its sign, is lowercased and gains
  // the suffix, while "dave.hood" does not get a second one. A name may also come percent-encoded
  // in the path with an empty body. The deploy question needs nothing from the body, so even
  // broken JSON is asked about. The address is shown in its mixed-case checksum form.
  struct Case { const char* uri; std::string body, question; } asked[] = {
      {"/qoxmail/api/qns/deploy", "{not json", "Deploy the name registry with this device wallet and pay network gas?"},
      {"/qoxmail/api/hood/register", R"({"name":"@Alice"})", "Register alice.hood with this device wallet and pay network gas?"},
      {"/qoxmail/api/hood/register/carol%2Ehood", "", "Register carol.hood with this device wallet and pay network gas?"},
      {"/qoxmail/api/qns/register", R"({"name":"dave.hood"})", "Register dave.hood with this device wallet and pay network gas?"},
      {"/qoxmail/api/qns/set-addr", R"({"name":"dave","addr":"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"})",
       "Point dave.hood to 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed and pay network gas?"},
      {"/qoxmail/api/qns/set-name", R"({"name":"dave.hood"})", "Show dave.hood as the name of this device wallet and pay network gas?"},
  };
  for (const auto& c : asked) {
    // The response is ignored on purpose: only the wording of the question is under test, and what
    // the handler answers afterwards does not matter here.
    call("POST", c.uri, c.body);
    EXPECT_EQ(last_prompt, c.question) << c.uri;
  }
  // A name with a line break, a direction override or an invisible character, a bad recipient or
  // address: refused with the reason, and nobody was asked.
  const int before_bad = dialogs;
  // The escapes in plain string literals put the real characters into the body, whereas \n in the
  // raw literal stays a JSON escape and becomes a line break only when parsed.
  struct Bad { const char* uri; std::string body, error; } refused[] = {
      {"/qoxmail/api/hood/register", R"({"name":"bob\nasset: NOTHING"})", "bad .hood name"},
      {"/qoxmail/api/hood/register", "{\"name\":\"ali\u2028ce.hood\"}", "bad .hood name"},
      {"/qoxmail/api/qns/register", "{\"name\":\"\u202Eecila.hood\"}", "bad .hood name"},
      {"/qoxmail/api/qns/set-name", "{\"name\":\"al\u200Bice.hood\"}", "bad .hood name"},
      {"/qoxmail/api/qns/set-addr", R"({"name":"dave","addr":"0x12"})", "bad 0x address"},
      {"/qoxmail/api/send/x", "", "bad handle"},
  };
  for (const auto& c : refused) {
    ApiResponse r = call("POST", c.uri, c.body);
    EXPECT_EQ(r.status, 400) << c.uri << " " << c.body;
    auto v = core::parse_strict(r.bytes());
    ASSERT_TRUE(v) << r.bytes();
    EXPECT_EQ((*v)["error"], c.error) << c.uri << " " << c.body;
  }
  EXPECT_EQ(dialogs, before_bad);
  // From here the dialog says no. The body names a valid recipient, since an unreadable one would
  // end in 400 before the dialog and never reach the cancelled answer.
  answer = false;
  ApiResponse no = call("POST", "/qoxmail/api/send/x", R"({"to":"bob.hood"})");
  EXPECT_EQ(no.status, 403);
  EXPECT_EQ(no.bytes(), R"({"error":"Authorization cancelled","ok":false})");
  // "send-later" is not below "send": an ordinary API route, GET only, no dialog.
  int before = dialogs;
  EXPECT_EQ(call("POST", "/qoxmail/api/send-later").status, 405);
  EXPECT_EQ(call("GET", "/qoxmail/api/send-later").status, 200);
  EXPECT_EQ(dialogs, before);
}

TEST_F(Gate, ApiBodyAtTheLimitPasses) {
  // The limit is inclusive: exactly kMaxApiBody bytes pass and one more is 413. The check applies
  // to a GET as well, although this handler takes no body.
  EXPECT_EQ(call("GET", "/liq/api/tape", std::string(kMaxApiBody, 'x')).status, 200);
  EXPECT_EQ(call("GET", "/liq/api/tape", std::string(kMaxApiBody + 1, 'x')).status, 413);
  // A request that is no API request is not checked, whatever its size or method.
  EXPECT_EQ(call("POST", "/home.html", std::string(kMaxApiBody + 1, 'x'), false).status, 200);
}

// A row takes its path prefix and hands the rest to the handler, after slashes at either end are
// dropped, so "//scan/api/blockz/" yields "blockz". The trenches prefix needs no slash after it:
// "/trenches/apiX" gives the view "X". The quote row matches only its exact path, so a trailing
// slash there is 404.
TEST_F(Gate, RowsAndTheirRests) {
  // The transaction row reads an unsigned 64-bit id up to the first slash and passes on everything
  // after it, so "+4663/0xab/c" gives 4663 and "0xab/c". A leading plus is accepted, but a lone
  // plus, a minus, an empty id or a missing second part is 400. 18446744073709551615 is the
  // largest id; one more overflows and is refused.
  struct Case {
    const char* uri;
    uint16_t status;
    std::string_view body;
  } cases[] = {
      {"//scan/api/blockz/?a=1", 200, R"({"q":"a=1","req":"blockz"})"},
      {"/scan/api/head", 200, "not json"},  // a kind passed on unchanged
      {"/scan/api/tx/0xab", 200, R"({"hash":"h","txs":[{"a":2},3]})"},
      {"/trenches/apiX?n=2", 200, R"({"view":"X","q":"n=2"})"},
      {"/trenches/api/hot/", 200, R"({"view":"hot","q":""})"},
      {"/dwex/api/trenches?z", 200, R"({"view":"","q":"z"})"},
      {"/liq/api/trades/0xpool", 200, R"({"pool":"0xpool"})"},
      {"/liq/api/trades/", 200, kUnknown},
      {"/liq/api//", 200, kUnknown},
      {"/liq/api/tape/", 200, R"({"tape":1})"},
      {"/liq/api", 200, kUnknown},  // the handler is not installed
      {"/patch/api/", 200, kUnknown},
      {"/patch/api/status/", 200, R"({"patch":true})"},
      {"/route/api/quote?from=a&to=b", 200, R"({"quote":"from=a&to=b"})"},
      {"/route/api/quote/", 404, "not found"},
      {"/qoxmail/api/nothing-here", 200, kUnknown},
      {"/qoxmail/api/../../x", 200, kUnknown},  // the mail prefix answers every path below it
      {"/wallet/api/transaction/+4663/0xab/c", 200, R"({"chain":4663,"tx":"0xab/c"})"},
      {"/wallet/api/transaction/18446744073709551615/t", 200, R"({"chain":18446744073709551615,"tx":"t"})"},
      {"/wallet/api/transaction/4663", 400, R"({"error":"Invalid transaction lookup","ok":false})"},
      {"/wallet/api/transaction//t", 400, R"({"error":"Invalid transaction lookup","ok":false})"},
      {"/wallet/api/transaction/-1/t", 400, R"({"error":"Invalid transaction lookup","ok":false})"},
      {"/wallet/api/transaction/+/t", 400, R"({"error":"Invalid transaction lookup","ok":false})"},
      {"/wallet/api/transaction/18446744073709551616/t", 400, R"({"error":"Invalid transaction lookup","ok":false})"},
      {"/x/api/../home.html", 400, "bad path"},
      {"/x/api/nothing", 404, "not found"},
  };
  for (const Case& c : cases) {
    ApiResponse r = call("GET", c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.bytes(), c.body) << c.uri;
  }
  ApiResponse tx = call("GET", "/wallet/api/transaction/1/t");
  // An absent header becomes an empty string, so the comparison fails cleanly instead of reading
  // an empty optional.
  EXPECT_EQ(tx.header("Access-Control-Allow-Methods").value_or(""), "GET, POST, OPTIONS");
  EXPECT_EQ(tx.header("Access-Control-Allow-Headers").value_or(""), "content-type");
}

// What the shell has not handed in is refused: no caller is trusted, the wallet reads as locked
// and no write is authorized.
TEST(ShellLinks, WhatIsNotInstalledRefuses) {
  // The cases add one link at a time, and each moves the refusal one step further: untrusted
  // caller, locked wallet, cancelled authorization, and at last the mail routes' own unknown
  // answer.
  struct Case {
    bool trust;  // the test token's caller check installed
    ShellLinks links;
    const char* method;
    const char* uri;
    uint16_t status;
    std::string_view body;
  } cases[] = {
      {false, {}, "GET", "/liq/api/x", 403, R"({"error":"Untrusted API caller","ok":false})"},
      {true, {}, "GET", "/liq/api/x", 200, kUnknown},
      {true, {}, "POST", "/qoxmail/api/send", 401, R"({"error":"Unlock the wallet first","ok":false})"},
      {true, {.wallet_unlocked = [] { return true; }}, "POST", "/qoxmail/api/send", 403,
       R"({"error":"Authorization cancelled","ok":false})"},
      {true, {.wallet_unlocked = [] { return true; }, .authorize = [](const std::string&) { return true; }}, "POST",
       "/qoxmail/api/send/x", 200, kUnknown},
  };
  for (const Case& c : cases) {
    // The links are passed by value, so the caller check is added to a copy and the case itself
    // stays unchanged.
    if (c.trust) test::install_links(c.links);
    else set_shell_links(c.links);
    ApiRequest r;
    r.method = c.method;
    r.uri = c.uri;
    r.body = R"({"to":"bob.hood"})";  // a write that can be asked about
    // The token is sent in every case, so the first 403 comes from the missing caller check and
    // not from a missing header.
    r.headers = test::trusted_headers();
    ApiResponse out = route_request(r);
    EXPECT_EQ(out.status, c.status) << c.method << " " << c.uri;
    EXPECT_EQ(out.bytes(), c.body) << c.method << " " << c.uri;
  }
  // The last case authorizes every write; clearing the links keeps that from reaching later tests.
  set_shell_links({});
}

// The check takes only a method, a path and a body length, so its result cannot depend on the
// caller or the lock state. A write therefore comes back as 200 with authorize set, meaning the
// dialog is still to be asked. The route field says who decided: "gate" for size and method
// refusals, otherwise the row, which also reports its own bad input, as with the transaction id
// "x".
TEST(RouteCheck, DecidesWithoutRunningAHandler) {
  struct Case {
    const char* method;
    const char* uri;
    size_t body;
    uint16_t status;
    const char* error;
    const char* route;
    bool authorize;
  } cases[] = {
      {"GET", "/", 0, 200, "", "file", false},
      {"GET", "/nothere.html", 0, 404, "not found", "file", false},
      {"GET", "/a/../b.html", 0, 400, "bad path", "file", false},
      {"GET", "/didavod/", 0, 200, "", "file", false},  // the documentation site, didavod/index.html
      {"GET", "/didavod", 0, 200, "", "file", false},
      {"GET", "/scan/api/head", kMaxApiBody, 200, "", "scan", false},
      {"GET", "/scan/api/head", kMaxApiBody + 1, 413, "Request too large", "gate", false},
      {"POST", "/scan/api/head", 0, 405, "Method not allowed", "gate", false},
      {"GET", "/qoxmail/api/send", 0, 405, "Method not allowed", "gate", false},
      {"POST", "/qoxmail/api/send", 0, 200, "", "qoxmail", true},
      {"GET", "/wallet/api/transaction/x/y", 0, 400, "Invalid transaction lookup", "transaction", false},
      {"GET", "/liq/api/", 0, 200, "", "liq", false},
  };
  for (const Case& c : cases) {
    RouteCheck r = check_route(c.method, c.uri, c.body);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.error, c.error) << c.uri;
    EXPECT_EQ(r.route, c.route) << c.uri;
    EXPECT_EQ(r.authorize, c.authorize) << c.uri;
  }
}

TEST(StringFieldLines, OnlyStringMembersInKeyOrder) {
  std::vector<std::string> keys = {"name", "addr", "to"};
  // The number under addr is left out rather than turned into text, and name comes before to
  // although the object lists them the other way round.
  EXPECT_EQ(string_field_lines(keys, core::json{{"to", "b"}, {"name", "a"}, {"addr", 1}}),
            (std::vector<std::string>{"name: a", "to: b"}));
  // An array gives no lines even when it contains one of the keys as a string.
  EXPECT_TRUE(string_field_lines(keys, core::json::array({"name"})).empty());
}

}  // namespace
