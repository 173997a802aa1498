/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents when its owner goes away. The data-folder variant also points two environment variables
 * into such a folder and puts the former values back at the end. The environment belongs to the
 * whole process, so overlapping variants must end in the reverse order of their start.
 */
#include "kit/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace ombrix::testkit {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "ombrix-test-XXXXXX").string();
  // mkdtemp creates the folder and replaces the six X characters in place, so tmpl holds the real
  // path only after this call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal in ec, which is ignored, instead of throwing out
  // of a destructor.
  fs::remove_all(path_, ec);
}

TempDataDir::TempDataDir() {
  // An unset variable leaves saved_ empty, which is different from a variable set to "": the
  // destructor unsets the first and restores the second.
  if (const char* v = std::getenv("LOCALAPPDATA")) saved_ = v;
  if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_config_ = v;
  ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
}

TempDataDir::~TempDataDir() {
  if (saved_) ::setenv("LOCALAPPDATA", saved_->c_str(), 1);
  else ::unsetenv("LOCALAPPDATA");
  if (saved_config_) ::setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path source_dir() {
  if (const char* v = std::getenv("OMBRIX_SOURCE_DIR")) return v;
  return OMBRIX_SOURCE_DIR_DEFAULT;
}

fs::path build_dir() {
  if (const char* v = std::getenv("OMBRIX_BUILD_DIR")) return v;
  return OMBRIX_BUILD_DIR_DEFAULT;
}

}  // namespace ombrix::testkit
