#pragma once

#include <deque>
#include <optional>
#include <utility>

namespace tzsdk {

// A first-in-first-out list, oldest element first. No bound, no lock: the owner decides both
// (the renderers lock theirs and bound it).
template <typename T>
struct OrvQueue {
  std::deque<T> elements;

  void enqueue(T element) { elements.push_back(std::move(element)); }

  // The oldest element, taken out; none when the list is empty.
  std::optional<T> dequeue() {
    if (elements.empty()) return std::nullopt;
    std::optional<T> first(std::move(elements.front()));
    elements.pop_front();
    return first;
  }

  void clear() { elements.clear(); }
  bool isEmpty() const { return elements.empty(); }
};

}  // namespace tzsdk
