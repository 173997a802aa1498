// The modes of the real program (build/ombrix): the status line, publishing, installing, the
// update from a signed channel through the swap process, and the installer window. The update
// and installer cases need a display (they run under xvfb-run).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "core/json.h"
#include "kit/browser_driver.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "install/channel.h"

extern char** environ;

using namespace ombrix;
namespace fs = std::filesystem;
using testkit::BrowserProcess;

namespace {

const std::string kKey = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const std::string kOtherKey = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

fs::path program() { return testkit::build_dir() / "ombrix"; }
// The program as a build configured with the public half of kKey as its release key.
fs::path keyed() { return testkit::build_dir() / "ombrix-keyed"; }

// One run of a program with extra environment; its exit code and standard output and error.
struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome run(const fs::path& exe, const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
        const fs::path& cwd = "/") {
  testkit::TempDir io;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const auto& x : env_extra) {
    const std::string key = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& y) { return y.starts_with(key); });
    env.push_back(x);
  }
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (io.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (io.path() / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  Outcome r;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = testkit::slurp(io.path() / "out");
  r.err = testkit::slurp(io.path() / "err");
  return r;
}

void write(const fs::path& p, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

// The processes whose executable is `exe` (read through /proc/<pid>/exe).
std::vector<pid_t> processes_of(const fs::path& exe) {
  std::vector<pid_t> out;
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string name = d.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    auto target = fs::read_symlink(d.path() / "exe", ec);
    if (!ec && target == exe) out.push_back(std::stoi(name));
  }
  return out;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  BrowserProcess::wait_until([&] { return ::kill(pid, 0) != 0 || testkit::slurp("/proc/" + std::to_string(pid) + "/stat").find(" Z ") != std::string::npos; },
                             std::chrono::seconds(10));
  ::kill(pid, SIGKILL);
}

// The folders of one user: LOCALAPPDATA, HOME and the XDG folders in a temporary folder, every
// outside address closed, and the release key of `key` (none: the program's built-in one).
struct User {
  testkit::TempDir base;
  fs::path endpoints;
  explicit User(std::optional<std::string> key = kKey) {
    std::map<std::string, std::string> release;
    if (key) release["update.public_key"] = *install::public_key_of(*key);
    testkit::ClosedEndpoints e(base.path(), release);
    endpoints = base.path() / "endpoints.json";
  }
  fs::path data() const { return base.path() / "ombrix"; }
  fs::path installed() const { return base.path() / "Programs" / "ombrix" / "ombrix"; }
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> e{"LOCALAPPDATA=" + base.path().string(),  "HOME=" + (base.path() / "home").string(),
                               "XDG_DATA_HOME=" + (base.path() / "share").string(),
                               "XDG_CONFIG_HOME=" + (base.path() / "config").string(),
                               "OMBRIX_ENDPOINTS=" + endpoints.string(), "OMBRIX_CHANNEL=", "GTK_A11Y=none"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  std::string log() const { return testkit::slurp(data() / "ombrix.log"); }
  // A case that stopped early may have left a browser it started running from the user's folder:
  // none is left for the next case.
  ~User() {
    for (pid_t pid : processes_of(installed())) stop(pid);
  }
};

// Build B: the bytes of build A (`a`) with a few bytes appended.
void make_build_b(const fs::path& exe, const fs::path& a = program()) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(a, exe, fs::copy_options::overwrite_existing);
  std::ofstream(exe, std::ios::binary | std::ios::app) << "\nbuild B\n";
  ::chmod(exe.c_str(), 0755);
}

std::map<std::string, std::string> folder_hashes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file()) out[fs::relative(f.path(), dir).string()] = install::file_sha256(f.path()).value_or("?");
  return out;
}

}  // namespace

