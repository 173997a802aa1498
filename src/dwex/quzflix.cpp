#include "dwex/quzflix.h"

#include <cstdlib>

#include "core/text.h"

namespace ombrix::dwex {

namespace {

constexpr const char* kPausedNote = "local show paused — 5s T2V cells, English muxed, Robinhood Chain votes not deployed";

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = core::utf8_char_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path quzflix_dir() {
  if (const char* d = std::getenv("OMBRIX_QUZFLIX_DIR"); d && core::valid_utf8(d)) return std::filesystem::path(d);
  const char* base = std::getenv("LOCALAPPDATA");
  if (!base) base = std::getenv("HOME");
  return std::filesystem::path(base ? base : ".") / "ombrix" / "quzflix";
}

bool is_cell_name(std::string_view name) {
  return name.starts_with("tv_") && name.ends_with(".mp4") && name.find("raw") == std::string_view::npos;
}

QuzflixBlock quzflix_block() {
  QuzflixBlock b;
  const auto dir = quzflix_dir();
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (is_cell_name(repaired(it->path().filename().native()))) ++b.cells;
  b.note = b.cells ? std::to_string(b.cells) + " local cells on disk. Not live TV." : kPausedNote;
  b.path = repaired(dir.native());
  return b;
}

core::ordered_json quzflix_json(const QuzflixBlock& b) {
  core::ordered_json o = core::ordered_json::object();
  o["name"] = b.name;
  o["ticker"] = b.ticker;
  o["cells"] = b.cells;
  o["note"] = b.note;
  o["path"] = b.path;
  return o;
}

}  // namespace ombrix::dwex
