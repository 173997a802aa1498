// The update channel: manifests and their signatures, the sources and their verdicts, the status.
#include "install/channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/digest.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/text.h"

namespace ombrix::install {

namespace fs = std::filesystem;

namespace {

// Parses a whole string as a decimal number for both version parts and build stamps. Empty text, a
// sign, trailing characters or a value beyond 64 bits give 0, so "12a" counts as 0 rather than 12,
// and a stamp that cannot be read sorts like a missing one.
uint64_t build_number(std::string_view b) {
  uint64_t v = 0;
  auto r = std::from_chars(b.data(), b.data() + b.size(), v);
  if (r.ec != std::errc() || r.ptr != b.data() + b.size()) return 0;
  return v;
}

// The signed manifest beside an executable, when its signature holds and it describes `exe`.
std::optional<Manifest> verified_manifest_of(const fs::path& dir, const fs::path& exe) {
  auto m = read_manifest(dir);
  if (!m) return std::nullopt;
  // The empty BuildStamp is the lowest floor: its version yields no parts and its build is 0, so
  // "older build" cannot occur here and only the signature, hash and size decide.
  if (!verify_candidate(*m, exe, release_key(), BuildStamp{}).empty()) return std::nullopt;
  return m;
}

}  // namespace

// Reads from the descriptor's current offset and closes neither descriptor; both stay the
// caller's. On failure the bytes already written to `copy_to` remain there, so the caller has to
// discard a partial copy.
std::expected<std::pair<std::string, uint64_t>, std::string> hash_fd(int fd, int copy_to, uint64_t max_bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<uint8_t> buf(65536);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing was lost, so the same read
      // is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(core::errno_text(errno));
    }
    if (n == 0) break;
    sha256_update(&ctx, static_cast<size_t>(n), buf.data());
    total += static_cast<uint64_t>(n);
    // The limit is tested before the chunk is written, so the chunk that crosses it is never
    // copied. With a limit of 100,000 and a larger file, the first 65,536 bytes are written, and
    // the read that lifts the total past 100,000 ends in the error.
    if (total > max_bytes) return std::unexpected(core::larger_than(max_bytes));
    // write may accept fewer bytes than asked, so `off` advances until the chunk is out. With
    // `copy_to` at -1 the condition is false at once and the chunk is only hashed.
    for (ssize_t off = 0; copy_to >= 0 && off < n;) {
      ssize_t w = ::write(copy_to, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::errno_text(errno));
      }
      off += w;
    }
  }
  std::array<uint8_t, SHA256_DIGEST_SIZE> d{};
  sha256_digest(&ctx, d.size(), d.data());
  return std::pair{core::hex_lower(d), total};
}

// The error_code overload keeps a missing or unreadable file from throwing; callers see an empty
// optional instead.
std::optional<uint64_t> file_size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

// substr clips to the length there is, so the empty hash patch_status passes when hashing failed
// yields an empty string.
std::string short_sha(std::string_view s) { return std::string(s.substr(0, 8)); }

std::string release_key() { return std::string(core::trim_space(core::endpoint("update.public_key"))); }

// ---- manifests

core::ordered_json Manifest::to_json() const {
  // The insertion order is part of the signature format, because signed_text serialises this very
  // object. Reordering, renaming or adding a member changes the signed bytes, and signatures made
  // before no longer verify.
  core::ordered_json o;
  o["name"] = name;
  o["version"] = version;
  o["build"] = build;
  o["rev"] = rev;
  o["sha256"] = sha256;
  o["size"] = size;
  o["target"] = target;
  o["file"] = file;
  // Left out rather than written empty: signed_text clears `sig` and relies on the key then being
  // absent from the text.
  if (!sig.empty()) o["sig"] = sig;
  return o;
}

std::string Manifest::signed_text() const {
  // The signature cannot cover itself, so it is cleared on a copy. Signing and verifying both go
  // through here and therefore see the same bytes whether or not `sig` is already filled in.
  Manifest unsigned_copy = *this;
  unsigned_copy.sig.clear();
  return core::dump_compact(unsigned_copy.to_json());
}

