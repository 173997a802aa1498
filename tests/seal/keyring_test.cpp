// The Secret Service backend of the seal against a real gnome-keyring-daemon; run by
// keyring_session.sh inside its own D-Bus session. The cases run in order in one process.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/clock.h"
#include "seal/seal.h"

// Checks which key store the seal uses, and that a locked or silent keyring gives an error and not
// a fallback. The fifth byte of a blob tells the store: 1 for the keyring, 2 for the key file.
// Order matters: the first case creates the master key and keeps a blob, the second relies on that
// key, and the third locks the collection and tries to open the kept blob. The last case starts
// this same binary twice in helper modes that main handles before any test runs.
extern char** environ;

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Static, so the returned pointer stays valid. With no flags set libsecret matches the schema name
// too, so an item counts only if it was stored under this name.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.ombrix.Seal", SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Counts the master keys in the keyring. A failed search returns -1, so it cannot pass for an
// empty keyring.
int stored_items() {
  GError* e = nullptr;
  // Without SECRET_SEARCH_ALL at most one match would come back and a second key would go
  // unnoticed. The search does not ask for an unlock, so it can also count while the collection is
  // locked.
  GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &e, "purpose", "master-key", nullptr);
  if (e) {
    g_error_free(e);
    return -1;
  }
  int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

// Carries a blob sealed with the keyring's key from the first case to the locked one.
std::vector<uint8_t> g_keyring_blob;

}  // namespace

TEST(KeyringSeal, CreatesOneKeyInTheKeyringAndNoKeyFile) {
  ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "run through keyring_session.sh";
  seal::force_backend(seal::Backend::SecretService);
  // Starting from zero shows that the key found below was made by the seal calls.
  EXPECT_EQ(stored_items(), 0);
  auto a = seal::seal("OMBRIX wallet", bytes("first"));
  ASSERT_TRUE(a) << seal::error_text(a.error());
  auto b = seal::seal("OMBRIX wallet", bytes("second"));
  ASSERT_TRUE(b);
  EXPECT_EQ((*a)[4], 1);
  // Two seals must share one key; a second item would mean the first was not found again.
  EXPECT_EQ(stored_items(), 1);
  EXPECT_FALSE(fs::exists(seal::key_file_path()));
  for (auto* blob : {&*a, &*b}) ASSERT_TRUE(seal::unseal("OMBRIX wallet", *blob));
  auto r = seal::unseal("OMBRIX wallet", *b);
  EXPECT_EQ(std::string(r->begin(), r->end()), "second");
  // The name given when sealing is bound to the blob, so opening it under another name reports
  // damage even though the key is right.
  auto other = seal::unseal("OMBRIX blobs", *a);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), seal::Error::Damaged);
  g_keyring_blob = *a;
}

TEST(KeyringSeal, AutoPrefersTheKeyringAndStillOpensKeyFileBlobs) {
  seal::force_backend(seal::Backend::KeyFile);
  auto file_blob = seal::seal("d", bytes("from file"));
  ASSERT_TRUE(file_blob);
  EXPECT_EQ((*file_blob)[4], 2);
  seal::force_backend(seal::Backend::Auto);
  auto blob = seal::seal("d", bytes("auto"));
  ASSERT_TRUE(blob);
  EXPECT_EQ((*blob)[4], 1);
  // Opening goes by the mark inside the blob and not by the current preference: Auto seals with
  // the keyring here, yet this blob still needs the key file.
  auto r = seal::unseal("d", *file_blob);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->begin(), r->end()), "from file");
  EXPECT_EQ(stored_items(), 1);
}

