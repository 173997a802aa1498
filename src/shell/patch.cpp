/*
 * Finds a newer signed build of the program, stages it and swaps it in for the running one; it
 * also publishes such builds. update_candidates lists the sources in order of preference with a
 * verdict on each, and choose_update takes the first acceptable one. apply_update copies that
 * build into a private folder and starts it with "--patch-swap". The new process runs patch_swap,
 * which waits for the old one to end, checks the manifest again, replaces the executable and
 * relaunches it. Problems travel as short strings that other functions compare, so their wording
 * is part of the logic.
 */
#include "shell/patch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"
#include "shell/loader.h"

// Passed on to the processes started below, so git and the staged build inherit this environment.
extern char** environ;

namespace ombrix::shell {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links; an unresolved link is neither
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Shortens a hash for logs and the status; a shorter or empty string comes back whole.
std::string short8(std::string_view s) { return std::string(s.substr(0, 8)); }

// Takes exactly two digits per byte, in either case: "0a" with bytes = 1 gives 10, while "a" or
// "0g" gives nothing.
std::optional<std::vector<uint8_t>> unhex(std::string_view h, size_t bytes) {
  if (h.size() != bytes * 2) return std::nullopt;
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = 0;
    auto r = std::from_chars(h.data() + 2 * i, h.data() + 2 * i + 2, v, 16);
    // The end pointer has to be checked too, because from_chars accepts "1g" as 1 and stops at the
    // "g".
    if (r.ec != std::errc() || r.ptr != h.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

// Writes lower-case digits, high half first: 0xAB gives 10 and 11, so "ab".
std::string hex(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// SHA-256 over a file descriptor's remaining bytes, optionally copying every chunk to `copy_to`.
std::expected<std::pair<std::string, uint64_t>, std::string> hash_fd(int fd, int copy_to = -1) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // The file passes through this one 64 KiB buffer, so memory use does not grow with its size.
  std::vector<uint8_t> buf(65536);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal can interrupt the read before any byte arrives; that is no error, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    sha256_update(&ctx, static_cast<size_t>(n), buf.data());
    total += static_cast<uint64_t>(n);
    // write may take fewer bytes than asked, so the rest of the chunk is sent until off reaches n.
    // With copy_to at -1 the loop does not run and the bytes are only hashed.
    for (ssize_t off = 0; copy_to >= 0 && off < n;) {
      ssize_t w = ::write(copy_to, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      off += w;
    }
  }
  std::array<uint8_t, SHA256_DIGEST_SIZE> d{};
  sha256_digest(&ctx, d.size(), d.data());
  // The total counts the bytes read by this call, so callers can compare size and hash from the
  // same pass instead of asking the file system again.
  return std::pair{hex(d.data(), d.size()), total};
}

std::optional<uint64_t> size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

// Copies a file (following links), replacing the destination, then sets mode 0755.
std::expected<void, std::string> copy_exe(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(ec.message());
  fs::permissions(to, fs::perms(0755), ec);
  return {};
}

// The whole text must be a decimal number that fits 64 bits: "1700" gives 1700, while "", "17a"
// and an overflow give 0. Zero therefore also means that there is no build stamp.
uint64_t build_number(std::string_view b) {
  uint64_t v = 0;
  auto r = std::from_chars(b.data(), b.data() + b.size(), v);
  if (r.ec != std::errc() || r.ptr != b.data() + b.size()) return 0;
  return v;
}

// Trimmed because unhex accepts no surrounding space; an empty setting ends up as "no release key"
// in signature_problem.
std::string release_key() { return std::string(core::trim_space(core::endpoint("update.public_key"))); }

// The signed manifest beside an executable, when its signature holds and it describes `exe`.
std::optional<Manifest> verified_manifest_of(const fs::path& dir, const fs::path& exe) {
  auto m = read_manifest(dir);
  if (!m) return std::nullopt;
  // The floor is BuildStamp{} and not the running build, since running_build itself comes through
  // here and would call itself without end.
  if (!verify_candidate(*m, exe, release_key(), BuildStamp{}).empty()) return std::nullopt;
  return m;
}

}  // namespace

// ---- manifests

core::ordered_json Manifest::to_json() const {
  // The ordered form keeps the keys in the sequence written here. signed_text is built from this
  // output, so renaming, adding or moving a key changes the signed bytes and breaks existing
  // signatures.
  core::ordered_json o;
  o["name"] = name;
  o["version"] = version;
  o["build"] = build;
  o["rev"] = rev;
  o["sha256"] = sha256;
  o["size"] = size;
  o["target"] = target;
  o["file"] = file;
  // Left out when empty, so the text that gets signed has no "sig" key at all.
  if (!sig.empty()) o["sig"] = sig;
  return o;
}

// Signing and verifying both use this text. The signature is cleared on a copy because it cannot
// cover itself, and the compact form makes the bytes independent of how manifest.json is laid out.
std::string Manifest::signed_text() const {
  Manifest unsigned_copy = *this;
  unsigned_copy.sig.clear();
  return core::dump_compact(unsigned_copy.to_json());
}

// Accepts an object, or an array whose items are matched to the keys by position. Both end in one
// object, so the same field checks serve either form.
std::optional<Manifest> parse_manifest(std::string_view text) {
  auto v = core::parse_strict(text);
  if (!v) return std::nullopt;
  // The order gives the array form its meaning: item 0 is the name, item 4 the sha256. A new key
  // can only go at the end without shifting older arrays.
  static constexpr const char* kKeys[] = {"name", "version", "build", "rev", "sha256", "size", "target", "file", "sig"};
  core::json obj = core::json::object();
  if (v->is_array()) {
    // Five items reach as far as sha256, the last required field; more items than keys would run
    // past the end of kKeys.
    if (v->size() < 5 || v->size() > std::size(kKeys)) return std::nullopt;
    for (size_t i = 0; i < v->size(); ++i) obj[kKeys[i]] = (*v)[i];
  } else if (v->is_object()) {
    obj = *v;
  } else {
    return std::nullopt;
  }
  Manifest m;
  // A missing key is a failure only when it is required, but a key present with a value that is
  // not a string fails either way.
  auto text_of = [&obj](const char* k, std::string& out, bool required) {
    auto it = obj.find(k);
    if (it == obj.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text_of("name", m.name, true) || !text_of("version", m.version, true) || !text_of("build", m.build, false) ||
      !text_of("rev", m.rev, false) || !text_of("sha256", m.sha256, true) || !text_of("target", m.target, false) ||
      !text_of("file", m.file, false) || !text_of("sig", m.sig, false))
    return std::nullopt;
  if (auto it = obj.find("size"); it != obj.end()) {
    // Negative numbers, fractions and numbers in quotes refuse the whole manifest.
    if (!it->is_number_unsigned()) return std::nullopt;
    m.size = it->get<uint64_t>();
  }
  return m;
}

std::optional<Manifest> read_manifest(const fs::path& dir) {
  // A manifest is a few hundred bytes; a channel folder's huge file is not read into memory.
  std::error_code ec;
  // When the size cannot be told, the read below decides.
  if (auto n = fs::file_size(dir / "manifest.json", ec); !ec && n > kMaxManifestBytes) return std::nullopt;
  auto t = core::read_file(dir / "manifest.json");
  if (!t || !*t) return std::nullopt;
  return parse_manifest(**t);
}

// Creates the folder first, since the atomic write needs it. Mode 0644 lets other users read the
// manifest but not change it.
std::expected<void, std::string> write_manifest(const fs::path& dir, const Manifest& m) {
  if (auto ec = make_dirs(dir)) return std::unexpected(ec.message());
  return core::write_atomic(dir / "manifest.json", core::dump_pretty(m.to_json()), 0644);
}

std::expected<std::string, std::string> file_sha256(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("read " + path.string() + ": " + errno_text(errno));
  auto r = hash_fd(fd);
  ::close(fd);
  if (!r) return std::unexpected(r.error());
  return r->first;
}

std::expected<std::string, std::string> running_sha256() {
  // The hash is taken on the first call and kept, a failure included, so later calls cost nothing
  // and do not notice a file replaced meanwhile. call_once makes threads that arrive together wait
  // for the one result.
  static std::once_flag once;
  static std::expected<std::string, std::string>* value = nullptr;
  std::call_once(once, [] {
    auto exe = current_exe_path();
    value = new std::expected<std::string, std::string>(exe ? file_sha256(*exe)
                                                            : std::expected<std::string, std::string>(
                                                                  std::unexpected(exe.error())));
  });
  return *value;
}

// Describes a file that has no manifest. The version is the one compiled into this program, not
// one read from the file, and build, revision and signature are not filled in, so verify_candidate
// refuses such a manifest as "unsigned".
std::optional<Manifest> manifest_from_exe(const fs::path& exe) {
  auto sha = file_sha256(exe);
  auto size = size_of(exe);
  if (!sha || !size) return std::nullopt;
  Manifest m;
  m.name = "ombrix";
  m.version = std::string(kVersion);
  m.sha256 = *sha;
  m.size = *size;
  m.target = std::string(kTarget);
  std::string f = exe.filename().string();
  // The name goes into JSON text, which has to be UTF-8; a name that is not falls back to the
  // standard one.
  m.file = f.empty() || !core::valid_utf8(f) ? std::string(kExeName) : f;
  return m;
}

// ---- signatures and the verdict

std::string signature_problem(const Manifest& m, std::string_view public_key_hex) {
  // The order decides which reason is reported: a manifest without a signature is "unsigned" even
  // when no key is set. refusal_words compares these exact strings.
  if (m.sig.empty()) return "unsigned";
  auto pub = unhex(public_key_hex, ED25519_KEY_SIZE);
  if (!pub) return "no release key";
  auto sig = unhex(m.sig, ED25519_SIGNATURE_SIZE);
  if (!sig) return "bad signature";
  // Rebuilt from the parsed fields, so keys the parser does not know are not covered by the
  // signature and have no effect.
  const std::string text = m.signed_text();
  if (!ed25519_sha512_verify(pub->data(), text.size(), reinterpret_cast<const uint8_t*>(text.data()), sig->data()))
    return "bad signature";
  return "";
}

// Also serves publish_key as a test that a key is well formed. A key is 32 bytes, hence 64 digits
// after trimming.
std::expected<std::string, std::string> public_key_of(std::string_view private_key_hex) {
  auto priv = unhex(core::trim_space(private_key_hex), ED25519_KEY_SIZE);
  if (!priv) return std::unexpected(std::string("the key is not 64 hex digits"));
  std::array<uint8_t, ED25519_KEY_SIZE> pub{};
  ed25519_sha512_public_key(pub.data(), priv->data());
  return hex(pub.data(), pub.size());
}

std::expected<std::string, std::string> sign_manifest(const Manifest& m, std::string_view private_key_hex) {
  auto priv = unhex(core::trim_space(private_key_hex), ED25519_KEY_SIZE);
  if (!priv) return std::unexpected(std::string("the key is not 64 hex digits"));
  // Ed25519 signing takes the public key as well, so it is derived here and cannot disagree with
  // the private one.
  std::array<uint8_t, ED25519_KEY_SIZE> pub{};
  ed25519_sha512_public_key(pub.data(), priv->data());
  // Any signature already in the manifest is left out of this text, so signing a manifest again
  // gives the same result.
  const std::string text = m.signed_text();
  std::array<uint8_t, ED25519_SIGNATURE_SIZE> sig{};
  ed25519_sha512_sign(pub.data(), priv->data(), text.size(), reinterpret_cast<const uint8_t*>(text.data()), sig.data());
  return hex(sig.data(), sig.size());
}

// Compares versions number by number and looks at the build only when they are equal. "1.10" is
// newer than "1.9" because 10 > 9, and "1.2.0" equals "1.2" because trailing zeros are dropped. A
// part that is not a number counts as 0.
int compare_builds(const BuildStamp& a, const BuildStamp& b) {
  auto parts = [](std::string_view v) {
    std::vector<uint64_t> out;
    size_t at = 0;
    while (at <= v.size()) {
      size_t dot = v.find('.', at);
      std::string_view p = v.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
      out.push_back(build_number(p));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  };
  auto pa = parts(a.version), pb = parts(b.version);
  if (pa != pb) return pa < pb ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  return 0;
}

std::string verify_candidate(const Manifest& m, const fs::path& file, std::string_view public_key_hex,
                             const BuildStamp& running) {
  // The signature comes first: until it holds, the hash, size and build compared below are only
  // claims.
  if (auto p = signature_problem(m, public_key_hex); !p.empty()) return p;
  auto sha = file_sha256(file);
  if (!sha) return sha.error();
  if (!core::ascii_iequal(*sha, m.sha256)) return "sha256 mismatch";
  if (size_of(file) != m.size) return "size mismatch";
  // Only a strictly older build is refused. The same build passes here, and choose_update leaves
  // it out by its hash.
  if (compare_builds(BuildStamp{m.version, build_number(m.build)}, running) < 0) return "older build";
  return "";
}

BuildStamp stamp_of(const Manifest& m) { return {m.version, build_number(m.build)}; }

BuildStamp running_build(const fs::path& exe) {
  // A signed manifest beside the executable wins, provided it describes this very file by hash and
  // size.
  if (auto m = verified_manifest_of(exe.parent_path(), exe)) return stamp_of(*m);
  // The record an install wrote: unsigned, so it counts only while it describes this very file.
  if (auto m = read_manifest(exe.parent_path()); m && m->sig.empty() && size_of(exe) == m->size) {
    // Hashing is left until the cheap size comparison has matched.
    auto sha = file_sha256(exe);
    if (sha && core::ascii_iequal(*sha, m->sha256)) return stamp_of(*m);
  }
  // With no matching record, the version compiled into this program stands, with build 0. A signed
  // build of the same version is then never older.
  return {std::string(kVersion), 0};
}

// Makes the manifest to keep beside an installed copy. The source's signed manifest is preferred,
// but only when it describes the installed bytes; otherwise an unsigned record is made from the
// file.
std::optional<Manifest> install_record(const fs::path& source, const fs::path& installed) {
  auto m = manifest_from_exe(installed);
  if (!m) return std::nullopt;
  if (auto own = read_manifest(source.parent_path());
      own && verify_candidate(*own, installed, release_key(), BuildStamp{}).empty())
    return own;
  // Looks for a record already beside the installed file, so installing the same file again keeps
  // its first build stamp.
  const BuildStamp had = running_build(installed);
  // A known stamp such as 1700000000 is kept; 0 means none was found, and the current time in
  // seconds takes its place.
  m->build = std::to_string(had.build ? had.build : core::unix_secs());
  return m;
}

namespace {

// Why one entry on a source's way cannot be trusted ("" when it can).
std::string unsafe_entry(const fs::path& p, bool last) {
  // lstat looks at the entry itself; stat would follow a link and hide who owns it.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return p.string() + ": " + errno_text(errno);
  // Only this user and root may own an entry, since an owner can change its contents or mode at
  // any time.
  if (st.st_uid != ::getuid() && st.st_uid != 0)
    return p.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (S_ISLNK(st.st_mode)) return "";  // a link's own mode means nothing; where it leads is checked too
  if (last && !S_ISREG(st.st_mode)) return p.string() + " is not a regular file";
  if (!last && !S_ISDIR(st.st_mode)) return p.string() + " is not a folder";
  // A sticky folder (such as /tmp) lets nobody else rename or remove what this user owns in it.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
    return p.string() + " can be written by other users";
  return "";
}

// Turns seconds since 1970 into text: 86400 gives "1970-01-02 00:00 UTC". A time that cannot be
// converted gives "".
std::string utc_text(uint64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  char buf[64] = "";
  if (::gmtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

// Checks each prefix of the path, because whoever can write to a folder can swap what lies below
// it. For "/opt/a/ombrix" these are "/", "/opt", "/opt/a" and then the file, which alone is tested
// as the last entry.
std::string unsafe_way(const fs::path& file) {
  fs::path at;
  const auto last = std::prev(file.end());
  for (auto it = file.begin(); it != file.end(); ++it) {
    at /= *it;
    if (auto e = unsafe_entry(at, it == last); !e.empty()) return e;
  }
  return "";
}

}  // namespace

// Checks the path twice: as written, which covers the links in it and the folders holding them,
// and then fully resolved, which covers the place they lead to. The path is made absolute first so
// that the walk starts at the root.
std::string unsafe_source(const fs::path& file) {
  std::error_code ec;
  const fs::path lexical = fs::absolute(file, ec).lexically_normal();
  if (ec) return file.string() + ": " + ec.message();
  if (auto e = unsafe_way(lexical); !e.empty()) return e;
  const fs::path real = fs::canonical(lexical, ec);
  if (ec) return file.string() + ": " + ec.message();
  // Without links both forms are equal and a second walk would repeat the first.
  return real == lexical ? "" : unsafe_way(real);
}

// Turns a short problem string into a sentence for the page. The strings have to match those of
// signature_problem, verify_candidate and update_candidates exactly; one that is not known here is
// shown as a read error.
std::string refusal_words(const UpdateCandidate& c, const BuildStamp& running) {
  const std::string& p = c.problem;
  const std::string what = "The " + c.source + " build";
  if (p.empty()) return "";
  if (p == "unsigned") return what + " is not signed by the release key.";
  if (p == "bad signature") return what + " carries a signature the release key did not make.";
  if (p == "no release key") return "No release key is set, so no build can be checked.";
  if (p == "sha256 mismatch") return what + "'s file is not the one its manifest describes.";
  if (p == "size mismatch") return what + "'s file size differs from its manifest.";
  if (p == "older build") {
    auto stamp = [](const BuildStamp& b) {
      return b.version + (b.build ? " (built " + utc_text(b.build) + ")" : std::string(" (no build stamp)"));
    };
    return what + " " + stamp(stamp_of(c.manifest)) + " is older than the running build " + stamp(running) + ".";
  }
  // The prefix "unsafe: " is 8 characters long, so substr(8) leaves the path and the reason.
  if (p.starts_with("unsafe: ")) return what + " was skipped: " + p.substr(8) + ".";
  return what + " cannot be read: " + p + ".";
}

// ---- sources

fs::path exe_dir() {
  auto exe = current_exe_path();
  if (!exe || !exe->has_parent_path()) return ".";
  return exe->parent_path();
}

// LOCALAPPDATA decides first, then a HOME that is not empty; the last resort is relative to the
// working folder.
fs::path install_dir() {
  if (const char* l = std::getenv("LOCALAPPDATA")) return fs::path(l) / "Programs" / "ombrix";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "lib" / "ombrix";
  return fs::path(".") / "Programs" / "ombrix";
}

fs::path channel_dir() { return core::data_dir() / "channel"; }
fs::path staging_dir() { return core::data_dir() / "staging"; }

// A folder without the executable is no source. Without a readable manifest the file is still
// listed, under a made-up unsigned one, so the status can say why it is refused.
std::optional<UpdateCandidate> channel_candidate(const fs::path& dir, std::string source) {
  const fs::path exe = dir / kExeName;
  if (!is_regular(exe)) return std::nullopt;
  auto m = read_manifest(dir);
  if (!m) m = manifest_from_exe(exe);
  if (!m) return std::nullopt;
  return UpdateCandidate{exe, *m, std::move(source), ""};
}

// The order in which sources are added is their order of preference, because choose_update takes
// the first that qualifies: next, channel, env, dist. Verdicts are filled in at the end for the
// whole list, and refused sources stay in it.
std::vector<UpdateCandidate> update_candidates(const fs::path& exe) {
  std::vector<UpdateCandidate> out;
  const fs::path dir = exe.has_parent_path() ? exe.parent_path() : fs::path(".");
  // "next": the staged file, described by the manifest patch_apply wrote beside it.
  if (const fs::path next = staging_dir() / kNextName; is_regular(next)) {
    auto m = read_manifest(staging_dir());
    if (!m) m = manifest_from_exe(next);
    if (m) out.push_back({next, *m, "next", ""});
  }
  if (auto c = channel_candidate(channel_dir(), "channel")) out.push_back(std::move(*c));
  if (const char* env = std::getenv("OMBRIX_CHANNEL"); env && core::valid_utf8(env)) {
    fs::path folder(std::string(core::trim_space(env)));
    if (!folder.empty() && is_dir(folder))
      if (auto c = channel_candidate(folder, "env")) out.push_back(std::move(*c));
  }
  // "dist": dist/ombrix/ombrix below the executable's folder or one of its seven nearest ancestors.
  fs::path at = dir;
  // Eight rounds cover the executable's own folder and seven above it. The nearest match ends the
  // search even if no manifest could be made for it.
  for (int i = 0; i < 8; ++i) {
    const fs::path holder = at / "dist" / "ombrix";
    if (is_regular(holder / kExeName)) {
      auto m = read_manifest(holder);
      if (!m) m = manifest_from_exe(holder / kExeName);
      if (m) out.push_back({holder / kExeName, *m, "dist", ""});
      break;
    }
    // The parent of "/" is "/" itself, so without this comparison the root would be searched again
    // in the remaining rounds.
    if (!at.has_parent_path() || at.parent_path() == at) break;
    at = at.parent_path();
  }
  const std::string key = release_key();
  // Worked out once for the list, as it may hash the running executable.
  const BuildStamp running = running_build(exe);
  for (auto& c : out) {
    // A source another user can change is never read further: what it holds now proves nothing
    // about what it holds when it is copied.
    std::string unsafe = unsafe_source(c.path);
    std::error_code ec;
    // The manifest's own path is checked as well, since it may be a link leading elsewhere. A
    // missing one is no problem here; the signature check refuses the source later.
    if (const fs::path mf = c.path.parent_path() / "manifest.json"; unsafe.empty() && fs::exists(mf, ec))
      unsafe = unsafe_source(mf);
    if (!unsafe.empty()) {
      c.problem = "unsafe: " + unsafe;
      core::log_line("update source " + c.source + " skipped: " + unsafe);
      continue;
    }
    c.problem = verify_candidate(c.manifest, c.path, key, running);
  }
  return out;
}

// Returns a pointer into the caller's vector, which must outlive it and not change size. Sources
// holding the running build are passed over, so a later source with another build can still be
// chosen.
const UpdateCandidate* choose_update(const std::vector<UpdateCandidate>& all, std::string_view running_sha) {
  for (const auto& c : all)
    if (c.problem.empty() && !core::ascii_iequal(c.manifest.sha256, running_sha)) return &c;
  return nullptr;
}

core::json patch_status() {
  auto exe = current_exe_path();
  auto sha = running_sha256();
  // If hashing failed, the hash is empty and no source counts as the running build.
  const std::string running_sha = sha ? *sha : "";
  auto all = update_candidates(exe ? *exe : fs::path());
  const UpdateCandidate* u = choose_update(all, running_sha);
  core::json s = core::json::object();
  s["channel"] = channel_dir().string();
  // True when any source was found, not only the channel folder.
  s["has_channel"] = !all.empty();
  s["ok"] = true;
  s["ready"] = u != nullptr;
  // Why nothing is offered: the first source holding another build says why it was refused.
  std::string reason;
  if (!u) {
    if (all.empty()) reason = "No update source was found.";
    // Sources that hold the running build are skipped here, since a refusal of that build would
    // not explain why nothing new is offered.
    for (const auto& c : all)
      if (!c.problem.empty() && !core::ascii_iequal(c.manifest.sha256, running_sha)) {
        reason = refusal_words(c, running_build(exe ? *exe : fs::path()));
        break;
      }
    if (reason.empty()) reason = "Every update source holds the running build.";
  }
  s["reason"] = reason;
  s["running"] = {{"path", exe ? exe->string() : ""},
                  {"pid", static_cast<int64_t>(::getpid())},
                  {"sha256", running_sha},
                  {"short", short8(running_sha)},
                  {"version", std::string(kVersion)}};
  if (u) {
    s["update"] = {{"build", u->manifest.build},  {"path", u->path.string()},       {"rev", u->manifest.rev},
                   {"sha256", u->manifest.sha256}, {"short", short8(u->manifest.sha256)}, {"size", u->manifest.size},
                   {"source", u->source},          {"version", u->manifest.version}};
  } else {
    // The key is always present, so the page can test for null.
    s["update"] = nullptr;
  }
  return s;
}

// ---- publishing

fs::path publish_target(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--publish") {
      // A following argument that starts with "-" is another option, not a folder: "--publish out"
      // gives "out", while "--publish --app" gives the channel folder.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) return args[i + 1];
      // Only the first "--publish" counts.
      break;
    }
  return channel_dir();
}

namespace {

// The short revision from git in the working folder, "" when git cannot tell.
std::string source_revision() {
  int out[2];
  // Close-on-exec keeps both pipe ends from leaking into git; the copy made onto descriptor 1 does
  // not carry the flag, so git's output still arrives.
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char a0[] = "git", a1[] = "rev-parse", a2[] = "--short", a3[] = "HEAD";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "git", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[256];
    ssize_t n;
    // Reads until the end of the output, which comes only because the parent has closed its own
    // write end. Reading before waitpid also matters: git could block on a full pipe while the
    // parent waited for it to exit.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (rc != 0) return "";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output of a git that failed or was killed is dropped, and the manifest gets an empty revision.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  if (!core::valid_utf8(text)) return "";
  return std::string(core::trim_space(text));
}

// The release key from the file OMBRIX_PUBLISH_KEY names: 64 hex digits, readable by its owner only.
std::expected<std::string, std::string> publish_key() {
  const char* path = std::getenv("OMBRIX_PUBLISH_KEY");
  if (!path || !*path) return std::unexpected(std::string("no signing key (OMBRIX_PUBLISH_KEY)"));
  struct stat st {};
  if (::stat(path, &st) != 0) return std::unexpected("signing key: " + errno_text(errno));
  // Any permission bit for group or others refuses the key file: 0640 leaves 040 under the mask,
  // while 0600 and 0400 leave 0.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)
    return std::unexpected(std::string("signing key: the file must have mode 0600"));
  auto t = core::read_file(path);
  if (!t || !*t) return std::unexpected(std::string("signing key: unreadable"));
  std::string key(core::trim_space(**t));
  // Found out now, before publish has written anything.
  if (!public_key_of(key)) return std::unexpected(std::string("signing key: not 64 hex digits"));
  return key;
}

}  // namespace

std::expected<std::string, std::string> publish(const fs::path& target_in) {
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  // The key is read before the target is touched, so a missing or malformed one leaves the channel
  // as it was.
  auto key = publish_key();
  if (!key) return std::unexpected(key.error());
  const fs::path target = target_in.empty() ? channel_dir() : target_in;
  const std::string rev = source_revision();
  if (auto ec = make_dirs(target)) return std::unexpected(ec.message());
  const fs::path dest = target / kExeName;
  // When the program already runs from the target, copying would mean writing the file onto
  // itself.
  if (!same_file(*own, dest))
    if (auto c = copy_exe(*own, dest); !c) return std::unexpected("copy exe: " + c.error());
  copy_sibling_file(own->parent_path(), target, "VERSION.txt");
  // Size and hash are taken from the copy, not from the source, so the manifest describes the file
  // that readers of the channel will get.
  auto size = size_of(dest);
  if (!size) return std::unexpected(std::string("size of ") + dest.string());
  auto sha = file_sha256(dest);
  if (!sha) return std::unexpected(sha.error());
  // The values are given by position and must follow the field order of Manifest. The build is the
  // publishing time in seconds, which makes a later publish of the same version count as newer;
  // the signature stays empty until the next step.
  Manifest m{"ombrix", std::string(kVersion), std::to_string(core::unix_secs()), rev, *sha, *size,
             std::string(kTarget), std::string(kExeName), ""};
  auto sig = sign_manifest(m, *key);
  if (!sig) return std::unexpected(sig.error());
  m.sig = *sig;
  if (auto w = write_manifest(target, m); !w) return std::unexpected(w.error());
  (void)core::write_atomic(target / "VERSION.txt", "ombrix " + m.version + "\nrev " + rev + "\nsha " + *sha + "\n", 0644);
  core::log_line("published " + short8(*sha) + " " + m.version + " → " + target.string());
  return "published " + m.version + " " + short8(*sha) + " " + target.string() + "\n";
}

// ---- processes

std::expected<void, std::string> relaunch(const fs::path& exe) {
  auto r = platform::spawn_detached(exe, {"--app"}, exe.has_parent_path() ? exe.parent_path() : fs::path("."));
  if (!r) return std::unexpected("relaunch: " + r.error());
  return {};
}

std::expected<void, std::string> launch_exe(const fs::path& exe) {
  core::log_line("launch " + exe.string());
  return platform::spawn_detached(exe, {}, exe.has_parent_path() ? exe.parent_path() : fs::path("."));
}

// Makes the missing parents first, by recursion, then the folder itself. An empty path or an
// existing folder ends it with success.
std::error_code make_dirs(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto e = make_dirs(dir.parent_path())) return e;
  // EEXIST is accepted because another process may create the folder between the test above and
  // this call.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category());
  return {};
}

// Compares resolved paths, so a link and its target are the same file. If just one path resolves
// they differ, which lets a destination that does not exist yet be written; if neither resolves
// they count as the same.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  if (ea && eb) return true;
  return !ea && !eb && ca == cb;
}

// A missing source is skipped and a failed copy is not reported, so nothing may depend on the file
// having arrived.
void copy_sibling_file(const fs::path& from, const fs::path& to, std::string_view name) {
  if (!is_regular(from / name) || same_file(from / name, to / name)) return;
  std::error_code ec;
  fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, ec);
}

// ---- staging and the swap

fs::path swap_destination(const fs::path& running) {
  const std::string name = core::ascii_lower(running.filename().string());
  if (name == kExeName) return running;
  if (name == kNextName) return running.parent_path() / kExeName;
  if (const fs::path installed = install_dir() / kExeName; is_regular(installed)) return installed;
  return running.parent_path() / kExeName;
}

namespace {

// The staging folder, made when missing; it must be a real folder of this user that nobody else
// can enter.
std::expected<fs::path, std::string> private_staging() {
  const fs::path dir = staging_dir();
  if (auto e = core::create_private_dirs(dir); e) return std::unexpected(e.message());
  struct stat st {};
  // lstat makes a link in the folder's place fail the S_ISDIR test, even if it leads to a proper
  // folder.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(dir.string() + " is not a folder private to this user");
  return dir;
}

// Closes its descriptor on each early return of apply_update. A copy would close the same number
// twice, so pass the plain fd on instead.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Success means that the staged build has been started, not that the swap is done. That process
// waits for this one to end, so the caller has to quit.
std::expected<void, std::string> patch_apply() {
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  auto sha = running_sha256();
  if (!sha) return std::unexpected(sha.error());
  return apply_update(*own, *sha, {nullptr, start_from_fd});
}

// Each source is judged afresh, so an answer given earlier by patch_status is not relied on. The
// steps let a caller observe the chosen source before copying and decide how the staged file is
// started.
std::expected<void, std::string> apply_update(const fs::path& own, std::string_view own_sha, const ApplySteps& steps) {
  auto all = update_candidates(own);
  const UpdateCandidate* u = choose_update(all, own_sha);
  if (!u) return std::unexpected(std::string("already current"));
  const fs::path dest = swap_destination(own);
  if (!core::valid_utf8(dest.string())) return std::unexpected(std::string("dest"));
  if (steps.checked) steps.checked(*u);
  auto stage = private_staging();
  if (!stage) return std::unexpected("stage next: " + stage.error());
  const fs::path staged = *stage / kNextName;
  // The temporary file lies in the staging folder itself, so the later rename stays on one file
  // system and is atomic. The pid keeps two processes from sharing it.
  const fs::path tmp = *stage / ("." + std::string(kNextName) + "." + std::to_string(::getpid()));
  ::unlink(tmp.c_str());
  // One open of the candidate: the bytes hashed are the bytes written.
  Fd in{::open(u->path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected("stage next: read " + u->path.string() + ": " + errno_text(errno));
  // O_EXCL demands a new file and O_NOFOLLOW refuses a link. Mode 0700 makes the file runnable by
  // this user only.
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700)};
  if (out.fd < 0) return std::unexpected("stage next: " + errno_text(errno));
  auto h = hash_fd(in.fd, out.fd);
  std::string problem;
  // From here on failures are collected in problem, so that a single place removes the temporary
  // file and logs the refusal.
  if (!h) problem = h.error();
  else if (!core::ascii_iequal(h->first, u->manifest.sha256) || h->second != u->manifest.size)
    problem = "the " + u->source + " build changed after it was checked";
  else if (::fsync(out.fd) != 0) problem = errno_text(errno);
  // Device and inode are noted while the written file is still open, to recognise it when it is
  // opened again by name.
  struct stat written {};
  if (problem.empty() && ::fstat(out.fd, &written) != 0) problem = errno_text(errno);
  ::close(std::exchange(out.fd, -1));
  // The file that runs is the one just written: opened again read-only (a file open for writing
  // cannot run) in a folder nobody else can change, and matched by its identity.
  Fd run{-1};
  if (problem.empty()) {
    run.fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat now {};
    if (run.fd < 0 || ::fstat(run.fd, &now) != 0) problem = errno_text(errno);
    else if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) problem = "the staged file was replaced";
  }
  // Renaming keeps the inode, so run.fd still refers to the checked bytes under the new name.
  if (problem.empty() && ::rename(tmp.c_str(), staged.c_str()) != 0) problem = errno_text(errno);
  if (!problem.empty()) {
    ::unlink(tmp.c_str());
    core::log_line("apply refused " + u->source + ": " + problem);
    return std::unexpected("stage next: " + problem);
  }
  (void)write_manifest(*stage, u->manifest);
  copy_sibling_file(u->path.parent_path(), *stage, "VERSION.txt");
  core::log_line("apply " + u->source + " " + short8(u->manifest.sha256) + " → " + dest.string());
  // The child gets this process's pid to wait for and the path to replace. It must start after the
  // manifest was written, because patch_swap reads the manifest beside its own executable.
  auto s = steps.start(run.fd, {"--patch-swap", std::to_string(::getpid()), dest.string()});
  if (!s) return std::unexpected("spawn swap: " + s.error());
  return {};
}

std::expected<void, std::string> start_from_fd(int fd, const std::vector<std::string>& args) {
  // Everything the child needs is made before the fork: after it only system calls run.
  std::vector<std::string> argv_s{std::string(kNextName)};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Tells the parent how the exec went. A successful exec closes the write end by itself and the
  // read returns 0; a failed one sends its errno through the pipe first.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    // Saved before the two closes, which may overwrite errno.
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(errno_text(e));
  }
  if (pid == 0) {
    ::setsid();
    // Keep only the standard streams, the file to run (as 3) and the report pipe (as 4); both are
    // moved out of the way first so that no dup2 below lands on the other.
    const int file = ::fcntl(fd, F_DUPFD, 10), pipe_end = ::fcntl(report[1], F_DUPFD, 10);
    if (file < 0 || pipe_end < 0) std::_Exit(127);
    if (int null = ::open("/dev/null", O_RDWR); null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (::dup2(file, 3) < 0 || ::dup2(pipe_end, 4) < 0) std::_Exit(127);
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::fcntl(4, F_SETFD, FD_CLOEXEC);
    ::fexecve(3, argv.data(), environ);
    // Reached only when fexecve fails, since on success it does not return.
    int e = errno;
    (void)!::write(4, &e, sizeof e);
    // _Exit skips the exit handlers and stream buffers that the child inherited from the parent.
    std::_Exit(127);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t n;
  // This waits until the child has reported or closed its end. The parent's own write end has to
  // be closed by then, or the read would never see the end.
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A whole int means the exec failed; the child is about to exit and is collected here so that it
  // does not stay a zombie.
  if (n == static_cast<ssize_t>(sizeof e)) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(errno_text(e));
  }
  return {};
}

// One leading "+" is allowed: "+42" gives 42. Empty text, "-1", "12x" and 4294967296, which does
// not fit 32 bits, are all "bad pid".
std::expected<uint32_t, std::string> parse_pid(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  uint32_t v = 0;
  if (t.empty() || t[0] < '0' || t[0] > '9') return std::unexpected(std::string("bad pid"));
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::unexpected(std::string("bad pid"));
  return v;
}

void wait_for_exit(uint32_t pid, int rounds, int step_ms) {
  // The descriptor stays bound to this process, so the number being reused after it ends cannot
  // mislead the wait.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return;  // no such process: nothing to wait for
  for (int i = 0; i < rounds; ++i) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, step_ms);
    // poll returns 0 when a step times out, and only then does the loop go on. With 10 rounds of
    // 100 ms it would give up after about a second, and the caller continues either way.
    if (r != 0) break;  // ended (or the descriptor failed: stop waiting)
  }
  ::close(fd);
}

