// GET of a path through the scheme entry, the gate and the API workers of the local web host, as
// a page holding `token` sends it. Needs the headless platform with the host's entry installed.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "core/json.h"
#include "platform/headless/headless.h"

namespace ombrix::scantest {

inline std::pair<uint16_t, core::json> host_get(const std::string& path, const std::string& token) {
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = path;
  r.headers = {{"X-Ombrix-Client", token}};
  auto ex = platform::headless::send_request(std::move(r));
  EXPECT_TRUE(ex->wait(30000));
  if (!ex->response) return {0, nullptr};
  return {ex->response->status, core::json::parse(ex->response->body)};
}

}  // namespace ombrix::scantest
