// The table of built-in pages: its lookups take the first match, so every name, keyword and file
// must stand for one row, every keyword must go to a name of its own page, every page under web/
// must have its row (else it has no title, names or rights), every row its file under web/ (else
// its names open a 404), and every name the pages link to must open a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/text.h"
#include "shell/address.h"
#include "shell/pages.h"
#include "shell/wallet_link.h"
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

TEST(PageTable, EveryRowHasItsFileUnderWeb) {
  const auto web = ombrix::testkit::source_dir() / "web";
  for (const Page& p : pages()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(web / p.file)) << p.file << " has a row but no file under web/";
    if (p.folder) {
      EXPECT_TRUE(std::filesystem::is_regular_file(web / page_stem(p) / "index.html"))
          << p.file << " counts its folder as the page, but web/" << page_stem(p) << "/index.html is missing";
    }
  }
}

// The names the built-in pages link to: "ombrix://name" addresses, data-pane attributes and the
// ids of "pane" commands, in every page and script at the root of web/.
std::set<std::string> linked_names() {
  static const std::regex forms[] = {
      std::regex(R"re(ombrix://([a-z0-9-]+))re"),
      std::regex(R"re(data-pane="([a-z0-9-]+)")re"),
      std::regex(R"re(cmd: "pane", id: "([a-z0-9-]+)")re"),
      std::regex(R"re(togglePane\("([a-z0-9-]+)"\))re"),
  };
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(ombrix::testkit::source_dir() / "web")) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(".html") && !file.ends_with(".js")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    for (const std::regex& form : forms)
      for (std::sregex_iterator it(body.begin(), body.end(), form), end; it != end; ++it) out.insert((*it)[1].str());
  }
  return out;
}

TEST(PageTable, EveryNameThePagesLinkToOpensAPage) {
  // A ready wallet, so that no name is turned into the lock or sign-in page.
  WalletProbes ready;
  ready.wallet_exists = [] { return true; };
  ready.passcode_exists = [] { return true; };
  ready.unlocked = [] { return true; };
  set_wallet_probes(ready);
  const std::set<std::string> names = linked_names();
  for (const char* name : {"dedevorar", "zezivudiz", "didavod", "cookies"})
    EXPECT_TRUE(names.contains(name)) << "the pages no longer link to " << name << ": the scan of web/ misses a form";
  const std::string fallback = local_url("pane.html?id=");
  for (const std::string& name : names) {
    const std::string url = alias_url(name);
    EXPECT_FALSE(url.starts_with(fallback)) << "ombrix://" << name << " is linked from a page but is no name: " << url;
  }
  for (const auto& [name, file] : {std::pair{"dedevorar", "dedevorar.html"}, {"zezivudiz", "zezivudiz.html"},
                                   {"didavod", "didavod.html"}, {"jar", "cookies.html"}}) {
    auto named = page_named(name);
    ASSERT_TRUE(named) << name;
    EXPECT_EQ(named->page->file, file);
    EXPECT_EQ(alias_url(name), local_url(file));
  }
  reset_wallet_probes();
}

}  // namespace
