// Waiting for a transaction's receipt: anvil answers eth_sendTransaction before the block holding
// it is mined, so the receipt may be null at first, for longer on a loaded machine.
#pragma once
#include <chrono>
#include <thread>

#include "core/json.h"

namespace ombrix::testkit {

// Asks `get(hash)` (the node's eth_getTransactionReceipt answer, null while pending) until it
// answers an object or `limit` passes; the last answer.
template <class Get>
core::json await_receipt(Get&& get, const core::json& hash, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  core::json rc = get(hash);
  while (!rc.is_object() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rc = get(hash);
  }
  return rc;
}

}  // namespace ombrix::testkit