std::expected<void, std::string> replace_verified(const fs::path& src, const fs::path& dest, const Manifest& m) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected("read " + src.string() + ": " + errno_text(errno));
  // Written beside the destination so that the rename stays within one file system. Readers see
  // either the old file or the complete new one, and a failed copy leaves the old one in place.
  const fs::path tmp = dest.parent_path() / ("." + dest.filename().string() + ".swap-" + std::to_string(::getpid()));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (out < 0) {
    // Kept before close, which may change errno.
    int e = errno;
    ::close(in);
    return std::unexpected(errno_text(e));
  }
  auto h = hash_fd(in, out);
  ::close(in);
  std::string problem;
  // The copied bytes themselves are hashed, so the check covers what will be renamed into place.
  // The "verify" prefix of a mismatch tells patch_swap not to try again.
  if (!h) problem = h.error();
  else if (!core::ascii_iequal(h->first, m.sha256) || h->second != m.size) problem = "verify: the staged file is not the signed build";
  else if (::fchmod(out, 0755) != 0 || ::fsync(out) != 0) problem = errno_text(errno);
  ::close(out);
  if (problem.empty() && ::rename(tmp.c_str(), dest.c_str()) != 0) problem = errno_text(errno);
  if (!problem.empty()) {
    ::unlink(tmp.c_str());
    return std::unexpected(problem);
  }
  // Syncing the folder makes the rename itself last through a power loss. It is an extra: if the
  // folder cannot be opened, the replacement still counts as done.
  if (int d = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return {};
}