std::optional<Manifest> parse_manifest(std::string_view text) {
  auto v = core::parse_strict(text);
  if (!v) return std::nullopt;
  // The order gives the array form its meaning: position 0 is the name, position 4 the hash,
  // position 8 the signature. It has to match the order of existing array manifests, so a new key
  // can only go at the end.
  static constexpr const char* kKeys[] = {"name", "version", "build", "rev", "sha256", "size", "target", "file", "sig"};
  core::json obj = core::json::object();
  if (v->is_array()) {
    // Five values reach just as far as `sha256`, the last required key; more than nine would index
    // past kKeys.
    if (v->size() < 5 || v->size() > std::size(kKeys)) return std::nullopt;
    for (size_t i = 0; i < v->size(); ++i) obj[kKeys[i]] = (*v)[i];
  } else if (v->is_object()) {
    obj = *v;
  } else {
    return std::nullopt;
  }
  Manifest m;
  // A missing optional key leaves the member's default, so `file` stays kExeName. A key that is
  // present with another type, null included, fails even when it is optional.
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
    // A negative or fractional size is rejected here instead of being converted. A manifest
    // without a size keeps 0, which verify_candidate later reports as "size mismatch" for any file
    // that is not empty.
    if (!it->is_number_unsigned()) return std::nullopt;
    m.size = it->get<uint64_t>();
  }
  return m;
}

// Three outcomes are kept apart: an error when something is there but unusable, an empty optional
// when there is no manifest, and the manifest itself. channel_candidate needs the difference to
// report a broken manifest instead of describing the file afresh.
std::expected<std::optional<Manifest>, std::string> load_manifest(const fs::path& dir) {
  // A manifest is a few hundred bytes; a channel folder's huge, endless or blocking file is not
  // read into memory or waited on.
  const fs::path path = dir / "manifest.json";
  auto t = core::read_file_bounded(path, kMaxManifestBytes);
  if (!t) return std::unexpected(path.string() + ": " + t.error());
  // The read succeeded in finding that no file exists, which is not an error.
  if (!*t) return std::optional<Manifest>{};
  auto m = parse_manifest(**t);
  if (!m) return std::unexpected(path.string() + " is not a manifest");
  return m;
}

std::optional<Manifest> read_manifest(const fs::path& dir) {
  auto m = load_manifest(dir);
  // Both an error and an absent file become an empty optional, so callers of this form cannot tell
  // a damaged manifest from none.
  return m ? *m : std::nullopt;
}

std::expected<void, std::string> write_manifest(const fs::path& dir, const Manifest& m) {
  if (auto ec = make_dirs(dir)) return std::unexpected(ec.message());
  // Mode 0644 gives group and others no write access, which unsafe_entry demands of a manifest
  // beside an update source.
  return core::write_atomic(dir / "manifest.json", core::dump_pretty(m.to_json()), 0644);
}

std::expected<std::string, std::string> file_sha256(const fs::path& path, uint64_t max_bytes) {
  auto fd = core::open_regular(path);
  if (!fd) return std::unexpected("read " + path.string() + ": " + fd.error());
  // Hash only, with no copy. The descriptor is closed before the result is looked at, so success
  // and failure both release it.
  auto r = hash_fd(*fd, -1, max_bytes);
  ::close(*fd);
  if (!r) return std::unexpected("read " + path.string() + ": " + r.error());
  return r->first;
}

// The first call decides the answer for the whole process, a failure included: it is not retried,
// and an executable replaced on disk later does not change the value. call_once makes concurrent
// first callers wait for that one computation.
std::expected<std::string, std::string> running_sha256() {
  static std::once_flag once;
  static std::expected<std::string, std::string>* value = nullptr;
  std::call_once(once, [] {
    auto exe = current_exe_path();
    // Allocated once and never freed, so the value outlives static destruction and can still be
    // read while the process exits.
    value = new std::expected<std::string, std::string>(exe ? file_sha256(*exe)
                                                            : std::expected<std::string, std::string>(
                                                                  std::unexpected(exe.error())));
  });
  return *value;
}

