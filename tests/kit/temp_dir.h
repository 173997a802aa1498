// A private temporary folder per test, removed afterwards; TempDataDir also points LOCALAPPDATA
// at it so data_dir() lands inside, and XDG_CONFIG_HOME at its "config" folder (the seal's key
// file lands there instead of the real user's config folder).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ombrix::testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  const std::filesystem::path& base() const { return dir_.path(); }  // the LOCALAPPDATA value
  std::filesystem::path data() const { return dir_.path() / "ombrix"; }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
  std::optional<std::string> saved_config_;
};

// Reads a whole file ("" when missing).
std::string slurp(const std::filesystem::path& p);
// The source tree (OMBRIX_SOURCE_DIR set by CTest, else the compiled-in path).
std::filesystem::path source_dir();
std::filesystem::path build_dir();

}  // namespace ombrix::testkit
