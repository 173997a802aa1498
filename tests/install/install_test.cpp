// Update sources, signed manifests, the swap's checks, installation and removal, and the
// installer's protocol and event-loop rules, on the headless backend with temporary folders.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "core/endpoints.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "platform/platform.h"
#include "install/channel.h"
#include "install/installation.h"
#include "install/modes.h"
#include "install/swap.h"
#include "install/web_extension.h"
#include "install/window.h"

using namespace ombrix;
using namespace ombrix::install;
namespace fs = std::filesystem;

namespace {

// The private key the fixtures sign with. Tests put its public half, derived by public_key_of, in
// the endpoints table, so a manifest signed with it verifies.
const std::string kKey = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// A second valid private key. Its signatures are well formed but must fail against the public half
// of kKey, so these cases test who signed and not the signature's format.
const std::string kOtherKey = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

// Makes the parent folders, then replaces the whole content. The stream is a temporary that closes
// at the end of its statement, so the bytes are on disk before a caller hashes or reads the file.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets an environment variable for the scope, restoring it afterwards.
class Env {
 public:
  // A value of nullopt unsets the variable, while an empty string sets it to empty. The old value
  // is copied before setenv, because the pointer from getenv may not stay valid after the
  // environment changes.
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Nested scopes on the same variable unwind correctly because C++ destroys locals in reverse
  // order: the inner one puts back the outer one's value, then the outer one puts back the
  // original.
  ~Env() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
  // tests pass string literals.
  const char* name_;
  // Empty when the variable was not set before, which the destructor must tell apart from a
  // variable set to an empty value.
  std::optional<std::string> saved_;
};

// The release key of the endpoints table for the scope.
struct ReleaseKey : testkit::ClosedEndpoints {
  // The endpoints table gets just the public half. The result of public_key_of is dereferenced
  // unchecked, so the argument must be a well-formed private key.
  ReleaseKey(const fs::path& dir, const std::string& private_key)
      : ClosedEndpoints(dir, {{"update.public_key", *public_key_of(private_key)}}) {}
};

// A published build in `dir`: the file `ombrix` with `bytes` and its manifest signed by `key`.
Manifest publish_in(const fs::path& dir, const std::string& bytes, const std::string& key, std::string build = "100",
                    std::string version = std::string(kVersion)) {
  // The file is written first, since the hash in the manifest is taken from what is on disk.
  write(dir / "ombrix", bytes);
  // The signature starts out empty and is filled in last, as it covers the other eight members. A
  // test that changes one of those afterwards must sign again, or verification stops at "bad
  // signature".
  Manifest m{"ombrix", version, build, "abc1234", *file_sha256(dir / "ombrix"), bytes.size(), std::string(kTarget),
             "ombrix", ""};
  m.sig = *sign_manifest(m, key);
  // An EXPECT is used because the fatal ASSERT macros can only be used in functions that return
  // void, and this one returns the manifest.
  EXPECT_TRUE(write_manifest(dir, m));
  return m;
}

}  // namespace

// When several flags are given, a fixed rank decides and not their position: "--patch-status
// --publish" publishes although the status flag comes first. "--app" overrides both "--setup" and
// an installer's file name. Flags are case sensitive; file names are not, and spaces around them,
// an extension and a copy suffix such as " (2)" are ignored. The rest must match in full, so
// "ombrix-setup2" is the browser.
TEST(CommandLine, ModeOrderAndInstallerNames) {
  struct Case {
    std::vector<std::string> args;
    std::string exe;
    Mode mode;
  } cases[] = {
      {{}, "/x/ombrix", Mode::Browser},
      {{"--patch-swap", "1", "/d", "--publish"}, "/x/ombrix", Mode::PatchSwap},
      {{"--patch-status", "--publish"}, "/x/ombrix", Mode::Publish},
      {{"--patch-apply", "--patch-status"}, "/x/ombrix", Mode::PatchStatus},
      {{"--install", "--patch-apply"}, "/x/ombrix", Mode::PatchApply},
      {{"--install", "--uninstall"}, "/x/ombrix", Mode::Uninstall},
      {{"--no-desktop", "--install"}, "/x/ombrix", Mode::Install},
      {{"--setup"}, "/x/ombrix", Mode::Setup},
      {{"--setup", "--app"}, "/x/ombrix", Mode::Browser},
      {{"--SETUP"}, "/x/ombrix", Mode::Browser},
      {{}, "/x/ombrix-setup", Mode::Setup},
      {{}, "/x/Install Ombrix (2).exe", Mode::Setup},
      {{}, "/x/ombrix-setup (2)", Mode::Setup},
      {{}, "/x/ OMBRIX-SETUP .bin", Mode::Setup},
      {{}, "/x/ombrix-setup2", Mode::Browser},
      {{}, "/x/installer", Mode::Browser},
      {{}, "/x/ombrixsetup.exe", Mode::Browser},
      {{"--app"}, "/x/ombrix-setup", Mode::Browser},
      {{}, "", Mode::Browser},
  };
  // Comparing the names instead of the enum values makes a failed case print the modes as words.
  for (const auto& c : cases) EXPECT_EQ(mode_name(cli_mode(c.args, c.exe)), mode_name(c.mode)) << c.exe << " " << c.args.size();
}

// One leading plus is allowed; other signs, spaces and trailing characters are not. 4294967295 is
// the largest value 32 bits hold, and 4294967296 must be refused, not wrapped round to 0.
TEST(CommandLine, PidArgument) {
  struct Case {
    std::string text;
    std::optional<uint32_t> pid;
  } cases[] = {{"42", 42},       {"+42", 42},        {"4294967295", 4294967295u}, {"-1", {}},  {"", {}},
               {"4294967296", {}}, {"12a4", {}},      {"+", {}},                   {"++1", {}}, {" 1", {}}};
  for (const auto& c : cases) {
    auto r = parse_pid(c.text);
    // No case expects pid 0, so falling back to 0 makes an unexpected refusal show up as a
    // mismatch.
    if (c.pid) EXPECT_EQ(r.value_or(0), *c.pid) << c.text;
    else EXPECT_EQ(r ? "" : r.error(), "bad pid") << c.text;
  }
}

// The array form goes by position: the hash is the fifth entry and the file name the eighth, so a
// four-entry array lacks the hash and is refused. In the object form, unknown members are ignored
// and a missing file name gives "ombrix". A duplicate name, a number as the version, a negative
// size or text after the closing brace makes the manifest invalid.
TEST(Manifest, ReadsObjectAndArrayFormsAndRefusesBadOnes) {
  // Sixty-four hex digits, the length of a SHA-256. It belongs to no file, as parsing judges the
  // form alone.
  const std::string sha(64, 'a');
  struct Case {
    std::string text;
    bool valid;
    std::string file;
  } cases[] = {
      {R"({"name":"ombrix","version":"1","sha256":")" + sha + R"("})", true, "ombrix"},
      {R"({"name":"ombrix","version":"1","sha256":")" + sha + R"(","file":"x","extra":[1]})", true, "x"},
      {R"(["ombrix","1","","",")" + sha + R"(",5,"t","f"])", true, "f"},
      {R"(["ombrix","1","",""])", false, ""},
      {R"({"name":"ombrix","version":"1"})", false, ""},
      {R"({"name":"ombrix","name":"o","version":"1","sha256":")" + sha + R"("})", false, ""},
      {R"({"name":"ombrix","version":1,"sha256":")" + sha + R"("})", false, ""},
      {R"({"name":"ombrix","version":"1","sha256":")" + sha + R"(","size":-1})", false, ""},
      {R"({"name":"ombrix","version":"1","sha256":")" + sha + R"("} x)", false, ""},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    EXPECT_EQ(m.has_value(), c.valid) << c.text;
    if (m) { EXPECT_EQ(m->file, c.file); }
  }
}

