// desk.json: the writer (exact layout, declared key order), the strict reader and desk_save.
#include <cstring>
#include <functional>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "deskstore/desk.h"
#include "deskstore/json_text.h"
#include "platform/platform.h"

namespace ombrix::desk {

using detail::JValue;

Desk new_desk() {
  Desk d;
  d.next_receipt = 1;
  return d;
}

std::filesystem::path desk_path() { return core::data_dir() / "desk.json"; }

bool desk_save(const Desk& desk) {
  auto written = core::write_atomic(desk_path(), desk_to_file_text(desk));
  if (!written) core::log_line("desk save failed: " + written.error());
  return written.has_value();
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Writes objects and lists either pretty (two spaces per level, one member per line) or compact.
class Emitter {
 public:
  explicit Emitter(bool pretty) : pretty_(pretty) {}
  std::string take() { return std::move(out_); }
  void reserve(size_t n) { out_.reserve(n); }

  void open(char c) {
    out_ += c;
    first_.push_back(true);
  }
  void close(char c) {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ += c;
  }
  // Starts a member of the current object ("key": ) or an element of the current list.
  void key(const char* k) {
    element();
    detail::append_json_string(out_, k);
    out_ += pretty_ ? ": " : ":";
  }
  void element() {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    newline();
  }
  void str(std::string_view s) { detail::append_json_string(out_, s); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void u64(uint64_t v) { out_ += std::to_string(v); }
  void u128(core::u128 v) { out_ += core::u128_to_string(v); }
  void raw(std::string_view s) { out_ += s; }

 private:
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }
  bool pretty_;
  std::string out_;
  std::vector<bool> first_;
};

template <class T, class F>
void list(Emitter& e, const char* k, const std::vector<T>& items, F each) {
  e.key(k);
  e.open('[');
  for (const auto& it : items) {
    e.element();
    each(it);
  }
  e.close(']');
}

void emit_prefs(Emitter& e, const Prefs& p) {
  e.open('{');
  e.key("zoom"); e.raw(detail::double_text(p.zoom));
  e.key("homepage"); e.str(p.homepage);
  e.key("ctrl_scroll_zoom"); e.boolean(p.ctrl_scroll_zoom);
  e.key("show_zoom_chip"); e.boolean(p.show_zoom_chip);
  e.key("restore_last"); e.boolean(p.restore_last);
  e.key("adblock"); e.boolean(p.adblock);
  e.key("adblock_privacy"); e.boolean(p.adblock_privacy);
  e.key("adblock_annoyances"); e.boolean(p.adblock_annoyances);
  e.key("adblock_cosmetic"); e.boolean(p.adblock_cosmetic);
  e.key("boost"); e.boolean(p.boost);
  e.key("theme"); e.str(p.theme);
  e.key("lock_timeout_secs"); e.u64(p.lock_timeout_secs);
  e.close('}');
}

std::string emit_desk(const Desk& d, bool pretty) {
  Emitter e(pretty);
  e.reserve(256 * (d.history.size() + d.bookmarks.size()) + 80 * d.visits.size() + 1024 * (d.receipts.size() + 1));
  e.open('{');
  e.key("opt_in"); e.boolean(d.opt_in);
  list(e, "bookmarks", d.bookmarks, [&](const Bookmark& b) {
    e.open('{');
    e.key("url"); e.str(b.url);
    e.key("title"); e.str(b.title);
    e.key("ts"); e.u64(b.ts);
    e.close('}');
  });
  list(e, "history", d.history, [&](const HistoryRow& h) {
    e.open('{');
    e.key("url"); e.str(h.url);
    e.key("title"); e.str(h.title);
    e.key("host"); e.str(h.host);
    e.key("ts"); e.u64(h.ts);
    e.close('}');
  });
  list(e, "visits", d.visits, [&](const Visit& v) {
    e.open('{');
    e.key("host"); e.str(v.host);
    e.key("https"); e.boolean(v.https);
    e.key("ts"); e.u64(v.ts);
    e.close('}');
  });
  list(e, "receipts", d.receipts, [&](const Receipt& r) {
    e.open('{');
    e.key("id"); e.u64(r.id);
    e.key("ts"); e.u64(r.ts);
    e.key("from"); e.u64(r.from);
    e.key("to"); e.u64(r.to);
    e.key("visits"); e.u64(r.visits);
    e.key("hosts"); e.u64(r.hosts);
    e.key("https"); e.u64(r.https);
    list(e, "host_list", r.host_list, [&](const std::string& h) { e.str(h); });
    e.key("usdg_minor"); e.u128(r.usdg_minor);
    e.key("qusd_minor"); e.u128(r.qusd_minor);
    e.key("status"); e.str(r.status);
    e.key("hash"); e.str(r.hash);
    e.close('}');
  });
  e.key("pending_usdg_minor"); e.u128(d.pending_usdg_minor);
  e.key("paid_usdg_minor"); e.u128(d.paid_usdg_minor);
  e.key("next_receipt"); e.u64(d.next_receipt);
  e.key("prefs"); emit_prefs(e, d.prefs);
  e.key("last_url"); e.str(d.last_url);
  e.close('}');
  return e.take();
}

}  // namespace

std::string desk_to_file_text(const Desk& desk) { return emit_desk(desk, true); }
std::string desk_to_compact_text(const Desk& desk) { return emit_desk(desk, false); }

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

struct Refused {
  std::string why;
};

// A record given as an object (by key) or as a list of its values in declaration order. Each
// field names its key, whether it is required, and how its value is read.
struct Field {
  const char* key;
  bool required;
  std::function<void(const JValue&)> read;  // throws Refused on a wrong type
};

[[noreturn]] void refuse(std::string why) { throw Refused{std::move(why)}; }

void read_record(const JValue& v, const char* what, const std::vector<Field>& fields) {
  if (v.kind == JValue::Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [k, val] : v.members) {
      for (size_t f = 0; f < fields.size(); ++f) {
        if (k == fields[f].key) {
          fields[f].read(val);
          seen[f] = true;
          break;
        }
      }
    }
    for (size_t f = 0; f < fields.size(); ++f)
      if (!seen[f] && fields[f].required) refuse(std::string(what) + ": missing \"" + fields[f].key + "\"");
    return;
  }
  if (v.kind == JValue::Kind::Array) {
    if (v.items.size() > fields.size()) refuse(std::string(what) + ": too many values");
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f < v.items.size()) fields[f].read(v.items[f]);
      else if (fields[f].required) refuse(std::string(what) + ": missing \"" + fields[f].key + "\"");
    }
    return;
  }
  refuse(std::string(what) + ": not an object");
}

