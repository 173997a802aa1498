// The update channel: the signed manifest that describes a build, the sources an update may come
// from and the verdict on each, and the status the settings page and --patch-status read.
//
// Nothing unverified runs: a candidate is offered only when its manifest carries a valid Ed25519
// signature by the release key of the endpoints table ("update.public_key"), the file's SHA-256
// and size equal the manifest's, and its version and build are not older than the running build's.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "install/places.h"

namespace ombrix::install {

// One build of the executable as `manifest.json` describes it. `sig` is the release key's
// Ed25519 signature (128 hex digits) over `signed_text()`; empty when unsigned.
struct Manifest {
  std::string name, version, build, rev, sha256;
  uint64_t size = 0;
  std::string target, file = std::string(kExeName);
  std::string sig;
  // The compact JSON of the eight members before `sig`, in their order: what the key signs.
  std::string signed_text() const;
  core::ordered_json to_json() const;
};
// Reads a manifest text: the object form or an array of the values in member order (at least
// five). Unknown keys are ignored; a duplicate or missing required key, a wrong type or trailing
// text makes it invalid.
std::optional<Manifest> parse_manifest(std::string_view text);
// `dir`/manifest.json read and parsed; none when missing, unreadable, invalid or over 64 KiB.
inline constexpr uintmax_t kMaxManifestBytes = 64 * 1024;
std::optional<Manifest> read_manifest(const std::filesystem::path& dir);
// The same, saying why a manifest that is there cannot be used: "{path}: {reason}" when it is no
// regular file (a FIFO, a device: never waited on), is over 64 KiB or cannot be read, "{path} is
// not a manifest" when it does not parse. None when there is none.
[[nodiscard]] std::expected<std::optional<Manifest>, std::string> load_manifest(const std::filesystem::path& dir);
// The largest release file a channel may offer: anything larger is refused before it is hashed
// (a build is some tens of MiB).
inline constexpr uint64_t kMaxReleaseBytes = uint64_t{1} << 30;
// Writes `dir`/manifest.json whole (pretty, member order, no final line feed), creating `dir`.
[[nodiscard]] std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const Manifest& m);

// SHA-256 of a regular file as 64 lower-case hex digits, read in 65,536-byte chunks; a FIFO or a
// device is refused without waiting on it. Every failure reads "read {path}: {error}": it cannot be
// opened, is no regular file, is "larger than {max_bytes} bytes", or a read failed.
[[nodiscard]] std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path,
                                                                  uint64_t max_bytes = UINT64_MAX);
// SHA-256 over a file descriptor's remaining bytes and their count, copying every chunk to
// `copy_to` when it is not negative: the bytes hashed are the bytes written. Fails ("larger than
// {max_bytes} bytes") once more than `max_bytes` have been read.
[[nodiscard]] std::expected<std::pair<std::string, uint64_t>, std::string> hash_fd(int fd, int copy_to = -1,
                                                                                   uint64_t max_bytes = UINT64_MAX);
// A file's size; none when it cannot be looked at.
std::optional<uint64_t> file_size_of(const std::filesystem::path& path);
// The first eight digits of a SHA-256, as the logs and the status show it.
std::string short_sha(std::string_view sha);
// The release key of the endpoints table, its hex digits trimmed.
std::string release_key();

// The running executable's SHA-256, computed once per process.
[[nodiscard]] std::expected<std::string, std::string> running_sha256();
// The description of an executable without a usable manifest (unsigned); none when unreadable or
// larger than `max_bytes`.
std::optional<Manifest> manifest_from_exe(const std::filesystem::path& exe, uint64_t max_bytes = UINT64_MAX);

// Ed25519 over the manifest's signed text; keys and signatures in hex. Empty text when valid.
std::string signature_problem(const Manifest& m, std::string_view public_key_hex);
// Signs `m` with a 32-byte private key given as 64 hex digits; the signature's hex.
[[nodiscard]] std::expected<std::string, std::string> sign_manifest(const Manifest& m, std::string_view private_key_hex);
// The public key (64 hex digits) of a 64-hex-digit private key.
[[nodiscard]] std::expected<std::string, std::string> public_key_of(std::string_view private_key_hex);

// A build's place in time: its version, then its build stamp (decimal Unix seconds, 0 when empty).
struct BuildStamp {
  std::string version;
  uint64_t build = 0;
};
// Negative when a is older than b, 0 when equal, positive when newer (versions compared by
// their dot-separated numbers).
int compare_builds(const BuildStamp& a, const BuildStamp& b);

// Whether a candidate may be offered: "" when it may, else the reason ("unsigned",
// "bad signature", "sha256 mismatch", "size mismatch", "older build", "read {..}").
std::string verify_candidate(const Manifest& m, const std::filesystem::path& file, std::string_view public_key_hex,
                             const BuildStamp& running);
// A build's stamp, from its own folder's manifest when that describes the file: signed by the
// release key, or the unsigned record an install writes (a record only raises the floor an update
// must reach); else this version with build 0.
BuildStamp running_build(const std::filesystem::path& exe);
BuildStamp stamp_of(const Manifest& m);
// The manifest an install leaves beside `installed`, a copy of `source`: the signed manifest
// beside `source` when it describes the file, else an unsigned record of the stamp `installed`
// already had, at least this version stamped now; never build 0. None when the file is unreadable.
std::optional<Manifest> install_record(const std::filesystem::path& source, const std::filesystem::path& installed);

struct UpdateCandidate {
  std::filesystem::path path;
  Manifest manifest;
  std::string source;  // "next", "channel", "env" or "dist"
  std::string problem;  // why it is not offered ("" when verified)
};

// Why a source file cannot be trusted, "" when it can: the file or a folder on its way (before
// and after following links) is writable by group or others (a sticky folder excepted) or owned
// by neither this user nor root, or the file is not a regular file.
std::string unsafe_source(const std::filesystem::path& file);
// The refusal of a candidate in words for the settings page and --patch-status.
std::string refusal_words(const UpdateCandidate& c, const BuildStamp& running);

// The candidate of a channel folder holding an `ombrix`; none when it holds none. When its file or
// its manifest cannot be read (no regular file, too large, not a manifest) the candidate carries
// the reason as its problem and an empty manifest.
std::optional<UpdateCandidate> channel_candidate(const std::filesystem::path& dir, std::string source);
// Every source found for the executable `exe`, in preference order, each with its verdict
// against that build.
std::vector<UpdateCandidate> update_candidates(const std::filesystem::path& exe);
// The first verified candidate whose SHA-256 differs from `running_sha` (ASCII case folded).
const UpdateCandidate* choose_update(const std::vector<UpdateCandidate>& all, std::string_view running_sha);
// The status object of the update channel (keys ascending); never fails.
core::json patch_status();

}  // namespace ombrix::install
