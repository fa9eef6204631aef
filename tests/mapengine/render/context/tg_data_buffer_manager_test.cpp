/*
 * Checks how one vertex and one index buffer are shared out in blocks, by reading the manager's
 * free lists and by drawing from the GL buffers themselves. A block is had in two steps, a lookup
 * that fills in a descriptor and a reference, then a call that marks that reference used;
 * releasing the descriptor puts the range back. Each buffer has its own free list and size,
 * starting at 2 MiB. Tests that grow a buffer draw a small quad before and after, since bytes lost
 * in the move would not show in the lists. The last test goes through a render context and a grid
 * instead.
 */
#include "mapengine/render/context/tg_data_buffer_manager.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

constexpr uint32_t MB = 1024 * 1024;

// Each test gets a fresh context and manager, so offsets can be stated as absolute numbers: the
// first block taken starts at 0.
class SharedBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(32, 32, &m_gl), "");
    m_buffers = std::make_unique<TgDataBufferManager>();
    m_buffers->PrepareGenArray();
  }
  // The manager goes while the GL context still exists, as m_gl is destroyed only later, with the
  // fixture.
  void TearDown() override { m_buffers.reset(); }

  // Looks a block up and marks it used at once; a lookup alone leaves the free list as it was. A
  // failure is only recorded, because the ASSERT macros need a function returning void, so the
  // test runs on after it.
  BoDataBlockDesc Take(uint32_t size, int type) {
    BoDataBlockDesc b;
    TgDataBufferManager::Reference ref = nullptr;
    const int ok = type == kBlockVertex ? m_buffers->GetUnusedVboBlock(size, &b, &ref)
                                        : m_buffers->GetUnusedIboBlock(size, &b, &ref);
    EXPECT_EQ(ok, 1) << size;
    m_buffers->SetIteratorUsed(ref, size, type);
    return b;
  }

  // Writes a quad over the left half of the surface at the two blocks.
  void WriteQuad(const BoDataBlockDesc& v, const BoDataBlockDesc& i) {
    // Four corners of two floats make 32 bytes and four short indices 8, the least the two blocks
    // must hold. In x the quad runs from -1 to 0, which is pixel columns 0 to 15 of 32.
    const GLfloat quad[8] = {-1, -1, 0, -1, 0, 1, -1, 1};
    const GLushort idx[4] = {0, 1, 2, 3};
    ASSERT_EQ(m_buffers->WriteBlock(kBlockVertex, v.offset, quad, sizeof(quad)), 1);
    ASSERT_EQ(m_buffers->WriteBlock(kBlockIndex, i.offset, idx, sizeof(idx)), 1);
  }

  // Draws that quad from the GL buffers in green; true when the left half is
  // green and the right half black.
  bool DrawsQuad(const BoDataBlockDesc& v, const BoDataBlockDesc& i) {
    test_support::clear_flat_frame(32, 32);
    // The names are asked for at every draw, so the check still holds if a growth puts the data
    // under another buffer name.
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers->GetBufferName(kBlockVertex));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers->GetBufferName(kBlockIndex));
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, GL reads the pointer argument as a byte offset into it, hence the
    // casts; the same goes for the index offset below.
    glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(static_cast<uintptr_t>(v.offset)));
    glColor4f(0, 1, 0, 1);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(static_cast<uintptr_t>(i.offset)));
    glDisableClientState(GL_VERTEX_ARRAY);
    // Left bound, the buffers would turn the client pointers of later draws into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const std::vector<uint8_t> px = m_gl->read_pixels();
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 32 + x) * 4]; };
    // Column 5 lies in the quad and column 27 outside it. Red is tested too, so a white or yellow
    // pixel does not pass for green.
    return at(5, 16)[1] == 255 && at(5, 16)[0] == 0 && at(27, 16)[1] == 0;
  }

  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  std::unique_ptr<TgDataBufferManager> m_buffers;
};

