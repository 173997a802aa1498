// The release step that fills a channel folder.
#include "install/publish.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "install/channel.h"
#include "install/places.h"

// Copies the running executable into a channel folder, measures the copy, and writes a signed
// manifest and a version text beside it. publish drives the helpers: the key is checked first,
// then the revision is asked from git, then the folder is filled, with the manifest written after
// the executable it describes. Failures come back as text, except that a missing revision merely
// leaves that field empty.
extern char** environ;

namespace ombrix::install {

namespace fs = std::filesystem;

// "--publish out" gives "out", while "--publish --install" gives the data folder's channel, since
// a word beginning with "-" counts as another option. Only the first "--publish" is looked at.
fs::path publish_target(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--publish") {
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) return args[i + 1];
      break;
    }
  return channel_dir();
}

namespace {

// Copies a file (following links), replacing the destination, then sets mode 0755.
std::expected<void, std::string> copy_exe(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(ec.message());
  fs::permissions(to, fs::perms(0755), ec);
  return {};
}

// The short revision from git in the working folder, "" when git cannot tell.
std::string source_revision() {
  int out[2];
  // Close-on-exec keeps both pipe ends out of git; the dup2 action below gives it the write end as
  // standard output, without that flag.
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
  // The parent's own write end has to be closed by now, otherwise the read below would never see
  // the end of the output.
  std::string text;
  if (rc == 0) {
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // When the spawn failed there is no child to wait for.
  if (rc != 0) return "";
  int status = 0;
  // Reaps the child so that it does not stay a zombie; a signal that interrupts the wait only
  // repeats it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  if (!core::valid_utf8(text)) return "";
  return std::string(core::trim_space(text));
}

// The release key from the file OMBRIX_PUBLISH_KEY names: 64 hex digits, readable by its owner only.
std::expected<std::string, std::string> publish_key() {
  const char* path = std::getenv("OMBRIX_PUBLISH_KEY");
  if (!path || !*path) return std::unexpected(std::string("no signing key (OMBRIX_PUBLISH_KEY)"));
  struct stat st {};
  if (::stat(path, &st) != 0) return std::unexpected("signing key: " + core::errno_text(errno));
  // 077 covers the bits of group and others: 0600 and 0400 pass, while 0640 leaves 040 and is
  // refused.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0)
    return std::unexpected(std::string("signing key: the file must have mode 0600"));
  auto t = core::read_file_bounded(path, 4096);
  if (!t || !*t) return std::unexpected(std::string("signing key: unreadable"));
  std::string key(core::trim_space(**t));
  // Deriving the public key doubles as the format check, which is why publish can dereference the
  // same call at its end.
  if (!public_key_of(key)) return std::unexpected(std::string("signing key: not 64 hex digits"));
  return key;
}

}  // namespace

std::expected<std::string, std::string> publish(const fs::path& target_in) {
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  // Read before anything is written, so a missing or refused key leaves the target folder
  // untouched.
  auto key = publish_key();
  if (!key) return std::unexpected(key.error());
  const fs::path target = target_in.empty() ? channel_dir() : target_in;
  const std::string rev = source_revision();
  if (auto ec = make_dirs(target)) return std::unexpected(ec.message());
  const fs::path dest = target / kExeName;
  // When the executable already runs from the channel folder, copying it would mean overwriting
  // itself.
  if (!same_file(*own, dest))
    if (auto c = copy_exe(*own, dest); !c) return std::unexpected("copy exe: " + c.error());
  // A first filling only: the text written after the manifest replaces this copy if that write
  // succeeds.
  copy_sibling_file(own->parent_path(), target, "VERSION.txt");
  // Size and hash are taken from the copy in the channel, not from the running file, so the
  // manifest describes what lies beside it.
  auto size = file_size_of(dest);
  if (!size) return std::unexpected(std::string("size of ") + dest.string());
  auto sha = file_sha256(dest);
  if (!sha) return std::unexpected(sha.error());
  // The signature field stays empty while sign_manifest works and is filled in afterwards.
  Manifest m{"ombrix", std::string(kVersion), std::to_string(core::unix_secs()), rev, *sha, *size,
             std::string(kTarget), std::string(kExeName), ""};
  auto sig = sign_manifest(m, *key);
  if (!sig) return std::unexpected(sig.error());
  m.sig = *sig;
  if (auto w = write_manifest(target, m); !w) return std::unexpected(w.error());
  (void)core::write_atomic(target / "VERSION.txt", "ombrix " + m.version + "\nrev " + rev + "\nsha " + *sha + "\n", 0644);
  core::log_line("published " + short_sha(*sha) + " " + m.version + " → " + target.string());
  const std::string public_key = *public_key_of(*key);
  return "published " + m.version + " " + short_sha(*sha) + " " + target.string() + "\n" +
         "release key " + public_key + "\n" +
         "builds offer it when configured with: cmake -DOMBRIX_RELEASE_KEY=" + public_key + "\n";
}

}  // namespace ombrix::install
