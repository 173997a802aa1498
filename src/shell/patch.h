// Updates from local folders: the update sources and their signed manifests, the status the
// settings page reads, the release step that fills a channel folder, staging an update beside the
// running executable and the swap process that replaces it.
//
// Nothing unverified runs: a candidate is offered only when its manifest carries a valid Ed25519
// signature by the release key of the endpoints table ("update.public_key"), the file's SHA-256
// and size equal the manifest's, and its version and build are not older than the running build's.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ombrix::shell {

inline constexpr std::string_view kVersion = "1.1.13";
inline constexpr std::string_view kTarget = "x86_64-linux-gnu";
inline constexpr std::string_view kExeName = "ombrix";
inline constexpr std::string_view kNextName = "ombrix.next";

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
// Writes `dir`/manifest.json whole (pretty, member order, no final line feed), creating `dir`.
[[nodiscard]] std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const Manifest& m);

// SHA-256 of a file as 64 lower-case hex digits, read in 65,536-byte chunks. Failure texts:
// "read {path}: {error}" when it cannot be opened, the system's text for a failed read.
[[nodiscard]] std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path);
// The running executable's SHA-256, computed once per process.
[[nodiscard]] std::expected<std::string, std::string> running_sha256();
// The description of an executable without a usable manifest (unsigned); none when unreadable.
std::optional<Manifest> manifest_from_exe(const std::filesystem::path& exe);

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

// Path helpers.
std::filesystem::path exe_dir();      // the running executable's folder, else "."
std::filesystem::path staging_dir();  // the data folder's "staging" (mode 0700): ombrix.next and its manifest
std::filesystem::path install_dir();  // LOCALAPPDATA/Programs/ombrix when set, else ~/.local/lib/ombrix
std::filesystem::path channel_dir();  // the data folder's "channel"

// The candidate of a channel folder holding an `ombrix`; none when it holds none.
std::optional<UpdateCandidate> channel_candidate(const std::filesystem::path& dir, std::string source);
// Every source found for the executable `exe`, in preference order, each with its verdict
// against that build.
std::vector<UpdateCandidate> update_candidates(const std::filesystem::path& exe);
// The first verified candidate whose SHA-256 differs from `running_sha` (ASCII case folded).
const UpdateCandidate* choose_update(const std::vector<UpdateCandidate>& all, std::string_view running_sha);
// The status object of the update channel (keys ascending); never fails.
core::json patch_status();

// The release step: publishes the running executable into `target` (the data folder's channel
// when empty), signed with the key file named by OMBRIX_PUBLISH_KEY (mode 0600). Returns the line
// for standard output, or the failure text.
[[nodiscard]] std::expected<std::string, std::string> publish(const std::filesystem::path& target);
// The target folder of `--publish`: the argument after it unless absent or beginning with "-".
std::filesystem::path publish_target(const std::vector<std::string>& args);

// Stages the chosen update as `ombrix.next` in staging_dir() and starts it with "--patch-swap",
// this process id and the destination; the caller then ends this process.
[[nodiscard]] std::expected<void, std::string> patch_apply();
// The steps of an update that tests replace: `checked` runs once the candidate is chosen and
// verified, before its bytes are copied; `start` runs the staged file from its open descriptor.
struct ApplySteps {
  std::function<void(const UpdateCandidate&)> checked;
  std::function<std::expected<void, std::string>(int fd, const std::vector<std::string>& args)> start;
};
// patch_apply for the executable `own` whose SHA-256 is `own_sha`. The candidate is copied into a
// fresh file of the private staging folder while its bytes are hashed (opened once); only when
// those bytes are the signed build is the copy renamed to `ombrix.next` and run, from a
// descriptor of that very file. The running executable's folder is left as it is.
[[nodiscard]] std::expected<void, std::string> apply_update(const std::filesystem::path& own, std::string_view own_sha,
                                                            const ApplySteps& steps);
// Starts the executable open as `fd` (fexecve) detached, as platform::spawn_detached does.
[[nodiscard]] std::expected<void, std::string> start_from_fd(int fd, const std::vector<std::string>& args);
// The executable a swap replaces, given the running one (see the destination rule).
std::filesystem::path swap_destination(const std::filesystem::path& running);

// The process id argument of `--patch-swap`: unsigned 32-bit decimal, a leading "+" allowed.
[[nodiscard]] std::expected<uint32_t, std::string> parse_pid(std::string_view text);
// The swap process: waits for the old process, checks its own file against the signed manifest
// beside it and that build against the destination's (never older), replaces the destination
// and relaunches it with "--app". Reports failures itself.
void patch_swap(const std::vector<std::string>& args);
// Replaces `dest` with the file `src` after checking that the bytes written equal `m`'s size and
// SHA-256: a sibling file written and fsync'd (mode 0755), then renamed over `dest`.
[[nodiscard]] std::expected<void, std::string> replace_verified(const std::filesystem::path& src,
                                                                const std::filesystem::path& dest, const Manifest& m);
// Waits until process `pid` has ended: up to `rounds` polls of `step_ms` each.
void wait_for_exit(uint32_t pid, int rounds = 80, int step_ms = 150);
// At start-up: removes a staged `ombrix.next` identical to the running `ombrix`.
void clear_stale_next(const std::filesystem::path& exe);

// Processes start through platform::spawn_detached: a new session, standard streams on
// /dev/null, no inherited descriptors, the arguments as a vector.
// Starts `exe` with "--app" in its own folder; "relaunch: {}" on failure.
[[nodiscard]] std::expected<void, std::string> relaunch(const std::filesystem::path& exe);
// Logs "launch {}" and starts `exe` without arguments in its own folder.
[[nodiscard]] std::expected<void, std::string> launch_exe(const std::filesystem::path& exe);

// Creates `dir` and its missing parents with mode 0755 whatever the umask, so that a folder the
// updater made never counts as one others can write. Existing folders are left as they are.
std::error_code make_dirs(const std::filesystem::path& dir);
// Whether two paths name the same file (canonical forms equal, or neither can be made canonical).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// Copies `name` from `from` into `to` when it is a regular file there; failures ignored.
void copy_sibling_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view name);

}  // namespace ombrix::shell
