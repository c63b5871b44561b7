#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"

namespace tzsdk::ui {

// The host view: a rectangle in its superview's coordinates with ordered subviews (the last
// one is topmost). Views are reference-counted and belong to the main thread. A view keeps
// its subviews alive; a subview knows its superview weakly.
class View : public std::enable_shared_from_this<View> {
 public:
  static std::shared_ptr<View> make(Rect frame = {});
  virtual ~View();

  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  // The view's own coordinate space: origin (0, 0), the frame's size.
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color color) { backgroundColor_ = color; }

  // Adds `child` as the topmost subview, taking it out of any earlier superview first.
  void addSubview(const std::shared_ptr<View>& child);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> firstSubview() const;
  std::shared_ptr<View> superview() const { return superview_.lock(); }

  // Device pixels per point. A view without its own factor takes its superview's; the root
  // of a tree without one uses 1.
  double contentScaleFactor() const;
  void setContentScaleFactor(double scale);

 protected:
  explicit View(Rect frame);
  // Told when the frame or the effective scale may have changed (render views resize their
  // drawable then).
  virtual void layoutDidChange() {}

 private:
  void notifyLayoutRecursively();

  Rect frame_;
  Color backgroundColor_ = Color::clear();
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::optional<double> contentScaleFactor_;
};

}  // namespace tzsdk::ui
