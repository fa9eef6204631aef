/*
 * Checks the inflate functions against data packed by zlib itself, so the expected output is
 * always known. The functions differ in who owns the output: some return a heap block to be freed,
 * some fill a caller's buffer and update its size, and some replace a string. For each style the
 * tests cover good input as well as failures, and what is left in the output after a failure. Two
 * pieces of shared state, the inflate limit and the resource folder, are set by tests and put back
 * afterwards.
 */
#include "mapengine/base/base_inflate.hpp"

#include "tests/support/common/temp_dir.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Compresses with real zlib in the framing asked for (15: zlib, 31: gzip).
std::string Deflate(const std::string& data, int window_bits) {
  z_stream s{};
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` needs the initialised stream, so it comes after `deflateInit2`. The bound
  // leaves room for the whole result, which is why a single `deflate` call with `Z_FINISH` is
  // enough.
  std::string out(deflateBound(&s, data.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Builds 35560 bytes. The number sequence repeats after 1000 entries, so the text packs well but
// is still far longer than the small buffers used below.
std::string Sample() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "grid-" + std::to_string(i * 7919 % 1000) + ";";
  return text;
}

std::string Gz(const std::string& packed) {
  unsigned char* out = nullptr;
  // Starts at a value no failure should leave behind, so the check for 0 proves that the function
  // wrote it.
  size_t n = 12345;
  if (Vexabase_Gzdecompress(packed.data(), packed.size(), &out, &n) != 0) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0u);
    return "<failed>";
  }
  std::string got(reinterpret_cast<char*>(out), n);
  std::free(out);
  return got;
}

// Sets the shared limit for one scope and restores the previous value on leaving, even when a
// failed assertion returns early.
class InflateLimit {
 public:
  explicit InflateLimit(size_t bytes) : m_old(Vexabase_GetInflateLimit()) { Vexabase_SetInflateLimit(bytes); }
  ~InflateLimit() { Vexabase_SetInflateLimit(m_old); }

 private:
  size_t m_old;
};

}  // namespace

TEST(Gzdecompress, GzipAndZlibFramingsGiveTheSameBytes) {
  const std::string data = Sample();
  EXPECT_EQ(Gz(Deflate(data, 15)), data);
  EXPECT_EQ(Gz(Deflate(data, 31)), data);
  // Empty content is a success with zero bytes, which `Gz` keeps distinct from "<failed>".
  EXPECT_EQ(Gz(Deflate("", 15)), "");
}

TEST(Gzdecompress, RefusesDamagedTruncatedAndTinyInput) {
  const std::string packed = Deflate(Sample(), 31);
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  EXPECT_EQ(Gz(flipped), "<failed>");
  // A gzip trailer is 8 bytes, so cutting 9 also takes the last byte of the packed data. The next
  // line cuts only the trailer, and that has to fail too.
  EXPECT_EQ(Gz(packed.substr(0, packed.size() - 9)), "<failed>");  // cut inside the data
  EXPECT_EQ(Gz(packed.substr(0, packed.size() - 2)), "<failed>");  // cut inside the trailer
  EXPECT_EQ(Gz("x"), "<failed>");
  unsigned char* out = nullptr;
  size_t n = 0;
  EXPECT_EQ(Vexabase_Gzdecompress(nullptr, 4, &out, &n), -1);
  EXPECT_EQ(Vexabase_Gzdecompress(packed.data(), 0, &out, &n), -1);
}

TEST(Gzdecompress, HighRatioInputIsCappedByTheInflateLimit) {
  // 8 MiB of zeros pack into a few kilobytes; growth is geometric, and past
  // the limit the result is a failure rather than an unbounded block.
  const std::string packed = Deflate(std::string(size_t{8} << 20, '\0'), 15);
  ASSERT_LT(packed.size(), 16384u);
  // Inflates fully under the limit already in force; the same input fails below once the limit is
  // 1 MiB, so the limit alone makes the difference.
  EXPECT_EQ(Gz(packed).size(), size_t{8} << 20);
  InflateLimit limit(size_t{1} << 20);
  EXPECT_EQ(Gz(packed), "<failed>");
  // The output starts with text so that the check after the failed call can show it was left
  // untouched.
  telvoran::string in(packed.data(), packed.size()), out("kept");
  EXPECT_FALSE(zzdecompress(in, out));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(decompressedGZipData(packed.data(), packed.size()), nullptr);
}

TEST(Zdecompress, FillsTheCallersBufferAndRefusesPartialResults) {
  const std::string data = Sample();
  const std::string packed = Deflate(data, 15);
  std::string out(data.size(), '\0');
  // Goes in as the room available and comes back as the number of bytes produced, so it is set
  // again before each later call that depends on it.
  size_t capacity = out.size();
  EXPECT_EQ(Vexabase_Zdecompress(packed.data(), packed.size(), out.data(), &capacity), 0);
  EXPECT_EQ(capacity, data.size());
  EXPECT_EQ(out, data);

  // A buffer that fills before the stream ends is a failure; what was
  // produced is still counted.
  capacity = 100;
  EXPECT_EQ(Vexabase_Zdecompress(packed.data(), packed.size(), out.data(), &capacity), -1);
  EXPECT_EQ(capacity, 100u);
  capacity = out.size();
  // The zlib trailer is 4 bytes, so cutting 5 also loses a byte of packed data.
  EXPECT_EQ(Vexabase_Zdecompress(packed.data(), packed.size() - 5, out.data(), &capacity), -1);
  EXPECT_EQ(Vexabase_Zdecompress(Deflate(data, 31).data(), 40, out.data(), &capacity), -1);  // gzip is not zlib
  capacity = 8;
  EXPECT_EQ(Vexabase_Zdecompress(nullptr, 1, out.data(), &capacity), -1);
}

TEST(Zzdecompress, ReturnsZlibCodesForTheBufferForm) {
  const std::string data = Sample();
  const std::string packed = Deflate(data, 15);
  // Ten spare bytes make sure the returned size is the real length and not just the capacity
  // handed back.
  std::string out(data.size() + 10, '\0');
  size_t capacity = out.size();
  EXPECT_EQ(zzdecompress(packed.data(), packed.size(), out.data(), &capacity), 0);
  EXPECT_EQ(capacity, data.size());
  std::string damaged = packed;
  // The low four bits of the first byte must be 8, for deflate, so zlib rejects this before
  // reading any data.
  damaged[0] = 0x00;  // not a zlib header
  capacity = out.size();
  EXPECT_EQ(zzdecompress(damaged.data(), damaged.size(), out.data(), &capacity), Z_DATA_ERROR);
  capacity = out.size();
  // Input that ends early and, below, an output one byte too small both give `Z_BUF_ERROR`, so the
  // code alone does not tell a caller which side ran short.
  EXPECT_EQ(zzdecompress(packed.data(), packed.size() / 2, out.data(), &capacity), Z_BUF_ERROR);
  capacity = data.size() - 1;
  EXPECT_EQ(zzdecompress(packed.data(), packed.size(), out.data(), &capacity), Z_BUF_ERROR);
}

TEST(Zzdecompress, StringFormsInflateTheirOwnFraming) {
  const std::string data = Sample();
  const std::string z = Deflate(data, 15), g = Deflate(data, 31);
  // The old text must be replaced, not added to.
  telvoran::string out("old");
  EXPECT_TRUE(zzdecompress(telvoran::string(z.data(), z.size()), out));
  EXPECT_EQ(std::string(out.c_str(), out.length()), data);
  EXPECT_TRUE(gzdecompress(telvoran::string(g.data(), g.size()), out));
  EXPECT_EQ(std::string(out.c_str(), out.length()), data);
  // Each string form accepts its own framing only: this one is given zlib data and wants gzip.
  EXPECT_FALSE(gzdecompress(telvoran::string(z.data(), z.size()), out));
  EXPECT_FALSE(gzdecompress(telvoran::string(g.data(), g.size() - 3), out));
  // Empty input counts as success here and clears the output, whereas `Vexabase_Gzdecompress`
  // returns -1 for zero length.
  EXPECT_TRUE(zzdecompress(telvoran::string(), out));
  EXPECT_EQ(out.length(), 0u);
}

TEST(DecompressedGZipData, InflatesBuffersAndResourceFiles) {
  const std::string data = Sample();
  // The two `Deflate` calls give identical bytes, so the pointer from one matches the size from
  // the other. Both temporaries live until the call has returned.
  unsigned char* block = decompressedGZipData(Deflate(data, 31).data(), Deflate(data, 31).size());
  ASSERT_NE(block, nullptr);
  // The block comes back without a length, so the comparison relies on the known size of the
  // sample.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), data.size()), data);
  std::free(block);

  test_support::temp_dir dir;
  test_support::write_file(dir / "tex.gz", Deflate(data, 31));
  test_support::write_file(dir / "broken.gz", "not compressed");
  Vexabase_SetResourceFolder(dir.str().c_str());
  block = decompressedGZipDataWithFile("tex.gz");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), data.size()), data);
  std::free(block);
  EXPECT_EQ(decompressedGZipDataWithFile("broken.gz"), nullptr);
  EXPECT_EQ(decompressedGZipDataWithFile("missing.gz"), nullptr);
  EXPECT_EQ(decompressedGZipDataWithFile("../tex.gz"), nullptr);
  EXPECT_EQ(decompressedGZipDataWithFile((dir / "tex.gz").c_str()), nullptr);  // absolute
  Vexabase_SetResourceFolder(nullptr);
}

// Names from data name a regular file right in the resource folder: no
// separator, no dot part, no hidden name, no link followed.
TEST(DecompressedGZipData, ResourceNamesStayInTheFolderAndLinksAreNotFollowed) {
  const std::string data = Sample();
  test_support::temp_dir dir;
  std::filesystem::create_directories(dir / "res" / "sub");
  // The name follows the rules, but it belongs to a folder and not to a regular file.
  std::filesystem::create_directories(dir / "res" / "tex.d");
  test_support::write_file(dir / "outside.gz", Deflate(data, 31));
  test_support::write_file(dir / "res" / "sub" / "tex.gz", Deflate(data, 31));
  test_support::write_file(dir / "res" / ".hidden", Deflate(data, 31));
  test_support::write_file(dir / "res" / "tex-1_b.gz", Deflate(data, 31));
  // The target holds valid gzip data, so a null result comes from refusing the link and not from
  // bad content.
  std::filesystem::create_symlink(dir / "outside.gz", dir / "res" / "link.gz");
  std::filesystem::create_directory_symlink(dir.path(), dir / "res" / "up");
  Vexabase_SetResourceFolder((dir / "res").c_str());
  // A name with a dash, a digit and an underscore loads, which shows that the folder is set up
  // properly before the refusals are tested.
  unsigned char* block = decompressedGZipDataWithFile("tex-1_b.gz");
  ASSERT_NE(block, nullptr);
  std::free(block);
  // "sub/tex.gz", "./tex-1_b.gz", ".hidden" and "up/outside.gz" all lead to valid data on disk, so
  // only the rules on names and links can turn them away.
  for (const char* name : {"sub/tex.gz", "./tex-1_b.gz", "..", ".", ".hidden", "link.gz", "up/outside.gz",
                           "tex..gz", "tex.gz.", "tex.d", "", "tex\\gz", "a b.gz"}) {
    EXPECT_EQ(decompressedGZipDataWithFile(name), nullptr) << name;
  }
  Vexabase_SetResourceFolder(nullptr);
}
