// Crash safety: a child rewrites a wallet file in a loop and is killed with SIGKILL at a random
// moment; the file must then hold either the old or the new content, whole, and load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "rhc/journal.h"
#include "wallet/passcode.h"
#include "wallet/vault.h"
#include "wallet_fixture.h"

using namespace ombrix;

namespace {

class CrashSafety : public testkit::WalletDir {
 protected:
  // `write(i)` writes version i % 2; `check()` names the version found (0 or 1), or -1.
  void kill_loop(const std::function<void(int)>& write, const std::function<int()>& check) {
    // Puts a whole version 0 in place first, so a child killed before it finishes its first write
    // still leaves something that loads.
    write(0);
    std::mt19937 rng(std::random_device{}());
    for (int round = 0; round < 40; ++round) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(fds[0]);
        // Tells the parent that the child is running, so the random delay counts from the start of
        // the writing and not from the fork.
        if (::write(fds[1], "g", 1) != 1) ::_exit(1);
        // Starts at 1, the version the parent did not write, and has no end: the child leaves this
        // loop only by the kill.
        for (int i = 1;; ++i) write(i);
      }
      ::close(fds[1]);
      char c;
      // The parent has closed its own write end, so a child that dies before sending its byte
      // makes this read return 0 instead of blocking.
      ASSERT_EQ(::read(fds[0], &c, 1), 1);
      ::close(fds[0]);
      // A delay of 0 to 19999 microseconds moves the kill to a different point of the writing from
      // round to round.
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
      ::kill(pid, SIGKILL);
      int st = 0;
      ASSERT_EQ(::waitpid(pid, &st, 0), pid);
      // The child must have died by a signal; an exit would mean that no write loop was cut off.
      ASSERT_TRUE(WIFSIGNALED(st));
      int v = check();
      ASSERT_TRUE(v == 0 || v == 1) << "round " << round;
    }
  }
};

// The two versions share no key byte (0x10 to 0x2f against 0x40 to 0x5f) and their phrases differ
// in length, so a mix of both equals neither.
wallet::VaultRecord version(int v) {
  wallet::VaultRecord r;
  for (int i = 0; i < 32; ++i) r.key.b[i] = static_cast<uint8_t>(v % 2 ? 0x40 + i : 0x10 + i);
  r.set_seed(v % 2 ? "one phrase" : "another, longer phrase");
  return r;
}

}  // namespace

TEST_F(CrashSafety, WalletVault) {
  auto path = file("wallet.vault");
  kill_loop([&](int i) { ASSERT_TRUE(wallet::write_vault_file(path, version(i))); },
            [&]() {
              auto r = wallet::read_vault_file(path);
              if (!r) return -1;
              // Key and phrase must both come from the same version; a new key with an old phrase
              // falls through to -1.
              for (int v : {0, 1})
                if (std::string_view(reinterpret_cast<const char*>(r->key.data()), 32) ==
                        std::string_view(reinterpret_cast<const char*>(version(v).key.data()), 32) &&
                    r->seed == version(v).seed)
                  return v;
              return -1;
            });
}

TEST_F(CrashSafety, PasscodeFile) {
  auto path = file("passcode.json");
  // Salt and hash change together, so a file with one old and one new field matches no version.
  auto record = [](int v) {
    wallet::PasscodeRecord r;
    r.salt.assign(16, static_cast<uint8_t>(v % 2 ? 0xaa : 0x55));
    r.hash.assign(32, static_cast<uint8_t>(v % 2 ? 1 : 2));
    return r;
  };
  kill_loop([&](int i) { ASSERT_TRUE(wallet::write_passcode_file(path, record(i))); },
            [&]() {
              auto r = wallet::parse_passcode_record(testkit::slurp(path));
              if (!r) return -1;
              for (int v : {0, 1})
                if (r->salt == record(v).salt && r->hash == record(v).hash) return v;
              return -1;
            });
}

TEST_F(CrashSafety, TransactionJournal) {
  const std::string hash = "0x" + std::string(64, 'a');
  const std::string from = "0x" + std::string(40, 'b');
  const char* status[] = {"pending", "confirmed"};
  // Each write names the same hash, so the check expects exactly one entry, and only its status
  // tells the versions apart.
  kill_loop([&](int i) { ASSERT_TRUE(rhc::journal_record(hash, 46630, from, status[i % 2])); },
            [&]() {
              auto j = rhc::journal_load();
              if (!j || j->size() != 1 || (*j)[0].hash != hash) return -1;
              for (int v : {0, 1})
                if ((*j)[0].status == status[v]) return v;
              return -1;
            });
}
