// Economy subcommands: econ-parse-amount, econ-fmt-amount, market-cfg, revert-map, kelly,
// simplex-project, best-asset, treasury-pass, econ-run.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "command.h"
#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "econ/amount.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "econ/kelly.h"
#include "econ/market_cfg.h"
#include "econ/treasury.h"
#include "rhc/address.h"
#include "rhc/send.h"

namespace {
using namespace ombrix;
using namespace ombrix::econ;
using nlohmann::json;
using dev::UsageError;

// Copies a JSON array of arrays into plain vectors, keeping both orders, and stops with a
// UsageError at the first value that is not a number. Integers pass too and are converted to
// double. Empty arrays are not refused and inner lengths may differ, so the econ functions get the
// shape as given: [[1,2],[]] becomes one window of two values and one of none.
std::vector<Window> windows_of(const json& v) {
  if (!v.is_array()) throw UsageError("windows must be an array of arrays of numbers");
  std::vector<Window> out;
  for (auto& w : v) {
    if (!w.is_array()) throw UsageError("windows must be an array of arrays of numbers");
    Window x;
    for (auto& n : w) {
      if (!n.is_number()) throw UsageError("windows must be an array of arrays of numbers");
      x.push_back(n.get<double>());
    }
    out.push_back(std::move(x));
  }
  return out;
}

// A weight that is NaN or infinite becomes null, since JSON has no number for it. The list keeps
// its length, so the positions still match the input.
json floats_json(const std::vector<double>& v) {
  json a = json::array();
  for (double d : v) a.push_back(std::isfinite(d) ? json(d) : json(nullptr));
  return a;
}

// Goes through the text form and back, so the object shown has the same members and values that
// market_cfg_text writes to a file.
json cfg_json(const MarketCfg& c) { return json::parse(market_cfg_text(c)); }

// A namespace-scope object: its constructor runs during static initialization and gets the name,
// the usage text and the handler. A text the parser refuses is a normal answer with ok false; only
// a missing argument is a UsageError.
dev::Register econ_parse_amount_cmd("econ-parse-amount", "TEXT: {\"ok\":true,\"units\":\"...\"} or {\"ok\":false,\"error\":...}",
                               [](const auto& args) {
                                 if (args.empty()) throw UsageError("missing TEXT");
                                 auto v = econ_parse_amount(args[0]);
                                 if (!v) return json{{"ok", false}, {"error", econ_error_text(v.error())}};
                                 // The 128-bit count goes out as text, because many JSON readers
                                 // hold numbers as doubles, which are exact only up to 2^53.
                                 return json{{"ok", true}, {"units", core::u128_to_string(*v)}};
                               });

// Works in the opposite direction to econ-parse-amount: 1500000000000000000 units stand for 1.5.
// Input that is not a number is a UsageError here, not an answer.
dev::Register fmt_amount_cmd("econ-fmt-amount", "UNITS: the display text of an amount in 10^-18 units",
                             [](const auto& args) {
                               if (args.empty()) throw UsageError("missing UNITS");
                               auto v = core::u128_from_string(args[0]);
                               if (!v) throw UsageError("UNITS must be a decimal 128-bit number");
                               return json(fmt_amount18(*v));
                             });

// Feeds the loader's decision from the argument instead of the disk. Both null and a text that
// does not parse leave `read` empty, so market_cfg_migrate gets the same input in both cases; only
// `unreadable` in the output tells them apart.
dev::Register market_cfg_cmd(
    "market-cfg", "{\"file\":TEXT|null,\"net\":..}: the configuration the loader makes of a file, whether it writes, and what",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      const json& file = dev::member(in, "file");
      std::optional<MarketCfg> read;
      bool unreadable = false;
      if (file.is_string()) {
        read = parse_market_cfg(file.get<std::string>());
        unreadable = !read;
      } else if (!file.is_null()) {
        throw UsageError("\"file\" must be a text or null");
      }
      // `read` is moved away here, so whether the text could be parsed has to be noted before this
      // call.
      MarketLoad m = market_cfg_migrate(std::move(read));
      json out{{"config", cfg_json(m.cfg)}, {"writes", m.write}, {"unreadable", unreadable}};
      // The member is present in every answer and is null when nothing would be written.
      out["text"] = m.write ? json(market_cfg_text(m.cfg)) : json(nullptr);
      return out;
    });