TEST_F(SharedBuffers, WholeBufferThenNothingAndZeroSizedRequests) {
  BoDataBlockDesc b;
  const BoDataBlockDesc marker;
  // Starts non-null so that the lookup has to clear it: a request of size 0 succeeds but gives no
  // block to mark used.
  TgDataBufferManager::Reference ref = &marker;
  ASSERT_EQ(m_buffers->GetUnusedVboBlock(0, &b, &ref), 1);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(b.size, 0u);
  ASSERT_EQ(m_buffers->GetUnusedVboBlock(2 * MB, &b, &ref), 1);
  EXPECT_EQ(b.offset, 0u);
  m_buffers->SetIteratorUsed(ref, 2 * MB, kBlockVertex);
  EXPECT_TRUE(m_buffers->FreeBlocks(kBlockVertex).empty());
  EXPECT_EQ(m_buffers->GetUnusedVboBlock(1, &b, &ref), 0);
  EXPECT_EQ(m_buffers->GetUnusedVboBlock(0, &b, &ref), 0);  // an empty list fails
  // The index buffer has its own list.
  EXPECT_EQ(m_buffers->GetUnusedIboBlock(MB, &b, &ref), 1);
}

TEST_F(SharedBuffers, ReleasesMergeNeighboursInAnyOrder) {
  const BoDataBlockDesc a = Take(1000, kBlockVertex);
  const BoDataBlockDesc m = Take(2000, kBlockVertex);
  const BoDataBlockDesc c = Take(3000, kBlockVertex);
  // Takes the remaining 2091152 bytes; otherwise the last block would merge with the free tail and
  // the expected size of 6000 would be wrong.
  Take(2 * MB - 6000, kBlockVertex);  // nothing free behind them
  ASSERT_TRUE(m_buffers->FreeBlocks(kBlockVertex).empty());
  // The middle block, 1000 to 3000, is freed with no free neighbour. The first then joins in front
  // of it, giving 0 to 3000, and the last joins behind, giving 0 to 6000.
  m_buffers->ReleaseUsedBlock(m, kBlockVertex);
  m_buffers->ReleaseUsedBlock(a, kBlockVertex);
  m_buffers->ReleaseUsedBlock(c, kBlockVertex);
  ASSERT_EQ(m_buffers->FreeBlocks(kBlockVertex).size(), 1u);
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex)[0].offset, 0u);
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex)[0].size, 6000u);
  m_buffers->ReleaseUsedBlock({}, kBlockVertex);  // size 0: ignored
  m_buffers->ReleaseUsedBlock(a, 5);              // unknown type: ignored
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex).size(), 1u);
}

TEST_F(SharedBuffers, ScatteredReleasesCoalesceIntoOneBlock) {
  std::vector<BoDataBlockDesc> blocks;
  // Sizes run from 100 to 184 bytes, 70853 in all, so the 500 blocks fit easily without growth.
  for (int k = 0; k < 500; ++k) blocks.push_back(Take(100 + 7 * (k % 13), kBlockVertex));
  const uint32_t used = blocks.back().offset + blocks.back().size;
  // Every other block first: 250 separate free blocks plus the tail.
  for (size_t k = 0; k < blocks.size(); k += 2) m_buffers->ReleaseUsedBlock(blocks[k], kBlockVertex);
  // Block 499 is still taken and keeps block 498 from merging with the tail, which is why the tail
  // counts separately.
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex).size(), 251u);
  // First fit follows the list order: the tail was freed first.
  BoDataBlockDesc b;
  TgDataBufferManager::Reference ref = nullptr;
  // Block 0 has 100 free bytes at a lower offset and would do as well, so the answer shows list
  // order and not offset order. The result is never marked used, so the whole buffer can still
  // come together below.
  ASSERT_EQ(m_buffers->GetUnusedVboBlock(50, &b, &ref), 1);
  EXPECT_EQ(b.offset, used);
  // Runs over the odd indices from 499 down to 1. The next subtraction wraps the unsigned k to a
  // huge value, and the test against size() ends the loop.
  for (size_t k = blocks.size() - 1; k < blocks.size(); k -= 2) m_buffers->ReleaseUsedBlock(blocks[k], kBlockVertex);
  const std::vector<BoDataBlockDesc> free = m_buffers->FreeBlocks(kBlockVertex);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0].offset, 0u);
  EXPECT_EQ(free[0].size, 2 * MB);
}

