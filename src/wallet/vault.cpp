/*
 * Keeps the device key and the optional seed phrase as one JSON record, sealed behind a plain
 * header in a single file. The load and save entry points take g_vault_lock and go through
 * open_vault_locked first, which reads the vault or migrates the older plaintext files and then
 * removes them. Writing goes through a temporary file that is read back and compared before it
 * takes the vault's place. A save that changes the content first keeps the old file under a second
 * name. Buffers that held decoded secrets are wiped at many steps, so changes to the order of
 * wipes and returns need care.
 */
#include "wallet/vault.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "seal/seal.h"
#include "wallet/file_io.h"
#include "wallet/seed.h"
#include "core/text.h"

namespace ombrix::wallet {

namespace fs = std::filesystem;

namespace {

// Not recursive: code running under it must call the `_locked` helpers, as calling
// load_vault_record or a save function from there would lock it twice. It orders the threads of
// this process only.
std::mutex g_vault_lock;

// ---- the record's JSON, read and written without leaving copies behind ----

class Reader {
 public:
  // Holds a view, so the text must outlive the reader. The position `i_` never passes the end,
  // which the substr calls rely on.
  explicit Reader(std::string_view t) : t_(t) {}
  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  // Leading white space is consumed even when the answer is false; JSON allows it between tokens,
  // so a following test is not disturbed.
  bool eat(char c) {
    ws();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    ws();
    return i_ < t_.size() && t_[i_] == c;
  }
  bool at_end() {
    ws();
    return i_ == t_.size();
  }
  bool literal(std::string_view w) {
    ws();
    // Matches a prefix only: in "nullx" the word is accepted and the left-over "x" fails at the
    // next expected comma or bracket.
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // A JSON string decoded into `out` (the caller owns and wipes it).
  bool string(std::string& out) {
    // On false `out` may already hold part of the text, so the caller has to wipe it on failure as
    // well.
    if (!eat('"')) return false;
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          // Characters above U+FFFF come as two escapes that must follow each other directly. For
          // D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half of either
          // kind is refused, since it has no UTF-8 form.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            if (t_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          utf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // A non-negative integer without sign, fraction or exponent, at most `max`.
  bool small_uint(unsigned max, unsigned& v) {
    ws();
    size_t start = i_;
    v = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      v = v * 10 + static_cast<unsigned>(t_[i_] - '0');
      // Checking after each digit keeps `v` at or below `max` before the next multiplication, so a
      // long run of digits cannot overflow: with 255 the largest value reached is 2559.
      if (v > max) return false;
      ++i_;
    }
    size_t n = i_ - start;
    // "0" passes, "07" and an empty run do not, as in JSON.
    if (n == 0 || (n > 1 && t_[start] == '0')) return false;
    return i_ >= t_.size() || (t_[i_] != '.' && t_[i_] != 'e' && t_[i_] != 'E');
  }

  // Any JSON value, checked and skipped (members this reader does not know).
  bool skip_value(int depth = 0) {
    // Each nested object or array is one recursive call, so the limit keeps deeply nested text
    // from using up the stack.
    if (depth > 64) return false;
    ws();
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    if (c == '"') {
      // Skipping decodes the string as well, so that its escapes are checked; the text is wiped
      // because an unknown member may still be private.
      std::string tmp;
      bool ok = string(tmp);
      core::wipe(tmp);
      return ok;
    }
    if (c == '{') {
      ++i_;
      if (eat('}')) return true;
      // After a comma another member is required, so a trailing comma fails at the missing quote.
      do {
        std::string k;
        if (!string(k) || !eat(':') || !skip_value(depth + 1)) return false;
      } while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      ++i_;
      if (eat(']')) return true;
      do {
        if (!skip_value(depth + 1)) return false;
      } while (eat(','));
      return eat(']');
    }
    if (literal("true") || literal("false") || literal("null")) return true;
    return number();
  }

 private:
  bool hex4(uint32_t& v) {
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = t_[i_++];
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }
  // Writes the shortest UTF-8 form, six bits to each following byte: U+20AC becomes E2 82 AC.
  // Surrogates are filtered out by the caller.
  static void utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // Follows the JSON grammar without computing a value: "-0.5e+3" passes, while "01", "1." and "-"
  // fail.
  bool number() {
    size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    size_t d0 = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    if (i_ == d0 || (i_ - d0 > 1 && t_[d0] == '0')) return false;
    if (i_ < t_.size() && t_[i_] == '.') {
      size_t f = ++i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      if (i_ == f) return false;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      size_t e = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      if (i_ == e) return false;
    }
    return i_ > start;
  }

  std::string_view t_;
  size_t i_ = 0;
};

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// ---- file helpers ----

bool entry_exists(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as an entry. A vault path in that state
  // then fails to read instead of passing for "no wallet".
  return ::lstat(p.c_str(), &st) == 0;
}

// The whole file, read straight into the string the caller wipes (no intermediate buffer);
// nothing when it cannot be read, is no regular file (never waited on) or passes the wallet's bound.
std::optional<std::string> read_secret_file(const fs::path& p) {
  // O_NONBLOCK keeps the open from hanging on a pipe. The type and size are then taken from the
  // open descriptor, so they belong to the very file that is read.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const uint64_t bound = core::limit("limit.file.wallet");
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > bound) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // The 64 spare bytes let a file of unchanged size be read, and its end be seen, without growing
  // the buffer.
  out.reserve(static_cast<size_t>(st.st_size) + 64);
  size_t len = 0;
  for (;;) {
    if (out.capacity() - len < 64) {
      // Grow by hand so the old buffer is wiped before it is released.
      std::string bigger;
      bigger.reserve(out.capacity() * 2);
      bigger.assign(out.data(), len);
      core::wipe(out.data(), out.capacity());
      out.swap(bigger);
    }
    out.resize(out.capacity());
    ssize_t n = ::read(fd, out.data() + len, out.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      core::wipe(out);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
    if (len > bound) {  // grew while read
      core::wipe(out);
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  core::wipe(out.data() + len, out.size() - len);
  out.resize(len);
  return out;
}

bool remove_file(const fs::path& p) {
  std::error_code ec;
  // False also when there was nothing to remove; callers check that the entry exists first.
  return fs::remove(p, ec) && !ec;
}

// Opening the vault, with the vault lock held.
VaultResult open_vault_locked() {
  const fs::path vault = vault_path(), sk = legacy_key_path(), phrase = legacy_phrase_path();
  std::optional<VaultRecord> rec;
  if (entry_exists(vault)) {
    auto r = read_vault_file(vault);
    // An unreadable vault ends here with an error. Falling back to the older key file could bring
    // up a different wallet.
    if (!r) return std::unexpected(r.error());
    rec.emplace(*r);
  } else if (!entry_exists(sk)) {
    return std::optional<VaultRecord>{};  // seed.phrase alone is no wallet
  } else {
    // Migration of the plaintext files into a new vault.
    auto bytes = read_secret_file(sk);
    if (!bytes) return storage_failure();
    // The copy below takes 32 bytes, so it depends on valid_secret refusing any other length.
    bool valid = valid_secret(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    VaultRecord fresh;
    if (valid) std::memcpy(fresh.key.data(), bytes->data(), 32);
    // Wiped before the validity test returns, so both outcomes leave no key bytes in this buffer.
    core::wipe(*bytes);
    if (!valid) return storage_failure();
    if (entry_exists(phrase)) {
      auto text = read_secret_file(phrase);
      if (!text) return storage_failure();
      if (!core::valid_utf8(*text)) {
        core::wipe(*text);
        return storage_failure();
      }
      fresh.set_seed(std::move(*text));
    }
    // After the write, migration runs on into the same comparison and removal as an existing
    // vault, so the plaintext files are checked against the record before they go.
    if (auto w = write_vault_file(vault, fresh); !w) return std::unexpected(w.error());
    rec.emplace(fresh);
  }

  // The legacy files go only once the vault is shown to hold the same content; the phrase first.
  auto phrase_matches = [&]() -> std::optional<bool> {
    auto text = read_secret_file(phrase);
    if (!text) return std::nullopt;
    bool eq = rec->has_seed && rec->seed == *text;
    core::wipe(*text);
    return eq;
  };
  if (!entry_exists(sk)) {
    if (!entry_exists(phrase)) return rec;
    auto eq = phrase_matches();
    if (!eq || !*eq || !remove_file(phrase)) return storage_failure();
    return rec;
  }
  auto bytes = read_secret_file(sk);
  if (!bytes) return storage_failure();
  bool same = secret_eq32(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
                          std::span(rec->key.data(), 32));
  core::wipe(*bytes);
  if (!same) return storage_failure();
  if (entry_exists(phrase)) {
    auto eq = phrase_matches();
    if (!eq || !*eq || !remove_file(phrase)) return storage_failure();
  }
  // The key file goes last. If the work stops after the phrase was removed, the next open finds
  // the vault and this file, compares the keys again and finishes.
  if (!remove_file(sk)) return storage_failure();
  return rec;
}

bool same_record(const VaultRecord& a, const VaultRecord& b) {
  return secret_eq32(std::span(a.key.data(), 32), std::span(b.key.data(), 32)) && a.has_seed == b.has_seed &&
         a.seed == b.seed;
}

// The current vault file, sealed as it is, under the first free replaced_vault_name of this second:
// a second name for the same file (a copy where the file system has no hard links), so the file
// stays whole under its old name until the new vault replaces it. Never overwrites a kept vault.
std::optional<fs::path> keep_vault_locked() {
  const fs::path vault = vault_path();
  const uint64_t now = core::unix_secs();
  // The names tried within one second end in "replaced-1700000000", then "replaced-1700000000.1"
  // and so on. When all 1000 are taken the result is empty, and the save is refused rather than
  // losing the old vault.
  for (int n = 0; n < 1000; ++n) {
    fs::path kept = replaced_vault_name(now, n);
    if (::link(vault.c_str(), kept.c_str()) == 0) return kept;
    if (errno == EEXIST) continue;
    // Where links are unsupported, the error may be something other than EEXIST even though the
    // name is taken, so this looks for itself before copying.
    if (entry_exists(kept)) continue;
    // No hard links here: an exclusive copy of the bytes.
    auto bytes = core::read_file_bounded(vault, core::limit("limit.file.wallet"));
    if (!bytes || !*bytes) return std::nullopt;
    if (!detail::write_temp(kept, **bytes)) return std::nullopt;
    return kept;
  }
  return std::nullopt;
}

}  // namespace

// Gives {"key":[32 numbers],"seed":text or null}. The digits are pushed one by one, so no
// temporary number strings hold key bytes: 207 gives 2, then 20 % 10 = 0, then 7.
std::string record_json(const VaultRecord& r) {
  std::string out;
  out.reserve(128 + r.seed.size() * 2);
  out += "{\"key\":[";
  for (size_t i = 0; i < 32; ++i) {
    if (i) out.push_back(',');
    unsigned v = r.key.b[i];
    if (v >= 100) out.push_back(static_cast<char>('0' + v / 100));
    if (v >= 10) out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
  }
  out += "],\"seed\":";
  if (r.has_seed) append_json_string(out, r.seed);
  else out += "null";
  out.push_back('}');
  return out;
}

// Members may come in any order and unknown ones are skipped, but the key must be present with
// exactly 32 numbers from 0 to 255, and nothing may follow the closing brace.
std::optional<VaultRecord> parse_record(std::string_view text) {
  Reader rd(text);
  VaultRecord r;
  bool have_key = false;
  std::set<std::string> names;
  if (!rd.eat('{')) return std::nullopt;
  if (!rd.peek('}')) {
    do {
      std::string name;
      if (!rd.string(name) || !rd.eat(':')) return std::nullopt;
      // A repeated name is refused; otherwise a second "key" would silently replace the first.
      if (!names.insert(name).second) return std::nullopt;
      if (name == "key") {
        if (!rd.eat('[')) return std::nullopt;
        size_t n = 0;
        if (!rd.peek(']')) {
          do {
            unsigned v;
            // The count is tested before the write below, so a 33rd number cannot land beyond the
            // key array.
            if (n >= 32 || !rd.small_uint(255, v)) return std::nullopt;
            r.key.b[n++] = static_cast<uint8_t>(v);
          } while (rd.eat(','));
        }
        if (!rd.eat(']') || n != 32) return std::nullopt;
        have_key = true;
      } else if (name == "seed") {
        if (rd.literal("null")) {
          r.clear_seed();
        } else {
          std::string s;
          if (!rd.string(s)) {
            core::wipe(s);
            return std::nullopt;
          }
          r.set_seed(std::move(s));
        }
      } else if (!rd.skip_value()) {
        return std::nullopt;
      }
    } while (rd.eat(','));
  }
  if (!rd.eat('}') || !rd.at_end() || !have_key) return std::nullopt;
  return r;
}

fs::path vault_path() { return core::data_dir() / "wallet.vault"; }
fs::path legacy_key_path() { return core::data_dir() / "device.sk"; }
fs::path legacy_phrase_path() { return core::data_dir() / "seed.phrase"; }

bool secret_eq32(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // A wrong length is simply unequal, so a key file that is not 32 bytes long is neither matched
  // nor removed.
  if (a.size() != 32 || b.size() != 32) return false;
  return core::ct_equal(a.data(), 32, b.data(), 32);
}

// Header, seal, record syntax and key range are checked in turn, and each failure gives the same
// storage error, so callers cannot tell which step refused.
std::expected<VaultRecord, std::string> read_vault_file(const fs::path& path) {
  auto file = core::read_file_bounded(path, core::limit("limit.file.wallet"));
  if (!file || !*file) return storage_failure();
  const std::string& f = **file;
  if (f.size() < kVaultHeader.size() || std::string_view(f).substr(0, kVaultHeader.size()) != kVaultHeader)
    return storage_failure();
  auto plain = seal::unseal(kVaultDescription, std::span(reinterpret_cast<const uint8_t*>(f.data()) + kVaultHeader.size(),
                                                        f.size() - kVaultHeader.size()));
  if (!plain) return storage_failure();
  auto rec = parse_record(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  core::wipe(*plain);
  if (!rec || !valid_secret(std::span(rec->key.data(), 32))) return storage_failure();
  return std::move(*rec);
}

// `path` is not touched until the temporary file has been unsealed again and found equal to `r`. A
// sealing that cannot be undone on this machine is thus noticed while the old vault is still in
// place.
std::expected<void, std::string> write_vault_file(const fs::path& path, const VaultRecord& r) {
  std::string json = record_json(r);
  auto sealed = seal::seal(kVaultDescription, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
  core::wipe(json);
  if (!sealed) return storage_failure();
  std::string image(kVaultHeader);
  image.append(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  core::wipe(*sealed);

  fs::path dir = path.parent_path();
  if (dir.empty() || core::create_private_dirs(dir)) return storage_failure();
  // Made in the target's own directory, so that putting it in place stays within one file system.
  fs::path tmp = detail::temp_sibling(dir, "wallet-");
  if (!detail::write_temp(tmp, image)) return storage_failure();
  std::error_code ec;
  auto back = read_vault_file(tmp);
  bool same = back && secret_eq32(std::span(back->key.data(), 32), std::span(r.key.data(), 32)) &&
              back->has_seed == r.has_seed && back->seed == r.seed;
  if (!same || !detail::commit_temp(tmp, path)) {
    fs::remove(tmp, ec);
    return storage_failure();
  }
  return {};
}

// A load can also write: with only the older files present it creates the vault, and it deletes
// those files once they match.
VaultResult load_vault_record() {
  std::lock_guard lk(g_vault_lock);
  return open_vault_locked();
}

fs::path replaced_vault_name(uint64_t unix_secs, int n) {
  std::string name = vault_path().string() + ".replaced-" + std::to_string(unix_secs);
  if (n > 0) name += "." + std::to_string(n);
  return name;
}

std::expected<void, std::string> save_vault_record(const VaultRecord& r) {
  std::lock_guard lk(g_vault_lock);
  auto old = open_vault_locked();
  if (!old) return std::unexpected(old.error());
  std::optional<fs::path> kept;
  // Saving an identical record keeps no extra copy, though the vault is still sealed and written
  // anew.
  if (*old && !same_record(**old, r)) {
    kept = keep_vault_locked();
    if (!kept) return storage_failure();
  }
  auto w = write_vault_file(vault_path(), r);
  if (!kept) return w;
  if (!w) remove_file(*kept);  // the old vault is still in its place
  else core::log_line("wallet: the replaced vault is kept as " + kept->filename().string());
  return w;
}

std::expected<LoadedOrCreated, std::string> load_or_save_vault_record(const VaultRecord& fresh) {
  // One lock spans the look and the write, so two threads that both find no wallet cannot each
  // save a key; the second gets the first one's record. The flag in the result is true only when
  // `fresh` was stored.
  std::lock_guard lk(g_vault_lock);
  auto old = open_vault_locked();
  if (!old) return std::unexpected(old.error());
  if (*old) return LoadedOrCreated{**old, false};
  if (auto w = write_vault_file(vault_path(), fresh); !w) return std::unexpected(w.error());
  return LoadedOrCreated{fresh, true};
}

}  // namespace ombrix::wallet