// Builds the RPC error by hand, so the mapping to economy errors can be seen without a node. Only
// the rpc kind reads "message"; the other two keep the default one.
dev::Register revert_map_cmd("revert-map",
                             "{\"kind\":\"transport\"|\"decode\"|\"rpc\",\"message\":TEXT}: the economy error's text",
                             [](const auto& args) {
                               json in = dev::json_arg(args, 0);
                               std::string kind = dev::text_member(in, "kind");
                               rhc::RpcError e;
                               if (kind == "transport") e.kind = rhc::RpcErrorKind::Transport;
                               else if (kind == "decode") e.kind = rhc::RpcErrorKind::Decode;
                               else if (kind == "rpc") e = {rhc::RpcErrorKind::Rpc, dev::text_member(in, "message")};
                               else throw UsageError("\"kind\" must be transport, decode or rpc");
                               return json(econ_error_text(revert_to_econ_error(e)));
                             });

dev::Register kelly_cmd("kelly", "{\"windows\":[[..]..],\"iterations\":N}: the Kelly weights", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  const json& it = dev::member(in, "iterations");
  // Both tests come before the cast below: the first refuses negative numbers and fractions, the
  // second keeps the cast from wrapping, as 4294967296 would turn into 0.
  if (!it.is_number_unsigned() || it.get<uint64_t>() > 0xffffffffULL) throw UsageError("\"iterations\" must be a u32");
  return floats_json(kelly_weights(windows_of(dev::member(in, "windows")), static_cast<uint32_t>(it.get<uint64_t>())));
});

// The vector is wrapped in one more array so that windows_of can check it: [0.2,0.5] goes in as
// [[0.2,0.5]] and comes back as w[0], which therefore exists even for an empty vector. The
// projection then works in place on that element.
dev::Register simplex_cmd("simplex-project", "[numbers]: the vector projected on the simplex", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  auto w = windows_of(json::array({in}));
  simplex_project(w[0]);
  return floats_json(w[0]);
});

// Takes the windows as the outermost array, not under a member as kelly does, and writes the
// weights through the same floats_json.
dev::Register best_asset_cmd("best-asset", "[[..]..]: the one-hot best-average weights", [](const auto& args) {
  return floats_json(best_asset(windows_of(dev::json_arg(args, 0))));
});

// Runs one treasury step on a book given as text, with no file involved. The printed text is made
// from `book` after the step, and it is printed whether or not `writes` is true.
dev::Register treasury_cmd(
    "treasury-pass", "{\"book\":TEXT|null,\"snapshot\":OBJECT|null}: {summary, writes, book (the text written)}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      TreasuryBook book;
      const json& text = dev::member(in, "book");
      if (text.is_string()) {
        // A text that does not parse leaves the default book in place, the same start as null, and
        // the answer does not say which of the two it was.
        if (auto b = parse_treasury(text.get<std::string>())) book = std::move(*b);
      } else if (!text.is_null()) {
        throw UsageError("\"book\" must be a text or null");
      }
      // A JSON null stays an empty optional, so the step sees "no snapshot" and not a snapshot
      // whose value is null.
      std::optional<json> snap;
      if (const json& s = dev::member(in, "snapshot"); !s.is_null()) snap = s;
      TreasuryStep step = treasury_step(book, snap);
      return json{{"summary", step.summary}, {"writes", step.write}, {"book", treasury_text(book)}};
    });

// The economy worker's 22 requests by name, with the members each reads from the request object
// (texts unless said otherwise). The names are the worker's own where they are unique.
struct EconForm {
  // Compared with "op" by exact match in econ_request_of, so names have to be unique; of two equal
  // ones the first would win.
  const char* name;
  const char* members;  // for the usage text
  // A plain function pointer. It works because the lambdas in the table capture nothing; one that
  // captured would not convert.
  EconRequest (*make)(const json& r);
};

// A missing member becomes an empty text and not a UsageError, so the request still reaches the
// worker and the worker's answer is what the caller sees.
std::string member_text(const json& r, const char* k) { return r.contains(k) ? dev::text_member(r, k) : std::string(); }

