/*
 * Keeps one mail folder's state on disk and converts it to and from JSON: the identity, the cards,
 * the name registry and the letter log. Opening loads or creates the identity, fills a MailStore
 * with the registry, address and mailbox, and ends by writing the device's own card; later calls
 * work on that store and write the file concerned. A missing file means a fresh start, while an
 * unusable identity, registry, mailbox or card is moved aside before new content takes its place.
 * Nothing here locks the store, so callers that share one must take turns.
 */
#include "qxmail/store.h"

#include <set>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "qxmail/letter.h"
#include "rhc/address.h"

namespace ombrix::qxmail {

namespace {

using core::json;
using core::ordered_json;

// A file's JSON content: missing, present but unusable, or parsed.
enum class FileState { Missing, Bad, Ok };
// The value has meaning only when the state is Ok.
struct JsonFile {
  FileState state = FileState::Missing;
  json value;
};

// `secret`: the file holds key material; its raw bytes are wiped once parsed.
JsonFile read_json(const fs::path& path, bool secret = false) {
  auto bytes = core::read_user_file(path, "limit.file.mail");
  // The read answers on two levels: a failed read is Bad, while a good read that found no file is
  // Missing. Callers start fresh silently on Missing but move a Bad file aside.
  if (!bytes) return {FileState::Bad, {}};
  if (!*bytes) return {FileState::Missing, {}};
  auto v = core::parse_strict(**bytes);
  // Done before the parse result is checked, so that text which does not parse is wiped too. The
  // parsed value still holds its own copy of the secret, which the caller wipes.
  if (secret) core::wipe(**bytes);
  if (!v) return {FileState::Bad, {}};
  return {FileState::Ok, std::move(*v)};
}

// Wipes the text of the identity's "secret" member in a parsed file.
void wipe_secret_member(core::json& v) {
  if (!v.is_object()) return;
  // The reference reaches the string stored inside the value; wiping a copy would leave the
  // original in memory.
  if (auto it = v.find("secret"); it != v.end() && it->is_string()) core::wipe(it->get_ref<std::string&>());
}

// The registry file's own duplicate rule: within the "names" and "reverse" maps a key given twice
// keeps its last value; anywhere else (the file's own members, a record's members) it is an error.
// This pass only checks keys; the value is read leniently afterwards (the last value wins).
struct RegistryKeys {
  // One frame for each container still open. In {"names": {"a": 1, "a": 2}} the outer frame's last
  // key is "names", so the inner frame is a map and the second "a" passes; a record inside it
  // opens at depth two, so a repeated "ts" there stops the parse.
  struct Frame {
    bool object = false;
    bool map = false;  // "names" or "reverse": duplicates allowed
    std::set<std::string> keys;
    std::string last_key;
    size_t items = 0;  // elements seen so far in an array
  };
  std::vector<Frame> stack;
  bool dup = false;

