#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/ViewPictureReader.h>

// The toolkit's part: the window's events, and a texture the picture goes into.
void handleWindowEvents();
void uploadTexture(const std::uint8_t* rgba, int width, int height, std::size_t bytesPerRow);

// A session shown in a window `windowWidth` × `windowHeight` points large, `pixelWidth` pixels
// wide, on a display that refreshes `refreshRate` times a second. Until the user is done; then
// timer->invalidate(), sdk->endRTC(), sdk->destory().
std::shared_ptr<tzsdk::dispatch::RepeatingTimer> showInWindow(const std::string& projectId,
                                                              double windowWidth, double windowHeight,
                                                              int pixelWidth, int refreshRate) {
  // The host view the window's size in points, at the window's pixels per point: the library
  // fits the figure into it, pixel for pixel, when the stream reports its size.
  auto host = tzsdk::ui::View::make({0, 0, windowWidth, windowHeight});
  host->setContentScaleFactor(pixelWidth / windowWidth);
  tzsdk::OrvTzSdk::shared()->startRTC(projectId, host);

  // A repeating timer on the library's main queue, at the display's refresh rate.
  auto reader = std::make_shared<tzsdk::ViewPictureReader>();  // kept from frame to frame
  return tzsdk::dispatch::MainQueue::shared().scheduleRepeating(
      std::chrono::nanoseconds(1'000'000'000) / refreshRate, [host, reader] {
        handleWindowEvents();
        if (reader->read(*host)) {  // false: nothing new since the last tick
          const tzsdk::gpu::Image& picture = reader->picture();  // RGBA, straight alpha, top row first
          uploadTexture(picture.bytes().data(), picture.width(), picture.height(), picture.bytesPerRow());
          // then: the background, and the texture over it with straight-alpha blending,
          // scaled to fit the window with its aspect kept
        }
      });
}