TEST(KeyringSeal, LockedKeyringIsNeverBypassedOrOverwritten) {
  GError* e = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
  ASSERT_TRUE(svc);
  SecretCollection* col = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e);
  ASSERT_TRUE(col);
  // The list only borrows the collection; freeing it leaves the reference that is released at the
  // end.
  GList* objs = g_list_append(nullptr, col);
  // Returns how many objects were locked. Anything but 1 stops the test, since the checks below
  // mean nothing on an open keyring.
  gint n = secret_service_lock_sync(svc, objs, nullptr, nullptr, &e);
  g_list_free(objs);
  ASSERT_EQ(n, 1) << (e ? e->message : "");
  // The previous case left a key file. It is removed so that finding one at the end could only
  // mean a fallback had created it.
  fs::remove(seal::key_file_path());
  for (auto b : {seal::Backend::Auto, seal::Backend::SecretService}) {
    seal::force_backend(b);
    auto s = seal::seal("OMBRIX wallet", bytes("x"));
    ASSERT_FALSE(s);
    // Auto must report the lock as well, and not turn to the key file.
    EXPECT_EQ(s.error(), seal::Error::KeyringLocked);
    auto u = seal::unseal("OMBRIX wallet", g_keyring_blob);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), seal::Error::KeyringLocked);
  }
  EXPECT_FALSE(fs::exists(seal::key_file_path()));  // no fallback key was made
  EXPECT_EQ(stored_items(), 1);
  g_object_unref(col);
  g_object_unref(svc);
}

// A service that owns the bus name but never answers: the seal gives up after about 2 s.
TEST(KeyringSeal, SilentServiceTimesOut) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The daemon inherits the pipe's write end and prints its address there, so it needs no fixed
  // address.
  std::string fd_arg = "--print-address=" + std::to_string(fds[1]);
  const char* dargv[] = {"dbus-daemon", "--session", "--nofork", fd_arg.c_str(), nullptr};
  pid_t daemon = 0;
  ASSERT_EQ(::posix_spawnp(&daemon, "dbus-daemon", nullptr, nullptr, const_cast<char**>(dargv), environ), 0);
  ::close(fds[1]);
  // The address ends at the newline. If the daemon dies first, the read meets end of file, which
  // works only because the parent has closed its own write end.
  std::string addr;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') addr.push_back(c);
  ::close(fds[0]);
  ASSERT_FALSE(addr.empty());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The helpers are this same program, started again with a mode argument.
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string rfd = std::to_string(ready[1]);
  const char* sargv[] = {self.c_str(), "--own-secrets-name", addr.c_str(), rfd.c_str(), nullptr};
  pid_t squatter = 0;
  ASSERT_EQ(::posix_spawn(&squatter, self.c_str(), nullptr, nullptr, const_cast<char**>(sargv), environ), 0);
  ::close(ready[1]);
  // A helper that fails before it reports closes the pipe, so the read returns 0 and the test
  // stops here instead of hanging.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // it owns the name and is stopped
  ::close(ready[0]);

  // The session bus connection is cached per process, so the seal runs in a fresh one.
  std::string mode = "--seal-against";
  const char* cargv[] = {self.c_str(), mode.c_str(), addr.c_str(), nullptr};
  pid_t client = 0;
  ASSERT_EQ(::posix_spawn(&client, self.c_str(), nullptr, nullptr, const_cast<char**>(cargv), environ), 0);
  int st = 0;
  // Waits without a limit of its own, so the test relies on the seal's timeout to end.
  ASSERT_EQ(::waitpid(client, &st, 0), client);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "1: seal did not report the silent keyring; 2: unseal did not";

  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--own-secrets-name") {
    // Own org.freedesktop.secrets on the given bus, report, then stop without ever answering.
    GError* e = nullptr;
    // The message bus flag makes the connection register with the bus, which it must do before it
    // can request a name.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        argv[2], static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!conn) return 3;
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    if (!r) return 4;
    g_variant_unref(r);
    // The descriptor keeps its number across the spawn, so it can be passed as text.
    int fd = std::atoi(argv[3]);
    if (::write(fd, "r", 1) != 1) return 5;
    ::raise(SIGSTOP);
    // Reached only if the stopped process is continued; the test ends it with SIGKILL, which also
    // works on a stopped process.
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--seal-against") {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", argv[2], 1);
    seal::force_backend(seal::Backend::SecretService);
    auto s = seal::seal("d", bytes("x"));
    // Success counts as a failure here too, because a seal that works did not depend on the silent
    // service.
    if (s || s.error() != seal::Error::KeyringUnavailable) return 1;
    std::vector<uint8_t> blob(33, 0);
    // Writes the header of a keyring blob, the four letters and the mark 1, so that opening it has
    // to ask the keyring. The rest stays zero, as the key should never be obtained.
    std::memcpy(blob.data(), "OSL1\x01", 5);
    auto u = seal::unseal("d", blob);
    if (u || u.error() != seal::Error::KeyringUnavailable) return 2;
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