  // Whether a container opened now is one of the two maps.
  bool opens_map() const {
    // Only a container directly inside the outermost one can be a map, so a member called "names"
    // within a record gets no exemption.
    if (stack.size() != 1) return false;
    const Frame& top = stack.front();
    if (top.object) return top.last_key == "names" || top.last_key == "reverse";
    // In the array form the position decides: the count is 0 when the first element opens and 1
    // when the second does.
    return top.items < 2;
  }
  void value_done() {
    // Scalars and closed containers both count as one element. Objects need no count, because
    // their last key tells the position.
    if (!stack.empty() && !stack.back().object) ++stack.back().items;
  }
  bool open(bool object) {
    Frame f;
    f.object = object;
    // Has to be asked before the push, while the parent is still the top frame.
    f.map = object && opens_map();
    stack.push_back(std::move(f));
    return true;
  }
  bool close() {
    // The pop comes first so that the finished container is counted in its parent, not in itself.
    stack.pop_back();
    value_done();
    return true;
  }
  bool null() { return value_done(), true; }
  bool boolean(bool) { return value_done(), true; }
  bool number_integer(json::number_integer_t) { return value_done(), true; }
  bool number_unsigned(json::number_unsigned_t) { return value_done(), true; }
  bool number_float(json::number_float_t, const std::string&) { return value_done(), true; }
  bool string(std::string&) { return value_done(), true; }
  bool binary(json::binary_t&) { return value_done(), true; }
  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    Frame& f = stack.back();
    if (!f.keys.insert(k).second && !f.map) {
      dup = true;
      // Returning false makes the parser stop at once.
      return false;
    }
    f.last_key = k;
    return true;
  }
  // Makes a syntax error end as a false result from the parser.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

JsonFile read_registry_json(const fs::path& path) {
  auto bytes = core::read_user_file(path, "limit.file.mail");
  if (!bytes) return {FileState::Bad, {}};
  if (!*bytes) return {FileState::Missing, {}};
  const std::string& text = **bytes;
  RegistryKeys keys;
  bool ok = false;
  try {
    // The last argument makes anything but white space after the value an error.
    ok = json::sax_parse(text.begin(), text.end(), &keys, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || keys.dup || !core::valid_utf8(text)) return {FileState::Bad, {}};
  auto v = core::parse_lenient(text);
  if (!v) return {FileState::Bad, {}};
  return {FileState::Ok, std::move(*v)};
}

// Keeps an unusable file from being written over.
void set_aside(const fs::path& path) {
  std::error_code ec;
  // With an error code given, the check does not throw; a path that cannot be examined counts as
  // absent and is left alone.
  if (!fs::exists(path, ec)) return;
  auto moved = core::move_aside(path);
  if (moved) core::log_line("qoxmail: unreadable " + path.filename().string() + " kept as " + moved->filename().string());
  else core::log_line("qoxmail: unreadable " + path.filename().string() + " could not be moved aside: " + moved.error());
}

// The store's files are all written through here, so each one, the secret identity included, is
// readable and writable by its owner only.
MailResult<void> write_file(const fs::path& path, std::string_view text) {
  if (!core::write_atomic(path, text, 0600)) return fail(MailErrorKind::Io);
  return {};
}

bool make_dirs(const fs::path& dir) { return !core::create_private_dirs(dir); }

// Members of an object, with their JSON types checked; a record whose required member is missing
// or of another type is refused.
bool get_text(const json& o, const char* key, std::string& out, bool required) {
  const json* v = core::member(o, key);
  // An absent optional member leaves the output untouched, so the caller's default stands. A
  // member of the wrong type is refused even when it is optional.
  if (!v) return !required;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}
bool get_bool(const json& o, const char* key, bool& out, bool required) {
  const json* v = core::member(o, key);
  if (!v) return !required;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}
bool get_u64(const json& o, const char* key, uint64_t& out, bool required) {
  const json* v = core::member(o, key);
  if (!v) return !required;
  // Takes 5 but refuses -5 and 5.0, since the parser stores those as signed and floating-point
  // numbers.
  if (!v->is_number_unsigned()) return false;
  out = v->get<uint64_t>();
  return true;
}
bool get_i64(const json& o, const char* key, int64_t& out) {
  const json* v = core::member(o, key);
  if (!v || !v->is_number_integer()) return false;
  // Non-negative numbers are parsed as unsigned, so the top half of that range must be refused
  // before the conversion: 9223372036854775807 passes, 9223372036854775808 does not.
  if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
  out = v->get<int64_t>();
  return true;
}

std::optional<StoredId> parse_identity(const json& v) {
  std::string handle, hood;
  core::SecretString secret_hex;
  if (!v.is_object() || !get_text(v, "handle", handle, true) || !get_text(v, "secret", secret_hex.s, true) ||
      !get_text(v, "hood", hood, false))
    return std::nullopt;
  auto h = handle_normalize(handle);
  if (!h) return std::nullopt;
  auto secret = core::hex_bytes(core::trim_space(secret_hex.s));
  // The key is exactly 32 bytes, or 64 hex digits. Bytes of another length are wiped as well
  // before the refusal.
  if (!secret || secret->size() != 32) {
    if (secret) core::wipe(*secret);
    return std::nullopt;
  }
  StoredId id;
  id.handle = *h;
  std::copy(secret->begin(), secret->end(), id.secret.data());
  core::wipe(*secret);
  // Derived from the secret, never read from the file, so the two halves of the key cannot
  // disagree.
  id.public_key = x25519_public(id.secret);
  std::string_view name = core::trim_space(hood);
  // A blank name means none. A name that is given but does not normalise refuses the whole
  // identity, and the loader then sets the file aside and makes a new key.
  if (!name.empty()) {
    auto n = hood_normalize(name);
    if (!n) return std::nullopt;
    id.hood = *n;
  }
  return id;
}

std::optional<HoodRecord> parse_record(const json& v) {
  if (!v.is_object()) return std::nullopt;
  HoodRecord r;
  if (!get_text(v, "name", r.name, true) || !get_text(v, "node", r.node, true) ||
      !get_text(v, "owner", r.owner, true) || !get_text(v, "addr", r.addr, true) ||
      !get_text(v, "x25519", r.x25519, true) || !get_text(v, "cid", r.cid, false) ||
      !get_u64(v, "ts", r.ts, true) || !get_bool(v, "reverse", r.reverse, false))
    return std::nullopt;
  return r;
}

std::optional<InboxItem> parse_item(const json& v) {
  if (!v.is_object()) return std::nullopt;
  InboxItem i;
  if (!get_text(v, "cid", i.cid, true) || !get_text(v, "from", i.from, true) || !get_text(v, "to", i.to, true) ||
      !get_text(v, "body", i.body, true) || !get_i64(v, "ts", i.ts) || !get_bool(v, "me", i.me, true) ||
      !get_text(v, "pin", i.pin, true) || !get_text(v, "postage", i.postage, true) ||
      !get_bool(v, "gasless", i.gasless, true) || !get_bool(v, "verified", i.verified, false) ||
      !get_bool(v, "key_changed", i.key_changed, false) || !get_text(v, "from_key", i.from_key, false))
    return std::nullopt;
  // Another value refuses the letter, and with it the whole log that holds it.
  if (i.pin != "local" && i.pin != "ipfs" && i.pin != "relay") return std::nullopt;
  return i;
}

std::optional<Log> parse_log(const json& v) {
  if (!v.is_object()) return std::nullopt;
  Log log;
  // A missing nonce or letters list is accepted and leaves the default, so an empty object reads
  // as an empty log.
  if (!get_u64(v, "nonce", log.nonce, false)) return std::nullopt;
  if (const json* letters = core::member(v, "letters")) {
    if (!letters->is_array()) return std::nullopt;
    log.letters.reserve(letters->size());
    for (const auto& e : *letters) {
      auto item = parse_item(e);
      // One bad letter refuses the log as a whole; a partly read log would lose the rest at the
      // next save.
      if (!item) return std::nullopt;
      log.letters.push_back(std::move(*item));
    }
  }
  return log;
}

// The registry file: both maps, or nothing when any part is invalid. The file is an object with
// "names" and "reverse", or the array [names, reverse].
bool parse_registry(const json& v, MailStore& s) {
  if (v.is_array()) {
    if (v.size() != 2) return false;
    // The array form is rewritten as the object form and read again. This recurses once at most,
    // because the new value is an object.
    return parse_registry(json{{"names", v[0]}, {"reverse", v[1]}}, s);
  }
  if (!v.is_object()) return false;
  // Collected in local maps and moved into the store at the very end, so a refused file leaves the
  // store's maps as they were.
  std::map<std::string, HoodRecord> names;
  std::map<std::string, std::string> reverse;
  if (const json* n = core::member(v, "names")) {
    if (!n->is_object()) return false;
    for (auto& [k, rv] : n->items()) {
      auto r = parse_record(rv);
      if (!r) return false;
      names[k] = std::move(*r);
    }
  }
  if (const json* r = core::member(v, "reverse")) {
    if (!r->is_object()) return false;
    for (auto& [k, nv] : r->items()) {
      if (!nv.is_string()) return false;
      reverse[k] = nv.get<std::string>();
    }
  }
  s.names = std::move(names);
  s.reverse = std::move(reverse);
  return true;
}

// Moves the registry file aside when it is there but does not read as a registry.
void set_aside_unreadable(const fs::path& path) {
  JsonFile f = read_registry_json(path);
  // Only the verdict matters here; the maps that were read are thrown away with this store.
  MailStore scratch;
  if (f.state == FileState::Bad || (f.state == FileState::Ok && !parse_registry(f.value, scratch))) set_aside(path);
}

// The ordered JSON type keeps members in the order they are added, so moving a line here changes
// the text written.
ordered_json record_ordered(const HoodRecord& r) {
  ordered_json o;
  o["name"] = r.name;
  o["node"] = r.node;
  o["owner"] = r.owner;
  o["addr"] = r.addr;
  o["x25519"] = r.x25519;
  o["cid"] = r.cid;
  o["ts"] = r.ts;
  o["reverse"] = r.reverse;
  return o;
}

// A card file name: the recipient text and ".json"; a text that could leave the card folder is
// never used as one.
std::optional<fs::path> card_path(const fs::path& folder, std::string_view name) {
  // Dots need no check of their own: the text ".." becomes the plain file name "...json" inside
  // the folder.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos)
    return std::nullopt;
  return folder / (std::string(name) + ".json");
}

}  // namespace

// Leaves out the learned flag, which is written only to the card's file.
core::json card_json(const Mailcard& c) {
  return json{{"handle", c.handle}, {"address", c.address}, {"x25519", c.x25519}, {"hood", c.hood}};
}

// Gives every member each time, unlike the mailbox file, which drops an unset key_changed and an
// empty from_key.
core::json inbox_item_json(const InboxItem& i) {
  return json{{"cid", i.cid}, {"from", i.from},       {"to", i.to},       {"body", i.body},
              {"ts", i.ts},   {"me", i.me},           {"pin", i.pin},     {"postage", i.postage},
              {"gasless", i.gasless}, {"verified", i.verified}, {"key_changed", i.key_changed},
              {"from_key", i.from_key}};
}

fs::path mail_folder() { return core::data_dir() / "qoxmail"; }

std::optional<std::string> device_address(std::string_view text) {
  std::string_view t = core::trim_space(text);
  // The length is 2 for the prefix plus 40 hex digits, and testing it first makes the two index
  // reads valid. The upper-case "0X" is accepted as well, and the result comes back in one common
  // spelling.
  if (t.size() != 42 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return std::nullopt;
  auto a = rhc::parse_address(t.substr(2));
  if (!a) return std::nullopt;
  return rhc::hex_0x(*a);
}

MailResult<StoredId> mail_load_identity(const fs::path& path) {
  JsonFile f = read_json(path, true);
  if (f.state == FileState::Ok) {
    auto id = parse_identity(f.value);
    // Runs whether or not the identity was accepted, since a refused file can still hold a key.
    wipe_secret_member(f.value);
    if (id) return std::move(*id);
  }
  // Reached with no file, an unreadable one or one that is not an identity. In the last two cases
  // the old file is kept under another name, and its key with it.
  if (f.state != FileState::Missing) set_aside(path);
  StoredId id;
  core::random_fill(std::span(id.secret.data(), id.secret.size()));
  id.public_key = x25519_public(id.secret);
  auto digest = core::sha256(id.public_key);
  // Four digest bytes give a nine-character handle: a digest starting 0a 1b 2c 3d becomes
  // "q0a1b2c3d".
  id.handle = "q" + core::hex_lower(std::span(digest.data(), 4));
  // A new key is handed out only once it is on disk; otherwise the next start would make a
  // different one and the device's address for mail would change.
  if (!mail_save_identity(id, path)) {
    core::wipe(id.secret.data(), id.secret.size());
    return fail(MailErrorKind::Io);
  }
  return id;
}

MailResult<void> mail_save_identity(const StoredId& id, const fs::path& path) {
  if (!make_dirs(path.parent_path())) return fail(MailErrorKind::Io);
  ordered_json o;
  o["handle"] = id.handle;
  std::string secret = core::hex_lower(std::span(id.secret.data(), id.secret.size()));
  o["secret"] = secret;
  // No name is written as an empty text, which reads back as none.
  o["hood"] = id.hood ? *id.hood : "";
  std::string text = core::dump_pretty(o);
  core::wipe(secret);
  auto r = write_file(path, text);
  core::wipe(text);
  return r;
}

Mailcard mail_my_card(const MailStore& s) {
  return Mailcard{s.id.handle, s.address, core::hex_lower(s.id.public_key), s.id.hood ? *s.id.hood : ""};
}

MailResult<void> mail_save_own_card(MailStore& s) { return save_card(s.cards, mail_my_card(s)); }

MailResult<void> mail_set_address(MailStore& s, std::string_view text) {
  auto a = device_address(text);
  // Text that is not an address is ignored and still reported as success; the store keeps the
  // address it had.
  if (!a) return {};
  // Set before the card is written, because the card takes its address from the store.
  s.address = *a;
  if (auto w = write_file(s.folder / "address.txt", s.address); !w) return w;
  return mail_save_own_card(s);
}

MailResult<MailStore> mail_open(const fs::path& folder) {
  if (!make_dirs(folder)) return fail(MailErrorKind::Io);
  ::chmod(folder.c_str(), 0700);
  auto id = mail_load_identity(folder / "identity.json");
  if (!id) return std::unexpected(id.error());
  MailStore s;
  s.folder = folder;
  s.id = std::move(*id);
  s.blocks = folder / "blocks";
  s.cards = folder / "cards";
  s.registry_path = folder / "hood" / "registry.json";
  // The folders must exist before the own card is saved at the end.
  for (const auto& d : {s.blocks, s.cards, folder / "hood"})
    if (!make_dirs(d)) return fail(MailErrorKind::Io);

  JsonFile reg = read_registry_json(s.registry_path);
  if (reg.state == FileState::Bad || (reg.state == FileState::Ok && !parse_registry(reg.value, s))) {
    s.names.clear();
    s.reverse.clear();
    set_aside(s.registry_path);
  }

  // An unusable address file is neither an error nor moved aside; the address just stays empty.
  if (auto text = core::read_user_file(folder / "address.txt", "limit.file.small"); text && *text && core::valid_utf8(**text))
    if (auto a = device_address(**text)) s.address = *a;

  s.mailbox = mailbox_read(folder / "mailbox.json");

  // An identity without a name takes the one the registry holds for its address, so the registry
  // and the address must be loaded by now. A failed save is tolerated: the name holds for this
  // run, and the next opening looks it up again.
  if (!s.id.hood && !s.address.empty()) {
    if (auto name = registry_reverse_get(s, s.address)) {
      if (auto n = hood_normalize(*name)) {
        s.id.hood = *n;
        (void)mail_save_identity(s.id, folder / "identity.json");
      }
    }
  }
  // Comes last so that the card carries the address and any name found just above.
  if (auto c = mail_save_own_card(s); !c) return std::unexpected(c.error());
  return s;
}

std::string card_text(const Mailcard& c) {
  ordered_json o;
  o["handle"] = c.handle;
  o["address"] = c.address;
  o["x25519"] = c.x25519;
  o["hood"] = c.hood;
  // Written only when true; the reader treats the member as optional.
  if (c.learned) o["learned"] = true;
  return core::dump_pretty(o);
}

std::optional<Mailcard> parse_card(std::string_view text) {
  auto v = core::parse_strict(text);
  if (!v) return std::nullopt;
  Mailcard c;
  if (v->is_object()) {
    if (!get_text(*v, "handle", c.handle, true) || !get_text(*v, "address", c.address, false) ||
        !get_text(*v, "x25519", c.x25519, true) || !get_text(*v, "hood", c.hood, false) ||
        !get_bool(*v, "learned", c.learned, false))
      return std::nullopt;
    return c;
  }
  // The array form is handle, address, key and, as an optional fourth, the name. Its address must
  // be present even if empty, whereas the object form may omit it.
  if (!v->is_array() || v->size() < 3 || v->size() > 4) return std::nullopt;
  for (const auto& e : *v)
    if (!e.is_string()) return std::nullopt;
  c.handle = (*v)[0].get<std::string>();
  c.address = (*v)[1].get<std::string>();
  c.x25519 = (*v)[2].get<std::string>();
  if (v->size() == 4) c.hood = (*v)[3].get<std::string>();
  return c;
}

std::optional<Mailcard> read_card(const fs::path& folder, const Recipient& r) {
  // The recipient's text is the file name, which works because a card is saved once under each of
  // its names. An unreadable card gives the same answer as an absent one.
  auto p = card_path(folder, r.text);
  if (!p) return std::nullopt;
  auto bytes = core::read_user_file(*p, "limit.file.small");
  if (!bytes || !*bytes) return std::nullopt;
  return parse_card(**bytes);
}

MailResult<void> save_card(const fs::path& folder, const Mailcard& card) {
  std::string text = card_text(card);
  std::vector<std::string> names;
  if (!card.handle.empty()) names.push_back(card.handle);
  // A malformed address drops only this name; the card is still saved under the others.
  if (card.address.size() == 42)
    if (auto a = device_address(card.address)) names.push_back(*a);
  if (!card.hood.empty()) names.push_back(card.hood);
  for (const auto& n : names) {
    auto p = card_path(folder, n);
    // A handle or name unfit as a file name fails the save, and copies already written for earlier
    // names remain.
    if (!p) return fail(MailErrorKind::Io);
    // A readable card is simply replaced. A file that cannot be read or is not a card is moved
    // aside first.
    if (auto old = core::read_user_file(*p, "limit.file.small"); !old || (*old && !parse_card(**old))) set_aside(*p);
    if (auto w = write_file(*p, text); !w) return w;
  }
  return {};
}

std::optional<Key32> parse_x25519_hex(std::string_view text) {
  // Every leading lower-case "0x" is dropped, so "0x0x" and 64 digits read the same as the digits
  // alone.
  std::string_view t = core::trim_space(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  auto b = core::hex_bytes(t);
  if (!b || b->size() != 32) return std::nullopt;
  Key32 k;
  std::copy(b->begin(), b->end(), k.begin());
  return k;
}

MailResult<Key32> card_public_key(const Mailcard& card) {
  // Reading a card accepts any text as its key, so this is where a malformed one is found.
  auto k = parse_x25519_hex(card.x25519);
  if (!k) return fail(MailErrorKind::BadCard);
  return *k;
}

bool is_own_recipient(const MailStore& s, const Recipient& r) {
  switch (r.kind) {
    // Names and handles must match exactly, so both sides need the normalised form; addresses are
    // compared without regard to letter case, and an unset own address matches nothing.
    case RecipientKind::Hood: return s.id.hood && *s.id.hood == r.text;
    case RecipientKind::Handle: return s.id.handle == r.text;
    case RecipientKind::Account: return !s.address.empty() && core::ascii_iequal(s.address, r.text);
  }
  return false;
}

Log mailbox_read(const fs::path& path) {
  JsonFile f = read_json(path);
  if (f.state == FileState::Ok)
    if (auto log = parse_log(f.value)) return std::move(*log);
  // A damaged mailbox is reported to the caller as an empty log, with the old file kept aside.
  if (f.state != FileState::Missing) set_aside(path);
  return {};
}

std::string mailbox_text(const Log& log) {
  ordered_json o;
  o["nonce"] = log.nonce;
  // Made an array up front so that an empty log is written as [] and not as null, which is no
  // array for the reader.
  ordered_json letters = ordered_json::array();
  for (const auto& i : log.letters) {
    ordered_json e;
    e["cid"] = i.cid;
    e["from"] = i.from;
    e["to"] = i.to;
    e["body"] = i.body;
    e["ts"] = i.ts;
    e["me"] = i.me;
    e["pin"] = i.pin;
    e["postage"] = i.postage;
    e["gasless"] = i.gasless;
    e["verified"] = i.verified;
    if (i.key_changed) e["key_changed"] = true;
    if (!i.from_key.empty()) e["from_key"] = i.from_key;
    letters.push_back(std::move(e));
  }
  o["letters"] = std::move(letters);
  return core::dump_pretty(o);
}

MailResult<void> mailbox_save(const MailStore& s) { return write_file(s.folder / "mailbox.json", mailbox_text(s.mailbox)); }

std::optional<std::string> registry_reverse_get(const MailStore& s, std::string_view address) {
  // Keys are matched in lower case, and the registry reader takes them as they stand, so an entry
  // stored under a mixed-case address is not found.
  auto it = s.reverse.find(core::ascii_lower(core::trim_space(address)));
  if (it == s.reverse.end()) return std::nullopt;
  return it->second;
}

// Uses the same member order as the registry file, without its layout.
std::string hood_record_text(const HoodRecord& r) { return core::dump_compact(record_ordered(r)); }

MailResult<void> registry_save(const MailStore& s) {
  // The file is read again at each save, so one that has become unreadable since opening is kept
  // instead of overwritten.
  set_aside_unreadable(s.registry_path);
  return write_file(s.registry_path, registry_text(s));
}

std::string registry_text(const MailStore& s) {
  ordered_json o;
  // Both maps start as objects, so an empty one is written as {}; a null would make the reader
  // refuse the file. The maps are sorted by key, so equal content gives equal text.
  ordered_json names = ordered_json::object();
  for (const auto& [k, r] : s.names) names[k] = record_ordered(r);
  ordered_json reverse = ordered_json::object();
  for (const auto& [k, n] : s.reverse) reverse[k] = n;
  o["names"] = std::move(names);
  o["reverse"] = std::move(reverse);
  return core::dump_pretty(o);
}

}  // namespace ombrix::qxmail
