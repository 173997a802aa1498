#include "rhc/liq/common.h"

#include <filesystem>
#include <mutex>

#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/route/book.h"

namespace ombrix::rhc::liq {

namespace {

// The system's own deployment as this device recorded it in market.json (the testnet, where the
// House lives), the same file routing reads; a key it does not hold falls back to the setting.
// The file is read again only when its size or time changes: every row of a pass asks.
std::string deployed(const char* market_key, const char* setting) {
  struct Cache {
    std::mutex mu;
    bool valid = false;
    std::filesystem::path path;
    std::filesystem::file_time_type mtime;
    uintmax_t size = 0;
    std::optional<json> market;
  };
  static auto* cache = new Cache;
  std::error_code ec;
  const auto path = core::data_dir() / "market.json";
  auto mtime = std::filesystem::last_write_time(path, ec);
  uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
  std::optional<std::string> found;
  {
    std::lock_guard lock(cache->mu);
    if (ec) {
      cache->valid = false;
      cache->market.reset();
    } else if (!cache->valid || cache->path != path || cache->mtime != mtime || cache->size != size) {
      cache->market = route::load_market_file(46630);
      cache->valid = true;
      cache->path = path;
      cache->mtime = mtime;
      cache->size = size;
    }
    if (cache->market) found = route::json_address_at(*cache->market, market_key);
  }
  return found ? *found : core::endpoint(setting);
}

}  // namespace

std::string house_address() { return deployed("house", "house_address"); }
std::string house_wgo_token() { return deployed("wgo", "house_wgo_token"); }
std::string house_qusd_token() { return deployed("qusd", "house_qusd_token"); }
std::string house_swap_address() { return deployed("swap", "house_swap_address"); }
std::string ombrix_token() { return deployed("ombrix", "ombrix_token"); }

std::vector<ExoSeed> exo_seeds() {
  static constexpr const char* kTickers[] = {"ETH", "NVDA", "AMD", "AMZN", "TSLA", "NFLX", "PLTR"};
  std::vector<ExoSeed> out;
  for (const char* t : kTickers) {
    std::string base = std::string("exo_seeds.") + t;
    out.push_back({t, core::endpoint(base + ".token"), core::endpoint(base + ".pool")});
  }
  return out;
}

std::string mainnet_rpc() { return core::chain_rpc(4663); }
std::string testnet_rpc() { return core::chain_rpc(46630); }

bool same_address(std::string_view text, std::string_view address) {
  return !address.empty() && text.size() == 42 && address.size() == 42 && core::ascii_iequal(text, address);
}

bool is_house(std::string_view text) { return same_address(text, house_address()); }

double num(const json& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return 0;
}

double num_at(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  return it == obj.end() ? 0 : num(*it);
}

uint64_t count_at(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

std::string text_at(const json& obj, const char* key, std::string_view fallback) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

std::optional<SignedWord> signed_word_at(std::string_view data, size_t k) {
  if (data.size() < 64 * (k + 1)) return std::nullopt;
  std::string_view w = data.substr(64 * k, 64);
  SignedWord out;
  for (char ch : w.substr(32)) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else {
      out.low = 0;
      break;
    }
    out.low = out.low * 16 + static_cast<unsigned>(d);
  }
  char first = w[0];
  out.negative = (first >= '8' && first <= '9') || (first >= 'a' && first <= 'f') || (first >= 'A' && first <= 'F');
  return out;
}

void add_activity_placeholders(json& row) {
  for (const char* k : {"vol1_usd", "vol6_usd", "vol24_usd", "mcap_usd", "fdv_usd"}) row[k] = 0.0;
  row["change1"] = "0";
  row["change24"] = "0";
  for (const char* k : {"buys24", "sells24", "txns24"}) row[k] = 0;
}

std::string_view strip_0x(std::string_view s) {
  while (s.starts_with("0x")) s.remove_prefix(2);
  return s;
}

}  // namespace ombrix::rhc::liq
