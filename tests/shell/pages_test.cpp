// The table of built-in pages: its lookups take the first match, so every name, keyword and file
// must stand for one row, every keyword must go to a name of its own page, and every page under
// web/ must have its row (else it has no title, names or rights).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/text.h"
#include "shell/pages.h"
#include "kit/temp_dir.h"

using namespace ombrix::shell;

namespace {

TEST(PageTable, EveryNameKeywordAndFileStandsForOneRow) {
  std::map<std::string_view, std::string_view> files, names, words;
  for (const Page& p : pages()) {
    EXPECT_TRUE(files.emplace(p.file, p.file).second) << p.file << " has two rows";
    EXPECT_TRUE(p.file.ends_with(".html")) << p.file;
    for (const PageName& n : p.names) {
      auto [at, fresh] = names.emplace(n.name, p.file);
      EXPECT_TRUE(fresh) << "\"" << n.name << "\" names " << at->second << " and " << p.file;
    }
    for (const Keyword& k : p.keywords) {
      auto [at, fresh] = words.emplace(k.word, p.file);
      EXPECT_TRUE(fresh) << "keyword \"" << k.word << "\" of " << at->second << " and " << p.file;
    }
  }
}

TEST(PageTable, KeywordsGoToANameOfTheirOwnPage) {
  for (const Page& p : pages())
    for (const Keyword& k : p.keywords) {
      auto target = keyword_target(k.word);
      ASSERT_TRUE(target) << k.word;
      std::string_view name = target->substr(0, target->find('?'));
      auto named = page_named(name);
      ASSERT_TRUE(named) << k.word << " goes to \"" << name << "\", which is no name";
      EXPECT_EQ(named->page, &p) << k.word;
      EXPECT_EQ(ombrix::core::ascii_lower(k.word), k.word) << "typed text is compared lower-cased";
    }
}

TEST(PageTable, EveryPageUnderWebHasARow) {
  const auto web = ombrix::testkit::source_dir() / "web";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(web)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(".html")) continue;
    ++seen;
    EXPECT_NE(page_of_file(file), nullptr) << "web/" << file << " has no row in src/shell/pages.cpp";
  }
  EXPECT_GT(seen, 0u);
}

}  // namespace
