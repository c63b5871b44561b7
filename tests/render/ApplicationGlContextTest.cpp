// An application whose toolkit draws with GL on the main thread, as GTK, Qt Quick or SDL's GL
// renderer do, keeps a context of its own current there while the library draws its frames.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "render/ApplicationGlxContext.h"
#include "render/RendererFixture.h"

namespace tzsdk {
namespace {

using test::near;
using test::owtFrame;
using test::rgbFromYuv;
using test::solidFrame;
using test::Yuv;
using test::yuvFromRgb;

constexpr int kSurfaceSide = 32;
constexpr gpu::Rgba kBackground{51, 102, 153, 255};
constexpr gpu::Rgba kRectangle{255, 204, 0, 255};

// The application's picture in whatever context is current: its background, then a rectangle
// drawn as a scissored clear. The scissor box and the clear colour stay set afterwards, as a
// toolkit leaves its state between frames.
void paintApplicationPicture() {
  const auto unit = [](std::uint8_t c) { return static_cast<float>(c) / 255.0f; };
  glViewport(0, 0, kSurfaceSide, kSurfaceSide);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(unit(kBackground.red), unit(kBackground.green), unit(kBackground.blue), 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(8, 8, 16, 16);
  glClearColor(unit(kRectangle.red), unit(kRectangle.green), unit(kRectangle.blue), 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

gpu::Rgba applicationPixel(int x, int y) {
  std::uint8_t rgba[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The application's picture is on its surface, and its context still holds the state it set:
// a clear with nothing set again repaints the rectangle only.
void expectApplicationPictureIntact() {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as drawn" : "after a clear with the state the application left");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(near(applicationPixel(2, 2), kBackground, 0));
    EXPECT_TRUE(near(applicationPixel(29, 29), kBackground, 0));
    EXPECT_TRUE(near(applicationPixel(16, 16), kRectangle, 0));
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

// What the thread has current through EGL.
struct EglBinding {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface draw = EGL_NO_SURFACE;
  EGLSurface read = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  EGLenum api = EGL_OPENGL_ES_API;

  static EglBinding current() {
    return {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
            eglGetCurrentContext(), eglQueryAPI()};
  }
  bool operator==(const EglBinding&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EglBinding& b) {
  return out << "display " << b.display << ", draw " << b.draw << ", read " << b.read
             << ", context " << b.context << ", API 0x" << std::hex << b.api << std::dec;
}

// The Mesa display the library draws on, or the software device's display: another EGLDisplay.
EGLDisplay applicationDisplay(bool libraryDisplay) {
  if (libraryDisplay) {
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  const auto queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  EGLDeviceEXT device = EGL_NO_DEVICE_EXT;
  EGLint count = 0;
  if (queryDevices == nullptr || queryDevices(1, &device, &count) != EGL_TRUE || count < 1) {
    return EGL_NO_DISPLAY;
  }
  return eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
}

// An application's own EGL context on pbuffer surfaces, with the API it uses bound. The
// displays are never terminated: the library's may be the same one.
class ApplicationEglContext {
 public:
  struct Options {
    bool libraryDisplay = true;
    EGLenum api = EGL_OPENGL_ES_API;
    bool separateReadSurface = false;
  };

  explicit ApplicationEglContext(const Options& options) {
    binding_.display = applicationDisplay(options.libraryDisplay);
    if (binding_.display == EGL_NO_DISPLAY ||
        eglInitialize(binding_.display, nullptr, nullptr) != EGL_TRUE) {
      return;
    }
    binding_.api = options.api;
    const EGLint renderable = options.api == EGL_OPENGL_API ? EGL_OPENGL_BIT : EGL_OPENGL_ES3_BIT;
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                             EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(binding_.display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) {
      return;
    }
    const EGLint size[] = {EGL_WIDTH, kSurfaceSide, EGL_HEIGHT, kSurfaceSide, EGL_NONE};
    binding_.draw = eglCreatePbufferSurface(binding_.display, config, size);
    binding_.read = options.separateReadSurface
                        ? eglCreatePbufferSurface(binding_.display, config, size)
                        : binding_.draw;
    eglBindAPI(options.api);
    const EGLint es3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    binding_.context = eglCreateContext(binding_.display, config, EGL_NO_CONTEXT,
                                        options.api == EGL_OPENGL_ES_API ? es3 : nullptr);
  }

  ~ApplicationEglContext() {
    if (binding_.display == EGL_NO_DISPLAY) return;
    if (eglGetCurrentContext() == binding_.context) {
      eglMakeCurrent(binding_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (binding_.context != EGL_NO_CONTEXT) eglDestroyContext(binding_.display, binding_.context);
    if (binding_.read != binding_.draw) eglDestroySurface(binding_.display, binding_.read);
    if (binding_.draw != EGL_NO_SURFACE) eglDestroySurface(binding_.display, binding_.draw);
    eglBindAPI(EGL_OPENGL_ES_API);
  }

  bool valid() const {
    return binding_.context != EGL_NO_CONTEXT && binding_.draw != EGL_NO_SURFACE &&
           binding_.read != EGL_NO_SURFACE;
  }
  const EglBinding& binding() const { return binding_; }

  // Made current with its API bound, and its picture drawn (on both surfaces when it reads
  // from another one than it draws into).
  bool makeCurrentAndPaint() {
    eglBindAPI(binding_.api);
    if (binding_.read != binding_.draw) {
      if (eglMakeCurrent(binding_.display, binding_.read, binding_.read, binding_.context) !=
          EGL_TRUE) {
        return false;
      }
      paintApplicationPicture();
    }
    if (eglMakeCurrent(binding_.display, binding_.draw, binding_.read, binding_.context) !=
        EGL_TRUE) {
      return false;
    }
    paintApplicationPicture();
    return glGetError() == GL_NO_ERROR;
  }

 private:
  EglBinding binding_;
};

class ApplicationGlContext : public test::RendererFixture {
 protected:
  // A renderer showing a 32 × 32 stream in a 32 × 32 container.
  std::shared_ptr<OrvOwtRender> showStream() {
    auto render = owtRender(false, {32, 32});
    report(*render, {32, 32});
    return render;
  }

  // One frame of `colour` drawn by the library and read back from its view.
  ::testing::AssertionResult libraryDraws(OrvOwtRender& render, Yuv colour) {
    render.renderFrame(owtFrame(solidFrame(32, 32, colour)));
    drawFrames();
    const auto image = render.renderView()->presentedImage();
    if (!image) return ::testing::AssertionFailure() << "the library presented nothing";
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{16, 16}, std::pair{30, 30}}) {
      if (auto shown = near(image->pixel(x, y), rgbFromYuv(colour)); !shown) {
        return shown << " in the library's picture at " << x << "," << y;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ApplicationGlContext, StaysCurrentWithItsPictureAndStateWhileTheLibraryDraws) {
  struct Case {
    const char* name;
    ApplicationEglContext::Options options;
  };
  const Case cases[] = {
      {"OpenGL ES on the library's display", {true, EGL_OPENGL_ES_API, false}},
      {"OpenGL ES on another display, reading another surface", {false, EGL_OPENGL_ES_API, true}},
      {"desktop OpenGL through eglBindAPI", {true, EGL_OPENGL_API, false}},
      {"desktop OpenGL on another display", {false, EGL_OPENGL_API, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplicationEglContext application(c.options);
    ASSERT_TRUE(application.valid());
    ASSERT_TRUE(application.makeCurrentAndPaint());

    // The renderer is built, compiles its shaders, uploads and draws frames, and its picture
    // is read back, all with the application's context current.
    const auto render = showStream();
    EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(255, 0, 0)));
    EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(0, 0, 255)));

    EXPECT_EQ(EglBinding::current(), application.binding());
    expectApplicationPictureIntact();
  }
}

TEST_F(ApplicationGlContext, MadeCurrentBetweenTwoLibraryDrawsGetsNoneOfTheLibrarysCalls) {
  ApplicationEglContext application({});
  ASSERT_TRUE(application.valid());
  ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  const auto render = showStream();
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(255, 0, 0)));
  // Nothing was current before the library drew, so nothing is afterwards: a toolkit may then
  // make any context current, a GLX one included.
  EXPECT_EQ(EglBinding::current(), EglBinding{});

  ASSERT_TRUE(application.makeCurrentAndPaint());
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(0, 255, 0)));
  EXPECT_EQ(EglBinding::current(), application.binding());
  expectApplicationPictureIntact();

  eglMakeCurrent(application.binding().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(0, 0, 255)));
  EXPECT_EQ(EglBinding::current(), EglBinding{});
}

// The application's picture as expectApplicationPictureIntact() sees it, for a process that
// reports rather than asserts.
bool applicationPictureShows() {
  return glGetError() == GL_NO_ERROR && applicationPixel(2, 2) == kBackground &&
         applicationPixel(16, 16) == kRectangle;
}

// In a process of its own: the library makes its context for the first time, the device with
// it, while the application's context is current (desktop OpenGL bound, to check the API too).
bool libraryStartsBesideAnEglApplication() {
  ApplicationEglContext application({true, EGL_OPENGL_API, false});
  if (!application.valid() || !application.makeCurrentAndPaint()) {
    std::fprintf(stderr, "no application context\n");
    return false;
  }
  if (!gpu::createSystemDefaultDevice()) {
    std::fprintf(stderr, "no device: %s\n", gpu::systemDefaultDeviceError().c_str());
    return false;
  }
  if (!(EglBinding::current() == application.binding())) {
    std::fprintf(stderr, "the application's context is no longer current\n");
    return false;
  }
  return applicationPictureShows();
}

bool libraryStartsBesideAGlxApplication() {
  const auto xvfb = test::ChildProcess::start(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
  const auto number = xvfb ? xvfb->waitForLine("", std::chrono::seconds(30)) : std::nullopt;
  const auto application =
      number ? test::ApplicationGlxContext::open(":" + *number, kSurfaceSide) : nullptr;
  if (!application || !application->makeCurrent()) {
    std::fprintf(stderr, "no application context\n");
    return false;
  }
  paintApplicationPicture();
  if (!gpu::createSystemDefaultDevice()) {
    std::fprintf(stderr, "no device: %s\n", gpu::systemDefaultDeviceError().c_str());
    return false;
  }
  if (const std::string difference = application->differenceFromCurrent(); !difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    return false;
  }
  return applicationPictureShows();
}

// Each case in a fresh process (a death test that runs the test program anew), where the
// library has no context yet.
TEST(ApplicationGlContextAtStart, StaysCurrentWhileTheLibraryMakesItsOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(libraryStartsBesideAnEglApplication() ? 0 : 1),
              ::testing::ExitedWithCode(0), "")
      << "EGL";
  if (test::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EXIT(std::exit(libraryStartsBesideAGlxApplication() ? 0 : 1),
              ::testing::ExitedWithCode(0), "")
      << "GLX";
}

// GLX, as SDL and GTK 3 use on X11: a thread with a GLX context current refuses an EGL one,
// and the other way round, so the library must step around it.
class ApplicationGlxContext : public ApplicationGlContext {
 protected:
  void SetUp() override {
    ApplicationGlContext::SetUp();
    if (test::findProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_ = test::ChildProcess::start(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb_);
    const auto number = xvfb_->waitForLine("", std::chrono::seconds(30));
    ASSERT_TRUE(number) << "Xvfb did not start";
    application_ = test::ApplicationGlxContext::open(":" + *number, kSurfaceSide);
    ASSERT_TRUE(application_) << "no GLX pbuffer context on the X server";
  }

  void TearDown() override {
    application_.reset();
    xvfb_.reset();
    ApplicationGlContext::TearDown();
  }

  std::unique_ptr<test::ChildProcess> xvfb_;
  std::unique_ptr<test::ApplicationGlxContext> application_;
};

TEST_F(ApplicationGlxContext, StaysCurrentWithItsPictureAndStateWhileTheLibraryDraws) {
  ASSERT_TRUE(application_->makeCurrent());
  paintApplicationPicture();

  const auto render = showStream();
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(255, 0, 0)));
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(0, 255, 0)));

  EXPECT_EQ(application_->differenceFromCurrent(), "");
  EXPECT_EQ(EglBinding::current(), EglBinding{});
  expectApplicationPictureIntact();

  // Released between two draws, and made current again afterwards: nothing of the library's
  // is left current to refuse it.
  application_->release();
  EXPECT_TRUE(libraryDraws(*render, yuvFromRgb(0, 0, 255)));
  ASSERT_TRUE(application_->makeCurrent());
  expectApplicationPictureIntact();
}

}  // namespace
}  // namespace tzsdk