TEST(Cli, PatchStatusPrintsOneCompactLine) {
  User u;
  Outcome r = run(program(), {"--patch-status"}, u.env());
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_EQ(r.out.back(), '\n');
  auto v = core::parse_strict(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ(core::dump_compact(*v) + "\n", r.out);  // keys ascending, compact
  EXPECT_EQ((*v)["ok"], true);
  EXPECT_EQ((*v)["reason"], "No update source was found.");
  EXPECT_EQ((*v)["has_channel"], false);
  EXPECT_TRUE((*v)["update"].is_null());
  EXPECT_EQ((*v)["running"]["path"], program().string());
  EXPECT_EQ((*v)["running"]["sha256"], *install::file_sha256(program()));
}

TEST(Cli, PublishSignsWithTheKeyFileAndNeedsOne) {
  User u;
  const fs::path key = u.base.path() / "release.key";
  write(key, kKey + "\n", 0600);
  const fs::path target = u.base.path() / "chan";
  // No git on the path: the revision is empty. Under a umask that lets the group write, the
  // channel folder is still made so that only its owner can write it (else it would be skipped).
  const mode_t mask = ::umask(002);
  Outcome r = run(program(), {"--publish", target.string()}, u.env({"PATH=/nonexistent", "OMBRIX_PUBLISH_KEY=" + key.string()}));
  ::umask(mask);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(install::unsafe_source(target / "ombrix"), "");
  EXPECT_EQ(install::unsafe_source(target / "manifest.json"), "");
  const std::string sha = *install::file_sha256(target / "ombrix");
  const std::string public_key = *install::public_key_of(kKey);
  EXPECT_EQ(r.out, "published " + std::string(install::kVersion) + " " + sha.substr(0, 8) + " " + target.string() + "\n" +
                       "release key " + public_key + "\n" +
                       "builds offer it when configured with: cmake -DOMBRIX_RELEASE_KEY=" + public_key + "\n");
  EXPECT_EQ(testkit::slurp(target / "VERSION.txt"), "ombrix " + std::string(install::kVersion) + "\nrev \nsha " + sha + "\n");
  auto m = install::read_manifest(target);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sha256, sha);
  EXPECT_EQ(m->rev, "");
  EXPECT_EQ(m->target, "x86_64-linux-gnu");
  EXPECT_EQ(install::signature_problem(*m, *install::public_key_of(kKey)), "");

  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string error;
  } cases[] = {
      {"no key", {"OMBRIX_PUBLISH_KEY="}, "publish: no signing key (OMBRIX_PUBLISH_KEY)\n"},
      {"open key file", {"OMBRIX_PUBLISH_KEY=" + (u.base.path() / "open.key").string()},
       "publish: signing key: the file must have mode 0600\n"},
  };
  write(u.base.path() / "open.key", kKey, 0644);
  for (const auto& c : cases) {
    Outcome f = run(program(), {"--publish", (u.base.path() / c.name).string()}, u.env(c.env));
    EXPECT_EQ(f.code, 1) << c.name;
    EXPECT_EQ(f.err, c.error) << c.name;
    EXPECT_FALSE(fs::exists(u.base.path() / c.name / "manifest.json")) << c.name;
  }
}

TEST(Cli, PatchSwapArgumentErrorsEndWithZero) {
  User u;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {{{"--patch-swap"}, "patch-swap: missing pid\n"},
               {{"--patch-swap", "12a4", "/x"}, "patch-swap: bad pid\n"},
               {{"--patch-swap", "+4194304"}, "patch-swap: missing dest\n"}};
  for (const auto& c : cases) {
    Outcome r = run(program(), c.args, u.env());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, c.err);
  }
  // Without a signed manifest beside it, the swap changes nothing.
  write(u.base.path() / "dest" / "ombrix", "old");
  Outcome r = run(program(), {"--patch-swap", "+4194304", (u.base.path() / "dest" / "ombrix").string()}, u.env());
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.starts_with("patch-swap: verify")) << r.err;
  EXPECT_EQ(testkit::slurp(u.base.path() / "dest" / "ombrix"), "old");
}

TEST(Cli, PatchSwapNeverReplacesWithAnOlderBuild) {
  User u;
  // The destination: this program with its signed manifest, build 10.
  const fs::path dest = u.base.path() / "app" / "ombrix";
  fs::create_directories(dest.parent_path());
  fs::copy_file(program(), dest);
  install::Manifest own{"ombrix", std::string(install::kVersion), "10", "", *install::file_sha256(dest),
                      fs::file_size(dest), std::string(install::kTarget), "ombrix", ""};
  own.sig = *install::sign_manifest(own, kKey);
  ASSERT_TRUE(install::write_manifest(dest.parent_path(), own));
  // The staged swap: build B, validly signed, but stamped 5.
  const fs::path staged = u.base.path() / "stage" / "ombrix.next";
  make_build_b(staged);
  install::Manifest m{"ombrix", std::string(install::kVersion), "5", "", *install::file_sha256(staged),
                    fs::file_size(staged), std::string(install::kTarget), "ombrix", ""};
  m.sig = *install::sign_manifest(m, kKey);
  ASSERT_TRUE(install::write_manifest(staged.parent_path(), m));
  auto before = folder_hashes(dest.parent_path());
  Outcome r = run(staged, {"--patch-swap", "+4194304", dest.string()}, u.env());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "patch-swap: verify: older build " + std::string(install::kVersion) + " 5 than the one it replaces (" +
                       std::string(install::kVersion) + " 10)\n");
  EXPECT_EQ(folder_hashes(dest.parent_path()), before);
  EXPECT_EQ(u.log().find("patched "), std::string::npos);
}

