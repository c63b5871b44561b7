#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/Device.h"
#include "render/RenderTestSupport.h"
#include "src/render/OrvFrameRender.h"
#include "src/render/OrvOwtRender.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"

namespace tzsdk::test {

// What one committed command buffer drew, as the device's frame capture shows it.
struct CapturedDraw {
  gpu::ClearColor clearColor;
  std::vector<gpu::EncodedCommand> commands;
  std::size_t presented = 0;
};

// A host view on the main queue's manual clock, a container filling it, logging captured, and
// every command buffer the device runs recorded.
class RendererFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = requireDevice();
    ASSERT_TRUE(device_);
    device_->setCommitObserver([this](const gpu::CommandBuffer& commands) {
      for (const auto& pass : commands.encodedPasses()) {
        draws_.push_back({pass->descriptor.colorAttachments[0].clearColor, pass->commands,
                          commands.drawablesToPresent().size()});
      }
    });
  }
  void TearDown() override {
    if (device_) device_->setCommitObserver(nullptr);
  }

  // The container fills a host of `size` points at `scale`.
  void makeContainer(ui::Size size, double scale = 1) {
    host_ = ui::View::make({0, 0, size.width, size.height});
    host_->setContentScaleFactor(scale);
    container_ = ui::View::make({0, 0, size.width, size.height});
    host_->addSubview(container_);
  }

  std::shared_ptr<OrvOwtRender> owtRender(bool hasMask, ui::Size container = {64, 64},
                                          double scale = 1) {
    makeContainer(container, scale);
    return std::make_shared<OrvOwtRender>(container_, hasMask);
  }

  // A size report as the media stack makes it, and the rebuild it schedules.
  void report(OrvOwtRender& render, ui::Size size) {
    render.setSize(size);
    clock_.queue().runPending();
  }

  void drawFrames(int count = 1) { clock_.fastForward(kFrameInterval * count); }

  ManualClockScope clock_;
  LogCapture log_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<ui::View> host_;
  std::shared_ptr<ui::View> container_;
  std::vector<CapturedDraw> draws_;
};

// Restores the GPU when a test is done standing in for it.
class NoGpuScope {
 public:
  NoGpuScope() : previous_(gpu::setSystemDefaultDeviceFactory([] { return nullptr; })) {}
  ~NoGpuScope() { gpu::setSystemDefaultDeviceFactory(previous_); }

 private:
  gpu::DeviceFactory previous_;
};

}  // namespace tzsdk::test