// Links each "op" to one alternative of EconRequest. econ_request_of looks rows up here and
// econ_forms_usage prints the same rows, so the help lists exactly the names that are accepted.
// The member lists are written by hand, though: when a lambda reads another member, its text has
// to change with it.
const EconForm kEconForms[] = {
    {"snap", "", [](const json&) -> EconRequest { return req::Snap{}; }},
    {"mint", "amt", [](const json& r) -> EconRequest { return req::Mint{member_text(r, "amt")}; }},
    {"redeem", "amt", [](const json& r) -> EconRequest { return req::Redeem{member_text(r, "amt")}; }},
    {"deploy", "", [](const json&) -> EconRequest { return req::Deploy{}; }},
    {"cutover", "", [](const json&) -> EconRequest { return req::Cutover{}; }},
    {"seed", "usdg ombrix",
     [](const json& r) -> EconRequest { return req::Seed{member_text(r, "usdg"), member_text(r, "ombrix")}; }},
    {"outbid-status", "", [](const json&) -> EconRequest { return req::OutbidStatus{}; }},
    {"outbid-bid", "url title amt",
     [](const json& r) -> EconRequest {
       return req::OutbidBid{member_text(r, "url"), member_text(r, "title"), member_text(r, "amt")};
     }},
    {"outbid-deploy", "", [](const json&) -> EconRequest { return req::OutbidDeploy{}; }},
    {"quzlist-status", "", [](const json&) -> EconRequest { return req::QuzListStatus{}; }},
    {"quzlist-pay", "token pool symbol name amt meta",
     [](const json& r) -> EconRequest {
       return req::QuzListPay{member_text(r, "token"), member_text(r, "pool"), member_text(r, "symbol"),
                              member_text(r, "name"),  member_text(r, "amt"),  member_text(r, "meta")};
     }},
    {"quzlist-deploy", "", [](const json&) -> EconRequest { return req::QuzListDeploy{}; }},
    {"loop-deploy", "", [](const json&) -> EconRequest { return req::LoopDeploy{}; }},
    {"loop-redeploy", "", [](const json&) -> EconRequest { return req::LoopRedeploy{}; }},
    {"loop", "action amt steps",
     [](const json& r) -> EconRequest {
       return req::LoopOp{member_text(r, "action"), member_text(r, "amt"), member_text(r, "steps")};
     }},
    {"house-deploy", "", [](const json&) -> EconRequest { return req::HouseDeploy{}; }},
    {"house-seed", "ombrix qusd",
     [](const json& r) -> EconRequest { return req::HouseSeed{member_text(r, "ombrix"), member_text(r, "qusd")}; }},
    {"house-bootstrap", "", [](const json&) -> EconRequest { return req::HouseBootstrap{}; }},
    {"house-swap-deploy", "", [](const json&) -> EconRequest { return req::HouseSwapDeploy{}; }},
    {"house-swap-redeploy", "", [](const json&) -> EconRequest { return req::HouseSwapRedeploy{}; }},
    {"house-swap", "sell_o (bool) amt min",
     [](const json& r) -> EconRequest {
       // The direction is true when the member is left out. Only a real boolean is taken, so the
       // text "false" is refused and not read as some direction.
       bool sell_o = true;
       if (r.contains("sell_o")) {
         if (!r["sell_o"].is_boolean()) throw UsageError("\"sell_o\" must be true or false");
         sell_o = r["sell_o"].get<bool>();
       }
       return req::HouseSwap{sell_o, member_text(r, "amt"), member_text(r, "min")};
     }},
    {"pulse", "", [](const json&) -> EconRequest { return req::Pulse{}; }},
    // "op" names the request itself, so the write being read is "of".
    {"read", "of amt", [](const json& r) -> EconRequest { return req::Read{member_text(r, "of"), member_text(r, "amt")}; }},
};
// A new alternative in EconRequest without a row here stops the build. The test compares counts
// only: it does not see two rows making the same request while another has none.
static_assert(std::size(kEconForms) == std::variant_size_v<EconRequest>, "one form for each economy request");

