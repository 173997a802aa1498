// The blob vault: store and read back, unchanged content, replacement, the quota (64 MiB by
// default), altered files, the manifest's reader, the device key and the fallback folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "blob/blob.h"
#include "core/atomic_file.h"
#include "kit/temp_dir.h"
#include "seal/seal.h"

namespace ombrix::blob {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class Blob : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    seal::force_backend(seal::Backend::KeyFile);
  }
  void TearDown() override {
    seal::force_backend(seal::Backend::Auto);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  fs::path root() const { return data.data() / "blobs"; }
  BlobVault open() {
    auto v = blob_open();
    EXPECT_TRUE(v);
    return std::move(*v);
  }
  size_t bin_files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(root())) n += e.path().extension() == ".bin";
    return n;
  }
  testkit::TempDir config;
  testkit::TempDataDir data;
};

TEST_F(Blob, FreshVaultStatus) {
  BlobVault v = open();
  EXPECT_EQ(v.root, root());
  struct stat st {};
  ASSERT_EQ(::stat(root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(blob_status(v).dump(),
            R"({"blobs":[],"chain":"off","note":"local encrypted CID store. 4663 lease later.","preloaded":0,"quota":67108864,"used":0})");
  EXPECT_FALSE(fs::exists(root() / "manifest.json"));  // opening never writes the manifest
}

TEST_F(Blob, PutReadBackAndReplace) {
  BlobVault v = open();
  auto cid = blob_put(v, "desk", "memory", bytes("{\"a\":1}"));
  ASSERT_TRUE(cid);
  EXPECT_EQ(cid->size(), 65u);
  EXPECT_EQ(text(*blob_get(v, "desk")), "{\"a\":1}");
  EXPECT_EQ(fs::file_size(root() / (*cid + ".bin")), 7u + 28u);

  // The same content again: the same id, nothing written.
  auto manifest = testkit::slurp(root() / "manifest.json");
  EXPECT_EQ(blob_put(v, "desk", "memory", bytes("{\"a\":1}")), cid);
  EXPECT_EQ(testkit::slurp(root() / "manifest.json"), manifest);
  EXPECT_EQ(bin_files(), 1u);

  // Other content: a new file, the old one deleted, one entry, now last.
  ASSERT_TRUE(blob_put(v, "other", "x", bytes("same")));
  auto cid2 = blob_put(v, "desk", "memory", bytes("{\"a\":2}"));
  ASSERT_TRUE(cid2);
  EXPECT_NE(*cid2, *cid);
  EXPECT_FALSE(fs::exists(root() / (*cid + ".bin")));
  ASSERT_EQ(v.manifest.entries.size(), 2u);
  EXPECT_EQ(v.manifest.entries.back().name, "desk");
  EXPECT_EQ(bin_files(), 2u);

  // The same data under two names: two ids, two files (the nonce is random).
  auto cid3 = blob_put(v, "third", "x", bytes("same"));
  EXPECT_NE(*cid3, v.manifest.entries[0].cid);
  EXPECT_EQ(bin_files(), 3u);

  // Everything survives a reopen, and the status shows it.
  BlobVault again = open();
  EXPECT_EQ(again.manifest, v.manifest);
  EXPECT_EQ(text(*blob_get(again, "desk")), "{\"a\":2}");
  auto status = blob_status(again);
  EXPECT_EQ(status["preloaded"], 3);
  EXPECT_EQ(status["used"], (7 + 28) + (4 + 28) * 2);
  EXPECT_EQ(status["blobs"][2].size(), 5u);  // the plain hash is not shown
  EXPECT_EQ(blob_get(again, "nothing").error(), BlobError::Missing);
}

TEST_F(Blob, EmptyDataAndTamperedFiles) {
  BlobVault v = open();
  auto cid = blob_put(v, "empty", "k", {});
  ASSERT_TRUE(cid);
  auto stored = testkit::slurp(root() / (*cid + ".bin"));
  ASSERT_EQ(stored.size(), 28u);
  EXPECT_EQ(*cid, blob_cid(bytes(std::string_view(stored).substr(12))));
  EXPECT_EQ(blob_get(v, "empty")->size(), 0u);

  auto cid2 = blob_put(v, "desk", "memory", bytes("precious"));
  fs::path file = root() / (*cid2 + ".bin");
  for (size_t at : {size_t{0}, size_t{12}, size_t{12 + 8 + 3}}) {
    std::string s = testkit::slurp(file);
    std::string t = s;
    t[at] ^= 1;
    ASSERT_TRUE(core::write_atomic(file, t));
    EXPECT_EQ(blob_get(v, "desk").error(), BlobError::Crypto) << at;
    ASSERT_TRUE(core::write_atomic(file, s));
  }
  EXPECT_EQ(text(*blob_get(v, "desk")), "precious");

  // A listed blob whose file is gone stays listed and counted, but is not preloaded.
  fs::remove(file);
  blob_reload_cache(v);
  auto status = blob_status(v);
  EXPECT_EQ(status["preloaded"], 1);
  EXPECT_EQ(status["blobs"].size(), 2u);
  EXPECT_EQ(status["used"], 28 + 8 + 28);
  EXPECT_EQ(blob_get(v, "desk").error(), BlobError::Missing);
}

TEST_F(Blob, QuotaOfSixtyFourMebibytes) {
  BlobVault v = open();
  std::vector<uint8_t> big(DEFAULT_QUOTA - OVERHEAD, 0x5a);
  ASSERT_TRUE(blob_put(v, "big", "k", big));  // exactly the quota
  auto manifest = testkit::slurp(root() / "manifest.json");
  EXPECT_EQ(blob_put(v, "more", "k", {}).error(), BlobError::Quota);
  EXPECT_EQ(testkit::slurp(root() / "manifest.json"), manifest);
  EXPECT_EQ(bin_files(), 1u);
  // Replacing is measured against the total without the replaced blob.
  big.back() = 1;
  EXPECT_TRUE(blob_put(v, "big", "k", big));
  big.push_back(0);
  EXPECT_EQ(blob_put(v, "big", "k", big).error(), BlobError::Quota);
  EXPECT_EQ(v.manifest.entries.size(), 1u);
}

TEST_F(Blob, QuotaFromTheManifest) {
  fs::create_directories(root());
  ASSERT_TRUE(core::write_atomic(root() / "manifest.json", R"({"quota":0,"entries":[]})"));
  BlobVault v = open();
  EXPECT_EQ(blob_put(v, "x", "k", {}).error(), BlobError::Quota);
  ASSERT_TRUE(core::write_atomic(root() / "manifest.json", R"({"quota":100,"entries":[]})"));
  v = open();
  EXPECT_TRUE(blob_put(v, "a", "k", bytes(std::string(72, 'a'))));  // 100 bytes stored
  EXPECT_EQ(blob_put(v, "b", "k", {}).error(), BlobError::Quota);
}

TEST_F(Blob, ManifestReader) {
  auto m = manifest_from_text(R"({"entries":[{"name":"n","kind":"k","cid":"c","bytes":30,"ts":1,"extra":[1]}],"x":1})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->quota, DEFAULT_QUOTA);
  EXPECT_EQ(m->entries.at(0).plain_sha, "");
  auto list = manifest_from_text(R"([5,[["n","k","c",30,1,"p"]]])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->quota, 5u);
  EXPECT_EQ(list->entries.at(0).plain_sha, "p");
  EXPECT_EQ(*manifest_from_text(manifest_text(*list)), *list);
  EXPECT_EQ(manifest_text(VaultManifest{}), "{\n  \"quota\": 67108864,\n  \"entries\": []\n}");
  const char* bad[] = {
      R"({"entries":[{"name":"n","kind":"k","cid":"c","bytes":30}]})",           // no ts
      R"({"entries":[{"name":"n","kind":"k","cid":"c","bytes":"30","ts":1}]})",  // bytes as text
      R"({"quota":-1})",
      R"({"quota":1.5})",
      R"({"quota":18446744073709551616})",
      R"({"quota":1,"quota":2})",
      "\xEF\xBB\xBF{}",
      "{} x",
  };
  for (const char* b : bad) EXPECT_FALSE(manifest_from_text(b)) << b;

  // An unreadable manifest is kept aside and the vault starts from the default.
  fs::create_directories(root());
  ASSERT_TRUE(core::write_atomic(root() / "manifest.json", bad[0]));
  BlobVault v = open();
  EXPECT_TRUE(v.manifest.entries.empty());
  EXPECT_FALSE(fs::exists(root() / "manifest.json"));
  bool kept = false;
  for (const auto& e : fs::directory_iterator(root()))
    kept |= e.path().filename().string().starts_with("manifest.json.bad-") && testkit::slurp(e.path()) == bad[0];
  EXPECT_TRUE(kept);
}

TEST_F(Blob, DeviceKeyFile) {
  fs::create_directories(root());
  fs::path key = root() / "device.key";
  // A plain 32-byte key of earlier versions is used and sealed in place.
  std::string plain(32, '\x07');
  ASSERT_TRUE(core::write_atomic(key, plain));
  BlobVault v = open();
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), v.key.data()));
  std::string sealed = testkit::slurp(key);
  EXPECT_NE(sealed, plain);
  BlobVault again = open();
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), again.key.data()));
  EXPECT_EQ(testkit::slurp(key), sealed);

  // A key file that cannot be opened fails the opening and is kept as it is.
  for (const std::string& junk : {std::string(31, 'x'), std::string(200, 'y'), sealed.substr(0, sealed.size() - 1)}) {
    ASSERT_TRUE(core::write_atomic(key, junk));
    auto failed = blob_open();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), BlobError::Io);
    EXPECT_EQ(testkit::slurp(key), junk);
  }
}

TEST_F(Blob, FallbackFolderIsPrivate) {
  testkit::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  BlobVault v = blob_open_fallback(BlobError::Io);
  EXPECT_EQ(v.root, runtime.path() / "ombrix" / "ombrix-blobs");
  struct stat st {};
  ASSERT_EQ(::stat(v.root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(blob_put(v, "desk", "memory", bytes("x")));
  EXPECT_NE(testkit::slurp(data.data() / "ombrix.log").find("blob vault: io"), std::string::npos);
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace ombrix::blob
