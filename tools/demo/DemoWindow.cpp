/*
 * Shows a view's picture in an SDL window using a software renderer. open starts SDL video,
 * creates the window and renderer, and schedules a main-queue timer at the display's refresh rate.
 * On each tick the timer polls SDL events into the handlers, reads the host view's picture into a
 * streaming texture, updates the title, and redraws only when something changed. State is shared
 * between DemoWindow and the timer, which holds only a weak_ptr, so a tick after the window is
 * gone does nothing. A single screenshot can be written once a picture with any non-transparent
 * pixel has been drawn.
 */
#include "tools/demo/DemoWindow.h"

#include <SDL.h>
#include <tzsdk/ViewPictureReader.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/Image.h"

namespace tzsdk::demo {
namespace {

constexpr int kInitialWidth = 360;  // points; the figure's own aspect
constexpr int kInitialHeight = 640;
// Used when the display index or mode is unavailable or reports a rate of 0.
constexpr int kFallbackRefreshRate = 60;
// The cell size is in points and is scaled to output pixels in drawBackground.
constexpr int kCheckerCell = 16;  // points, light and dark grey as the library's checkerboard
constexpr std::uint8_t kCheckerLight = 204;
constexpr std::uint8_t kCheckerDark = 153;

// Deleters let unique_ptr own SDL objects, which must be destroyed with their own SDL calls.
struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

// SDL's video subsystem, up from construction to destruction.
class SdlVideo {
 public:
  // The hint must be set before initialisation to take effect. On the driver-check failure the
  // local unique_ptr is destroyed, so the destructor quits SDL again.
  static Expected<std::unique_ptr<SdlVideo>> start() {
    // SIGINT and SIGTERM are the program's (they end its session); SDL would turn them into a
    // quit event only while it polls.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return unexpected(std::string("SDL video: ") + SDL_GetError());
    }
    std::unique_ptr<SdlVideo> video(new SdlVideo());
    // Without a display SDL falls back to drivers whose windows nobody sees; only a user who
    // names one in SDL_VIDEODRIVER gets it.
    const std::string driver = video->driver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || *asked == '\0')) {
      return unexpected("no display (SDL found only its " + driver + " video driver)");
    }
    return video;
  }
  std::string driver() const {
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? name : "";
  }
  // Also runs on every failed open, since State destroys `video` last.
  ~SdlVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

 private:
  // Private so that an SdlVideo exists only after start has initialised SDL.
  SdlVideo() = default;
};

// The largest rectangle of `width` × `height`'s aspect inside `outer`, centred.
SDL_Rect fitted(int width, int height, int outerWidth, int outerHeight) {
  const double scale =
      std::min(static_cast<double>(outerWidth) / width, static_cast<double>(outerHeight) / height);
  const int w = std::max(1, static_cast<int>(width * scale + 0.5));
  const int h = std::max(1, static_cast<int>(height * scale + 0.5));
  return {(outerWidth - w) / 2, (outerHeight - h) / 2, w, h};
}

}  // namespace

// Owned by a shared_ptr so the timer can hold a weak_ptr to it.
struct DemoWindow::State {
  Handlers handlers;
  WindowOptions options;
  // Declared in the order they are made, so they go in reverse: SDL quits last.
  std::unique_ptr<SdlVideo> video;
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture;
  // The texture's size, kept so upload knows when a new picture needs a new texture.
  int textureWidth = 0;
  int textureHeight = 0;

  std::shared_ptr<const ui::View> host;
  ViewPictureReader reader;  // straight alpha: the background is the window's own
  std::string title;
  bool dirty = true;  // the window needs drawing again
  // Output size last reported through say, so a new size is reported only once.
  int drawnWidth = 0;
  int drawnHeight = 0;
  // Becomes true at the first uploaded picture with any non-zero alpha, and gates the screenshot.
  bool figureShown = false;
  bool screenshotTaken = false;
  std::shared_ptr<dispatch::RepeatingTimer> timer;

  void tick();
  void handle(const SDL_Event& event);
  void upload();
  void drawBackground(int width, int height);
  void draw();
  void takeScreenshot(int width, int height);
  void say(const std::string& line) const {
    if (handlers.say) handlers.say(line);
  }
};

