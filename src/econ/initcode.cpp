#include "econ/initcode.h"

#include "core/text.h"

namespace ombrix::econ {

std::expected<rhc::Bytes, EconError> init_code_with(std::string_view hex, const std::vector<rhc::Word>& words,
                                                    std::string_view bad_text) {
  std::string_view t = core::trim_space(hex);
  if (t.starts_with("0x")) t.remove_prefix(2);
  auto code = rhc::parse_hex_bytes(t.empty() ? std::string_view("zz") : t);
  if (!code || code->empty()) return std::unexpected(EconError::other(std::string(bad_text)));
  for (const auto& w : words) code->insert(code->end(), w.begin(), w.end());
  return std::move(*code);
}

}  // namespace ombrix::econ
