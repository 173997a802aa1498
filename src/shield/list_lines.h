// Walks the rule lines of filter-list text: trims them, joins continued lines, drops comments and
// headers, and keeps only the branches of "!#if" blocks that hold when every environment token
// is false.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::shield::detail {

// Evaluates an "!#if" condition: tokens are false; "!", "&&", "||" and parentheses combine them.
bool eval_condition(std::string_view expr);

inline std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\xef')) {
    if (s.front() == '\xef') {
      if (s.starts_with("\xef\xbb\xbf")) s.remove_prefix(3);  // byte-order mark
      else break;
    } else {
      s.remove_prefix(1);
    }
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

template <class F>
void for_each_rule_line(std::string_view text, F&& fn) {
  // Each entry: whether the enclosing branch is live, and whether this block's "if" held.
  std::vector<std::pair<bool, bool>> stack;
  bool live = true;
  std::string joined;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    std::string_view line = trim_line(raw);
    if (line.empty()) continue;
    if (line[0] == '!') {
      if (line.starts_with("!#if")) {
        bool cond = eval_condition(line.substr(4));
        stack.emplace_back(live, cond);
        live = live && cond;
      } else if (line.starts_with("!#else")) {
        if (!stack.empty()) live = stack.back().first && !stack.back().second;
      } else if (line.starts_with("!#endif")) {
        if (!stack.empty()) {
          live = stack.back().first;
          stack.pop_back();
        }
      }
      continue;
    }
    if (!live) continue;
    if (line[0] == '[') continue;                                      // "[Adblock Plus 2.0]"
    if (line[0] == '#' && (line.size() == 1 || line[1] == ' ')) continue;  // hosts-file comment
    // A line ending in " \" continues on the next line when that one is indented by four blanks.
    if (line.size() >= 2 && line.ends_with(" \\")) {
      joined.assign(trim_line(line.substr(0, line.size() - 2)));
      while (pos < text.size()) {
        size_t n2 = text.find('\n', pos);
        if (n2 == std::string_view::npos) n2 = text.size();
        std::string_view next = text.substr(pos, n2 - pos);
        if (!next.starts_with("    ")) break;
        pos = n2 + 1;
        std::string_view t = trim_line(next);
        if (t.size() >= 2 && t.ends_with(" \\")) {
          joined += trim_line(t.substr(0, t.size() - 2));
          continue;
        }
        joined += t;
        break;
      }
      fn(std::string_view(joined));
      continue;
    }
    fn(line);
  }
}

}  // namespace ombrix::shield::detail