TEST(Manifest, WrittenInMemberOrderAndReadBack) {
  testkit::TempDir dir;
  Manifest m{"ombrix", "1.1.13", "7", "", std::string(64, 'b'), 9, "t", "ombrix", std::string(128, 'c')};
  // The folders "a" and "b" do not exist yet; write_manifest has to make them.
  ASSERT_TRUE(write_manifest(dir.path() / "a" / "b", m));
  const std::string text = testkit::slurp(dir.path() / "a" / "b" / "manifest.json");
  // The names are searched with their quotes, so a value that contains the same word cannot be
  // taken for the member.
  EXPECT_LT(text.find("\"name\""), text.find("\"version\""));
  EXPECT_LT(text.find("\"target\""), text.find("\"file\""));
  EXPECT_LT(text.find("\"file\""), text.find("\"sig\""));
  EXPECT_NE(text.back(), '\n');
  auto back = read_manifest(dir.path() / "a" / "b");
  ASSERT_TRUE(back);
  // The signed text holds every member but the signature, so this one comparison covers eight of
  // them and the next line the ninth.
  EXPECT_EQ(back->signed_text(), m.signed_text());
  EXPECT_EQ(back->sig, m.sig);
  // The signed text is the eight members without the signature.
  EXPECT_EQ(m.signed_text().find("sig"), std::string::npos);
  // A channel folder's manifest padded past the bound (white space JSON allows) is not read.
  {
    // The file ends up longer than the bound by the length of its JSON. The text would still
    // parse, so the size alone must be what makes the read fail.
    std::ofstream(dir.path() / "a" / "b" / "manifest.json", std::ios::app) << std::string(kMaxManifestBytes, ' ');
  }
  EXPECT_FALSE(read_manifest(dir.path() / "a" / "b"));
}

// Each case starts from a good build 100 and changes one thing. Where a later check is the target,
// the case signs the manifest again, because otherwise the signature check would answer first.
TEST(Verification, OnlyValidlySignedMatchingNewerBuildsPass) {
  testkit::TempDir dir;
  const std::string pub = *public_key_of(kKey);
  // The published builds carry the same version, so the build number decides: 100 passes, 50
  // passes as equal, 49 is older. In the "older version" case 1.1.9 is below 1.1.13, and its
  // higher build number 99 does not help.
  const BuildStamp running{"1.1.13", 50};
  struct Case {
    std::string name;
    // Gets the manifest by reference and the path of the build. The altered-byte case writes eight
    // bytes over seven, so both hash and size are wrong; the expected answer shows that the hash
    // is reported first.
    std::function<void(Manifest&, const fs::path&)> change;
    std::string problem;
  } cases[] = {
      {"good", [](Manifest&, const fs::path&) {}, ""},
      {"same build", [](Manifest& m, const fs::path&) { m.build = "50"; m.sig = *sign_manifest(m, kKey); }, ""},
      {"altered byte", [](Manifest&, const fs::path& f) { write(f, "build-B!"); }, "sha256 mismatch"},
      {"altered manifest", [](Manifest& m, const fs::path&) { m.rev = "other"; }, "bad signature"},
      {"other key", [](Manifest& m, const fs::path&) { m.sig = *sign_manifest(m, kOtherKey); }, "bad signature"},
      {"unsigned", [](Manifest& m, const fs::path&) { m.sig.clear(); }, "unsigned"},
      {"short signature", [](Manifest& m, const fs::path&) { m.sig.resize(126); }, "bad signature"},
      {"size", [](Manifest& m, const fs::path&) { m.size += 1; m.sig = *sign_manifest(m, kKey); }, "size mismatch"},
      {"older build", [](Manifest& m, const fs::path&) { m.build = "49"; m.sig = *sign_manifest(m, kKey); }, "older build"},
      {"older version",
       [](Manifest& m, const fs::path&) { m.version = "1.1.9"; m.build = "99"; m.sig = *sign_manifest(m, kKey); },
       "older build"},
  };
  for (const auto& c : cases) {
    // A folder for each case keeps a file altered by one from reaching the next.
    const fs::path f = dir.path() / c.name / "ombrix";
    Manifest m = publish_in(f.parent_path(), "build-B", kKey);
    c.change(m, f);
    EXPECT_EQ(verify_candidate(m, f, pub, running), c.problem) << c.name;
  }
  Manifest m = publish_in(dir.path() / "nokey", "build-B", kKey);
  // Without a release key even a correctly signed build is refused, with a reason of its own and
  // not "bad signature".
  EXPECT_EQ(verify_candidate(m, dir.path() / "nokey" / "ombrix", "", running), "no release key");
  // Version parts are compared as numbers: 10 is above 9, although as text "1.10.0" sorts before
  // "1.9.9". The version also outranks the build number, here 0 against 9.
  EXPECT_GT(compare_builds({"1.10.0", 0}, {"1.9.9", 9}), 0);
  // A missing version part counts as zero, so these two are the same build.
  EXPECT_EQ(compare_builds({"1.1", 3}, {"1.1.0", 3}), 0);
}

