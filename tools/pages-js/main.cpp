// ombrix-pages-js IN OUT: writes the page library IN (web/ipc.js) to OUT with the page table's part
// it needs (src/shell/pages.cpp) in place of its one line marked "@page-table". Run by the build;
// the embedded ipc.js is OUT. Exits 1 with a one-line error when IN cannot be read, holds the
// marker other than once, or OUT cannot be written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/pages.h"

namespace {

using nlohmann::json;
using namespace ombrix::shell;

constexpr std::string_view kMarker = "// @page-table";

// {"chrome": [files], "folders": [stems], "keywords": {word: "ombrix://" form},
//  "toggles": {name: stem}}: what resolve, markPane, paneOf and togglePane read.
json library_part() {
  json chrome = json::array(), folders = json::array(), keywords = json::object(), toggles = json::object();
  for (const Page& p : pages()) {
    if (p.chrome) chrome.push_back(std::string(p.file));
    if (p.folder) folders.push_back(std::string(page_stem(p)));
    for (const Keyword& k : p.keywords) {
      std::string word(k.word);
      keywords[word] = std::string(*keyword_target(word));
    }
    if (p.toggle)
      for (const PageName& n : p.names) toggles[std::string(n.name)] = std::string(page_stem(p));
  }
  return json{{"chrome", chrome}, {"folders", folders}, {"keywords", keywords}, {"toggles", toggles}};
}

int fail(const std::string& message) {
  std::fprintf(stderr, "ombrix-pages-js: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: ombrix-pages-js IN OUT");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  size_t at = text.find(kMarker);
  if (at == std::string::npos || text.find(kMarker, at + 1) != std::string::npos)
    return fail(std::string(argv[1]) + " must hold the line marked \"@page-table\" once");
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::string indent = text.substr(begin, text.find_first_not_of(' ', begin) - begin);

  std::string out = text.substr(0, begin) + indent + "var PAGES = " + library_part().dump() + ";" + text.substr(end);
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  o.close();
  if (!o) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