// Runs in the staged build as the second half of an update. Each failure before the replacement
// returns with the destination unchanged, and the relaunch comes last, after a successful swap.
void patch_swap(const std::vector<std::string>& args) {
  auto fail = [](const std::string& e) {
    core::log_line("patch-swap: " + e);
    std::fprintf(stderr, "patch-swap: %s\n", e.c_str());
  };
  size_t at = 0;
  while (at < args.size() && args[at] != "--patch-swap") ++at;
  if (at + 1 >= args.size()) return fail("missing pid");
  auto pid = parse_pid(args[at + 1]);
  if (!pid) return fail(pid.error());
  if (at + 2 >= args.size()) return fail("missing dest");
  const fs::path dest = args[at + 2];
  core::log_line("patch-swap wait pid " + std::to_string(*pid) + " → " + dest.string());
  // The wait is bounded, so the replacement may begin while the old process still runs; the
  // retries below allow for a destination that is not free yet.
  wait_for_exit(*pid);
  auto own = current_exe_path();
  if (!own) return fail(own.error());
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  // The signed manifest patch_apply left beside the staged file must describe this very file.
  auto m = read_manifest(own->parent_path());
  if (!m) return fail("verify: no manifest beside " + own->string());
  // Only the signature is checked here; replace_verified compares the hash and size while it
  // copies.
  if (auto p = signature_problem(*m, release_key()); !p.empty()) return fail("verify: " + p);
  // Never back in time: the build being replaced sets the floor.
  if (const BuildStamp floor = running_build(dest); compare_builds(stamp_of(*m), floor) < 0)
    return fail("verify: older build " + m->version + " " + m->build + " than the one it replaces (" + floor.version +
                " " + std::to_string(floor.build) + ")");
  std::expected<void, std::string> r;
  // Up to 40 attempts with 39 pauses of 150 ms between them, so about 5.9 seconds of waiting in
  // all. A "verify" error ends the loop at once, since the same bytes would fail again.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    r = replace_verified(*own, dest, *m);
    if (r || r.error().starts_with("verify")) break;
  }
  if (!r) return fail(r.error().starts_with("verify") ? r.error() : "replace " + dest.string() + ": " + r.error());
  if (dest.has_parent_path()) {
    // With the signed manifest beside it, running_build can later tell the new executable's build;
    // without it, this build could not serve as the floor for the next update.
    copy_sibling_file(own->parent_path(), dest.parent_path(), "manifest.json");
    copy_sibling_file(own->parent_path(), dest.parent_path(), "VERSION.txt");
  }
  core::log_line("patched " + dest.string());
  if (auto l = relaunch(dest); !l) return fail(l.error());
}

// Removes a staged file that is already the running build. The name test keeps a program running
// under the staged name from deleting itself, and a staged build with other contents is left for a
// later update.
void clear_stale_next(const fs::path& exe) {
  if (exe.empty() || core::ascii_lower(exe.filename().string()) != kExeName) return;
  const fs::path next = staging_dir() / kNextName;
  if (!is_regular(next)) return;
  auto a = file_sha256(exe), b = file_sha256(next);
  // If either file cannot be hashed, nothing is removed.
  if (!a || !b || !core::ascii_iequal(*a, *b)) return;
  std::error_code ec;
  fs::remove(next, ec);
  core::log_line("cleared stale ombrix.next");
}

}  // namespace ombrix::shell
