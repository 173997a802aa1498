// The embedded web files as the build lays them out: one entry per file under web/, sorted by
// path in byte order, the bytes in the executable's read-only data.
#pragma once
#include <cstddef>

namespace ombrix::host {

struct AssetEntry {
  const char* path;   // relative, "/" separators, no leading "/"
  const char* begin;  // the file's bytes
  const char* end;
};

extern const AssetEntry kAssetTable[];
extern const size_t kAssetCount;

}  // namespace ombrix::host
