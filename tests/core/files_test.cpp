/*
 * Runs the disk helpers against real folders, links, FIFOs and sparse files made in a temporary
 * folder, then checks the JSON readers, the 128-bit number conversions and the random id. The
 * bounded readers answer in two layers: the outer one says whether the call worked, the inner one
 * whether there was a file to read, so a missing file is not an error. Most of the checks are
 * tables of cases walked by one loop, where a new rule usually means a new row. The disk tests
 * rely on POSIX calls, and the one about folder ownership also needs the right to give a folder
 * away.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "kit/temp_dir.h"

using namespace ombrix;
namespace fs = std::filesystem;

TEST(DataDir, FollowsLocalAppDataThenXdg) {
  testkit::TempDataDir t;
  EXPECT_EQ(core::data_dir(), t.base() / "ombrix");
  ::setenv("LOCALAPPDATA", "", 1);
  EXPECT_EQ(core::data_dir(), fs::path("ombrix"));
  ::unsetenv("LOCALAPPDATA");
  ::setenv("XDG_DATA_HOME", "/x/share", 1);
  // The folder name is appended to whatever the variable holds, so /x/share gives /x/share/ombrix;
  // nothing is created here, only the path is worked out.
  EXPECT_EQ(core::data_dir(), fs::path("/x/share/ombrix"));
  ::unsetenv("XDG_DATA_HOME");
}

TEST(DataDir, CreatedPrivate) {
  testkit::TempDir t;
  auto d = t.path() / "a" / "b";
  // The result is an error that tests true when something went wrong, so ASSERT_FALSE means the
  // folders were made.
  ASSERT_FALSE(core::create_private_dirs(d));
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions: read,
  // write and enter for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder the program writes into must be its own: a link, another user's folder and one that
// others can write are refused, whether made before it or by it.
TEST(DataDir, ReusedOnlyWhenItIsThisUsersAndOnlyItsOwnerWrites) {
  testkit::TempDir t;
  const fs::path d = t.path();
  const struct passwd* nobody = ::getpwnam("nobody");
  // The account is needed for its ids in the chown below; a system without it stops the test here
  // instead of crashing on the null pointer.
  ASSERT_NE(nobody, nullptr);
  fs::create_directory(d / "own");
  ::chmod((d / "own").c_str(), 0755);
  // The modes are set with chmod after creation because the umask would take bits away from a mode
  // given at creation. 0777 lets group and others write, 0770 the group alone, and both must be
  // refused with the same words.
  fs::create_directory(d / "open");
  ::chmod((d / "open").c_str(), 0777);
  fs::create_directory(d / "group");
  ::chmod((d / "group").c_str(), 0770);
  fs::create_directory(d / "nobodys");
  ::chmod((d / "nobodys").c_str(), 0700);
  // Giving a folder to another user takes root or the matching capability, so the test fails here
  // when run as an ordinary user. The mode is 0700, which leaves the owner as the only reason to
  // refuse it.
  ASSERT_EQ(::chown((d / "nobodys").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The link leads to the folder that is accepted under its own name, so a refusal can only come
  // from its being a link.
  fs::create_directory_symlink(d / "own", d / "link");
  std::ofstream(d / "file") << "x";
  const struct {
    const char* name;
    std::string problem;  // "" when the folder may be used
  } cases[] = {
      {"own", ""},
      {"new/inside", ""},
      {"open", "others can write in the folder"},
      {"group", "others can write in the folder"},
      {"nobodys", "the folder belongs to another user"},
      {"link", "the folder is a link"},
      {"file", "not a folder"},
  };
  for (const auto& c : cases) {
    auto e = core::create_private_dirs(d / c.name);
    // No error is turned into an empty string, which lets accepted and refused folders share one
    // comparison.
    EXPECT_EQ(e ? e.message() : "", c.problem) << c.name;
  }
  struct stat st {};
  // The case "new/inside" had to create two levels. This looks at the upper one, which must be as
  // private as the folder that was asked for.
  ASSERT_EQ(::stat((d / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  testkit::TempDir t;
  auto p = t.path() / "sub" / "x.json";
  // The folder "sub" does not exist yet, so the first write also has to create the parent; the
  // second one replaces a file that is there.
  ASSERT_TRUE(core::write_atomic(p, "old"));
  ASSERT_TRUE(core::write_atomic(p, "new content"));
  auto r = core::read_file_bounded(p, 64);
  // Both layers are checked before the text is used: r for a read that worked, *r for a file that
  // was present.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, "new content");
  int n = 0;
  for (auto& e : fs::directory_iterator(p.parent_path())) ++n, (void)e;
  // One entry means that the target is there and that neither write left its temporary file beside
  // it.
  EXPECT_EQ(n, 1);
  auto missing = core::read_file_bounded(t.path() / "nope", 64);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(AtomicFile, MoveAsideKeepsEarlierCopies) {
  testkit::TempDir t;
  auto p = t.path() / "desk.json";
  ASSERT_TRUE(core::write_atomic(p, "a"));
  auto a = core::move_aside(p);
  // The first move took desk.json away, so this write creates the name anew and the second move
  // has something to take.
  ASSERT_TRUE(core::write_atomic(p, "b"));
  auto b = core::move_aside(p);
  ASSERT_TRUE(a && b);
  // The two moves follow each other at once, so the names must differ even then; with equal names
  // the second copy would take the place of the first.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(testkit::slurp(*a), "a");
  EXPECT_EQ(testkit::slurp(*b), "b");
  EXPECT_NE(a->filename().string().find("desk.json.bad-"), std::string::npos);
}

TEST(AtomicFile, LeftoverTemporaryFilesOfOursAloneAreRemovedOnceOld) {
  testkit::TempDir t;
  const fs::path dir = t.path();
  // Two minutes is comfortably past the 60 seconds given to the cleaner below, so the aged files
  // count as old even if clocks and file times differ a little.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  auto make = [&](const std::string& name, bool aged = true) {
    std::ofstream(dir / name) << "partial";
    if (aged) fs::last_write_time(dir / name, old);
  };
  // The temporary names of write_atomic, the wallet's files and the seal key file.
  const std::vector<std::string> ours = {".desk.json.0a1b2c3d4e5f.tmp", ".transactions.json.ffffffffffff.tmp",
                                         "wallet-0123456789abcdef.tmp", "passcode-fedcba9876543210.tmp",
                                         "seal.key.0123456789abcdef.tmp"};
  // Near misses, each off by a detail: capital hex digits, 11 digits instead of 12, nothing
  // between the dots, no hex part, something after .tmp, a "g" among the digits, an unknown
  // prefix, no file name before the digits.
  const std::vector<std::string> others = {
      "desk.json",        "wallet.vault",  ".desk.json.0A1B2C3D4E5F.tmp", ".desk.json.0a1b2c3d4e5.tmp",
      "..0a1b2c3d4e5f.tmp", "notes.tmp",   "wallet-0123456789abcdef.tmp.bak", "wallet-0123456789abcdeg.tmp",
      "other-0123456789abcdef.tmp", ".0123456789abcdef.tmp", "desk.json.bad-1700000000"};
  for (const auto& n : ours) {
    EXPECT_TRUE(core::is_leftover_temp_name(n)) << n;
    make(n);
  }
  for (const auto& n : others) {
    EXPECT_FALSE(core::is_leftover_temp_name(n)) << n;
    // These are aged like the real leftovers, so it is the name alone that must save them.
    make(n);
  }
  // One of ours too young to be a leftover, and our names on what is not a plain file or not here.
  make(".market.json.aaaaaaaaaaaa.tmp", false);
  fs::create_directory(dir / ".blobs.bbbbbbbbbbbb.tmp");
  fs::create_directory(dir / "sub");
  // Old and rightly named, but one level down: the cleaner must not descend into subfolders.
  make("sub/wallet-0123456789abcdef.tmp");
  make("target");
  // The target is an old plain file, so a check that followed the link would take this name for a
  // leftover.
  fs::create_symlink(dir / "target", dir / "passcode-0123456789abcdef.tmp");

  std::vector<std::string> want = ours;
  std::sort(want.begin(), want.end());
  // The list of removed names is expected in sorted order, hence the sort above. Comparing the
  // whole list also shows that nothing else was reported.
  EXPECT_EQ(core::remove_leftover_temp_files(dir, std::chrono::seconds(60)), want);
  for (const auto& n : ours) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / n))) << n;
  for (const auto& n : others) EXPECT_TRUE(fs::exists(dir / n)) << n;
  // symlink_status looks at the entry itself, so the link is seen to survive and not merely its
  // target.
  for (const char* n : {".market.json.aaaaaaaaaaaa.tmp", ".blobs.bbbbbbbbbbbb.tmp", "sub/wallet-0123456789abcdef.tmp",
                        "target", "passcode-0123456789abcdef.tmp"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / n))) << n;
  // A folder that is not there gives an empty list and no failure.
  EXPECT_EQ(core::remove_leftover_temp_files(dir / "missing", std::chrono::seconds(60)), std::vector<std::string>{});
}

TEST(AtomicFile, RegularFileFollowsLinksAndNeverThrows) {
  testkit::TempDir t;
  const fs::path d = t.path();
  std::ofstream(d / "file") << "x";
  fs::create_directory(d / "folder");
  fs::create_symlink(d / "file", d / "to-file");
  fs::create_symlink(d / "folder", d / "to-folder");
  fs::create_symlink(d / "gone", d / "dangling");
  // "gone" is never created, which makes the link to it dangle. "file/inside" goes through a plain
  // file as if it were a folder, a different system error from a missing name, and must be a plain
  // false too.
  const struct {
    const char* name;
    bool regular;
  } cases[] = {{"file", true},     {"to-file", true},   {"folder", false},  {"to-folder", false},
               {"dangling", false}, {"missing", false}, {"file/inside", false}};
  for (const auto& c : cases) EXPECT_EQ(core::is_regular_file(d / c.name), c.regular) << c.name;
}

TEST(AtomicFile, BoundedReadTakesRegularFilesUpToTheBoundAndNeverWaits) {
  // A FIFO nobody writes would block an ordinary open for ever, and a device an ordinary read:
  // every case must come back at all, and at once.
  testkit::TempDir t;
  const fs::path d = t.path();
  // The bound used below is 8 bytes: this file fills it exactly and must be read, the next one is
  // a single byte over and must be refused.
  std::ofstream(d / "eight") << "12345678";
  std::ofstream(d / "nine") << "123456789";
  std::ofstream(d / "empty");
  fs::create_directory(d / "folder");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  fs::create_symlink(d / "eight", d / "to-eight");
  fs::create_symlink("/dev/zero", d / "to-zero");
  const struct {
    const char* name;
    std::optional<std::string> text;  // the bytes read; none when nothing is there
    std::string error;                // "" when it reads
  } cases[] = {
      {"eight", "12345678", ""},
      {"to-eight", "12345678", ""},
      {"empty", "", ""},
      {"missing", std::nullopt, ""},
      {"nine", std::nullopt, "larger than 8 bytes"},
      {"folder", std::nullopt, "not a regular file"},
      {"fifo", std::nullopt, "not a regular file"},
      {"to-zero", std::nullopt, "not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = core::read_file_bounded(d / c.name, 8);
    if (!c.error.empty()) {
      // A read that should have failed is turned into the words "a read", so the comparison fails
      // with a readable message instead of asking a success for its error.
      EXPECT_EQ(r ? std::string("a read") : r.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    // The comparison is between optionals, which keeps an empty file (a present, empty text) apart
    // from a missing one (no text).
    EXPECT_EQ(*r, c.text) << c.name;
  }
  auto fd = core::open_regular(d / "fifo");
  EXPECT_FALSE(fd);
  fd = core::open_regular(d / "to-eight");
  // On success the caller owns the descriptor and has to close it, as the end of this test does.
  ASSERT_TRUE(fd) << fd.error();
  char buf[16];
  EXPECT_EQ(::read(*fd, buf, sizeof buf), 8);  // a plain blocking descriptor, read to its end
  ::close(*fd);
}

// The data folder's reader: what it refuses is set aside (and then reads as missing, so a fresh
// file is written), logged, and never waited on; a sparse file past the bound is not read at all.
TEST(AtomicFile, UserFileReaderSetsAsideWhatItRefuses) {
  testkit::TempDataDir t;
  const fs::path d = t.data();
  fs::create_directories(d);
  std::ofstream(d / "small.json") << R"({"ok":1})";
  ASSERT_EQ(::mkfifo((d / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", d / "zero.json");
  fs::create_directory(d / "folder.json");
  // This only brings the file into being, since truncate works on an existing path.
  std::ofstream(d / "huge.json").flush();
  ASSERT_EQ(::truncate((d / "huge.json").c_str(), off_t{3} << 29), 0);  // 1.5 GiB, sparse
  const struct {
    const char* name;
    bool set_aside;
  } cases[] = {{"small.json", false}, {"fifo.json", true}, {"zero.json", true}, {"folder.json", true},
               {"huge.json", true}, {"missing.json", false}};
  for (const auto& c : cases) {
    auto r = core::read_user_file(d / c.name, "limit.file.market");
    // A refused file is not an error for the caller: the call succeeds and the value inside is
    // absent, just as for a file that never existed.
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->has_value(), !c.set_aside && fs::exists(d / c.name)) << c.name;
    // The original name must be free again after a refusal. symlink_status is needed for
    // zero.json, which is itself a link.
    EXPECT_EQ(fs::exists(fs::symlink_status(d / c.name)), !c.set_aside && std::string(c.name) != "missing.json") << c.name;
    bool kept = false;
    for (const auto& e : fs::directory_iterator(d))
      kept |= e.path().filename().string().starts_with(std::string(c.name) + ".bad-");
    EXPECT_EQ(kept, c.set_aside) << c.name;
    if (c.set_aside) {
      EXPECT_NE(testkit::slurp(core::log_path()).find(std::string(c.name) + " cannot be used ("), std::string::npos) << c.name;
    }
  }
  // The good file is still in place after all the refusals and reads the same a second time.
  EXPECT_EQ(**core::read_user_file(d / "small.json", "limit.file.market"), R"({"ok":1})");
}

TEST(Json, StrictReaderRefusesDuplicatesAndJunk) {
  // A key may come back at another level, as "a" does in the first case, but not within one
  // object, however deep that object lies. Text after the end of the value and bytes that are not
  // UTF-8 are refused as well.
  struct Case { const char* text; bool ok; } cases[] = {
      {R"({"a":1,"b":{"a":2}})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"x":{"k":1,"k":1}})", false},
      {R"([1,2] x)", false},
      {"{\"a\":\"\xff\"}", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(core::parse_strict(c.text).has_value(), c.ok) << c.text;
}

// `n` levels of nesting, alternating arrays and objects when `mixed`.
static std::string nested(size_t n, bool mixed) {
  std::string open, close;
  for (size_t i = 0; i < n; ++i) {
    bool obj = mixed && i % 2;
    open += obj ? "{\"k\":" : "[";
    // Closers go in at the front so that they mirror the openers. nested(3, true) gives
    // [{"k":[1]}]: level 0 is an array, level 1 an object, level 2 an array.
    close.insert(close.begin(), obj ? '}' : ']');
  }
  return open + "1" + close;
}

TEST(Json, EveryReaderRefusesNestingPastTheLimit) {
  // Depth is counted along one path, not summed over siblings. In the last case two values of 127
  // levels sit side by side in an array, which makes 128 and passes; in the one before it a value
  // of 128 levels inside an array makes 129 and fails.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(core::kMaxJsonDepth, false), true},
      {nested(core::kMaxJsonDepth, true), true},
      {nested(core::kMaxJsonDepth + 1, false), false},
      {nested(core::kMaxJsonDepth + 1, true), false},
      // The answer that overflowed a worker's stack once it was copied or dumped.
      {nested(100000, false), false},
      {std::string(100000, '['), false},
      {"[" + nested(core::kMaxJsonDepth, false) + "," + nested(3, true) + "]", false},
      {"[" + nested(core::kMaxJsonDepth - 1, false) + "," + nested(core::kMaxJsonDepth - 1, true) + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto strict = core::parse_strict(c.text);
    EXPECT_EQ(strict.has_value(), c.ok);
    EXPECT_EQ(core::parse_strict_ordered(c.text).has_value(), c.ok);
    EXPECT_EQ(core::parse_lenient(c.text).has_value(), c.ok);
    // The run of bare opening brackets contains no "1" and is checked for refusal only; the other
    // refused texts must name the depth as the reason.
    if (!c.ok && c.text.find('1') != std::string::npos) {
      EXPECT_EQ(strict.error(), "nested deeper than 128 levels");
    }
    if (c.ok) {
      // The texts have no spaces and one key per object, so a compact dump has to give back the
      // very same characters.
      EXPECT_EQ(core::dump_compact(*strict), c.text);  // a copy and a dump at the limit
    }
  }
}

TEST(Json, U128TextAndNumbers) {
  core::u128 big = core::U128_MAX;
  EXPECT_EQ(core::u128_to_string(big), "340282366920938463463374607431768211455");
  EXPECT_EQ(core::u128_from_string("340282366920938463463374607431768211455"), big);
  // One more than the largest value, 2^128 - 1. It must be refused and not wrap round to 0.
  EXPECT_FALSE(core::u128_from_string("340282366920938463463374607431768211456"));
  EXPECT_FALSE(core::u128_from_string("-1"));
  EXPECT_FALSE(core::u128_from_string(""));
  EXPECT_EQ(core::u128_of(core::json(42)), core::u128(42));
  EXPECT_FALSE(core::u128_of(core::json(-1)));
  EXPECT_FALSE(core::u128_of(core::json(1.5)));
  EXPECT_EQ(core::u128_from_hex("0xff"), core::u128(255));
  EXPECT_EQ(core::u128_to_hex(0), "0x0");
  // A 1 followed by 32 hex zeros is 16^32, which is 2^128 and again one past the largest value.
  EXPECT_FALSE(core::u128_from_hex("0x1" + std::string(32, '0')));
}

TEST(Random, UuidShape) {
  auto u = core::random_uuid();
  ASSERT_EQ(u.size(), 36u);
  // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the version, 4 for a random UUID.
  EXPECT_EQ(u[14], '4');
  EXPECT_NE(u, core::random_uuid());
}
