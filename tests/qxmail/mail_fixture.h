// Shared set-up of the mail tests: a private data folder, the three gateways pointed at a
// loopback fake (404 unless scripted), no relay, and a fake `ipfs` first on PATH whose behaviour
// a test picks.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"

namespace ombrix::qxmail::test {

// Sets an environment variable for the scope, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MailTest : public ::testing::Test {
 protected:
  MailTest()
      : path_("PATH", (data_.base() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
        relay_("OMBRIX_MAIL_RELAY", std::nullopt) {
    std::filesystem::create_directories(data_.base() / "bin");
    set_ipfs("exit 1");
    auto file = data_.base() / "endpoints.json";
    std::ofstream(file) << "{\"ipfs.gateway.1\":\"" << gateway.url() << "/g1\",\"ipfs.gateway.2\":\"" << gateway.url()
                        << "/g2\",\"ipfs.gateway.3\":\"" << gateway.url() << "/g3\"}";
    endpoints_.emplace("OMBRIX_ENDPOINTS", file.string());
    testkit::reload_endpoints();
  }
  ~MailTest() override {
    endpoints_.reset();
    testkit::reload_endpoints();
  }

  // The body of the fake `ipfs` script (a POSIX shell script; "$7" is the block file).
  void set_ipfs(const std::string& body) {
    auto p = data_.base() / "bin" / "ipfs";
    auto tmp = data_.base() / "bin" / ".ipfs.tmp";
    std::ofstream(tmp) << "#!/bin/sh\n" << body << "\n";
    ::chmod(tmp.c_str(), 0755);
    std::filesystem::rename(tmp, p);
  }
  std::filesystem::path dir() const { return data_.base(); }

  testkit::FakeHttp gateway;

 private:
  testkit::TempDataDir data_;
  ScopedEnv path_, relay_;
  std::optional<ScopedEnv> endpoints_;
};

}  // namespace ombrix::qxmail::test
