// An application of its own, built against the installed package only.
#include <cstdio>

#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/ViewPictureReader.h>
#include <tzsdk/tzsdk.h>

int main() {
  const auto sdk = tzsdk::OrvTzSdk::shared();
  OrvTzSdkRef* ref = OrvTzSdk_shared();
  const long long human = static_cast<long long>(OrvTzSdk_humanState(ref));
  OrvTzSdk_release(ref);
  std::printf("human state %lld\n", human);

  // A host view's picture, read as a window showing it reads it at each frame.
  const auto host = tzsdk::ui::View::make({0, 0, 4, 2});
  host->setBackgroundColor(tzsdk::ui::Color::white());
  tzsdk::ViewPictureReader reader;
  const bool readOnce = reader.read(*host) && !reader.read(*host);
  const tzsdk::gpu::Image& picture = reader.picture();
  std::printf("picture %d x %d\n", picture.width(), picture.height());
  const bool pictureRead = readOnce && picture.width() == 4 && picture.height() == 2 &&
                           picture.pixel(3, 1) == tzsdk::gpu::Rgba{255, 255, 255, 255};
  return human == tzsdk::rawValue(sdk->humanState()) && pictureRead ? 0 : 1;
}
