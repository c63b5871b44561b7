// Pixel buffers that show planes living elsewhere: what they accept, and that they hold the
// planes' owner exactly as long as they live.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/PixelBuffer.h"

namespace tzsdk {
namespace {

using video::ConstPlane;
using video::PixelBuffer;

TEST(PixelBufferWrap, RefusesPlanesTooSmallForTheSize) {
  const std::vector<std::uint8_t> bytes(64 * 64, 0);
  const std::uint8_t* data = bytes.data();
  // A 10 × 6 picture needs luma 10 × 6 (rows of at least 10 bytes) and chroma 5 × 3 pairs
  // (rows of at least 10 bytes).
  const struct {
    // Each ConstPlane is {data, width, height, bytesPerRow}, the order the second test's reads
    // bear out.
    const char* name;
    int width, height;
    ConstPlane luma, chroma;
    bool accepted;
  } cases[] = {
      {"exact", 10, 6, {data, 10, 6, 10}, {data, 5, 3, 10}, true},
      {"wide rows", 10, 6, {data, 10, 6, 16}, {data, 5, 3, 13}, true},
      {"odd size", 9, 5, {data, 9, 5, 9}, {data, 5, 3, 10}, true},
      {"luma rows short", 10, 6, {data, 10, 6, 9}, {data, 5, 3, 10}, false},
      {"chroma rows short", 10, 6, {data, 10, 6, 10}, {data, 5, 3, 9}, false},
      {"luma too low", 10, 6, {data, 10, 5, 10}, {data, 5, 3, 10}, false},
      {"chroma too narrow", 10, 6, {data, 10, 6, 10}, {data, 4, 3, 10}, false},
      {"no luma", 10, 6, {nullptr, 10, 6, 10}, {data, 5, 3, 10}, false},
      {"no chroma", 10, 6, {data, 10, 6, 10}, {nullptr, 5, 3, 10}, false},
      {"empty size", 0, 6, {data, 10, 6, 10}, {data, 5, 3, 10}, false},
  };
  for (const auto& c : cases) {
    // The last argument is the planes' owner; nullptr is accepted in the valid cases. The 9 × 5
    // case needs chroma of 5 × 3, halves rounded up, so 10-byte rows, while luma rows of 9
    // suffice.
    const auto buffer = PixelBuffer::wrapNV12(c.width, c.height, c.luma, c.chroma, nullptr);
    EXPECT_EQ(buffer != nullptr, c.accepted) << c.name;
  }
}

TEST(PixelBufferWrap, ShowsThePlanesInPlaceReadOnlyAndLetsTheOwnerGoWithIt) {
  // 100 bytes of 7s: luma 8 × 4 at stride 12 spans offsets 0 to 43; chroma from 60, two rows at
  // stride 20 of 8 bytes each, ends at byte 87.
  auto storage = std::make_shared<std::vector<std::uint8_t>>(100, 7);
  const std::weak_ptr<std::vector<std::uint8_t>> watched = storage;
  const std::uint8_t* luma = storage->data();
  const std::uint8_t* chroma = storage->data() + 60;
  // Ownership moves into the buffer, so storage now stays alive only through it.
  auto buffer = PixelBuffer::wrapNV12(8, 4, {luma, 8, 4, 12}, {chroma, 4, 2, 20},
                                      std::move(storage));
  ASSERT_TRUE(buffer);
  EXPECT_FALSE(buffer->isWritable());
  // std::as_const selects the read-only plane overload, which shows the caller's pointers and
  // strides unchanged.
  const ConstPlane y = std::as_const(*buffer).plane(0);
  const ConstPlane uv = std::as_const(*buffer).plane(1);
  EXPECT_EQ(y.data, luma);
  EXPECT_EQ(y.bytesPerRow, 12);
  EXPECT_EQ(uv.data, chroma);
  EXPECT_EQ(uv.bytesPerRow, 20);
  EXPECT_EQ(uv.width, 4);
  EXPECT_EQ(uv.height, 2);
  // Nothing to write into: the bytes are the owner's.
  EXPECT_EQ(buffer->plane(0).data, nullptr);
  EXPECT_TRUE(buffer->plane(1).row(0).empty());
  EXPECT_FALSE(watched.expired());
  buffer.reset();
  // Releasing the buffer released the owner with it.
  EXPECT_TRUE(watched.expired());
}

TEST(PixelBufferWrap, OwnedBuffersStayWritable) {
  // makeNV12 allocates its own planes: a write through the non-const row reads back through the
  // const view.
  const auto buffer = PixelBuffer::makeNV12(6, 4);
  ASSERT_TRUE(buffer);
  EXPECT_TRUE(buffer->isWritable());
  buffer->plane(0).row(1)[2] = 99;
  EXPECT_EQ(std::as_const(*buffer).plane(0).row(1)[2], 99);
}

}  // namespace
}  // namespace tzsdk