TEST_F(SharedBuffers, GrowthMergesTheTailAndKeepsHandedOutBytesOnTheGpu) {
  const BoDataBlockDesc v = Take(1536 * 1024, kBlockVertex);
  const BoDataBlockDesc i = Take(64, kBlockIndex);
  // Geometry at the end of the used part of the vertex buffer.
  const BoDataBlockDesc quadV{v.offset + v.size - 64, 32};
  WriteQuad(quadV, i);
  ASSERT_TRUE(DrawsQuad(quadV, i));

  ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockVertex), 1);
  EXPECT_EQ(m_buffers->GetVboSize(), 4 * MB);
  ASSERT_EQ(m_buffers->FreeBlocks(kBlockVertex).size(), 1u);
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex)[0].offset, 1536u * 1024);
  // The 512 KiB left free before the growth plus the 2048 KiB added.
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex)[0].size, 2560u * 1024);
  EXPECT_TRUE(DrawsQuad(quadV, i));
  ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockIndex), 1);
  EXPECT_TRUE(DrawsQuad(quadV, i));
}

// Growth keeps the handed-out bytes both where they are read back out of the
// GL buffer (Mesa maps buffers for reading, so no CPU copy is kept) and where
// the manager keeps its CPU copy; a block written after a growth survives the
// next one too.
TEST_F(SharedBuffers, GrowthKeepsBytesWithReadBackAndWithACpuCopy) {
  for (const bool readBack : {true, false}) {
    SCOPED_TRACE(readBack ? "read back" : "CPU copy");
    // Replaces the manager from SetUp, so PrepareGenArray has to be called again for the new one.
    m_buffers = std::make_unique<TgDataBufferManager>(readBack);
    m_buffers->PrepareGenArray();
    EXPECT_EQ(m_buffers->KeepsCpuCopy(), !readBack);
    const BoDataBlockDesc v = Take(2 * MB - 64, kBlockVertex);
    const BoDataBlockDesc i = Take(2 * MB - 16, kBlockIndex);
    // The quads sit in the last bytes handed out, so a growth that carries over too little loses
    // them.
    const BoDataBlockDesc quadV{v.offset + v.size - 32, 32};
    const BoDataBlockDesc quadI{i.offset + i.size - 8, 8};
    WriteQuad(quadV, quadI);
    ASSERT_TRUE(DrawsQuad(quadV, quadI));
    ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockVertex), 1);
    ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockIndex), 1);
    EXPECT_TRUE(DrawsQuad(quadV, quadI));
    // A quad in the grown part, then one more growth of each.
    const BoDataBlockDesc v2 = Take(2 * MB, kBlockVertex);
    // Starts 16 bytes before the old end at 2 MiB and ends 16 bytes before 4 MiB, so its last 8
    // bytes, used below, lie in the grown part.
    const BoDataBlockDesc i2 = Take(2 * MB, kBlockIndex);
    const BoDataBlockDesc laterV{v2.offset + v2.size - 32, 32};
    const BoDataBlockDesc laterI{i2.offset + i2.size - 8, 8};
    WriteQuad(laterV, laterI);
    ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockVertex), 1);
    ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockIndex), 1);
    EXPECT_EQ(m_buffers->GetVboSize(), 6 * MB);
    // These bytes have now come through two growths, the later quad through one.
    EXPECT_TRUE(DrawsQuad(quadV, quadI));
    EXPECT_TRUE(DrawsQuad(laterV, laterI));
  }
}

