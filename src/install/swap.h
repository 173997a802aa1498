// Staging an update and the swap: the chosen build copied into the private staging folder and
// started from there, and the swap process that replaces the old executable with it and
// relaunches it.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/channel.h"

namespace ombrix::install {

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

}  // namespace ombrix::install