// Name, version and target are this program's own constants, not read out of `exe`; only the hash,
// size and file name come from the file. `build`, `rev` and `sig` stay empty, so the result counts
// as build 0 and cannot pass signature_problem.
std::optional<Manifest> manifest_from_exe(const fs::path& exe, uint64_t max_bytes) {
  auto sha = file_sha256(exe, max_bytes);
  auto size = file_size_of(exe);
  if (!sha || !size) return std::nullopt;
  Manifest m;
  m.name = "ombrix";
  m.version = std::string(kVersion);
  m.sha256 = *sha;
  m.size = *size;
  m.target = std::string(kTarget);
  std::string f = exe.filename().string();
  // JSON text has to be UTF-8 while a Linux file name may hold any bytes, so a name that is not
  // valid UTF-8 is replaced by the standard one.
  m.file = f.empty() || !core::valid_utf8(f) ? std::string(kExeName) : f;
  return m;
}

// ---- signatures and the verdict

std::string signature_problem(const Manifest& m, std::string_view public_key_hex) {
  // The returned texts are matched word for word in refusal_words; changing one here without the
  // other turns the message into the general "cannot be read" form.
  if (m.sig.empty()) return "unsigned";
  // The key has to decode to exactly 32 bytes. An unset or malformed key therefore refuses every
  // signed manifest instead of skipping the check.
  auto pub = core::hex_bytes(public_key_hex, ED25519_KEY_SIZE);
  if (!pub) return "no release key";
  auto sig = core::hex_bytes(m.sig, ED25519_SIGNATURE_SIZE);
  if (!sig) return "bad signature";
  const std::string text = m.signed_text();
  if (!ed25519_sha512_verify(pub->data(), text.size(), reinterpret_cast<const uint8_t*>(text.data()), sig->data()))
    return "bad signature";
  return "";
}

std::expected<std::string, std::string> public_key_of(std::string_view private_key_hex) {
  // Surrounding white space is trimmed, so a key read from a file with a final line feed is
  // accepted.
  auto priv = core::hex_bytes(core::trim_space(private_key_hex), ED25519_KEY_SIZE);
  if (!priv) return std::unexpected(std::string("the key is not 64 hex digits"));
  std::array<uint8_t, ED25519_KEY_SIZE> pub{};
  ed25519_sha512_public_key(pub.data(), priv->data());
  return core::hex_lower(pub);
}

// Returns only the signature and leaves `m` unchanged; the caller stores it in `sig`. Ed25519 is
// deterministic, so signing the same members again with the same key gives the same digits.
std::expected<std::string, std::string> sign_manifest(const Manifest& m, std::string_view private_key_hex) {
  auto priv = core::hex_bytes(core::trim_space(private_key_hex), ED25519_KEY_SIZE);
  if (!priv) return std::unexpected(std::string("the key is not 64 hex digits"));
  std::array<uint8_t, ED25519_KEY_SIZE> pub{};
  // Ed25519 mixes the public key into the signature and Nettle takes it as an argument, so it is
  // derived from the private key first; a mismatched pair cannot be passed in.
  ed25519_sha512_public_key(pub.data(), priv->data());
  const std::string text = m.signed_text();
  std::array<uint8_t, ED25519_SIGNATURE_SIZE> sig{};
  ed25519_sha512_sign(pub.data(), priv->data(), text.size(), reinterpret_cast<const uint8_t*>(text.data()), sig.data());
  return core::hex_lower(sig);
}