TEST_F(SharedBuffers, GrowthStopsAtTwentyFourMegabytes) {
  int grown = 0;
  while (m_buffers->EnlargeGlBuffer(kBlockIndex) == 1) ++grown;
  // From 2 MiB in steps of 2 MiB: 2 + 11 * 2 = 24.
  EXPECT_EQ(grown, 11);
  EXPECT_EQ(m_buffers->GetIboSize(), TgDataBufferManager::kMaxSize);
  EXPECT_EQ(m_buffers->EnlargeGlBuffer(kBlockIndex), 0);
  EXPECT_EQ(m_buffers->EnlargeGlBuffer(3), 0);
  // The offset is inside the buffer but the four bytes would end two past it, so the write is
  // refused.
  EXPECT_EQ(m_buffers->WriteBlock(kBlockIndex, TgDataBufferManager::kMaxSize - 2, "abcd", 4), 0);
}

TEST_F(SharedBuffers, BothBuffersResetOrClearedAtOnce) {
  // Scatter both lists: blocks taken, some given back, the vertex buffer grown.
  ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockVertex), 1);
  const BoDataBlockDesc v1 = Take(1000, kBlockVertex);
  Take(3000, kBlockVertex);
  const BoDataBlockDesc i1 = Take(500, kBlockIndex);
  Take(700, kBlockIndex);
  m_buffers->ReleaseUsedBlock(v1, kBlockVertex);
  m_buffers->ReleaseUsedBlock(i1, kBlockIndex);
  ASSERT_EQ(m_buffers->FreeBlocks(kBlockVertex).size(), 2u);
  ASSERT_EQ(m_buffers->FreeBlocks(kBlockIndex).size(), 2u);

  // Blocks still handed out, here the 3000 and 700 byte ones, are free again too. Descriptors from
  // before a reset therefore no longer own their range.
  m_buffers->ResetUsedBlocks();
  for (int type : {kBlockVertex, kBlockIndex}) {
    const auto free = m_buffers->FreeBlocks(type);
    ASSERT_EQ(free.size(), 1u) << type;
    EXPECT_EQ(free[0].offset, 0u) << type;
    // The vertex buffer stays at its grown size; a reset changes the lists, not the buffers.
    EXPECT_EQ(free[0].size, type == kBlockVertex ? 4 * MB : 2 * MB) << type;
  }
  // A whole buffer can be had again.
  BoDataBlockDesc b;
  TgDataBufferManager::Reference ref = nullptr;
  EXPECT_EQ(m_buffers->GetUnusedVboBlock(4 * MB, &b, &ref), 1);
  EXPECT_EQ(m_buffers->GetUnusedIboBlock(2 * MB, &b, &ref), 1);

  // Cleared: nothing to hand out, sizes kept, until a block comes back.
  const BoDataBlockDesc v2 = Take(2000, kBlockVertex);
  m_buffers->ClearValidBlocks();
  EXPECT_TRUE(m_buffers->FreeBlocks(kBlockVertex).empty());
  EXPECT_TRUE(m_buffers->FreeBlocks(kBlockIndex).empty());
  EXPECT_EQ(m_buffers->GetUnusedVboBlock(1, &b, &ref), 0);
  EXPECT_EQ(m_buffers->GetUnusedIboBlock(1, &b, &ref), 0);
  EXPECT_EQ(m_buffers->GetVboSize(), 4 * MB);
  EXPECT_EQ(m_buffers->GetIboSize(), 2 * MB);
  // A block taken before the clear can still be given back, and is then the only one in the list.
  m_buffers->ReleaseUsedBlock(v2, kBlockVertex);
  EXPECT_EQ(m_buffers->GetUnusedVboBlock(2000, &b, &ref), 1);
  EXPECT_EQ(b.offset, v2.offset);
  m_buffers->ResetUsedBlocks();
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockIndex).size(), 1u);
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockVertex)[0].size, 4 * MB);
}

TEST_F(SharedBuffers, ExtraRangesStartAtTwentyFourMegabytes) {
  EXPECT_EQ(m_buffers->GetExtraVboStartOffset(), 24 * MB);
  EXPECT_EQ(m_buffers->GetExtraIboStartOffset(), 24 * MB);
  // Whatever the buffers' sizes now.
  ASSERT_EQ(m_buffers->EnlargeGlBuffer(kBlockIndex), 1);
  EXPECT_EQ(m_buffers->GetExtraIboStartOffset(), 24 * MB);
  EXPECT_EQ(m_buffers->GetVboStartOffset(1234), 1234u);
  EXPECT_EQ(m_buffers->GetIboStartOffset(1234), 1234u);
}