auto as_bool(bool& out, const char* k) {
  return [&out, k](const JValue& v) {
    if (v.kind != JValue::Kind::Bool) refuse(std::string("\"") + k + "\" is not a bool");
    out = v.b;
  };
}
auto as_text(std::string& out, const char* k) {
  return [&out, k](const JValue& v) {
    if (v.kind != JValue::Kind::String) refuse(std::string("\"") + k + "\" is not a text");
    out = v.text;
  };
}
template <class T>
auto as_uint(T& out, const char* k, unsigned bits) {
  return [&out, k, bits](const JValue& v) {
    auto n = detail::integer_of(v, bits);
    if (!n) refuse(std::string("\"") + k + "\" is not an unsigned " + std::to_string(bits) + "-bit integer");
    out = static_cast<T>(*n);
  };
}
template <class T, class F>
auto as_list(std::vector<T>& out, const char* k, F each) {
  return [&out, k, each](const JValue& v) {
    if (v.kind != JValue::Kind::Array) refuse(std::string("\"") + k + "\" is not a list");
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      T t{};
      each(item, t);
      out.push_back(std::move(t));
    }
  };
}

void read_prefs(const JValue& v, Prefs& p) {
  p = Prefs{};
  read_record(v, "prefs", {
      {"zoom", false, [&](const JValue& z) {
         auto d = detail::number_of(z);
         if (!d) refuse("\"zoom\" is not a number");
         p.zoom = *d;
       }},
      {"homepage", false, as_text(p.homepage, "homepage")},
      {"ctrl_scroll_zoom", false, as_bool(p.ctrl_scroll_zoom, "ctrl_scroll_zoom")},
      {"show_zoom_chip", false, as_bool(p.show_zoom_chip, "show_zoom_chip")},
      {"restore_last", false, as_bool(p.restore_last, "restore_last")},
      {"adblock", false, as_bool(p.adblock, "adblock")},
      {"adblock_privacy", false, as_bool(p.adblock_privacy, "adblock_privacy")},
      {"adblock_annoyances", false, as_bool(p.adblock_annoyances, "adblock_annoyances")},
      {"adblock_cosmetic", false, as_bool(p.adblock_cosmetic, "adblock_cosmetic")},
      {"boost", false, as_bool(p.boost, "boost")},
      {"theme", false, as_text(p.theme, "theme")},
      {"lock_timeout_secs", false, as_uint(p.lock_timeout_secs, "lock_timeout_secs", 64)},
  });
  // A stored home page no view may load (a "javascript:" address, say) gives way to the default.
  if (!platform::loadable_url(p.homepage)) {
    core::log_line("stored home page refused: " + p.homepage.substr(0, 200));
    p.homepage = Prefs{}.homepage;
  }
}

