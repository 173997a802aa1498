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

#include "kit/fake_rpc.h"  // EndpointOverrides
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

}  // namespace ombrix::testkit