// Builds up all four kinds of source step by step, then checks the order in which they are listed
// and which one is chosen. A source with a problem stays in the list with its reason; choosing is
// what passes over it.
TEST(UpdateSources, FoundInOrderAndOnlyVerifiedOnesOffered) {
  testkit::TempDataDir data;
  testkit::TempDir tree;
  ReleaseKey key(tree.path(), kKey);
  // The running build sits nine folders deep.
  fs::path exe_folder = tree.path();
  // Gives the path d1/d2/…/d9 below the temporary folder, deep enough to hold one ancestor within
  // reach and one beyond it.
  for (int i = 1; i <= 9; ++i) exe_folder /= "d" + std::to_string(i);
  const fs::path exe = exe_folder / "ombrix";
  write(exe, "build-A");
  EXPECT_TRUE(update_candidates(exe).empty());

  // "dist" held by the eighth ancestor is out of reach; by the seventh it is found.
  fs::path up = exe_folder;
  // Eight steps up from d9 end at d1, the eighth ancestor. The folder d2 below it is the seventh
  // and the last one searched.
  for (int i = 0; i < 8; ++i) up = up.parent_path();
  publish_in(up / "dist" / "ombrix", "dist-far", kKey);
  EXPECT_TRUE(update_candidates(exe).empty());
  // The far folder is still there, so the "dist" entry checked below must come from this nearer
  // one.
  publish_in(up / "d2" / "dist" / "ombrix", "dist-near", kKey);

  // "env": trimmed; a file instead of a folder gives nothing.
  publish_in(tree.path() / "env chan", "env-build", kKey);
  // The folder's name has a space inside it, which must survive when the white space around the
  // value is trimmed.
  Env env("OMBRIX_CHANNEL", "  " + (tree.path() / "env chan").string() + " \n");
  // "channel": unsigned, so it counts only for has_channel.
  write(data.data() / "channel" / "ombrix", "channel-unsigned");
  // "next": the staged file with its signed manifest in the staging folder.
  Manifest next = publish_in(tree.path() / "published", "next-build", kKey);
  // copy_file does not make folders, so the staging folder has to exist first.
  fs::create_directories(staging_dir());
  fs::copy_file(tree.path() / "published" / "ombrix", staging_dir() / "ombrix.next");
  ASSERT_TRUE(write_manifest(staging_dir(), next));

  auto all = update_candidates(exe);
  std::vector<std::string> sources, problems;
  // Both lists grow in the same step, so the same index names one candidate in each.
  for (const auto& c : all) sources.push_back(c.source), problems.push_back(c.problem);
  EXPECT_EQ(sources, (std::vector<std::string>{"next", "channel", "env", "dist"}));
  // The channel holds a build without any manifest, which counts as unsigned.
  EXPECT_EQ(problems, (std::vector<std::string>{"", "unsigned", "", ""}));
  EXPECT_EQ(all[3].path, up / "d2" / "dist" / "ombrix" / "ombrix");

  // The first verified one that differs from the running build; the same bytes never count.
  EXPECT_EQ(choose_update(all, *file_sha256(exe))->source, "next");
  // Passes the staged build's own hash, in capitals, as that of the running build. Hash comparison
  // ignores case, so "next" is the same build and is passed over; "channel" is unsigned, which
  // leaves "env".
  std::string upper = next.sha256;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(choose_update(all, upper)->source, "env");

  // This covers the variable set by the earlier Env and is destroyed before it, so the outer value
  // comes back first and the original after that.
  Env file_not_folder("OMBRIX_CHANNEL", (tree.path() / "env chan" / "ombrix").string());
  for (const auto& c : update_candidates(exe)) EXPECT_NE(c.source, "env");
}

// The running build's stamp sets the floor below which nothing is offered. It is read from the
// manifest in the executable's folder, and counts only while the hash there matches the file.
TEST(UpdateSources, RunningBuildStampComesFromItsOwnSignedManifest) {
  testkit::TempDir tree;
  ReleaseKey key(tree.path(), kKey);
  Manifest own = publish_in(tree.path() / "app", "build-A", kKey, "500");
  EXPECT_EQ(running_build(tree.path() / "app" / "ombrix").build, 500u);
  // A channel build older than the running one is not offered.
  publish_in(tree.path() / "chan", "build-old", kKey, "400");
  Env env("OMBRIX_CHANNEL", (tree.path() / "chan").string());
  auto all = update_candidates(tree.path() / "app" / "ombrix");
  ASSERT_EQ(all.size(), 1u);
  // The older build is still listed, which lets the status name the reason.
  EXPECT_EQ(all[0].problem, "older build");
  // A manifest that does not describe the running file gives build 0.
  write(tree.path() / "app" / "ombrix", "build-A2");
  // The manifest beside the file still says 500, but its hash is that of the former bytes.
  EXPECT_EQ(running_build(tree.path() / "app" / "ombrix").build, 0u);
}

// Checks that the permissions of the folder, its files, its ancestors and a link's target are
// judged on top of the signature: the build here is correctly signed in every case.
TEST(UpdateSources, AWayOthersCanWriteIsSkippedWithItsReason) {
  struct Case {
    std::string name;
    // Runs after publication and leaves content and signature alone, so a refusal can only come
    // from where the files lie and who may write them.
    std::function<void(const fs::path& chan)> loosen;
    bool skipped;
  } cases[] = {
      {"private", [](const fs::path&) {}, false},
      {"folder writable by the group", [](const fs::path& c) { ::chmod(c.c_str(), 0775); }, true},
      {"file writable by others", [](const fs::path& c) { ::chmod((c / "ombrix").c_str(), 0646); }, true},
      {"manifest writable by others", [](const fs::path& c) { ::chmod((c / "manifest.json").c_str(), 0666); }, true},
      {"an ancestor writable by all", [](const fs::path& c) { ::chmod(c.parent_path().c_str(), 0777); }, true},
      // A sticky shared folder (as /tmp) protects what this user owns in it.
      {"an ancestor sticky and writable by all", [](const fs::path& c) { ::chmod(c.parent_path().c_str(), 01777); }, false},
      {"reached through a link into a shared folder",
       [](const fs::path& c) {
         // The real channel moves to a folder named "shared" within the outer "shared" and is
         // opened to all; a link takes its old place. The folders on the link's own path stay
         // private, so the check has to look at where the link leads.
         fs::rename(c, c.parent_path() / "shared");
         ::chmod((c.parent_path() / "shared").c_str(), 0777);
         fs::create_directory_symlink(c.parent_path() / "shared", c);
       },
       true},
  };
  for (const auto& c : cases) {
    testkit::TempDataDir data;
    testkit::TempDir tree;
    ReleaseKey key(tree.path(), kKey);
    write(tree.path() / "app" / "ombrix", "build-A");
    // The extra level gives the channel an ancestor whose mode a case can change without touching
    // the temporary folder itself.
    const fs::path chan = tree.path() / "shared" / "chan";
    publish_in(chan, "build-B", kKey);
    c.loosen(chan);
    Env env("OMBRIX_CHANNEL", chan.string());
    auto all = update_candidates(tree.path() / "app" / "ombrix");
    // A skipped source remains a candidate with its reason, so that the status can say why nothing
    // is offered.
    ASSERT_EQ(all.size(), 1u) << c.name;
    EXPECT_EQ(all[0].problem.starts_with("unsafe: "), c.skipped) << c.name << ": " << all[0].problem;
    EXPECT_EQ(choose_update(all, "") != nullptr, !c.skipped) << c.name;
    if (c.skipped) {
      // The reason has to reach two places: the log, which names the source, and the sentence
      // shown to the user.
      EXPECT_NE(testkit::slurp(data.data() / "ombrix.log").find("update source env skipped: "), std::string::npos) << c.name;
      EXPECT_TRUE(refusal_words(all[0], {}).starts_with("The env build was skipped: ")) << refusal_words(all[0], {});
      EXPECT_NE(refusal_words(all[0], {}).find("can be written by other users"), std::string::npos) << c.name;
    }
    ::chmod(chan.parent_path().c_str(), 0700);
  }
}

namespace {

// Runs `f` on a thread of its own: false when it has not returned within `limit`. The thread is
// then left behind, as a call stuck on a FIFO or reading an endless device would hold the test for
// ever.
bool returns_within(std::chrono::seconds limit, std::function<void()> f) {
  // Shared with the thread, because on a timeout this function returns while the thread still
  // runs, and a promise on this stack would then be gone when the thread used it.
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  // The thread takes its own copy of `f`. What `f` captures must also outlive the caller, since
  // the thread may be left behind.
  std::thread([done, f = std::move(f)] {
    f();
    // Set after `f` has returned. It also orders memory, so a caller that got true can read what
    // `f` wrote without a lock.
    done->set_value();
  }).detach();
  // The future of a promise does not wait when destroyed. One from std::async would, and would
  // bring back the hang this function is there to avoid.
  return returned.wait_for(limit) == std::future_status::ready;
}

}  // namespace

