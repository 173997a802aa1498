// The key-file backend of the seal, with no session bus in reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/random.h"
#include "kit/temp_dir.h"
#include "seal/seal.h"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A private config folder and no session bus, so the key file is the only backend in reach.
class KeyFileSeal : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so each one starts in a fresh folder without a key
  // file. The variables have to be in place before the first seal, since the key is expected under
  // XDG_CONFIG_HOME.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    seal::force_backend(seal::Backend::KeyFile);
  }
  // The forced backend outlives the fixture, so it goes back to Auto here.
  void TearDown() override { seal::force_backend(seal::Backend::Auto); }
  fs::path key() const { return seal::key_file_path(); }
  testkit::TempDir dir;
};

}  // namespace

TEST_F(KeyFileSeal, RoundTripsAnySizeAndCreatesPrivateKeyFile) {
  // The first round seals no bytes at all and also has to create the key; later rounds reuse it.
  for (size_t n : {0, 1, 31, 32, 65, 4096}) {
    auto plain = core::random_bytes(n);
    auto blob = seal::seal("OMBRIX wallet", plain);
    ASSERT_TRUE(blob) << n;
    // The overhead is the same at each size: 0 bytes give 33, 4096 give 4129.
    EXPECT_EQ(blob->size(), n + 33);
    auto back = seal::unseal("OMBRIX wallet", *blob);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, plain);
  }
  EXPECT_EQ(key(), dir.path() / "ombrix" / "seal.key");
  struct stat st {};
  ASSERT_EQ(::stat(key().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(KeyFileSeal, FreshNonceEachTime) {
  auto a = seal::seal("d", bytes("same"));
  auto b = seal::seal("d", bytes("same"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST_F(KeyFileSeal, RefusesOtherDescriptionAndEveryAlteredByte) {
  auto blob = seal::seal("OMBRIX wallet", bytes("{\"key\":[1,2,3]}"));
  ASSERT_TRUE(blob);
  // Near misses: a trailing space or another case counts as another description, so nothing is
  // trimmed or folded.
  for (const char* d : {"OMBRIX wallet ", "ombrix wallet", "", "OMBRIX blobs"}) {
    auto r = seal::unseal(d, *blob);
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error(), seal::Error::Damaged);
  }
  // One bit changes per round, on a fresh copy. Only the refusal is asserted, not its kind: byte 4
  // is the backend tag, where 2 becomes 3.
  for (size_t i = 0; i < blob->size(); ++i) {
    auto bad = *blob;
    bad[i] ^= 0x01;
    auto r = seal::unseal("OMBRIX wallet", bad);
    ASSERT_FALSE(r) << "byte " << i;
  }
  // Prefixes: none, one ending just before the tag at index 4, one a byte short of the smallest
  // blob (33), and one missing its last byte (15 + 33 - 1 = 47).
  for (size_t n : {size_t{0}, size_t{4}, size_t{32}, blob->size() - 1}) {
    auto r = seal::unseal("OMBRIX wallet", std::span(blob->data(), n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error(), seal::Error::Damaged);
  }
}

TEST_F(KeyFileSeal, MissingKeyIsNeverRecreatedByUnseal) {
  auto blob = seal::seal("d", bytes("secret"));
  ASSERT_TRUE(blob);
  fs::remove(key());
  auto r = seal::unseal("d", *blob);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), seal::Error::NoKey);
  EXPECT_FALSE(fs::exists(key()));
  // A new seal makes a new key, and the old blob stays closed.
  ASSERT_TRUE(seal::seal("d", bytes("x")));
  // A key exists again, but not the one that sealed this blob, so the error moves from NoKey to
  // Damaged.
  auto again = seal::unseal("d", *blob);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), seal::Error::Damaged);
}

TEST_F(KeyFileSeal, UntrustedKeyFileIsRefusedAndKept) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  std::vector<Case> cases = {
      {"group readable", [](const fs::path& p) {
         // The unnamed stream closes at the end of its statement, so the 32 bytes are written
         // before the chmod. The length is right; only the mode is at fault.
         std::ofstream(p) << std::string(32, 'k');
         ::chmod(p.c_str(), 0640);
       }},
      {"31 bytes", [](const fs::path& p) {
         std::ofstream(p) << std::string(31, 'k');
         ::chmod(p.c_str(), 0600);
       }},
      {"symlink", [this](const fs::path& p) {
         // The target has the right length and mode, which leaves the link itself as the reason to
         // refuse.
         auto target = dir.path() / "elsewhere";
         std::ofstream(target) << std::string(32, 'k');
         ::chmod(target.c_str(), 0600);
         fs::create_symlink(target, p);
       }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (auto& c : cases) {
    fs::remove_all(dir.path() / "ombrix");
    fs::remove_all(dir.path() / "elsewhere");
    fs::create_directories(key().parent_path());
    c.make(key());
    // symlink_status looks at the link and not its target, so replacing the link with a regular
    // file would show.
    auto before = fs::symlink_status(key()).type();
    auto r = seal::seal("d", bytes("x"));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), seal::Error::KeyStore) << c.what;
    EXPECT_EQ(fs::symlink_status(key()).type(), before) << c.what;
  }
}

TEST_F(KeyFileSeal, ConcurrentFirstUseAgreesOnOneKey) {
  // Several processes seal at once with no key yet; every blob must open with the key that won.
  constexpr int kProcs = 8;
  std::vector<fs::path> outs;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcs; ++i) {
    outs.push_back(dir.path() / ("blob" + std::to_string(i)));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto b = seal::seal("d", bytes("p" + std::to_string(i)));
      // A child leaves by _exit so that it runs no destructors: TempDir's would otherwise run in
      // the child, on the folder all processes share.
      if (!b) ::_exit(3);
      std::ofstream f(outs.back(), std::ios::binary);
      f.write(reinterpret_cast<const char*>(b->data()), static_cast<std::streamsize>(b->size()));
      // Closing first flushes the stream, so a failed write shows in f.
      f.close();
      ::_exit(f ? 0 : 4);
    }
    pids.push_back(pid);
  }
  for (pid_t p : pids) {
    int st = 0;
    ASSERT_EQ(::waitpid(p, &st, 0), p);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  for (int i = 0; i < kProcs; ++i) {
    auto text = testkit::slurp(outs[i]);
    auto r = seal::unseal("d", bytes(text));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(std::string(r->begin(), r->end()), "p" + std::to_string(i));
  }
  int files = 0;
  for (auto& e : fs::directory_iterator(key().parent_path())) files += e.path().extension() == ".tmp";
  EXPECT_EQ(files, 0);
}

TEST_F(KeyFileSeal, AutoWithoutSessionBusUsesKeyFile) {
  seal::force_backend(seal::Backend::Auto);
  auto blob = seal::seal("d", bytes("x"));
  ASSERT_TRUE(blob);
  EXPECT_EQ((*blob)[4], 2);  // the key-file tag
  EXPECT_TRUE(fs::exists(key()));
  // A blob whose key is in the keyring cannot open without one.
  auto other = *blob;
  // Only the tag changes, yet the error is not Damaged: the tag picks the backend before the
  // contents are checked.
  other[4] = 1;
  auto r = seal::unseal("d", other);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), seal::Error::KeyringUnavailable);
}
