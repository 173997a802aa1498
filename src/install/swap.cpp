// Staging an update and the swap process that puts it in place.
#include "install/swap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "core/text.h"
#include "install/places.h"

// Puts an update in place with two processes. In the running program, apply_update picks a
// candidate, copies it into the private staging folder while hashing it, and starts that copy
// through start_from_fd with its own pid and the destination as arguments. The started copy enters
// patch_swap, waits for that pid, checks the manifest beside itself, replaces the destination
// through replace_verified and relaunches it. The processes share nothing but the staging folder
// and those arguments, so the manifest has to be there before the start. clear_stale_next removes
// a staged file that equals the given executable.
extern char** environ;

namespace ombrix::install {

namespace fs = std::filesystem;

// Names are compared in lower case, so "/x/Ombrix" is its own destination and keeps its spelling,
// and "/x/ombrix.next" leads to "/x/ombrix". Under another name, such as "ombrix-setup", the
// installed copy is replaced if it exists, else "ombrix" beside the running file is the
// destination.
fs::path swap_destination(const fs::path& running) {
  const std::string name = core::ascii_lower(running.filename().string());
  if (name == kExeName) return running;
  if (name == kNextName) return running.parent_path() / kExeName;
  if (const fs::path installed = install_dir() / kExeName; core::is_regular_file(installed)) return installed;
  return running.parent_path() / kExeName;
}

namespace {

// The staging folder, made when missing; it must be a real folder of this user that nobody else
// can enter.
std::expected<fs::path, std::string> private_staging() {
  const fs::path dir = staging_dir();
  if (auto e = core::create_private_dirs(dir); e) return std::unexpected(e.message());
  struct stat st {};
  // lstat does not follow a link, so a link in place of the folder fails the S_ISDIR test. Mode
  // 0700 passes; 0750 leaves 050 under the mask and is refused.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(core::errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(dir.string() + " is not a folder private to this user");
  return dir;
}

// Owns one descriptor and closes it at the end of its scope; -1 means none. It must not be copied,
// since both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, std::string> patch_apply() {
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  auto sha = running_sha256();
  if (!sha) return std::unexpected(sha.error());
  return apply_update(*own, *sha, {nullptr, start_from_fd});
}

std::expected<void, std::string> apply_update(const fs::path& own, std::string_view own_sha, const ApplySteps& steps) {
  auto all = update_candidates(own);
  const UpdateCandidate* u = choose_update(all, own_sha);
  if (!u) return std::unexpected(std::string("already current"));
  const fs::path dest = swap_destination(own);
  if (!core::valid_utf8(dest.string())) return std::unexpected(std::string("dest"));
  // Called once a candidate is chosen and before anything is staged; it may be empty, as
  // patch_apply leaves it.
  if (steps.checked) steps.checked(*u);
  auto stage = private_staging();
  if (!stage) return std::unexpected("stage next: " + stage.error());
  const fs::path staged = *stage / kNextName;
  // The pid keeps concurrent runs apart. A leftover from an earlier process with the same pid is
  // unlinked first, because O_EXCL refuses an existing name.
  const fs::path tmp = *stage / ("." + std::string(kNextName) + "." + std::to_string(::getpid()));
  ::unlink(tmp.c_str());
  // One open of the candidate: the bytes hashed are the bytes written.
  auto opened = core::open_regular(u->path);  // a FIFO put there since the check is not waited on
  if (!opened) return std::unexpected("stage next: read " + u->path.string() + ": " + opened.error());
  Fd in{*opened};
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700)};
  if (out.fd < 0) return std::unexpected("stage next: " + core::errno_text(errno));
  auto h = hash_fd(in.fd, out.fd);
  // Failures from here to the rename are gathered as text, so that one place below removes the
  // temporary file and logs the refusal.
  std::string problem;
  if (!h) problem = h.error();
  else if (!core::ascii_iequal(h->first, u->manifest.sha256) || h->second != u->manifest.size)
    problem = "the " + u->source + " build changed after it was checked";
  else if (::fsync(out.fd) != 0) problem = core::errno_text(errno);
  struct stat written {};
  // Device and inode are noted while the descriptor is still open. The exchange below then leaves
  // -1 behind, so that ~Fd does not close a number that may be in use again.
  if (problem.empty() && ::fstat(out.fd, &written) != 0) problem = core::errno_text(errno);
  ::close(std::exchange(out.fd, -1));
  // The file that runs is the one just written: opened again read-only (a file open for writing
  // cannot run) in a folder nobody else can change, and matched by its identity.
  Fd run{-1};
  if (problem.empty()) {
    run.fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat now {};
    if (run.fd < 0 || ::fstat(run.fd, &now) != 0) problem = core::errno_text(errno);
    else if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) problem = "the staged file was replaced";
  }
  // A rename within the folder keeps the inode, so run.fd still refers to the file now called
  // ombrix.next.
  if (problem.empty() && ::rename(tmp.c_str(), staged.c_str()) != 0) problem = core::errno_text(errno);
  if (!problem.empty()) {
    ::unlink(tmp.c_str());
    core::log_line("apply refused " + u->source + ": " + problem);
    return std::unexpected("stage next: " + problem);
  }
  (void)write_manifest(*stage, u->manifest);
  // The manifest and VERSION.txt belong beside ombrix.next because patch_swap looks for both in
  // the folder of its own executable.
  copy_sibling_file(u->path.parent_path(), *stage, "VERSION.txt");
  core::log_line("apply " + u->source + " " + short_sha(u->manifest.sha256) + " → " + dest.string());
  // The new process waits for this pid, though not without limit, so the caller is expected to end
  // soon after success.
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
  // The pipe tells the parent how the exec went: a successful one closes the write end and the
  // read returns 0, a failed one sends its errno as a whole int.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(core::errno_text(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(core::errno_text(e));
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
    // dup2 clears close-on-exec on the new numbers, so the flag is set again below. Without it on
    // 4, the started program would hold the pipe open and the parent would stay in its read.
    if (::dup2(file, 3) < 0 || ::dup2(pipe_end, 4) < 0) std::_Exit(127);
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::fcntl(4, F_SETFD, FD_CLOEXEC);
    ::fexecve(3, argv.data(), environ);
    // Saved at once, since the write may change errno.
    int e = errno;
    (void)!::write(4, &e, sizeof e);
    // _Exit rather than exit: the child holds copies of the parent's stream buffers and exit
    // handlers, which must not run twice.
    std::_Exit(127);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t n;
  // The parent has closed its own write end above, otherwise this read could not end. Only an
  // interrupted read is repeated.
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // The child has failed and is about to exit, so waiting for it is short and leaves no zombie. In
  // the other case it runs on and is not waited for.
  if (n == static_cast<ssize_t>(sizeof e)) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(core::errno_text(e));
  }
  return {};
}