// Each case spoils one file of a good channel. The reader must refuse by file type and size before
// it reads, and report a reason that names the file.
TEST(UpdateSources, AChannelFolderOfHostileFilesReadsAsUnreadableAndNeverHangs) {
  auto fifo = [](const fs::path& p) {
    // mkfifo fails on a path that exists, so the published file goes first.
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  };
  auto link_to = [](const char* target) {
    // Captures the pointer and not a copy of the text, so the target must be a literal or
    // something else that outlives the cases.
    return [target](const fs::path& p) {
      fs::remove(p);
      fs::create_symlink(target, p);
    };
  };
  // The text is captured by value, since the parameter is gone by the time the case runs. The two
  // nested-array cases fall on either side of the size bound of 65536: 200,000 bytes are refused
  // by size, while 60,000 bytes get as far as the parser, which has to cope with the depth.
  auto text = [](std::string t) { return [t](const fs::path& p) { write(p, t); }; };
  // Growing a file this way writes no data, so on a file system with sparse files 1 TiB takes next
  // to no space. The counts are shifted as 64-bit values because 1 << 40 does not fit an int.
  auto sparse = [](uint64_t bytes) { return [bytes](const fs::path& p) { fs::resize_file(p, bytes); }; };
  struct Case {
    std::string name;
    std::string file;  // the channel's file that is spoilt
    std::function<void(const fs::path&)> spoil;
    std::string why;  // what the reason says
  } cases[] = {
      {"a FIFO as the manifest", "manifest.json", fifo, "manifest.json: not a regular file"},
      {"the manifest a link to /dev/zero", "manifest.json", link_to("/dev/zero"), "manifest.json: not a regular file"},
      {"the manifest a link to /dev/urandom", "manifest.json", link_to("/dev/urandom"),
       "manifest.json: not a regular file"},
      {"100,000 nested arrays", "manifest.json", text(std::string(100000, '[') + std::string(100000, ']')),
       "manifest.json: larger than 65536 bytes"},
      {"30,000 nested arrays within the size bound", "manifest.json",
       text(std::string(30000, '[') + std::string(30000, ']')), "manifest.json is not a manifest"},
      {"a sparse manifest of 1 TiB", "manifest.json", sparse(uint64_t{1} << 40), "manifest.json: larger than 65536 bytes"},
      {"an HTML page as the manifest", "manifest.json", text("<html><body>moved</body></html>"),
       "manifest.json is not a manifest"},
      {"a FIFO as the build", "ombrix", fifo, "ombrix: not a regular file"},
      {"the build a link to /dev/zero", "ombrix", link_to("/dev/zero"), "ombrix: not a regular file"},
      {"a sparse build of 2 GiB", "ombrix", sparse(uint64_t{2} << 30), "ombrix: larger than 1073741824 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDataDir data;
    testkit::TempDir tree;
    ReleaseKey key(tree.path(), kKey);
    write(tree.path() / "app" / "ombrix", "build-A");
    const fs::path chan = tree.path() / "chan";
    publish_in(chan, "build-B", kKey);
    c.spoil(chan / c.file);
    // An ASSERT that fails inside a spoiler leaves just that lambda, so the test has to stop
    // itself here.
    if (::testing::Test::HasFatalFailure()) return;
    Env env("OMBRIX_CHANNEL", chan.string());
    // Results are shared with the worker thread for the same reason as the promise: a thread left
    // behind may still write to them after the test has returned.
    struct Seen {
      std::vector<UpdateCandidate> all;
      core::json status;
    };
    auto seen = std::make_shared<Seen>();
    const fs::path exe = tree.path() / "app" / "ombrix";
    // Everything the call needs is captured by value, so nothing on this stack is used if the
    // limit runs out.
    ASSERT_TRUE(returns_within(std::chrono::seconds(60), [seen, exe] {
      seen->all = update_candidates(exe);
      seen->status = patch_status();
    })) << "the sources and the status were not read within a minute";
    ASSERT_EQ(seen->all.size(), 1u);
    const UpdateCandidate& u = seen->all[0];
    EXPECT_EQ(u.source, "env");
    EXPECT_NE(u.problem.find(c.why), std::string::npos) << u.problem;
    // The spoilt source is listed above, but nothing is chosen from it.
    EXPECT_EQ(choose_update(seen->all, ""), nullptr);
    const std::string words = refusal_words(u, {});
    EXPECT_TRUE(words.starts_with("The env build cannot be read: " + chan.string() + "/")) << words;
    // The settings page's line: a channel that is there but unreadable, nothing offered.
    EXPECT_EQ(seen->status["has_channel"], true);
    EXPECT_EQ(seen->status["ready"], false);
    // The status must give the same sentence as refusal_words, so both places explain the refusal
    // alike.
    EXPECT_EQ(seen->status["reason"], words);
  }
}

namespace {

// What an update would run: the bytes behind the descriptor handed to `start`, and its arguments.
struct Started {
  // Stays 0 when an update is refused before anything would be started.
  int calls = 0;
  std::string bytes;
  std::vector<std::string> args;
  // The returned steps keep a pointer to this object, so it must stay in place until apply_update
  // is done. `checked` runs after a candidate has passed its checks and before it is copied; it
  // may be left empty.
  ApplySteps steps(std::function<void(const UpdateCandidate&)> checked = nullptr) {
    return {std::move(checked), [this](int fd, const std::vector<std::string>& a) -> std::expected<void, std::string> {
              ++calls;
              // Reads by descriptor and not by path, so these are the bytes that would run,
              // whatever now bears the file's name. It has to happen during the call, while the
              // descriptor is open.
              bytes = testkit::slurp("/proc/self/fd/" + std::to_string(fd));
              args = a;
              // Reports success without starting a process, so the swap itself never happens in
              // these tests.
              return {};
            }};
  }
};

}  // namespace

// The file is replaced at the one moment that matters, between check and copy. Staging must
// compare the copy with what was checked, and start nothing when they differ.
TEST(Apply, OnlyTheCheckedBytesAreStagedAndRun) {
  struct Case {
    std::string name;
    std::string swap_in;  // written over the candidate between its check and its copy ("" for none)
  } cases[] = {{"untouched", ""}, {"replaced after the check", "evil-build"}, {"one byte added", "build-B\n"}};
  for (const auto& c : cases) {
    testkit::TempDataDir data;
    testkit::TempDir tree;
    ReleaseKey key(tree.path(), kKey);
    const fs::path own = tree.path() / "app" / "ombrix";
    write(own, "build-A");
    publish_in(data.data() / "channel", "build-B", kKey);
    Started started;
    // The hook is called with the candidate about to be staged, which at this point has no
    // problem.
    auto r = apply_update(own, *file_sha256(own), started.steps([&](const UpdateCandidate& u) {
      EXPECT_EQ(u.problem, "");
      if (c.swap_in.empty()) return;
      // The new bytes are written under another name and renamed over the build. The path then
      // leads to a different file, while a descriptor opened earlier still reaches the old one.
      write(u.path.parent_path() / "swap-in", c.swap_in);
      fs::rename(u.path.parent_path() / "swap-in", u.path);
    }));
    // The running build's folder is never touched: its manifest keeps setting the floor.
    EXPECT_EQ(std::distance(fs::directory_iterator(own.parent_path()), fs::directory_iterator()), 1) << c.name;
    if (c.swap_in.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(started.calls, 1);
      EXPECT_EQ(started.bytes, "build-B");
      // The arguments of the swap: its mode, the process it has to wait for, and the file it will
      // replace.
      EXPECT_EQ(started.args, (std::vector<std::string>{"--patch-swap", std::to_string(::getpid()), own.string()}));
      EXPECT_EQ(testkit::slurp(staging_dir() / "ombrix.next"), "build-B");
      // Only the owner may enter or change the staging folder, since the file in it is about to be
      // run.
      EXPECT_EQ(fs::status(staging_dir()).permissions() & fs::perms::all, fs::perms(0700));
      // The manifest is staged with the build, and its hash must be that of the copy, because the
      // swap verifies against it.
      EXPECT_EQ(read_manifest(staging_dir())->sha256, *file_sha256(staging_dir() / "ombrix.next"));
    } else {
      ASSERT_FALSE(r) << c.name;
      // The added byte makes the build eight bytes instead of the signed seven; both replaced
      // builds end in this same message.
      EXPECT_EQ(r.error(), "stage next: the channel build changed after it was checked") << c.name;
      EXPECT_EQ(started.calls, 0) << c.name;
      // Nothing staged, no partial copy left.
      EXPECT_EQ(std::distance(fs::directory_iterator(staging_dir()), fs::directory_iterator()), 0) << c.name;
    }
  }
}

// The floor moves with the swap and not with staging. Otherwise a staged build that never took
// over would block updates the running build could still accept.
TEST(Apply, AStagedUpdateThatNeverSwappedLeavesTheFloorWhereItWas) {
  testkit::TempDataDir data;
  testkit::TempDir tree;
  ReleaseKey key(tree.path(), kKey);
  // Build A (500) runs; build B (600) is staged but its swap never happens.
  publish_in(tree.path() / "app", "build-A", kKey, "500");
  const fs::path own = tree.path() / "app" / "ombrix";
  publish_in(data.data() / "channel", "build-B", kKey, "600");
  Started started;
  ASSERT_TRUE(apply_update(own, *file_sha256(own), started.steps()));
  // Still 500 and not 600, as the stamp is read beside the executable and the staged manifest lies
  // elsewhere.
  EXPECT_EQ(running_build(own).build, 500u);
  // A signed build 400 now in the channel is still older than A.
  publish_in(data.data() / "channel", "build-C", kKey, "400");
  auto all = update_candidates(own);
  // Build B is still staged, so it is listed before the build that took its place in the channel.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].source, "next");
  EXPECT_EQ(all[0].problem, "");
  EXPECT_EQ(all[1].problem, "older build");
  // Build stamps are seconds since 1970: 400 s are 6 min 40 s, shown as 00:06, and 500 s are 8 min
  // 20 s, shown as 00:08. The version is written out here, so the text has to change together with
  // kVersion.
  EXPECT_EQ(refusal_words(all[1], running_build(own)),
            "The channel build 1.1.13 (built 1970-01-01 00:06 UTC) is older than the running build 1.1.13 (built "
            "1970-01-01 00:08 UTC).");
}

TEST(Swap, ReplacesOnlyWithTheSignedBytes) {
  testkit::TempDir dir;
  Manifest m = publish_in(dir.path() / "stage", "new-build", kKey);
  const fs::path dest = dir.path() / "app" / "ombrix";
  write(dest, "old-build");
  // A staged file changed after signing: nothing is replaced, no sibling is left.
  write(dir.path() / "tampered" / "ombrix", "new-buildX");
  // The manifest describes "new-build", while the file has one more byte.
  auto bad = replace_verified(dir.path() / "tampered" / "ombrix", dest, m);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("verify"));
  EXPECT_EQ(testkit::slurp(dest), "old-build");
  // The one entry is the destination itself; a temporary copy left beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest.parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(replace_verified(dir.path() / "stage" / "ombrix", dest, m));
  EXPECT_EQ(testkit::slurp(dest), "new-build");
  // The staged file was written without execute permission, so the swap must set the mode itself.
  EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms(0755));
}