Expected<std::unique_ptr<DemoWindow>> DemoWindow::open(const WindowOptions& options,
                                                       Handlers handlers) {
  auto state = std::make_shared<State>();
  state->handlers = std::move(handlers);
  state->options = options;
  auto video = SdlVideo::start();
  // Each early return here drops `state`, which releases whatever was made so far in reverse
  // order.
  if (!video) return unexpected(video.error());
  state->video = std::move(*video);
  // Smooth scaling when the picture is drawn larger or smaller than it is.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // No OpenGL in this process but the library's: by default SDL backs a software window surface
  // with a GL renderer, whose context, current on the main thread, would keep the library's
  // own from being made current there.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  state->window.reset(SDL_CreateWindow("tzsdk-demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       kInitialWidth, kInitialHeight,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!state->window) return unexpected(std::string("SDL window: ") + SDL_GetError());
  // Index -1 lets SDL pick the first driver that supports the software flag.
  state->renderer.reset(SDL_CreateRenderer(state->window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!state->renderer) return unexpected(std::string("SDL renderer: ") + SDL_GetError());

  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(state->window.get());
  const int rate =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
          ? mode.refresh_rate
          : kFallbackRefreshRate;
  state->say("window on " + state->video->driver() + ", ticking " + std::to_string(rate) +
             " times a second (the display's rate)");
  const std::weak_ptr<State> weak = state;
  // The period is one second divided by the rate in dispatch::Duration units; for example, 60
  // gives about 16.7 ms per tick.
  state->timer = dispatch::MainQueue::shared().scheduleRepeating(
      std::chrono::duration_cast<dispatch::Duration>(std::chrono::seconds(1)) / rate, [weak] {
        if (const auto self = weak.lock()) self->tick();
      });
  return std::unique_ptr<DemoWindow>(new DemoWindow(std::move(state)));
}

DemoWindow::DemoWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Stops further ticks. The weak_ptr guard also covers a tick already queued.
DemoWindow::~DemoWindow() { state_->timer->invalidate(); }

// Window size is in points. On high-DPI displays the renderer's output can be larger.
ui::Size DemoWindow::size() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(state_->window.get(), &width, &height);
  return {static_cast<double>(width), static_cast<double>(height)};
}

// Pixels per point, for example 720 pixels over 360 points gives 2.0. It is 1.0 when either size
// is 0.
double DemoWindow::scale() const {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(state_->renderer.get(), &width, &height);
  const ui::Size points = size();
  return points.width > 0 && width > 0 ? width / points.width : 1.0;
}

// Nothing is read here; the next tick reads the host's picture.
void DemoWindow::show(std::shared_ptr<const ui::View> host) {
  state_->host = std::move(host);
  state_->dirty = true;
}

void DemoWindow::State::tick() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
  // The texture is refreshed only when read returns true.
  if (host && reader.read(*host)) upload();
  // The title is polled every tick but handed to SDL only when its text changes.
  if (handlers.title) {
    std::string now = handlers.title();
    if (now != title) {
      title = std::move(now);
      SDL_SetWindowTitle(window.get(), title.c_str());
    }
  }
  // Between two frames of the stream nothing is drawn: the window keeps what it shows.
  if (dirty) draw();
}

void DemoWindow::State::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (handlers.close) handlers.close();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (handlers.close) handlers.close();
      } else {
        dirty = true;  // resized, exposed, restored: draw the whole window again
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      // Auto-repeat is ignored. SDL keycodes for space and a–z equal their ASCII characters, so
      // the cast gives ' ' or a lowercase letter whatever the shift state.
      if (event.key.repeat == 0 && handlers.key &&
          (key == SDLK_SPACE || (key >= SDLK_a && key <= SDLK_z))) {
        handlers.key(static_cast<char>(key));
      }
      break;
    }
    default:
      break;
  }
}