void read_bookmark(const JValue& v, Bookmark& b) {
  read_record(v, "bookmark", {
      {"url", true, as_text(b.url, "url")},
      {"title", true, as_text(b.title, "title")},
      {"ts", true, as_uint(b.ts, "ts", 64)},
  });
}

void read_history(const JValue& v, HistoryRow& h) {
  read_record(v, "history row", {
      {"url", true, as_text(h.url, "url")},
      {"title", true, as_text(h.title, "title")},
      {"host", true, as_text(h.host, "host")},
      {"ts", true, as_uint(h.ts, "ts", 64)},
  });
}

void read_visit(const JValue& v, Visit& x) {
  read_record(v, "visit", {
      {"host", true, as_text(x.host, "host")},
      {"https", true, as_bool(x.https, "https")},
      {"ts", true, as_uint(x.ts, "ts", 64)},
  });
}

void read_receipt(const JValue& v, Receipt& r) {
  read_record(v, "receipt", {
      {"id", true, as_uint(r.id, "id", 64)},
      {"ts", true, as_uint(r.ts, "ts", 64)},
      {"from", false, as_uint(r.from, "from", 64)},
      {"to", false, as_uint(r.to, "to", 64)},
      {"visits", true, as_uint(r.visits, "visits", 32)},
      {"hosts", true, as_uint(r.hosts, "hosts", 32)},
      {"https", false, as_uint(r.https, "https", 32)},
      {"host_list", false, as_list(r.host_list, "host_list", [](const JValue& item, std::string& s) {
         if (item.kind != JValue::Kind::String) refuse("\"host_list\" holds a value that is not a text");
         s = item.text;
       })},
      {"usdg_minor", true, as_uint(r.usdg_minor, "usdg_minor", 128)},
      {"qusd_minor", false, as_uint(r.qusd_minor, "qusd_minor", 128)},
      {"status", true, as_text(r.status, "status")},
      {"hash", false, as_text(r.hash, "hash")},
  });
}

}  // namespace

std::expected<Desk, std::string> desk_from_text(std::string_view text) {
  auto tree = detail::parse_json(text);
  if (!tree) return std::unexpected(tree.error());
  Desk d;  // absent keys: the field defaults, next_receipt 0
  try {
    read_record(*tree, "desk", {
        {"opt_in", false, as_bool(d.opt_in, "opt_in")},
        {"bookmarks", false, as_list(d.bookmarks, "bookmarks", read_bookmark)},
        {"history", false, as_list(d.history, "history", read_history)},
        {"visits", false, as_list(d.visits, "visits", read_visit)},
        {"receipts", false, as_list(d.receipts, "receipts", read_receipt)},
        {"pending_usdg_minor", false, as_uint(d.pending_usdg_minor, "pending_usdg_minor", 128)},
        {"paid_usdg_minor", false, as_uint(d.paid_usdg_minor, "paid_usdg_minor", 128)},
        {"next_receipt", false, as_uint(d.next_receipt, "next_receipt", 64)},
        {"prefs", false, [&](const JValue& v) { read_prefs(v, d.prefs); }},
        {"last_url", false, as_text(d.last_url, "last_url")},
    });
  } catch (const Refused& r) {
    return std::unexpected(r.why);
  }
  return d;
}

}  // namespace ombrix::desk