// One leading "+" is allowed: "+123" gives 123. "", "-1" and "++5" fail the digit test, "12x"
// stops before its end, and 4294967296 is out of range for 32 bits.
std::expected<uint32_t, std::string> parse_pid(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  uint32_t v = 0;
  if (t.empty() || t[0] < '0' || t[0] > '9') return std::unexpected(std::string("bad pid"));
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::unexpected(std::string("bad pid"));
  return v;
}

// A pidfd becomes readable when its process ends, and poll returns 0 on each timeout. The wait is
// at most about rounds times step_ms, so 4 rounds of 250 ms make one second. The caller is not
// told whether the process ended or the time ran out.
void wait_for_exit(uint32_t pid, int rounds, int step_ms) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return;  // no such process: nothing to wait for
  for (int i = 0; i < rounds; ++i) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, step_ms);
    if (r != 0) break;  // ended (or the descriptor failed: stop waiting)
  }
  ::close(fd);
}

std::expected<void, std::string> replace_verified(const fs::path& src, const fs::path& dest, const Manifest& m) {
  auto opened = core::open_regular(src);
  if (!opened) return std::unexpected("read " + src.string() + ": " + opened.error());
  int in = *opened;
  // The temporary file lies in the destination's own folder because rename cannot cross file
  // systems. For "/a/ombrix" and pid 42 it is "/a/.ombrix.swap-42".
  const fs::path tmp = dest.parent_path() / ("." + dest.filename().string() + ".swap-" + std::to_string(::getpid()));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return std::unexpected(core::errno_text(e));
  }
  auto h = hash_fd(in, out);
  ::close(in);
  // A mismatch gets a text beginning with "verify", which patch_swap takes as final; change
  // neither without the other. fchmod follows because the umask may have reduced the mode given to
  // open.
  std::string problem;
  if (!h) problem = h.error();
  else if (!core::ascii_iequal(h->first, m.sha256) || h->second != m.size) problem = "verify: the staged file is not the signed build";
  else if (::fchmod(out, 0755) != 0 || ::fsync(out) != 0) problem = core::errno_text(errno);
  ::close(out);
  // The destination's name changes over in one step, so it refers to either the old file or the
  // complete new one. A process still running the old file keeps it.
  if (problem.empty() && ::rename(tmp.c_str(), dest.c_str()) != 0) problem = core::errno_text(errno);
  if (!problem.empty()) {
    ::unlink(tmp.c_str());
    return std::unexpected(problem);
  }
  // Syncing the folder is meant to make the rename itself last through a crash; failure here does
  // not undo the replacement.
  if (int d = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return {};
}