TEST(Cli, PatchStatusSaysWhyTheChannelBuildIsRefused) {
  User u;
  const fs::path chan = u.data() / "channel";
  make_build_b(chan / "ombrix");
  Outcome r = run(program(), {"--patch-status"}, u.env());
  ASSERT_EQ(r.code, 0) << r.err;
  auto v = core::parse_strict(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ((*v)["ready"], false);
  EXPECT_EQ((*v)["has_channel"], true);
  EXPECT_EQ((*v)["reason"], "The channel build is not signed by the release key.");
  // The same build where others can change it is skipped before it is read.
  ::chmod(chan.c_str(), 0777);
  r = run(program(), {"--patch-status"}, u.env());
  v = core::parse_strict(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ((*v)["reason"], "The channel build was skipped: " + chan.string() + " can be written by other users.");
  ::chmod(chan.c_str(), 0700);
}

// The release key the build was configured with decides alone: with none no build can be checked;
// with the test key's public half the channel build that key signed is offered, one signed with
// another key is not. No key comes from the endpoints.
TEST(Cli, OnlyABuildConfiguredWithTheReleaseKeyOffersWhatThatKeySigned) {
  const struct {
    const char* name;
    fs::path exe;
    std::string signer;
    bool ready;
    std::string reason;
  } cases[] = {
      {"no key configured", program(), kKey, false, "No release key is set, so no build can be checked."},
      {"configured, signed with it", keyed(), kKey, true, ""},
      {"configured, signed with another", keyed(), kOtherKey, false,
       "The channel build carries a signature the release key did not make."},
  };
  for (const auto& c : cases) {
    User u(std::nullopt);
    const fs::path chan = u.data() / "channel";
    make_build_b(chan / "ombrix", c.exe);
    install::Manifest m{"ombrix", std::string(install::kVersion), "9999999999", "", *install::file_sha256(chan / "ombrix"),
                      fs::file_size(chan / "ombrix"), std::string(install::kTarget), "ombrix", ""};
    m.sig = *install::sign_manifest(m, c.signer);
    ASSERT_TRUE(install::write_manifest(chan, m));
    Outcome r = run(c.exe, {"--patch-status"}, u.env());
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    auto v = core::parse_strict(r.out.substr(0, r.out.size() - 1));
    ASSERT_TRUE(v) << c.name << ": " << r.out;
    EXPECT_EQ((*v)["ready"], c.ready) << c.name;
    EXPECT_EQ((*v)["reason"], c.reason) << c.name;
  }
}

// ---- with a display

// Build A is configured with the test key as its release key (no key comes from the endpoints).
TEST(Update, SignedChannelBuildReplacesTheInstalledOneAndRelaunches) {
  User u(std::nullopt);
  // Build A installed; build B published into the data folder's channel with the test key.
  fs::create_directories(u.installed().parent_path());
  fs::copy_file(keyed(), u.installed());
  const fs::path b = u.base.path() / "b" / "ombrix";
  make_build_b(b, keyed());
  write(u.base.path() / "release.key", kKey, 0600);
  Outcome p = run(b, {"--publish"}, u.env({"OMBRIX_PUBLISH_KEY=" + (u.base.path() / "release.key").string()}));
  ASSERT_EQ(p.code, 0) << p.err;
  const std::string sha_b = *install::file_sha256(b);

  Outcome a = run(u.installed(), {"--patch-apply"}, u.env());
  ASSERT_EQ(a.code, 0) << a.err;
  // The swap waits for A, replaces it and starts B with --app.
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return u.log().find("patched " + u.installed().string()) != std::string::npos; },
                                         std::chrono::seconds(60)))
      << u.log();
  // B is the process of the installed file started with --app; another one briefly running from
  // that file (a child between its fork and its exec, one on its way out) is not.
  std::vector<pid_t> running;
  pid_t relaunched = 0;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        running = processes_of(u.installed());
        relaunched = 0;
        for (pid_t pid : running)
          if (testkit::slurp("/proc/" + std::to_string(pid) + "/cmdline").find(std::string("--app", 6)) != std::string::npos)
            relaunched = pid;
        return relaunched != 0 && u.log().find("window created") != std::string::npos;
      },
      std::chrono::seconds(60)))
      << u.log();
  EXPECT_EQ(install::file_sha256("/proc/" + std::to_string(relaunched) + "/exe").value_or(""), sha_b);
  EXPECT_EQ(*install::file_sha256(u.installed()), sha_b);
  // B's start removed the identical staged file.
  EXPECT_NE(u.log().find("cleared stale ombrix.next"), std::string::npos);
  EXPECT_FALSE(fs::exists(u.data() / "staging" / "ombrix.next"));
  EXPECT_FALSE(fs::exists(u.installed().parent_path() / "ombrix.next"));
  // The installed folder's manifest now describes B: the floor moved with the swap.
  EXPECT_EQ(install::read_manifest(u.installed().parent_path())->sha256, sha_b);
  for (pid_t pid : running) stop(pid);
}

