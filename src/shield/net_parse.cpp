// Parsing of network rules: pattern, anchors and the option list.
#include <algorithm>
#include <array>

#include "core/text.h"
#include "shield/host.h"
#include "shield/net_rule.h"

namespace ombrix::shield::detail {

namespace {

// One option name and the request types it selects. Several names may share the same bits; zero
// bits mark an option that is known but stands for no request type.
struct TypeName {
  std::string_view name;
  uint16_t bits;
};
constexpr std::array<TypeName, 24> kTypes = {{
    {"script", T_SCRIPT},
    {"image", T_IMAGE},
    {"stylesheet", T_STYLESHEET},
    {"css", T_STYLESHEET},
    {"object", T_OBJECT},
    {"object-subrequest", T_OBJECT},
    {"xmlhttprequest", T_XHR},
    {"xhr", T_XHR},
    {"subdocument", T_SUBFRAME},
    {"frame", T_SUBFRAME},
    {"ping", T_PING},
    {"beacon", T_PING},
    {"websocket", T_WEBSOCKET},
    {"font", T_FONT},
    {"media", T_MEDIA},
    {"other", T_OTHER},
    {"document", T_DOCUMENT},
    {"doc", T_DOCUMENT},
    {"popup", T_POPUP},
    {"popunder", T_POPUP},
    {"webrtc", T_WEBRTC},
    {"inline-script", 0},
    {"inline-font", 0},
    {"all", T_DEFAULT | T_POPUP},
}};

// Options that change a response or an address instead of blocking: such rules are never plain
// blocks or plain exceptions.
constexpr std::array<std::string_view, 16> kRewriting = {
    "redirect-rule", "removeparam", "queryprune", "csp",       "permissions", "header",      "urlskip", "replace",
    "uritransform",  "urltransform", "urlskip",   "cookie",    "jsonprune",   "xmlprune",    "hls",     "ipaddress"};

// Adds the entries of `v` to `out`, so a repeated option extends the list. Empty pieces are
// skipped: "a.com||b.com" gives two entries. False means the rule has to be dropped, and `out` may
// then already hold the entries read before the bad one.
bool split_domains(std::string_view v, char sep, DomainSpec& out) {
  if (v.empty()) return false;
  size_t b = 0;
  while (b <= v.size()) {
    size_t e = v.find(sep, b);
    if (e == std::string_view::npos) e = v.size();
    std::string_view d = v.substr(b, e - b);
    b = e + 1;
    if (d.empty()) continue;
    bool neg = d[0] == '~';
    if (neg) d.remove_prefix(1);
    if (d.empty()) return false;
    if (d.front() == '/' ) return false;  // regular-expression domains are not supported
    // A "*" is accepted only in an entry that ends in ".*": "example.*" passes, "*.example.com" is
    // refused.
    for (char c : d)
      if (c == '*' && !(d.size() > 2 && d.ends_with(".*"))) return false;
    // Entries are hashed byte by byte later (domain_entry_key), so they need the same spelling as
    // the hosts they are compared with: lower case and, as split_url leaves hosts, no trailing
    // dot.
    std::string s = core::ascii_lower(d);
    if (s.size() > 1 && s.back() == '.') s.pop_back();
    (neg ? out.neg : out.pos).push_back(std::move(s));
  }
  return !out.empty();
}

// Upper case does not count as a host character, so callers fold the letter first or treat it as
// the end of the host.
bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

// A line that is just a host name ("ads.example.com") means "||ads.example.com^".
bool pure_host_name(std::string_view s) {
  if (s.size() < 3 || s.front() == '.' || s.front() == '-' || s.back() == '.') return false;
  bool dot = false;
  for (char c : s) {
    char l = (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
    // An underscore may stand in a host after "||" but not here, so "ad_box.js" stays an ordinary
    // pattern.
    if (!is_host_char(l) || l == '_') return false;
    if (c == '.') dot = true;
  }
  // Without a dot the text is no host name: "ads" keeps matching as a piece of an address.
  return dot;
}

// Where the options start: the last "$" followed by something that reads as an option name
// (a "$" inside a regular expression is followed by "/", "|" or ")" instead).
size_t options_at(std::string_view s) {
  // Goes from the right; each "$" that is refused becomes the new limit. In "/ad$/$script" the
  // last "$" is taken at once, while in "/foo$/" the only one is followed by "/" and the line has
  // no options.
  size_t k = s.size();
  while (k > 0) {
    size_t p = s.rfind('$', k - 1);
    if (p == std::string_view::npos) break;
    std::string_view rest = s.substr(p + 1);
    std::string_view name = rest.substr(0, rest.find_first_of(",="));
    if (!name.empty() && name[0] == '~') name.remove_prefix(1);
    // An empty name counts only when nothing at all follows the "$". "ads$" is thus split and then
    // dropped for its empty options, while a "$" before "," or "=" is passed over.
    bool ok = !name.empty() || rest.empty();
    for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) ok = false;
    if (ok) return p;
    k = p;
  }
  return std::string_view::npos;
}

}  // namespace

// Expects lower case. Zero stands for an unknown method, which the caller takes as a reason to
// drop the rule.
uint8_t method_bit(std::string_view m) {
  if (m == "get") return M_GET;
  if (m == "post") return M_POST;
  if (m == "put") return M_PUT;
  if (m == "delete") return M_DELETE;
  if (m == "head") return M_HEAD;
  if (m == "options") return M_OPTIONS;
  if (m == "patch") return M_PATCH;
  if (m == "connect") return M_CONNECT;
  return 0;
}

// Takes the line apart from the outside in: exception mark, hosts-file address, options, then the
// pattern, whose reading depends on the options (match-case, domain). `why` is set only for
// Dropped and points to a string literal, so it outlives the line. After Dropped, `out` may be
// partly filled and must not be used.
LineKind parse_network(std::string_view line, ParsedNet& out, std::string_view& why) {
  out = ParsedNet{};
  std::string_view s = line;
  if (s.starts_with("@@")) {
    out.flags |= F_EXCEPTION;
    s.remove_prefix(2);
  }

  // Hosts-file lines ("0.0.0.0 host") block the host.
  for (std::string_view ip : {"0.0.0.0 ", "127.0.0.1 ", "::1 "}) {
    if (!(out.flags & F_EXCEPTION) && s.starts_with(ip)) {
      std::string_view h = s.substr(ip.size());
      while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
      // Only the first name after the address is taken; further names and a "#" comment are cut
      // off.
      size_t sp = h.find_first_of(" \t#");
      if (sp != std::string_view::npos) h = h.substr(0, sp);
      if (!pure_host_name(h) && h != "localhost") {
        why = "hosts line";
        return LineKind::Dropped;
      }
      if (h == "localhost" || h == "localhost.localdomain" || h == "broadcasthost" || h == "local") {
        why = "hosts line";
        return LineKind::Dropped;
      }
      // From here the host goes through the same steps as a line that holds only a host name, and
      // the pattern step below anchors it.
      s = h;
      break;
    }
  }

  std::string_view pat = s, opts;
  bool has_opts = false;
  if (size_t d = options_at(s); d != std::string_view::npos) {
    pat = s.substr(0, d);
    opts = s.substr(d + 1);
    has_opts = true;
  }
  // Tested after the options are cut off, so "/ads[0-9]/$script" is still seen as a regular
  // expression. "//" is too short to be one.
  bool regex = pat.size() > 2 && pat.front() == '/' && pat.back() == '/';
  if (has_opts && opts.empty()) {
    why = "empty options";
    return LineKind::Dropped;
  }

  // Options.
  uint16_t types_pos = 0, types_neg = 0;
  // Both parties are allowed until an option rules one out: "third-party" clears party1,
  // "~third-party" clears party3. Asking for both "third-party" and "first-party" leaves neither,
  // and the rule is dropped below.
  bool party1 = true, party3 = true;
  bool match_case = false;
  bool blocks_with_redirect = false;
  bool any_opt = false;
  if (has_opts) {
    size_t b = 0;
    // The "<=" gives a trailing comma its own empty option, so "script," drops the rule;
    // split_domains, in contrast, skips empty pieces.
    while (b <= opts.size()) {
      size_t e = opts.find(',', b);
      if (e == std::string_view::npos) e = opts.size();
      std::string_view o = opts.substr(b, e - b);
      b = e + 1;
      if (o.empty()) {
        why = "empty option";
        return LineKind::Dropped;
      }
      any_opt = true;
      bool neg = o[0] == '~';
      std::string_view name = neg ? o.substr(1) : o;
      std::string_view value;
      bool has_value = false;
      if (size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
      }
      // Options that take no value ask this, so "script=1" matches no branch and ends as an
      // unknown option.
      auto plain = [&] {
        if (has_value) return false;
        return true;
      };

      bool is_type = false;
      for (auto& t : kTypes) {
        if (name == t.name && plain()) {
          if (neg) {
            types_neg |= t.bits;
          } else {
            types_pos |= t.bits;
          }
          // inline-script / inline-font add a content policy, which is not a request; a rule with
          // nothing else is dropped below for want of a request type
          if (t.bits == 0 && !neg) types_pos |= T_POPUP;
          is_type = true;
          break;
        }
      }
      if (is_type) {
        continue;
      }

      // The name is compared without its "~" and its value, so "csp=x" and "~csp" both drop the
      // rule.
      for (auto r : kRewriting) {
        if (name == r) {
          why = "rewriting option";
          return LineKind::Dropped;
        }
      }
      if ((name == "third-party" || name == "3p") && plain()) {
        if (neg) party3 = false; else party1 = false;
      } else if ((name == "first-party" || name == "1p") && plain()) {
        if (neg) party1 = false; else party3 = false;
      } else if (name == "strict1p" && plain() && !neg) {
        out.flags |= F_STRICT_1P;
      } else if (name == "strict3p" && plain() && !neg) {
        out.flags |= F_STRICT_3P;
      } else if ((name == "domain" || name == "from") && has_value && !neg) {
        if (!split_domains(value, '|', out.from)) {
          why = "bad domain option";
          return LineKind::Dropped;
        }
      } else if (name == "to" && has_value && !neg) {
        if (!split_domains(value, '|', out.to)) {
          why = "bad to option";
          return LineKind::Dropped;
        }
      } else if (name == "denyallow" && has_value && !neg) {
        if (!split_domains(value, '|', out.denyallow) || !out.denyallow.neg.empty()) {
          why = "bad denyallow option";
          return LineKind::Dropped;
        }
      } else if (name == "important" && plain() && !neg) {
        out.flags |= F_IMPORTANT;
      } else if (name == "badfilter" && plain() && !neg) {
        out.flags |= F_BADFILTER;
      } else if (name == "match-case" && plain() && !neg) {
        match_case = true;
      } else if (name == "method" && has_value && !neg) {
        size_t mb = 0;
        while (mb <= value.size()) {
          size_t me = value.find('|', mb);
          if (me == std::string_view::npos) me = value.size();
          std::string_view m = value.substr(mb, me - mb);
          mb = me + 1;
          bool mneg = !m.empty() && m[0] == '~';
          if (mneg) m.remove_prefix(1);
          uint8_t bit = method_bit(core::ascii_lower(m));
          // An empty name has no bit either, so "get|" drops the rule.
          if (!bit) {
            why = "bad method option";
            return LineKind::Dropped;
          }
          (mneg ? out.methods_neg : out.methods_pos) |= bit;
        }
      } else if ((name == "redirect" || (name == "rewrite" && value.starts_with("abp-resource:"))) && has_value &&
                 !neg) {
        // The replacement's name is not kept: the rule goes on as an ordinary block. The flag only
        // serves to drop exceptions that carry such an option.
        blocks_with_redirect = true;
      } else if ((name == "empty" || name == "mp4") && plain() && !neg) {
        blocks_with_redirect = true;
      } else if ((name == "generichide" || name == "ghide") && plain() && !neg) {
        out.flags |= F_GENERICHIDE;
      } else if ((name == "elemhide" || name == "ehide") && plain() && !neg) {
        out.flags |= F_ELEMHIDE;
      } else if ((name == "specifichide" || name == "shide") && plain() && !neg) {
        out.flags |= F_SPECIFICHIDE;
      } else if (name == "reason" && has_value) {
        // informational text only
      } else if (!name.empty() && name.find_first_not_of('_') == std::string_view::npos && plain()) {
        // "_" is a no-op separator used to keep patterns readable
      } else {
        // Skipping the option instead could let the rule cover more requests than its text says.
        why = "unknown option";
        return LineKind::Dropped;
      }
    }
  }
  (void)any_opt;

  uint32_t hide = out.flags & (F_GENERICHIDE | F_ELEMHIDE | F_SPECIFICHIDE);
  if (hide) {
    if (!(out.flags & F_EXCEPTION)) {
      why = "element hiding switch on a block rule";
      return LineKind::Dropped;
    }
  }
  if (blocks_with_redirect && (out.flags & F_EXCEPTION)) {
    why = "redirect exception";
    return LineKind::Dropped;
  }
  if ((out.flags & F_IMPORTANT) && (out.flags & F_EXCEPTION)) {
    why = "important exception";
    return LineKind::Dropped;
  }
  if (!out.denyallow.empty() && out.from.pos.empty()) {
    why = "denyallow without domain";
    return LineKind::Dropped;
  }

  // Types: positive ones, or "everything but" the negated ones.
  uint16_t types;
  // "script,image" gives just those two and "~script" all of T_REQUESTS but scripts;
  // "script,~script" leaves nothing and is dropped below. The T_POPUP bit that "inline-script"
  // adds keeps types_pos from being zero, which would turn the rule into one for T_DEFAULT.
  if (types_pos) {
    types = types_pos & ~types_neg;
  } else if (types_neg) {
    types = T_REQUESTS & ~types_neg;
  } else {
    types = T_DEFAULT;
  }
  if (types_neg & T_DOCUMENT) types &= ~T_DOCUMENT;
  if (types_pos & T_DOCUMENT) {
    if (out.flags & F_EXCEPTION) out.flags |= F_DOC;
  }
  // "@@||example.com^$ghide" would otherwise get T_DEFAULT and let requests through as well. With
  // "ghide,script" the script exception stays. Zero types are valid for such a rule, so the next
  // check leaves it out.
  if (hide && !types_pos) types = 0;  // only a page switch, no request exception
  if (!hide && !(types & (T_REQUESTS | T_DOCUMENT))) {
    why = "no request type";  // popup-only and similar
    return LineKind::Dropped;
  }
  out.types = types;
  if (party1) out.flags |= F_1P;
  if (party3) out.flags |= F_3P;
  if (!party1 && !party3) {
    why = "contradictory party options";
    return LineKind::Dropped;
  }
  if (match_case) out.flags |= F_MATCH_CASE;

  // Pattern.
  if (regex) {
    out.flags |= F_REGEX;
    std::string_view body = pat.substr(1, pat.size() - 2);
    // RE2 has no look-around and no back-references.
    for (size_t i = 0; i + 1 < body.size(); ++i) {
      if (body[i] == '\\') {
        char n = body[i + 1];
        if (n >= '1' && n <= '9') {
          why = "back-reference";
          return LineKind::Dropped;
        }
        // Skips the escaped character too, so that in "\\1" the second backslash is not read as
        // the start of a back-reference, nor "\(" as the start of a group.
        ++i;
        continue;
      }
      if (body[i] == '(' && body[i + 1] == '?' && i + 2 < body.size()) {
        char n = body[i + 2];
        if (n == '=' || n == '!' || (n == '<' && i + 3 < body.size() && (body[i + 3] == '=' || body[i + 3] == '!'))) {
          why = "look-around";
          return LineKind::Dropped;
        }
      }
    }
    // Keeps its case even without match-case, since folding would turn "\D" into "\d" and change
    // the meaning.
    out.pattern = std::string(body);
  } else {
    std::string_view p = pat;
    // The longer mark has to be tested first, or "||ads" would become a left anchor before "|ads".
    if (p.starts_with("||")) {
      out.flags |= F_ANCHOR_HOST;
      p.remove_prefix(2);
    } else if (p.starts_with("|")) {
      out.flags |= F_ANCHOR_LEFT;
      p.remove_prefix(1);
    }
    if (p.ends_with("|") ) {
      out.flags |= F_ANCHOR_RIGHT;
      p.remove_suffix(1);
    }
    // "ads.example.com" alone becomes "ads.example.com^" anchored at the host. With an anchor of
    // its own or a domain option, the text is kept as an ordinary pattern.
    if (!(out.flags & (F_ANCHOR_HOST | F_ANCHOR_LEFT | F_ANCHOR_RIGHT)) && out.from.empty() && pure_host_name(p)) {
      out.flags |= F_ANCHOR_HOST;
      out.pattern = core::ascii_lower(p);
      out.pattern.push_back('^');
    } else {
      std::string q;
      q.reserve(p.size());
      for (char c : p) {
        // A run of "*" shrinks to one, so removing a single character at each end below is enough:
        // "**ads**" becomes "*ads*" and then "ads".
        if (c == '*' && !q.empty() && q.back() == '*') continue;
        q.push_back(match_case ? c : ((c >= 'A' && c <= 'Z') ? char(c | 0x20) : c));
      }
      // Leading and trailing wildcards only cancel the anchors next to them.
      if (!q.empty() && q.front() == '*') {
        out.flags &= ~(F_ANCHOR_HOST | F_ANCHOR_LEFT);
        q.erase(0, 1);
      }
      if (!q.empty() && q.back() == '*') {
        out.flags &= ~F_ANCHOR_RIGHT;
        q.pop_back();
      }
      out.pattern = std::move(q);
    }
    if (out.flags & F_ANCHOR_HOST) {
      size_t n = 0;
      while (n < out.pattern.size() && is_host_char(out.pattern[n]) &&
             !(out.pattern[n] >= 'A' && out.pattern[n] <= 'Z'))
        ++n;
      // The host counts as a key only when "^" or "/" ends it. "||example.com^ads" gets host_len
      // 11, but "||example.com" gets no key, because it also fits the start of
      // "example.community". With match-case an upper-case letter stops the count, so
      // "||Ads.example.com^" has no key either.
      if (n > 0 && out.pattern[0] != '.' && out.pattern[n - 1] != '.' &&
          (n == out.pattern.size() ? false : (out.pattern[n] == '^' || out.pattern[n] == '/'))) {
        out.flags |= F_HOST_KEY;
        out.host_len = n;
      }
    }
  }
  return LineKind::Network;
}

// Builds a text that is equal for rules that differ only in the order of their options or domains.
// F_BADFILTER is left out, so "||a.com^$script,badfilter" gets the key of "||a.com^$script".
// F_HOST_KEY follows from the pattern and adds nothing.
std::string normalised_key(const ParsedNet& p) {
  std::string k;
  k.reserve(p.pattern.size() + 64);
  uint32_t keep = p.flags & ~(F_BADFILTER | F_HOST_KEY | F_PREFIX_FIXED);
  k += std::to_string(keep);
  k += ':';
  k += std::to_string(p.types);
  k += ':';
  k += std::to_string(p.methods_pos) + "," + std::to_string(p.methods_neg);
  k += ':';
  k += p.pattern;
  // Takes the list by value, so sorting does not disturb the rule; "b.com|a.com" and "a.com|b.com"
  // give the same text.
  auto add = [&](std::vector<std::string> v, char tag) {
    std::sort(v.begin(), v.end());
    for (auto& d : v) {
      // The separator keeps neighbouring names apart and the tag tells the lists apart: "a.com"
      // and "~a.com" in a domain option differ by "f" and "F".
      k += '\x01';
      k += tag;
      k += d;
    }
  };
  add(p.from.pos, 'f');
  add(p.from.neg, 'F');
  add(p.to.pos, 't');
  add(p.to.neg, 'T');
  // The negated denyallow entries need no part in the key, since parse_network drops rules that
  // have them.
  add(p.denyallow.pos, 'd');
  return k;
}

}  // namespace ombrix::shield::detail
