/*
 * Drives the C facade from C code, through a walkthrough whose delegate calls are logged and
 * compared whole. It also renders a small view tree to PNG.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "facade/FacadeFixture.h"
#include "platform/gpu/Image.h"
#include "support/TempDir.h"

extern "C" int64_t tzsdk_c_api_walkthrough(char* log, size_t capacity);

namespace tzsdk::test {
namespace {

class CApi : public FacadeFixture {};

TEST_F(CApi, ACProgramDrivesTheFacadeAndReceivesItsDelegateCalls) {
  // The buffer and its size go to the walkthrough, which fills it with one line for each delegate
  // call.
  char log[2048];
  const std::int64_t human = tzsdk_c_api_walkthrough(log, sizeof log);
  EXPECT_EQ(human, 2) << "offline";
  EXPECT_EQ(std::string(log),
            "state 1\n"
            "error 2 already init\n"
            "error 2 not connect wss\n"
            "error 2 not connect or show already，projectId=}\n"
            "state 0\n");
}

TEST_F(CApi, ATreeOfViewsIsWrittenAsPng) {
  TzViewRef* view = TzView_create(0, 0, 8, 4);
  // A scale factor of 2 doubles each side in pixels, so the 8 × 4 view becomes a 16 × 8 PNG.
  TzView_setContentScaleFactor(view, 2);
  const TempDir dir;  // its own file: runs at the same time do not overwrite each other's
  const auto path = dir.path() / "view.png";
  ASSERT_TRUE(TzView_writePNG(view, path.c_str(), true));
  const auto image = gpu::Image::loadPng(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 8);
  EXPECT_EQ(image->pixel(0, 0).alpha, 255) << "over the checkerboard nothing is transparent";
  // Writing into a directory that does not exist must report false.
  EXPECT_FALSE(TzView_writePNG(view, "/nonexistent-dir/x.png", false));
  TzView_release(view);
}

}  // namespace
}  // namespace tzsdk::test
