// ombrix-pages-js IN OUT: writes the page library IN (web/ipc.js) to OUT with the page table's part
// it needs (src/shell/pages.cpp) in place of its one line marked "@page-table", and each line
// "// @include NAME" replaced by the module NAME beside IN, its "export " words taken off (a module
// of plain declarations that the page modules import, so a classic script shares them). Run by the
// build; the embedded ipc.js is OUT. Exits 1 with a one-line error when IN or a module cannot be
// read, IN holds the table's marker other than once, a module imports, or OUT cannot be written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr std::string_view kInclude = "// @include ";

// `text` with each line "<indent>// @include NAME" replaced by the module NAME of `dir`, every line
// of it indented alike and a leading "export " taken off. An error text when a module cannot be
// read or imports another.
std::optional<std::string> include_modules(std::string& text, const std::filesystem::path& dir) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
    size_t lead = line.find_first_not_of(' ');
    if (lead == std::string_view::npos || !line.substr(lead).starts_with(kInclude)) {
      out.append(text, pos, next - pos);
      pos = next;
      continue;
    }
    std::string name(line.substr(lead + kInclude.size()));
    auto module = read_file(dir / name);
    if (!module) return "cannot read " + (dir / name).string();
    std::string indent(lead, ' ');
    size_t at = 0;
    while (at < module->size()) {
      size_t stop = module->find('\n', at);
      std::string_view row(module->data() + at, (stop == std::string::npos ? module->size() : stop) - at);
      if (row.starts_with("import ")) return name + " must not import";
      if (row.starts_with("export ")) row.remove_prefix(7);
      if (!row.empty()) out.append(indent).append(row);
      out.push_back('\n');
      at = stop == std::string::npos ? module->size() : stop + 1;
    }
    pos = next;
  }
  text = std::move(out);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: ombrix-pages-js IN OUT");
  auto read = read_file(argv[1]);
  if (!read) return fail(std::string("cannot read ") + argv[1]);
  std::string text = std::move(*read);

  size_t at = text.find(kMarker);
  if (at == std::string::npos || text.find(kMarker, at + 1) != std::string::npos)
    return fail(std::string(argv[1]) + " must hold the line marked \"@page-table\" once");
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::string indent = text.substr(begin, text.find_first_not_of(' ', begin) - begin);

  std::string out = text.substr(0, begin) + indent + "var PAGES = " + library_part().dump() + ";" + text.substr(end);
  if (auto error = include_modules(out, std::filesystem::path(argv[1]).parent_path())) return fail(*error);
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out;
  o.close();
  if (!o) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
