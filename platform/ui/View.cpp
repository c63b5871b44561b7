/*
 * Keeps a view tree in which a parent's strong subview list and each child's weak superview link
 * change together in addSubview and removeFromSuperview. Every change of frame, parent or scale
 * ends in layoutDidChange, and a change of parent or scale also reaches the whole subtree below,
 * since the effective scale is looked up through superviews at each call.
 */
#include "platform/ui/View.h"

#include <algorithm>

namespace tzsdk::ui {

std::shared_ptr<View> View::make(Rect frame) { return std::shared_ptr<View>(new View(frame)); }

View::View(Rect frame) : frame_(frame) {}

View::~View() = default;

void View::setFrame(Rect frame) {
  frame_ = frame;
  layoutDidChange();
}

void View::addSubview(const std::shared_ptr<View>& child) {
  if (!child || child.get() == this) return;
  // Detaching first means re-adding a child to the same parent moves it to the top rather than
  // listing it twice.
  child->removeFromSuperview();
  subviews_.push_back(child);
  child->superview_ = weak_from_this();
  child->notifyLayoutRecursively();
}

void View::removeFromSuperview() {
  const auto parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  const auto self = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const auto& v) { return v.get() == this; });
  if (self == siblings.end()) return;
  // Keep this view alive until it has left the list: the list may hold the last reference.
  const std::shared_ptr<View> keep = *self;
  siblings.erase(self);
  notifyLayoutRecursively();
}

std::shared_ptr<View> View::firstSubview() const {
  return subviews_.empty() ? nullptr : subviews_.front();
}

double View::contentScaleFactor() const {
  if (contentScaleFactor_) return *contentScaleFactor_;
  if (const auto parent = superview_.lock()) return parent->contentScaleFactor();
  return 1.0;
}

void View::setContentScaleFactor(double scale) {
  contentScaleFactor_ = scale;
  notifyLayoutRecursively();
}

void View::notifyLayoutRecursively() {
  layoutDidChange();
  for (const auto& child : subviews_) child->notifyLayoutRecursively();
}

}  // namespace tzsdk::ui
