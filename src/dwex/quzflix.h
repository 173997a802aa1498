// The local video channel's status block: how many cells (short video files named "tv_*.mp4")
// lie in its folder, a note and the folder's path. Only counted; nothing here writes or plays.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json.h"

namespace ombrix::dwex {

struct QuzflixBlock {
  std::string name = "Quzflix";
  std::string ticker = "QFLX";
  uint32_t cells = 0;
  std::string note;
  std::string path;
};

// OMBRIX_QUZFLIX_DIR when set and valid UTF-8, else <LOCALAPPDATA or HOME or ".">/ombrix/quzflix.
std::filesystem::path quzflix_dir();
// Whether a folder entry's name counts as a cell: "tv_" first, ".mp4" last, no "raw" anywhere.
bool is_cell_name(std::string_view name);
// The block for the folder as it is now (a folder that cannot be listed counts 0 cells).
QuzflixBlock quzflix_block();
core::ordered_json quzflix_json(const QuzflixBlock& b);

}  // namespace ombrix::dwex