void DemoWindow::State::upload() {
  const gpu::Image& picture = reader.picture();
  dirty = true;
  // An empty picture drops the texture, so the next draw shows only the background.
  if (picture.empty()) {
    texture.reset();
    return;
  }
  // A texture is recreated only when there is none or the picture's size differs.
  if (!texture || textureWidth != picture.width() || textureHeight != picture.height()) {
    texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGBA32,
                                    SDL_TEXTUREACCESS_STREAMING, picture.width(),
                                    picture.height()));
    // `texture` is now null, so the next upload tries to create it again whatever the stored size.
    if (!texture) {
      say(std::string("no texture for the picture: ") + SDL_GetError());
      return;
    }
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);  // straight alpha
    textureWidth = picture.width();
    textureHeight = picture.height();
  }
  SDL_UpdateTexture(texture.get(), nullptr, picture.bytes().data(),
                    static_cast<int>(picture.bytesPerRow()));
  if (!figureShown) {
    const auto bytes = picture.bytes();
    // In RGBA32 the alpha byte of each pixel is at index 3, 7, 11 and so on. The scan stops at the
    // first non-zero alpha and is skipped once the figure has been seen.
    for (std::size_t i = 3; i < bytes.size() && !figureShown; i += 4) figureShown = bytes[i] != 0;
  }
}

void DemoWindow::State::drawBackground(int width, int height) {
  const WindowBackground& background = options.background;
  if (!background.checkerboard) {
    SDL_SetRenderDrawColor(renderer.get(), background.red, background.green, background.blue, 255);
    SDL_RenderClear(renderer.get());
    return;
  }
  SDL_SetRenderDrawColor(renderer.get(), kCheckerLight, kCheckerLight, kCheckerLight, 255);
  SDL_RenderClear(renderer.get());
  int points = 0;
  SDL_GetWindowSize(window.get(), &points, nullptr);
  // The cell is converted from points to pixels; 720 pixels over 360 points gives 32-pixel cells.
  // It never goes below 1.
  const int cell = std::max(1, points > 0 ? kCheckerCell * width / points : kCheckerCell);
  std::vector<SDL_Rect> dark;
  for (int y = 0; y * cell < height; ++y) {
    // Rows alternate between starting at x = 1 and x = 0, so the top-left cell stays light and the
    // dark cells form the checkerboard.
    for (int x = (y + 1) % 2; x * cell < width; x += 2)
      dark.push_back({x * cell, y * cell, cell, cell});
  }
  SDL_SetRenderDrawColor(renderer.get(), kCheckerDark, kCheckerDark, kCheckerDark, 255);
  SDL_RenderFillRects(renderer.get(), dark.data(), static_cast<int>(dark.size()));
}

void DemoWindow::State::draw() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer.get(), &width, &height);
  // A zero-sized output, as when minimised, skips drawing. `dirty` stays true, so the next tick
  // tries again.
  if (width <= 0 || height <= 0) return;
  drawBackground(width, height);
  if (texture) {
    const SDL_Rect target = fitted(textureWidth, textureHeight, width, height);
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &target);
  }
  // The screenshot is taken before present, so it reads back the composed background and picture
  // of this frame.
  if (options.screenshot && figureShown && !screenshotTaken) takeScreenshot(width, height);
  SDL_RenderPresent(renderer.get());
  dirty = false;
  if (width != drawnWidth || height != drawnHeight) {
    drawnWidth = width;
    drawnHeight = height;
    say("window shows " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
}

void DemoWindow::State::takeScreenshot(int width, int height) {
  // Marked first, so a failed read or write is reported once and not retried on each draw.
  screenshotTaken = true;
  const std::string path = options.screenshot->string();
  // Allocated at the output size in the same RGBA32 layout the read-back asks for.
  gpu::Image shot(width, height);
  if (SDL_RenderReadPixels(renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA32, shot.bytes().data(),
                           static_cast<int>(shot.bytesPerRow())) != 0) {
    say("could not read the window back: " + std::string(SDL_GetError()));
    return;
  }
  std::string error;
  if (!shot.savePng(path, &error)) {
    say("could not write " + path + ": " + error);
    return;
  }
  say("screenshot " + path);
}

}  // namespace tzsdk::demo