TEST(Update, UnsignedWronglySignedOrOlderChannelsChangeNothing) {
  struct Case {
    std::string name;
    std::string key;    // the key that signs ("" leaves the manifest unsigned)
    std::string build;  // the channel build's stamp
    std::string reason;
  } cases[] = {{"unsigned", "", "9999999999", "The channel build is not signed by the release key."},
               {"other key", kOtherKey, "9999999999", "The channel build carries a signature the release key did not make."},
               {"older", kKey, "5",
                "The channel build " + std::string(install::kVersion) + " (built 1970-01-01 00:00 UTC) is older than the "
                "running build " + std::string(install::kVersion) + " (built 1970-01-01 00:00 UTC)."}};
  for (const auto& c : cases) {
    User u(std::nullopt);  // the release key is build A's own, as configured
    fs::create_directories(u.installed().parent_path());
    fs::copy_file(keyed(), u.installed());
    // A's own signed manifest (build 10) makes "older" meaningful.
    install::Manifest own{"ombrix", std::string(install::kVersion), "10", "", *install::file_sha256(u.installed()),
                        fs::file_size(u.installed()), std::string(install::kTarget), "ombrix", ""};
    own.sig = *install::sign_manifest(own, kKey);
    ASSERT_TRUE(install::write_manifest(u.installed().parent_path(), own));
    const fs::path chan = u.data() / "channel";
    make_build_b(chan / "ombrix", keyed());
    install::Manifest m{"ombrix", std::string(install::kVersion), c.build, "", *install::file_sha256(chan / "ombrix"),
                      fs::file_size(chan / "ombrix"), std::string(install::kTarget), "ombrix", ""};
    if (!c.key.empty()) m.sig = *install::sign_manifest(m, c.key);
    ASSERT_TRUE(install::write_manifest(chan, m));
    auto before = folder_hashes(u.base.path());
    Outcome a = run(u.installed(), {"--patch-apply"}, u.env());
    EXPECT_EQ(a.code, 1) << c.name;
    EXPECT_EQ(a.err, "patch-apply: already current\n") << c.name;
    Outcome st = run(u.installed(), {"--patch-status"}, u.env());
    auto v = core::parse_strict(st.out.substr(0, st.out.size() - 1));
    ASSERT_TRUE(v) << st.out;
    EXPECT_EQ((*v)["reason"], c.reason) << c.name;
    // Every start writes the log and places the web-process extension beside the executable.
    auto after = folder_hashes(u.base.path());
    after.erase("ombrix/ombrix.log");
    after.erase("Programs/ombrix/ombrix-web/libombrix-web.so");
    before.erase("ombrix/ombrix.log");
    EXPECT_EQ(after, before) << c.name;
  }
}

TEST(Setup, InstallerWindowInstallsAndStartsTheInstalledCopy) {
  User u;
  Outcome r = run(program(), {"--setup"}, u.env());
  EXPECT_EQ(r.code, 0) << r.err << u.log();
  const std::string log = u.log();
  for (const char* line : {"setup\n", "setup http info", "install → ", "installed ", "launch "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_TRUE(fs::exists(u.installed()));
  // The installed copy starts as the browser.
  std::vector<pid_t> running;
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return !(running = processes_of(u.installed())).empty(); },
                                         std::chrono::seconds(30)));
  for (pid_t pid : running) stop(pid);
}

TEST(Setup, RemovalQuestionShowsAndRemovesNothingByItself) {
  User u;
  fs::create_directories(u.installed().parent_path());
  fs::copy_file(program(), u.installed());
  const fs::path shot = u.base.path() / "remove.png";
  Outcome r = run(u.installed(), {"--uninstall", "--confirm", "--screenshot", shot.string()}, u.env());
  EXPECT_EQ(r.code, 0) << r.err << u.log();
  EXPECT_NE(u.log().find("setup remove\n"), std::string::npos) << u.log();
  // The window's icon name resolves to the product's mark in the icon theme.
  EXPECT_NE(u.log().find("setup icon " + (u.data() / "icons").string()), std::string::npos) << u.log();
  EXPECT_NE(u.log().find("screenshot " + shot.string()), std::string::npos) << u.log();
  EXPECT_GT(fs::file_size(shot), 1000u);
  EXPECT_EQ(u.log().find("uninstall\n"), std::string::npos) << u.log();
  EXPECT_TRUE(fs::exists(u.installed()));
}