// Versions compare number by number, not as text: "1.10.0" becomes {1, 10} and "1.9" becomes {1,
// 9}, so the first is newer. Trailing zeros are dropped, which makes "2", "2.0" and "2.0.0" equal.
// The build stamp only decides between equal versions.
int compare_builds(const BuildStamp& a, const BuildStamp& b) {
  auto parts = [](std::string_view v) {
    std::vector<uint64_t> out;
    size_t at = 0;
    // `<=` lets the loop run once for empty text and once more after a final dot; each gives an
    // empty part that counts as 0 and is trimmed afterwards.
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
  // Vectors compare element by element and a prefix is the smaller one, so {1, 2} comes before {1,
  // 2, 1}.
  if (pa != pb) return pa < pb ? -1 : 1;
  if (a.build != b.build) return a.build < b.build ? -1 : 1;
  return 0;
}

std::string verify_candidate(const Manifest& m, const fs::path& file, std::string_view public_key_hex,
                             const BuildStamp& running) {
  // The signature comes first because the hash, size, version and build compared below mean
  // nothing until the manifest holding them is known to be signed.
  if (auto p = signature_problem(m, public_key_hex); !p.empty()) return p;
  auto sha = file_sha256(file, kMaxReleaseBytes);
  if (!sha) return sha.error();
  // The computed hash is lower case, but a manifest may spell its digits in upper case.
  if (!core::ascii_iequal(*sha, m.sha256)) return "sha256 mismatch";
  // An optional is compared with a number, so a file whose size can no longer be read also ends as
  // a mismatch.
  if (file_size_of(file) != m.size) return "size mismatch";
  // Only a strictly older build is refused. The running build itself passes, and choose_update
  // leaves it out by its hash.
  if (compare_builds(BuildStamp{m.version, build_number(m.build)}, running) < 0) return "older build";
  return "";
}

BuildStamp stamp_of(const Manifest& m) { return {m.version, build_number(m.build)}; }

BuildStamp running_build(const fs::path& exe) {
  if (auto m = verified_manifest_of(exe.parent_path(), exe)) return stamp_of(*m);
  // The record an install wrote: unsigned, so it counts only while it describes this very file.
  if (auto m = read_manifest(exe.parent_path()); m && m->sig.empty() && file_size_of(exe) == m->size) {
    // The sizes already agree at this point, so the costlier hash is computed only for a plausible
    // match.
    auto sha = file_sha256(exe);
    if (sha && core::ascii_iequal(*sha, m->sha256)) return stamp_of(*m);
  }
  // Without a manifest that fits, the floor is this program's version with build 0, so a signed
  // build of the same version is never "older".
  return {std::string(kVersion), 0};
}

std::optional<Manifest> install_record(const fs::path& source, const fs::path& installed) {
  auto m = manifest_from_exe(installed);
  if (!m) return std::nullopt;
  // The signed manifest is checked against the installed copy, not against `source`, so it is kept
  // only when the bytes that arrived are the ones it describes.
  if (auto own = read_manifest(source.parent_path());
      own && verify_candidate(*own, installed, release_key(), BuildStamp{}).empty())
    return own;
  // This reads the manifest still lying beside `installed`, so it must run before the caller
  // overwrites that file. If the copy brought a different executable, the old record no longer
  // matches its hash and the build comes back as 0.
  const BuildStamp had = running_build(installed);
  // An existing stamp such as 1700000000 is carried over, so installing again does not raise the
  // floor; only a 0 is replaced by the current time.
  m->build = std::to_string(had.build ? had.build : core::unix_secs());
  return m;
}

namespace {

// Why one entry on a source's way cannot be trusted ("" when it can).
std::string unsafe_entry(const fs::path& p, bool last) {
  struct stat st {};
  // lstat looks at the entry itself, so a link's own owner is checked instead of its target's.
  if (::lstat(p.c_str(), &st) != 0) return p.string() + ": " + core::errno_text(errno);
  if (st.st_uid != ::getuid() && st.st_uid != 0)
    return p.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (S_ISLNK(st.st_mode)) return "";  // a link's own mode means nothing; where it leads is checked too
  // Only the final component may be a file; everything before it has to be a folder.
  if (last && !S_ISREG(st.st_mode)) return p.string() + " is not a regular file";
  if (!last && !S_ISDIR(st.st_mode)) return p.string() + " is not a folder";
  // A sticky folder (such as /tmp) lets nobody else rename or remove what this user owns in it.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
    return p.string() + " can be written by other users";
  return "";
}

std::string utc_text(uint64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  char buf[64] = "";
  // When the time cannot be represented, gmtime_r returns null and the buffer stays empty. 86400
  // gives "1970-01-02 00:00 UTC".
  if (::gmtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

// Checks every prefix of the path: /a/b/f is looked at as /, /a, /a/b and /a/b/f, since write
// access to a parent folder is enough to swap what lies below. The path must not be empty, because
// std::prev needs a last component; unsafe_source passes absolute paths.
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

std::string unsafe_source(const fs::path& file) {
  std::error_code ec;
  const fs::path lexical = fs::absolute(file, ec).lexically_normal();
  if (ec) return file.string() + ": " + ec.message();
  // The path as written is walked before links are resolved, because whoever can change a folder
  // holding a link can point it elsewhere.
  if (auto e = unsafe_way(lexical); !e.empty()) return e;
  const fs::path real = fs::canonical(lexical, ec);
  if (ec) return file.string() + ": " + ec.message();
  // With no link on the way both paths are equal and the second walk would only repeat the first.
  return real == lexical ? "" : unsafe_way(real);
}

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
  // Eight is the length of "unsafe: ", the prefix update_candidates puts in front of the reason.
  if (p.starts_with("unsafe: ")) return what + " was skipped: " + p.substr(8) + ".";
  return what + " cannot be read: " + p + ".";
}

// ---- sources

std::optional<UpdateCandidate> channel_candidate(const fs::path& dir, std::string source) {
  const fs::path exe = dir / kExeName;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling `ombrix` link still counts as present and
  // is reported as a problem instead of as no source at all.
  if (!fs::exists(fs::symlink_status(exe, ec))) return std::nullopt;
  UpdateCandidate c{exe, Manifest{}, std::move(source), ""};
  // Whoever writes the folder may leave a FIFO, a device or a huge file under either name: each is
  // refused as it is met, and the channel reads as one that cannot be read.
  auto fd = core::open_regular(exe);
  if (!fd) {
    c.problem = exe.string() + ": " + fd.error();
    return c;
  }
  struct stat st {};
  // errno is saved at once, since the close that follows may overwrite it.
  const int stat_error = ::fstat(*fd, &st) == 0 ? 0 : errno;
  ::close(*fd);
  if (stat_error || static_cast<uint64_t>(st.st_size) > kMaxReleaseBytes) {
    c.problem = exe.string() + ": " + (stat_error ? core::errno_text(stat_error) : core::larger_than(kMaxReleaseBytes));
    return c;
  }
  auto m = load_manifest(dir);
  if (!m) {
    c.problem = m.error();
    return c;
  }
  // Without a manifest the file is described as an unsigned build, so the source is listed with a
  // refusal instead of vanishing. The limit is passed again because the file may have grown since
  // fstat.
  if (!*m) *m = manifest_from_exe(exe, kMaxReleaseBytes);
  if (!*m) {
    c.problem = exe.string() + ": changed while it was read";
    return c;
  }
  c.manifest = std::move(**m);
  return c;
}

// Works in two passes: first the sources are collected, then each gets its verdict. The order of
// the push_back calls is the order of preference, because choose_update takes the first candidate
// that qualifies.
std::vector<UpdateCandidate> update_candidates(const fs::path& exe) {
  std::vector<UpdateCandidate> out;
  const fs::path dir = exe.has_parent_path() ? exe.parent_path() : fs::path(".");
  // "next": the staged file, described by the manifest patch_apply wrote beside it.
  if (const fs::path next = staging_dir() / kNextName; core::is_regular_file(next)) {
    auto m = read_manifest(staging_dir());
    if (!m) m = manifest_from_exe(next);
    if (m) out.push_back({next, *m, "next", ""});
  }
  if (auto c = channel_candidate(channel_dir(), "channel")) out.push_back(std::move(*c));
  if (const char* env = std::getenv("OMBRIX_CHANNEL"); env && core::valid_utf8(env)) {
    fs::path folder(std::string(core::trim_space(env)));
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec))
      if (auto c = channel_candidate(folder, "env")) out.push_back(std::move(*c));
  }
  // "dist": dist/ombrix/ombrix below the executable's folder or one of its seven nearest ancestors.
  fs::path at = dir;
  // Step 0 is the executable's own folder and step 7 its seventh ancestor. The nearest match ends
  // the search, even when its file cannot be described.
  for (int i = 0; i < 8; ++i) {
    const fs::path holder = at / "dist" / "ombrix";
    if (core::is_regular_file(holder / kExeName)) {
      auto m = read_manifest(holder);
      if (!m) m = manifest_from_exe(holder / kExeName);
      if (m) out.push_back({holder / kExeName, *m, "dist", ""});
      break;
    }
    // The root is its own parent and a bare relative name has none; either one ends the climb
    // early.
    if (!at.has_parent_path() || at.parent_path() == at) break;
    at = at.parent_path();
  }
  const std::string key = release_key();
  // Computed once for all candidates, as it may hash the whole executable.
  const BuildStamp running = running_build(exe);
  for (auto& c : out) {
    if (!c.problem.empty()) {  // its file or manifest could not be read
      core::log_line("update source " + c.source + " cannot be read: " + c.problem);
      continue;
    }
    // A source another user can change is never read further: what it holds now proves nothing
    // about what it holds when it is copied.
    std::string unsafe = unsafe_source(c.path);
    std::error_code ec;
    // The manifest is examined separately because it can be writable, or a link, even when the
    // executable beside it is neither; a source without one skips this step.
    if (const fs::path mf = c.path.parent_path() / "manifest.json"; unsafe.empty() && fs::exists(mf, ec))
      unsafe = unsafe_source(mf);
    if (!unsafe.empty()) {
      c.problem = "unsafe: " + unsafe;
      core::log_line("update source " + c.source + " skipped: " + unsafe);
      continue;
    }
    // An empty result marks the candidate as verified; until this line an empty problem only means
    // that nothing has failed yet.
    c.problem = verify_candidate(c.manifest, c.path, key, running);
  }
  return out;
}

// Returns a pointer into `all`, so the vector has to outlive it unchanged. It relies on the
// verdicts update_candidates filled in. An empty `running_sha` excludes no candidate, as a
// verified one has a full hash.
const UpdateCandidate* choose_update(const std::vector<UpdateCandidate>& all, std::string_view running_sha) {
  for (const auto& c : all)
    if (c.problem.empty() && !core::ascii_iequal(c.manifest.sha256, running_sha)) return &c;
  return nullptr;
}

core::json patch_status() {
  auto exe = current_exe_path();
  auto sha = running_sha256();
  const std::string running_sha = sha ? *sha : "";
  auto all = update_candidates(exe ? *exe : fs::path());
  // `u` points into `all`, which therefore stays alive until the status is complete.
  const UpdateCandidate* u = choose_update(all, running_sha);
  core::json s = core::json::object();
  s["channel"] = channel_dir().string();
  // True for any source found, not just the channel folder named one line above.
  s["has_channel"] = !all.empty();
  s["ok"] = true;
  s["ready"] = u != nullptr;
  // Why nothing is offered: the first source holding another build says why it was refused.
  std::string reason;
  if (!u) {
    if (all.empty()) reason = "No update source was found.";
    // A candidate without a hash is one whose file or manifest could not be read; it counts as
    // another build so that its problem is reported. Refused sources that hold the running build
    // are passed over, as they offer nothing new.
    for (const auto& c : all)
      if (!c.problem.empty() && (c.manifest.sha256.empty() || !core::ascii_iequal(c.manifest.sha256, running_sha))) {
        reason = refusal_words(c, running_build(exe ? *exe : fs::path()));
        break;
      }
    if (reason.empty()) reason = "Every update source holds the running build.";
  }
  s["reason"] = reason;
  s["running"] = {{"path", exe ? exe->string() : ""},
                  {"pid", static_cast<int64_t>(::getpid())},
                  {"sha256", running_sha},
                  {"short", short_sha(running_sha)},
                  {"version", std::string(kVersion)}};
  if (u) {
    s["update"] = {{"build", u->manifest.build},  {"path", u->path.string()},       {"rev", u->manifest.rev},
                   {"sha256", u->manifest.sha256}, {"short", short_sha(u->manifest.sha256)}, {"size", u->manifest.size},
                   {"source", u->source},          {"version", u->manifest.version}};
  } else {
    s["update"] = nullptr;
  }
  return s;
}

}  // namespace ombrix::install