TEST(Swap, WaitEndsWhenTheProcessEndsAndAtOnceForNoProcess) {
  pid_t child = ::fork();
  if (child == 0) {
    ::usleep(200 * 1000);
    // Leaves without the exit handlers and stream flushes inherited from the test program, which
    // would otherwise run in the child as well.
    std::_Exit(0);
  }
  auto t0 = std::chrono::steady_clock::now();
  // The child has not been reaped yet, so when it ends it stays behind as a zombie that kill(pid,
  // 0) still finds. The wait must count that as ended.
  wait_for_exit(static_cast<uint32_t>(child), 80, 150);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The child sleeps for 200 ms, but the clock starts after the fork, so part of that may have
  // passed already; 50 ms are allowed for it.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  int status = 0;
  ::waitpid(child, &status, 0);
  t0 = std::chrono::steady_clock::now();
  wait_for_exit(4194304 + 7);  // above the kernel's pid limit: no such process
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST(Swap, StaleNextRemovedOnlyWhenIdentical) {
  testkit::TempDataDir data;
  testkit::TempDir dir;
  const fs::path exe = dir.path() / "ombrix";
  const fs::path next = staging_dir() / "ombrix.next";
  write(exe, "same");
  write(next, "same");
  // The staged file equals the running one, so its update has taken place and the copy is of no
  // more use.
  clear_stale_next(exe);
  EXPECT_FALSE(fs::exists(next));
  write(next, "different");
  // A staged file with other bytes may be an update still to come, so it stays.
  clear_stale_next(exe);
  EXPECT_TRUE(fs::exists(next));
  // Only the installed name clears it.
  write(dir.path() / "other", "different");
  // "other" has the same bytes as the staged file, so the name alone keeps it from being cleared.
  clear_stale_next(dir.path() / "other");
  EXPECT_TRUE(fs::exists(next));
}

// A staged or setup name, in whatever case, maps to "ombrix" in its own folder. Once an installed
// copy exists, the setup name leads to that copy instead, as the last two lines show with the same
// input.
TEST(Swap, DestinationByRunningName) {
  testkit::TempDataDir data;
  EXPECT_EQ(swap_destination("/a/ombrix"), fs::path("/a/ombrix"));
  EXPECT_EQ(swap_destination("/a/OMBRIX.next"), fs::path("/a/ombrix"));
  EXPECT_EQ(swap_destination("/a/ombrix-setup"), fs::path("/a/ombrix"));
  write(install_dir() / "ombrix", "installed");
  EXPECT_EQ(swap_destination("/a/ombrix-setup"), install_dir() / "ombrix");
}

// ---- installation

namespace {

// What the shell hands an installation: a window class and a mark of its own, to see them land.
Surroundings browser_around() {
  Surroundings s;
  s.app_id = "ombrix.TestClass";
  // Not a real image: the test expects these bytes back unchanged in the installed icon.
  s.mark_png = "mark bytes";
  return s;
}

// HOME, the XDG folders and LOCALAPPDATA inside one temporary folder.
struct UserFolders {
  // Must come first: the members below read its path when they are made. As they are destroyed
  // before it, the environment is restored before the folder goes away.
  testkit::TempDataDir data;
  Env home{"HOME", (data.base() / "home").string()};
  Env xdg_data{"XDG_DATA_HOME", (data.base() / "home" / "share").string()};
  Env xdg_config{"XDG_CONFIG_HOME", (data.base() / "home" / "config").string()};
};

}  // namespace

TEST(Install, InstallsEntriesRecordAndIdAndReinstallKeepsTheId) {
  UserFolders u;
  // Written before installing, since it decides where the desktop entry goes. The value needs
  // $HOME replaced and its space kept.
  write(u.data.base() / "home" / "config" / "user-dirs.dirs", "# made by a test\nXDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n");
  EXPECT_EQ(desktop_folder(), u.data.base() / "home" / "Work Desk");
  auto before = core::parse_lenient(install_info());
  EXPECT_EQ((*before)["installed"], false);
  // Asking for the information must not create an id; installing does.
  EXPECT_TRUE((*before)["install_id"].is_null());

  auto exe = install_for_user(true, browser_around());
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(*exe, install_dir() / "ombrix");
  EXPECT_EQ(install_dir(), u.data.base() / "Programs" / "ombrix");
  EXPECT_EQ(fs::status(*exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const std::string entry = testkit::slurp(applications_entry());
  EXPECT_NE(entry.find("Exec=\"" + exe->string() + "\"\n"), std::string::npos);
  // The menu and the desktop get the same text, so the checks on `entry` below hold for both.
  EXPECT_EQ(testkit::slurp(desktop_entry()), entry);
  // The icon and window class the entries name are the browser's, as handed in.
  EXPECT_NE(entry.find("Icon=" + (install_dir() / "ombrix.png").string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(testkit::slurp(install_dir() / "ombrix.png"), "mark bytes");
  EXPECT_NE(entry.find("StartupWMClass=ombrix.TestClass\n"), std::string::npos) << entry;
  auto record = core::parse_strict(testkit::slurp(uninstall_record()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 11u);
  // The path is in quotes because it may contain spaces. This command removes without asking,
  // whereas the menu action further down adds "--confirm".
  EXPECT_EQ((*record)["UninstallString"], "\"" + exe->string() + "\" --uninstall");
  // The date is that of the test run, so only its eight digits are counted.
  EXPECT_EQ((*record)["InstallDate"].get<std::string>().size(), 8u);
  auto info = core::parse_lenient(install_info());
  EXPECT_EQ((*info)["installed"], true);
  const std::string id = (*info)["install_id"];
  EXPECT_EQ(read_install_id(u.data.data() / "install_id"), id);

  ASSERT_TRUE(install_for_user(false, browser_around()));
  // The id stays the same across a reinstall, because an existing valid file is kept.
  EXPECT_EQ(read_install_id(u.data.data() / "install_id"), id);

  // The menu entry's removal action asks first.
  EXPECT_NE(entry.find("Actions=uninstall;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\n[Desktop Action uninstall]\nName=Remove ombrix\nExec=\"" + exe->string() +
                       "\" --uninstall --confirm\n"),
            std::string::npos)
      << entry;
  // desktop-file-validate accepts the entry.
  ASSERT_EQ(::access("/usr/bin/desktop-file-validate", X_OK), 0) << "desktop-file-validate (desktop-file-utils) is needed";
  {
    // The path is quoted for the shell, and error output is joined to standard output so that both
    // are captured.
    const std::string cmd = "/usr/bin/desktop-file-validate '" + applications_entry().string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // All output is read before this call, so the validator cannot stall on a full pipe. The
    // result is 0 only if it ended normally with exit code 0.
    EXPECT_EQ(::pclose(p), 0) << out;
    // Warnings may come with exit code 0, so the output must be empty as well.
    EXPECT_EQ(out, "");
  }

  uninstall();
  EXPECT_FALSE(fs::exists(applications_entry()));
  EXPECT_FALSE(fs::exists(desktop_entry()));
  EXPECT_FALSE(fs::exists(uninstall_record()));
  EXPECT_FALSE(fs::exists(install_dir()));
  // The id is left in the data folder, so a later installation finds it again.
  EXPECT_TRUE(fs::exists(u.data.data() / "install_id"));
}

TEST(Install, TheInstalledCopyKeepsABuildStampAndRefusesOlderBuilds) {
  UserFolders u;
  ReleaseKey key(u.data.base(), kKey);
  // From a build without a signed manifest (this test program): an unsigned record, stamped now.
  // The folders made are never writable by the group, whatever the umask.
  const mode_t mask = ::umask(002);
  // With this mask new folders would normally get mode 0775. The mask applies to the whole process
  // and is put back before the first ASSERT, which could leave the test early.
  auto exe = install_for_user(false, browser_around());
  ::umask(mask);
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(fs::status(install_dir()).permissions() & fs::perms::all, fs::perms(0755));
  // The parent counts too, because a build is skipped when others can write a folder above it.
  EXPECT_EQ(fs::status(install_dir().parent_path()).permissions() & fs::perms::all, fs::perms(0755));
  auto record = read_manifest(exe->parent_path());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->sha256, *file_sha256(*exe));
  // The stamp is the time of installation in seconds; ten minutes are allowed for a slow run.
  // Build 1700000000, published next, lies before that and is therefore older.
  EXPECT_GE(running_build(*exe).build, core::unix_secs() - 600);
  publish_in(u.data.data() / "channel", "build-old", kKey, "1700000000");
  auto all = update_candidates(*exe);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].problem, "older build");
  // Reinstalling the same bytes keeps the stamp; a record for other bytes counts for nothing.
  const uint64_t stamp = running_build(*exe).build;
  ASSERT_TRUE(install_for_user(false, browser_around()));
  EXPECT_EQ(running_build(*exe).build, stamp);
  write(*exe, "changed");
  EXPECT_EQ(running_build(*exe).build, 0u);

  // From a published build: its signed manifest travels along.
  testkit::TempDir tree;
  Manifest published = publish_in(tree.path() / "pub", "build-P", kKey, "1800000000");
  write(tree.path() / "inst" / "ombrix", "build-P");
  // The manifest is looked up beside the first path, and the second holds the same bytes.
  // Signature and build number come over unchanged, so the installed copy can still be verified.
  auto carried = install_record(tree.path() / "pub" / "ombrix", tree.path() / "inst" / "ombrix");
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->sig, published.sig);
  EXPECT_EQ(carried->build, "1800000000");
}

TEST(Install, RemovalNeverFollowsALinkOrTakesAForeignFolder) {
  UserFolders u;
  testkit::TempDir elsewhere;
  write(elsewhere.path() / "ombrix", "keep");
  // Only the parent is made, because the link itself has to take the install folder's place.
  fs::create_directories(install_dir().parent_path());
  fs::create_directory_symlink(elsewhere.path(), install_dir());
  EXPECT_FALSE(is_our_install_folder(install_dir()));
  // Following the link would delete "ombrix" in the other folder, which looks just like an
  // installed program.
  uninstall();
  EXPECT_EQ(testkit::slurp(elsewhere.path() / "ombrix"), "keep");
  // Removes the link and not the folder it leads to, which makes room for a real folder in the
  // next part.
  fs::remove(install_dir());
  // A folder without our executable is not ours.
  write(install_dir() / "notes.txt", "mine");
  uninstall();
  EXPECT_TRUE(fs::exists(install_dir() / "notes.txt"));
}

// Capitals become lower case and white space around the id is dropped. The last three cases are
// one digit short, have the right 36 characters but lack the first hyphen, and contain a letter
// that is not a hex digit.
TEST(Install, InstallIdFileRules) {
  testkit::TempDataDir data;
  struct Case {
    std::string text;
    std::optional<std::string> id;
  } cases[] = {
      {"0123ABCD-0000-4000-8000-00000000BEEF\n", "0123abcd-0000-4000-8000-00000000beef"},
      {"  0123abcd-0000-4000-8000-00000000beef  ", "0123abcd-0000-4000-8000-00000000beef"},
      {"0123abcd-0000-4000-8000-00000000bee", {}},
      {"0123abcd00000-4000-8000-00000000beef", {}},
      {"0123abcg-0000-4000-8000-00000000beef", {}},
  };
  for (const auto& c : cases) {
    write(data.data() / "install_id", c.text);
    EXPECT_EQ(read_install_id(data.data() / "install_id"), c.id) << c.text;
  }
  // An invalid file is replaced by a fresh id.
  auto fresh = ensure_install_id();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(read_install_id(data.data() / "install_id"), *fresh);
  // A second call must return the stored id and not make another.
  EXPECT_EQ(ensure_install_id().value_or(""), *fresh);
}

TEST(Install, ExecQuotingFollowsTheDesktopEntryRules) {
  const std::string t = desktop_entry_text("/home/a b/$x/50%/q\"/ombrix", "/i.png", "ombrix.Desktop");
  // Two rules apply one after the other: quoting puts a backslash before a dollar or quote sign,
  // then the entry's string escaping doubles that backslash, so the file has two before each. A
  // percent sign is doubled because a single one would start a field code.
  EXPECT_NE(t.find("Exec=\"/home/a b/\\\\$x/50%%/q\\\\\"/ombrix\"\n"), std::string::npos) << t;
  auto v = uninstall_values("/p/ombrix", "/p", "20260305", 10485760);
  // 10485760 bytes are 10240 KiB, and the expected value is 180 more, so the entry is not just the
  // size of the executable.
  EXPECT_EQ(v["EstimatedSize"], 10420);
  EXPECT_EQ(v["InstallDate"], "20260305");
  // When the size is unknown, a fixed figure is used instead.
  EXPECT_EQ(uninstall_values("/p/ombrix", "/p", "x", std::nullopt)["EstimatedSize"], 20687);
}

// ---- the installer's protocol and loop

TEST(SetupProtocol, PathsAndBodies) {
  testkit::TempDataDir data;
  // Repeated and trailing slashes and the query do not count, but the names of the calls are case
  // sensitive. The desktop word is not: "nodesk" or "0" turns the entry off and any other word
  // leaves it on. In a body only the JSON value false turns it off; the text "no" does not.
  struct Case {
    std::string uri, body;
    std::string reply;   // "info", "ok", "unknown" or "router"
    std::string event;   // "" for none
    // Compared for Install alone, as the other events carry no such choice.
    bool desktop = true;
  } cases[] = {
      {"/setup/api/info", "", "info", ""},
      {"//setup/api/info/", "", "info", ""},
      {"/setup/api/info?x=1", "", "info", ""},
      {"/setup/api/install/DESK", "", "ok", "Install", true},
      {"/setup/api/install//desk/", "", "ok", "Install", true},
      {"/setup/api/install/NoDesk", "", "ok", "Install", false},
      {"/setup/api/install/0", "", "ok", "Install", false},
      {"/setup/api/install", "{\"desktop\": false}", "ok", "Install", false},
      {"/setup/api/install", "{\"desktop\": \"no\"}", "ok", "Install", true},
      {"/setup/api/install/yes", "", "ok", "Install", true},
      {"/setup/api/launch", "", "ok", "Launch"},
      {"/setup/api/portable", "", "ok", "Portable"},
      {"/setup/api/quit/", "", "ok", "Quit"},
      {"/setup/api/uninstall", "", "ok", "Uninstall"},
      {"/setup/api/Info", "", "unknown", ""},
      {"/setup/api/", "", "unknown", ""},
      {"/setup/api/installer", "", "unknown", ""},
      {"/setup/api", "", "router", ""},
      {"/setup.html", "", "router", ""},
      {"/scan/api/head", "", "router", ""},
  };
  for (const auto& c : cases) {
    SetupRoute r = setup_route(c.uri, c.body);
    // No reply at all means that the path is not the installer's and goes on to the router. The
    // information is known by its "dest" member; other replies are matched as compact text with
    // ascending keys. One that fits nothing is kept as it is, so a failure shows it.
    std::string reply = !r.reply ? "router"
                        : (*r.reply).contains("dest") ? "info"
                        : core::dump_compact(*r.reply) == "{\"ok\":true}" ? "ok"
                        : core::dump_compact(*r.reply) == "{\"error\":\"unknown\",\"ok\":false}" ? "unknown"
                                                                                                : core::dump_compact(*r.reply);
    EXPECT_EQ(reply, c.reply) << c.uri;
    EXPECT_EQ(r.event ? std::string(setup_event_name(*r.event)) : "", c.event) << c.uri;
    if (r.event && c.event == "Install") { EXPECT_EQ(std::get<setup_event::Install>(*r.event).desktop, c.desktop) << c.uri; }
  }
}

// Commands must match exactly, including case, and sit in a JSON object; anything else gives no
// event instead of an error.
TEST(SetupProtocol, MessagesAndCallers) {
  struct Case {
    std::string text, event;
    bool desktop = true;
  } cases[] = {
      {R"({"cmd":"setup-install"})", "Install", true},
      {R"({"cmd":"setup-install","desktop":"no"})", "Install", true},
      {R"({"cmd":"setup-install","desktop":false})", "Install", false},
      {R"({"cmd":"setup-info"})", "Info"},       {R"({"cmd":"setup-launch"})", "Launch"},
      {R"({"cmd":"setup-portable"})", "Portable"}, {R"({"cmd":"setup-quit"})", "Quit"},
      {R"({"cmd":"setup-uninstall"})", "Uninstall"},
      {R"({"cmd":5})", ""},                      {R"({"cmd":"Setup-Quit"})", ""},
      {R"(["setup-quit"])", ""},                 {"not json", ""},
  };
  for (const auto& c : cases) {
    auto e = setup_message(c.text);
    EXPECT_EQ(e ? std::string(setup_event_name(*e)) : "", c.event) << c.text;
    if (e && c.event == "Install") { EXPECT_EQ(std::get<setup_event::Install>(*e).desktop, c.desktop); }
  }
  // Has no headers that name a caller. That alone is no ground for refusal, so the page address
  // decides.
  platform::SchemeRequest plain{"GET", "/setup/api/info", {}, ""};
  // This request and the next differ from the plain one by a single header, which shows that
  // either header is enough to refuse even when the page address is right.
  platform::SchemeRequest cross{"GET", "/setup/api/info", {{"Origin", "https://evil.example"}}, ""};
  platform::SchemeRequest site{"GET", "/setup/api/info", {{"Sec-Fetch-Site", "cross-site"}}, ""};
  EXPECT_TRUE(setup_caller_trusted(plain, kSetupPage));
  EXPECT_TRUE(setup_caller_trusted(plain, std::string(kSetupPage) + "#x"));
  EXPECT_FALSE(setup_caller_trusted(plain, "https://evil.example/setup.html"));
  // Another page of the program itself is refused too: only the setup page may use these calls.
  EXPECT_FALSE(setup_caller_trusted(plain, "ombrix://ombrix.localhost/home.html"));
  EXPECT_FALSE(setup_caller_trusted(cross, kSetupPage));
  EXPECT_FALSE(setup_caller_trusted(site, kSetupPage));
}

// The loop is driven event by event with actions that only write down what they were asked to do,
// so neither threads nor windows are needed.
TEST(SetupLoop, BusyRulesAndExits) {
  testkit::TempDataDir data;
  std::vector<std::string> did;
  bool thread_starts = true;
  SetupActions act;
  // Reads `thread_starts` by reference, so the last part can make later starts fail by changing
  // the variable.
  act.start_install = [&](bool d) { did.push_back(std::string("install ") + (d ? "desk" : "nodesk")); return thread_starts; };
  act.run_script = [&](const std::string& s) { did.push_back(s.starts_with("window.__setup") ? "info" : "script " + s); };
  act.launch = [&](const fs::path& p) { did.push_back("launch " + p.filename().string()); };
  act.start_self_app = [&] { did.push_back("self --app"); };
  act.quit = [&](int code) { did.push_back("quit " + std::to_string(code)); };
  act.uninstall = [&] { did.push_back("uninstall"); };
  using namespace setup_event;
  struct Step {
    SetupEvent event;
    std::vector<std::string> effects;
  };
  // The steps of one call share a state, so each one depends on those before it. The effects are
  // cleared per step and must match exactly, including their order.
  auto run = [&](SetupState& st, std::vector<Step> steps) {
    for (auto& s : steps) {
      did.clear();
      handle_setup_event(s.event, st, act);
      for (auto& d : did)
        if (d.starts_with("script ")) d = "failure script";
      EXPECT_EQ(did, s.effects) << setup_event_name(s.event);
    }
  };
  SetupState st;
  // Installing makes the loop busy, and a failure ends that, so the next request is accepted. Info
  // and Quit are answered even while an installation runs.
  run(st, {{Install{true}, {"install desk"}},
           {Install{true}, {}},                 // the second copy of the same request
           {Launch{}, {}},                      // busy
           {Failed{"disk \"full\"\n"}, {"failure script"}},
           {Install{false}, {"install nodesk"}},
           {Info{}, {"info"}},
           {Quit{}, {"quit 0"}}});
  SetupState idle;
  // Launch has to find an installed file first. Finding none, it must neither quit nor stay busy,
  // or the user could not go on to install.
  run(idle, {{Launch{}, {}}});  // nothing installed: stays open and idle
  EXPECT_FALSE(idle.busy);
  write(install_dir() / "ombrix", "x");
  run(idle, {{Launch{}, {"launch ombrix", "quit 0"}}});
  SetupState portable;
  // The second request arrives after quitting was asked for and must not start another copy.
  run(portable, {{Portable{}, {"self --app", "quit 0"}}, {Portable{}, {}}});
  // Only the removal question removes, once; the installer's page never does.
  SetupState installer;
  run(installer, {{Uninstall{}, {}}});
  // The same event as above, but in the state where the user has been asked about removal.
  SetupState removal{.removal = true};
  run(removal, {{Uninstall{}, {"uninstall", "quit 0"}}, {Uninstall{}, {}}});
  // A thread that cannot start leaves the loop busy.
  thread_starts = false;
  SetupState stuck;
  run(stuck, {{Install{true}, {"install desk"}}, {Install{true}, {}}});
  // The failure text reaches the page as a JSON string, verbatim.
  EXPECT_NE(setup_failure_script("a\"b\\c\nd").find(R"("a\"b\\c\nd")"), std::string::npos);
}

// ---- the web-process extension beside the executable

TEST(Extension, ReplacedWhenItDiffersAndPrivateWhenTheFolderCannotBeWritten) {
  testkit::TempDataDir data;
  testkit::TempDir dir;
  // The private fallback folder is made below this one, so the test stays out of the user's real
  // runtime folder.
  Env runtime("XDG_RUNTIME_DIR", (data.base() / "run").string());
  fs::create_directories(data.base() / "run");
  ::chmod((data.base() / "run").c_str(), 0700);
  const fs::path exe = dir.path() / "app" / "ombrix";
  write(exe, "exe");
  const fs::path file = extension_dir_for(exe) / std::string(platform::web_extension_name());
  write(file, "an older extension");
  auto placed = ensure_web_extension(exe);
  // The result is the folder and not the library file in it, as the next line shows.
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, extension_dir_for(exe));
  EXPECT_EQ(testkit::slurp(file), std::string(platform::web_extension_bytes()));

  // The executable's "folder" is a file: nothing can be written beside it, so the extension goes
  // to the private per-user folder and nothing is started.
  write(dir.path() / "blocked", "a file");
  // A file in place of the folder makes the write fail for root as well, which removing
  // permissions would not do.
  auto elsewhere = ensure_web_extension(dir.path() / "blocked" / "ombrix");
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_TRUE(elsewhere->string().starts_with((data.base() / "run").string())) << *elsewhere;
  EXPECT_EQ(testkit::slurp(*elsewhere / std::string(platform::web_extension_name())),
            std::string(platform::web_extension_bytes()));
}

// An "ombrix-web" folder someone else made first, one others can write, or a link: the library is
// not written there (web processes would load what another user put in its place) but into the
// private folder.
TEST(Extension, AFolderThatIsNotTheProgramsOwnIsLeftForThePrivateOne) {
  testkit::TempDataDir data;
  testkit::TempDir dir;
  Env runtime("XDG_RUNTIME_DIR", (data.base() / "run").string());
  fs::create_directories(data.base() / "run");
  ::chmod((data.base() / "run").c_str(), 0700);
  // The other owner has to be an account that exists. Handing a folder to it needs root rights.
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> make;
  } cases[] = {
      {"another user's", [&](const fs::path& f) {
         fs::create_directories(f);
         ASSERT_EQ(::chown(f.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       }},
      {"open to all", [](const fs::path& f) {
         fs::create_directories(f);
         ::chmod(f.c_str(), 0777);
       }},
      {"a link", [&](const fs::path& f) {
         fs::create_directories(dir.path() / "elsewhere");
         fs::create_directory_symlink(dir.path() / "elsewhere", f);
       }},
  };
  for (const auto& c : cases) {
    const fs::path exe = dir.path() / c.name / "ombrix";
    // Written before the folder is prepared: this makes the parent in which the link of the last
    // case is placed.
    write(exe, "exe");
    c.make(extension_dir_for(exe));
    auto placed = ensure_web_extension(exe);
    ASSERT_TRUE(placed) << c.name << ": " << placed.error();
    EXPECT_TRUE(placed->string().starts_with((data.base() / "run").string())) << c.name << ": " << *placed;
    // The check follows links, so in the last case it also shows that nothing was written to the
    // folder behind the link.
    EXPECT_FALSE(fs::exists(extension_dir_for(exe) / std::string(platform::web_extension_name()))) << c.name;
  }
}
