#pragma once

#include <mutex>
#include <utility>

#include <glib-object.h>

namespace tzsdk::webrtc::detail {

// A value handed to GLib or GStreamer as a callback's user data: made on one thread, copied
// by callbacks on others, freed by a destroy notify on yet another. GLib orders those steps
// with futexes and atomics of its own, which the thread sanitizer cannot see (GLib is not
// built for it); passing each step through one mutex of static storage makes the order
// visible. The lock is held only to copy the value (a few pointers), never to run it.
template <typename T>
class Handed {
 public:
  static gpointer make(T value) {
    std::lock_guard publish(mutex());
    return new Handed(std::move(value));
  }

  // The value, on a callback's thread.
  static T copy(gpointer data) {
    std::lock_guard lock(mutex());
    return static_cast<Handed*>(data)->value_;
  }

  // GDestroyNotify and GClosureNotify.
  static void destroy(gpointer data) {
    std::lock_guard last(mutex());
    delete static_cast<Handed*>(data);
  }
  static void destroyClosure(gpointer data, GClosure*) { destroy(data); }

 private:
  explicit Handed(T value) : value_(std::move(value)) {}
  static std::mutex& mutex() {
    static std::mutex shared;
    return shared;
  }

  T value_;
};

}  // namespace tzsdk::webrtc::detail
