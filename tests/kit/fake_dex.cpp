#include "kit/fake_dex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/endpoints.h"
#include "kit/fake_rpc.h"
#include "core/text.h"

namespace ombrix::testkit {

namespace {

using json = nlohmann::json;

std::string hex_block(uint64_t b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(b));
  return buf;
}

unsigned __int128 raw_amount(double amount, int decimals) {
  long double v = static_cast<long double>(amount) * std::pow(10.0L, decimals);
  return v <= 0 ? 0 : static_cast<unsigned __int128>(v + 0.5L);
}

constexpr const char* kV3Factory = "0x1f7d7550B1b028f7571E69A784071F0205FD2EfA";
constexpr const char* kV2Factory = "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f";
constexpr const char* kPoolCreated = "0x783cca1c0412dd0d695e784568c96da2e9c22ff989357a2e8b1d9b2b4e6b7118";
constexpr const char* kPairCreated = "0x0d3648bd0f6ba80134a33ba9275ac585d9d315f0ad8355cddefde31afa28d0e9";

}  // namespace

std::string numbered_address(int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "0x%040x", n);
  return buf;
}

FakeDex::FakeDex(FakeRpcNode& node, uint64_t head, uint64_t block_secs) : node_(node) {
  node_.head(head, [block_secs](uint64_t n) { return 1'700'000'000 + block_secs * n; });
  node_.log_range_limit(0);
}

std::string FakeDex::word(unsigned __int128 v) {
  std::string out(64, '0');
  for (int i = 63; i >= 0 && v; --i, v >>= 4) out[i] = "0123456789abcdef"[static_cast<int>(v & 15)];
  return out;
}

std::string FakeDex::neg_word(unsigned __int128 v) {
  std::string w = word(~v + 1);
  for (int i = 0; i < 32; ++i) w[i] = 'f';
  return w;
}

std::string FakeDex::abi_string(const std::string& s) {
  std::string data = "0x" + word(32) + word(s.size());
  std::string hex;
  for (unsigned char c : s) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  while (hex.size() % 64) hex += '0';
  return data + hex;
}

std::string FakeDex::address_word(const std::string& address) { return std::string(24, '0') + core::ascii_lower(address.substr(2)); }

int FakeDex::decimals_of(const std::string& token) const {
  for (auto& [t, d] : decimals_)
    if (t == core::ascii_lower(token)) return d;
  return 18;
}

void FakeDex::token(const std::string& address, const std::string& symbol, int decimals) {
  decimals_.push_back({core::ascii_lower(address), decimals});
  node_.call(core::ascii_lower(address), "0x313ce567", "0x" + word(static_cast<unsigned>(decimals)));
  node_.call(core::ascii_lower(address), "0x95d89b41", abi_string(symbol));
}

void FakeDex::balance(const std::string& token, const std::string& holder, double amount) {
  node_.call(token, "0x70a08231" + address_word(holder), "0x" + word(raw_amount(amount, decimals_of(token))));
}

void FakeDex::v3_pool(const std::string& address, std::string t0, std::string t1, uint32_t fee, double amount0,
                      double amount1, double mid, uint64_t created) {
  t0 = core::ascii_lower(t0);
  t1 = core::ascii_lower(t1);
  balance(t0, address, amount0);
  balance(t1, address, amount1);
  double s = std::sqrt(mid / std::pow(10.0, decimals_of(t0) - decimals_of(t1))) * std::ldexp(1.0, 96);
  node_.call(address, "0x3850c7bd", "0x" + word(static_cast<unsigned __int128>(s)) + word(0) + word(0));
  node_.add_log({{"address", kV3Factory},
                 {"topics", json::array({kPoolCreated, "0x" + address_word(t0), "0x" + address_word(t1), "0x" + word(fee)})},
                 {"data", "0x" + word(60) + address_word(address)},
                 {"blockNumber", hex_block(created)}});
}

void FakeDex::v2_pair(const std::string& address, std::string t0, std::string t1, double amount0, double amount1,
                      uint64_t created) {
  t0 = core::ascii_lower(t0);
  t1 = core::ascii_lower(t1);
  balance(t0, address, amount0);
  balance(t1, address, amount1);
  node_.call(address, "0x0dfe1681", "0x" + address_word(t0));
  node_.call(address, "0xd21220a7", "0x" + address_word(t1));
  pairs_.push_back({core::ascii_lower(address), {t0, t1}});
  node_.add_log({{"address", kV2Factory},
                 {"topics", json::array({kPairCreated, "0x" + address_word(t0), "0x" + address_word(t1)})},
                 {"data", "0x" + address_word(address) + word(pairs_.size())},
                 {"blockNumber", hex_block(created)}});
}

void FakeDex::v3_swap(const std::string& pool, const std::string& amount0_word, const std::string& amount1_word,
                      uint64_t block) {
  char tx[80];
  std::snprintf(tx, sizeof tx, "0x%064llx", static_cast<unsigned long long>(++tx_));
  node_.add_log({{"address", core::ascii_lower(pool)},
                 {"topics", json::array({"0xc42079f94a6350d7e6235f29174924f928cc2ac818eb64fed8004e115fbcca67"})},
                 {"data", "0x" + amount0_word + amount1_word + word(0) + word(0) + word(0)},
                 {"blockNumber", hex_block(block)},
                 {"transactionHash", tx}});
}

void FakeDex::finish() {
  node_.call(kV2Factory, "0x574f2ba3", "0x" + word(pairs_.size()));
  for (size_t i = 0; i < pairs_.size(); ++i)
    node_.call(kV2Factory, "0x1e3dd18b" + word(i), "0x" + address_word(pairs_[i].first));
  node_.call_default("0x" + word(0));
}

LiqEndpoints::LiqEndpoints(const std::filesystem::path& dir, const std::string& mainnet, const std::string& testnet,
                           const std::map<std::string, std::string>& settings) {
  if (const char* v = std::getenv("OMBRIX_ENDPOINTS")) saved_ = v;
  ::unsetenv("OMBRIX_ENDPOINTS");
  reload_endpoints();
  json o = json::object();
  for (auto& [name, value] : core::all_endpoints())
    if (value.starts_with("http://") || value.starts_with("https://")) o[name] = "http://127.0.0.1:1/" + name;
  o["rpc.4663"] = mainnet;
  o["rpc.46630"] = testnet;
  for (auto& [k, v] : settings) o[k] = v;
  auto file = dir / "liq-endpoints.json";
  std::ofstream(file) << o.dump();
  ::setenv("OMBRIX_ENDPOINTS", file.c_str(), 1);
  reload_endpoints();
}

LiqEndpoints::~LiqEndpoints() {
  if (saved_) ::setenv("OMBRIX_ENDPOINTS", saved_->c_str(), 1);
  else ::unsetenv("OMBRIX_ENDPOINTS");
  reload_endpoints();
}

}  // namespace ombrix::testkit
