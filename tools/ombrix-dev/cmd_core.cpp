#include "command.h"
#include "core/data_dir.h"

namespace {
using namespace ombrix;

dev::Register data_dir_cmd("data-dir", "(no input): the data folder", [](const auto&) {
  return nlohmann::json{{"data_dir", core::data_dir().string()}};
});
}  // namespace
