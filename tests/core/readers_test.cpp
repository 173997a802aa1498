// No part of the program reads a file with an unbounded or blocking reader: every file it reads
// back goes through core::read_user_file or core::read_file_bounded (the only reader of its own is
// the one those are built on). The sources are searched for the ways around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Finding {
  std::string where;  // path:line
  std::string text;
};

// The source lines of src/ that hold one of `hints` and match `form`, leaving out those holding any
// of `allowed` (the hints spare the slow pattern most lines).
std::vector<Finding> lines_matching(const std::vector<std::string>& hints, const std::regex& form,
                                    const std::vector<std::string>& allowed) {
  const fs::path src = ombrix::testkit::source_dir() / "src";
  std::vector<Finding> out;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string rel = fs::relative(e.path(), src).generic_string();
    if (rel == "core/atomic_file.cpp") continue;  // the reader itself
    std::istringstream in(ombrix::testkit::slurp(e.path()));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      bool hinted = false;
      for (const auto& h : hints) hinted |= line.find(h) != std::string::npos;
      if (!hinted || !std::regex_search(line, form)) continue;
      bool ok = false;
      for (const auto& a : allowed) ok |= line.find(a) != std::string::npos;
      if (!ok) out.push_back({rel + ":" + std::to_string(n), line});
    }
  }
  return out;
}

TEST(Readers, NoUnboundedOrBlockingFileReads) {
  const struct {
    const char* what;
    std::vector<std::string> hints;
    std::regex form;
    std::vector<std::string> allowed;
    const char* sample;  // a line the form stands for, which it must find
  } checks[] = {
      {"an unbounded whole-file read", {"read_file"}, std::regex(R"((^|[^_a-z])read_file\s*\()"), {}, "auto t = core::read_file(p);"},
      {"a stream or stdio read", {"fstream", "fopen", "rdbuf"}, std::regex(R"(\b(i?fstream|fopen|freopen|rdbuf)\b)"), {}, "std::ifstream in(dirs);"},
      {"a GLib whole-file read", {"g_"},
       std::regex(R"(\bg_(file_get_contents|file_load_contents|key_file_load_from_file|mapped_file_new)\b)"), {},
       "g_file_get_contents(path, &text, &n, &error);"},
      // An open for reading that would wait on a FIFO; /dev/null, /proc and the folders' own
      // descriptors never do, nor a file this process has just created exclusively.
      {"a blocking open for reading", {"O_RDONLY"}, std::regex(R"(O_RDONLY)"),
       {"O_NONBLOCK", "O_DIRECTORY", "\"/dev/null\"", "\"/proc/self/", "open(tmp.c_str()"},
       "int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);"},
  };
  for (const auto& c : checks) {
    EXPECT_TRUE(std::regex_search(c.sample, c.form)) << "the search for " << c.what << " no longer finds one";
    for (const Finding& f : lines_matching(c.hints, c.form, c.allowed))
      ADD_FAILURE() << f.where << " has " << c.what << " (read files with core::read_user_file): " << f.text;
  }
  // The bounded readers themselves are not taken for the unbounded one.
  EXPECT_FALSE(std::regex_search("core::read_user_file(p, b); core::read_file_bounded(p, 8)", checks[0].form));
}

}  // namespace