void patch_swap(const std::vector<std::string>& args) {
  // Reports to both the log and standard error, since a detached start has its standard streams on
  // /dev/null.
  auto fail = [](const std::string& e) {
    core::log_line("patch-swap: " + e);
    std::fprintf(stderr, "patch-swap: %s\n", e.c_str());
  };
  size_t at = 0;
  while (at < args.size() && args[at] != "--patch-swap") ++at;
  // The two words after the flag are taken by position: first the pid, then the destination.
  if (at + 1 >= args.size()) return fail("missing pid");
  auto pid = parse_pid(args[at + 1]);
  if (!pid) return fail(pid.error());
  if (at + 2 >= args.size()) return fail("missing dest");
  const fs::path dest = args[at + 2];
  core::log_line("patch-swap wait pid " + std::to_string(*pid) + " → " + dest.string());
  // Goes on even if the wait ran out; the retries below give a slow exit more time.
  wait_for_exit(*pid);
  auto own = current_exe_path();
  if (!own) return fail(own.error());
  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (auto e = core::own_folder_problem(dest.parent_path())) return fail(dest.parent_path().string() + ": " + e.message());
  }
  // The signed manifest patch_apply left beside the staged file must describe this very file.
  auto m = read_manifest(own->parent_path());
  if (!m) return fail("verify: no manifest beside " + own->string());
  if (auto p = signature_problem(*m, release_key()); !p.empty()) return fail("verify: " + p);
  // Never back in time: the build being replaced sets the floor.
  if (const BuildStamp floor = running_build(dest); compare_builds(stamp_of(*m), floor) < 0)
    return fail("verify: older build " + m->version + " " + m->build + " than the one it replaces (" + floor.version +
                " " + std::to_string(floor.build) + ")");
  // An equal build passes the check above, since only a strictly older one compares below zero. Up
  // to 40 attempts follow with 39 pauses of 150 ms, 5.85 seconds of sleeping in all, and a
  // "verify" failure ends them early because trying again would not change the bytes.
  std::expected<void, std::string> r;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    r = replace_verified(*own, dest, *m);
    if (r || r.error().starts_with("verify")) break;
  }
  if (!r) return fail(r.error().starts_with("verify") ? r.error() : "replace " + dest.string() + ": " + r.error());
  if (dest.has_parent_path()) {
    // Copied only after the replacement succeeded, so a failed swap leaves the old manifest beside
    // the old executable.
    copy_sibling_file(own->parent_path(), dest.parent_path(), "manifest.json");
    copy_sibling_file(own->parent_path(), dest.parent_path(), "VERSION.txt");
  }
  core::log_line("patched " + dest.string());
  if (auto l = relaunch(dest); !l) return fail(l.error());
}

// Acts only for an executable named "ombrix" in any case. Equal hashes mean that the staged build
// is already in place; when they differ or cannot be read, the staged file stays, as it may still
// be waiting for its swap.
void clear_stale_next(const fs::path& exe) {
  if (exe.empty() || core::ascii_lower(exe.filename().string()) != kExeName) return;
  const fs::path next = staging_dir() / kNextName;
  if (!core::is_regular_file(next)) return;
  auto a = file_sha256(exe), b = file_sha256(next);
  if (!a || !b || !core::ascii_iequal(*a, *b)) return;
  std::error_code ec;
  fs::remove(next, ec);
  core::log_line("cleared stale ombrix.next");
}

}  // namespace ombrix::install