TEST_F(SharedBuffers, GridBlocksEvictFirstThenGrowThenGiveUp) {
  int evictions = 0;
  BoDataBlockDesc v, i;
  // Fits: no eviction.
  ASSERT_EQ(m_buffers->AllocateGridBlocks(MB, 1000, [&] { ++evictions; }, &v, &i), 1);
  EXPECT_EQ(evictions, 0);
  // The vertex buffer is short: eviction (which frees nothing here), then
  // growth of the vertex buffer only.
  ASSERT_EQ(m_buffers->AllocateGridBlocks(3 * MB, 1000, [&] { ++evictions; }, &v, &i), 1);
  EXPECT_EQ(evictions, 1);
  EXPECT_EQ(m_buffers->GetVboSize(), 4 * MB);
  EXPECT_EQ(m_buffers->GetIboSize(), 2 * MB);
  EXPECT_EQ(v.size, 3 * MB);
  // The first grid's block still holds the first MiB, so the new one follows it and fills the
  // buffer to 4 MiB.
  EXPECT_EQ(v.offset, MB);
  // More than 24 MiB can never fit: nothing held, both blocks empty.
  const size_t freeBefore = m_buffers->FreeBlocks(kBlockIndex).size();
  EXPECT_EQ(m_buffers->AllocateGridBlocks(25 * MB, 10, [&] { ++evictions; }, &v, &i), 0);
  EXPECT_EQ(v.size, 0u);
  EXPECT_EQ(i.size, 0u);
  // The failed request still grew the vertex buffer to its limit, and it stays that large.
  EXPECT_EQ(m_buffers->GetVboSize(), TgDataBufferManager::kMaxSize);
  EXPECT_EQ(m_buffers->FreeBlocks(kBlockIndex).size(), freeBefore);
}

TEST_F(SharedBuffers, GridTakesAndGivesBackItsBlocksThroughTheContext) {
  m_buffers.reset();
  TgRenderContext context;
  // Has to be set before PrepareSurfaceResource; the context further down that leaves it unset
  // gets no manager.
  context.useVBO = 1;
  context.PrepareSurfaceResource(nullptr, "");
  TgDataBufferManager* buffers = context.GetBufferManager();
  ASSERT_NE(buffers, nullptr);
  TgGrid grid(true);
  grid.SetGrid("0123", "01230", 0, 16);
  grid.SetEmpty(false);
  ASSERT_EQ(grid.AllocateGLBlocks(nullptr, &context, 4096, 512), 1);
  EXPECT_EQ(context.GetGLBytesInUse(), 4096 + 512);
  EXPECT_EQ(grid.GetVertexBlock().size, 4096u);
  EXPECT_EQ(buffers->FreeBlocks(kBlockVertex)[0].offset, 4096u);
  grid.DeleteGLBuffer(&context);
  EXPECT_EQ(context.GetGLBytesInUse(), 0);
  ASSERT_EQ(buffers->FreeBlocks(kBlockVertex).size(), 1u);
  EXPECT_EQ(buffers->FreeBlocks(kBlockVertex)[0].size, 2 * MB);
  EXPECT_EQ(buffers->FreeBlocks(kBlockIndex)[0].size, 2 * MB);

  // Without VBOs there is no manager and binding does nothing.
  TgRenderContext plain;
  plain.PrepareSurfaceResource(nullptr, "");
  EXPECT_EQ(plain.GetBufferManager(), nullptr);
  plain.SetBufferDataBindState(true);
  // Starts at -1 so that the 0 expected below must have come from GL.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  context.SetBufferDataBindState(true);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), buffers->GetBufferName(kBlockVertex));
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), buffers->GetBufferName(kBlockIndex));
  context.SetBufferDataBindState(false);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

}  // namespace