// Runs while run_cmd is being constructed, before main. That works because kEconForms stands above
// run_cmd in the same source file and is therefore initialized first; keep this order when moving
// either.
std::string econ_forms_usage() {
  std::string out;
  for (const EconForm& f : kEconForms) {
    out += "\n      " + std::string(f.name);
    if (*f.members) out += ": " + std::string(f.members);
  }
  return out;
}

// Searches the table from the top and builds the request with the row it finds. A UsageError can
// come from here for an unknown name, or from the row's `make` for a member of the wrong type.
EconRequest econ_request_of(const json& r) {
  std::string op = dev::text_member(r, "op");
  for (const EconForm& f : kEconForms)
    if (op == f.name) return f.make(r);
  throw UsageError("\"op\" must be one of the economy's requests (ombrix-dev help econ-run)");
}

// Checks the key, writes a temporary endpoint table, loads it, marks the wallet unlocked, builds
// the context, sends one request and deletes the folder. The order counts: the table and the
// variable naming it must be in place before the overrides are loaded, and the overrides before
// the worker makes its first call.
dev::Register run_cmd(
    "econ-run",
    "RPC_URL DEV_KEY {\"op\":..,...}: the answer of the economy worker to one request, signed with DEV_KEY (data "
    "folder: LOCALAPPDATA); the requests and their members:" +
        econ_forms_usage(),
    [](const auto& args) {
      if (args.size() < 3) throw UsageError("needs RPC_URL DEV_KEY REQUEST");
      auto key = rhc::parse_hex_bytes(args[1]);
      // The size test also keeps the copy below inside the 32-byte array.
      if (!key || key->size() != 32) throw UsageError("DEV_KEY must be 32 bytes of hex");
      std::array<uint8_t, 32> k{};
      std::copy(key->begin(), key->end(), k.begin());
      auto signer = rhc::DeviceSigner::from_secret(k);
      // The right length is not enough: from_secret can still refuse the bytes.
      if (!signer) throw UsageError("DEV_KEY is not a valid key");
      json request = dev::json_arg(args, 2);
      // The endpoint table, pointed at RPC_URL for both chains.
      auto dir = std::filesystem::temp_directory_path() / ("ombrix-dev-econ-" + std::to_string(::getpid()));
      // The process id in the name keeps two runs at the same time from sharing a folder, and
      // create_directories accepts one that already exists.
      std::filesystem::create_directories(dir);
      auto f = dir / "endpoints.json";
      json over = json::object();
      // Overrides that are already configured are read first, so their other entries stay in
      // force. A file that cannot be read or parsed counts as having none. The reading must come
      // before setenv below, which replaces the value `prev` points to.
      if (const char* prev = std::getenv("OMBRIX_ENDPOINTS")) {
        if (auto t = core::read_file_bounded(prev, 1 << 20); t && *t) over = core::parse_lenient(**t).value_or(json::object());
      }
      // Set after the earlier overrides are read, so RPC_URL wins over what they say for these two
      // keys.
      over["rpc.46630"] = args[0];
      over["rpc.4663"] = args[0];
      (void)core::write_atomic(f, over.dump());
      ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
      // A table that fails to load is an answer with ok false, and this early return has to delete
      // the folder itself.
      if (auto r = core::load_endpoint_overrides(); !r) {
        std::filesystem::remove_all(dir);
        return json{{"ok", false}, {"error", r.error()}};
      }
      // This command takes no passcode, so the unlocked state is set directly; the signer comes
      // from DEV_KEY.
      rhc::set_wallet_unlocked(true);
      // The callback holds a share of the signer, so it stays valid for as long as the context
      // keeps the callback. Each call hands out a copy.
      auto s = std::make_shared<rhc::DeviceSigner>(*signer);
      EconCtx ctx = econ_context_init([s]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> {
        return std::optional<rhc::DeviceSigner>(*s);
      });
      auto v = econ_handle(ctx, econ_request_of(request));
      std::filesystem::remove_all(dir);
      // The error is a pair, the request's label first and the text second. Both are shown, so a
      // failure can be matched to its request.
      if (!v) return json{{"ok", false}, {"op", v.error().first}, {"error", v.error().second}};
      return json{{"ok", true}, {"answer", *v}};
    });

}  // namespace
