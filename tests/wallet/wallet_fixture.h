// A private data folder and seal key file for each wallet test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/endpoints.h"

#include "kit/temp_dir.h"
#include "seal/seal.h"

namespace ombrix::testkit {

class WalletDir : public ::testing::Test {
 protected:
  void SetUp() override {
    seal::force_backend(seal::Backend::KeyFile);
    std::filesystem::create_directories(data.data());
  }
  void TearDown() override { seal::force_backend(seal::Backend::Auto); }
  std::filesystem::path file(const std::string& name) const { return data.data() / name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const { return slurp(file(name)); }
  bool has(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(file(name)));
  }
  // Names in the data folder, sorted (temporary files would show here).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(data.data())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDataDir data;
};

// Overrides endpoint entries through an OMBRIX_ENDPOINTS file in `dir` while it lives.
class EndpointOverrides {
 public:
  EndpointOverrides(const std::filesystem::path& dir, const std::map<std::string, std::string>& entries) {
    if (const char* v = std::getenv("OMBRIX_ENDPOINTS")) saved_ = v;
    nlohmann::json o(entries);
    auto f = dir / "endpoints.json";
    std::ofstream(f) << o.dump();
    ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
    core::reset_endpoints_for_tests();
  }
  ~EndpointOverrides() {
    if (saved_) ::setenv("OMBRIX_ENDPOINTS", saved_->c_str(), 1);
    else ::unsetenv("OMBRIX_ENDPOINTS");
    core::reset_endpoints_for_tests();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace ombrix::testkit
