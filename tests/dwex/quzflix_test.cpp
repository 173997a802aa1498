// The local video block: which folder entries count as cells, the note, the folder chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dwex/quzflix.h"
#include "kit/temp_dir.h"

namespace ombrix::dwextest {
namespace {

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(Quzflix, CellNames) {
  for (const char* yes : {"tv_1.mp4", "tv_.mp4", "tv_a.mp4"}) EXPECT_TRUE(dwex::is_cell_name(yes)) << yes;
  for (const char* no : {"TV_1.mp4", "tv_1.MP4", "tv_raw.mp4", "tv_1.raw.mp4", "xtv_1.mp4", "tv_1.mp4.part",
                         "tv_x.mp4raw", "tv_", ".mp4"})
    EXPECT_FALSE(dwex::is_cell_name(no)) << no;
}

TEST(Quzflix, CountsCellsInTheFolder) {
  testkit::TempDir dir;
  for (const char* f : {"tv_1.mp4", "tv_2.mp4", "tv_x.mp4raw", "TV_1.mp4"}) std::ofstream(dir.path() / f) << "x";
  Env e("OMBRIX_QUZFLIX_DIR", dir.path().c_str());
  auto b = dwex::quzflix_block();
  EXPECT_EQ(b.cells, 2u);
  EXPECT_EQ(b.note, "2 local cells on disk. Not live TV.");
  EXPECT_EQ(b.path, dir.path().string());
  std::filesystem::create_directory(dir.path() / "tv_a.mp4");  // a sub-folder counts like a file
  std::filesystem::remove(dir.path() / "tv_2.mp4");
  std::filesystem::remove(dir.path() / "tv_1.mp4");
  b = dwex::quzflix_block();
  EXPECT_EQ(b.cells, 1u);
  EXPECT_EQ(b.note, "1 local cells on disk. Not live TV.");
  EXPECT_EQ(dwex::quzflix_json(b).dump(), R"({"name":"Quzflix","ticker":"QFLX","cells":1,"note":"1 local cells on disk. Not live TV.","path":")" + dir.path().string() + "\"}");
}

TEST(Quzflix, FolderChoice) {
  testkit::TempDir dir;
  std::string missing = (dir.path() / "none").string();
  {
    Env e("OMBRIX_QUZFLIX_DIR", missing.c_str());
    auto b = dwex::quzflix_block();
    EXPECT_EQ(b.cells, 0u);
    EXPECT_EQ(b.note, "local show paused — 5s T2V cells, English muxed, Robinhood Chain votes not deployed");
    EXPECT_EQ(b.path, missing);
  }
  struct {
    const char* dir_var;
    const char* local;
    const char* home;
    std::string path;
  } cases[] = {
      {"\xff\xfe", "/la", "/h", "/la/ombrix/quzflix"},  // not valid UTF-8: ignored
      {nullptr, nullptr, "/h", "/h/ombrix/quzflix"},
      {nullptr, nullptr, nullptr, "./ombrix/quzflix"},
  };
  for (auto& c : cases) {
    Env a("OMBRIX_QUZFLIX_DIR", c.dir_var), b("LOCALAPPDATA", c.local), h("HOME", c.home);
    EXPECT_EQ(dwex::quzflix_block().path, c.path);
  }
}

}  // namespace
}  // namespace ombrix::dwextest
