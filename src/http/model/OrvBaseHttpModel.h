#pragma once

namespace tzsdk {

// Declared beside the reply envelope for models that have no fields of their own; nothing in
// the library creates or refers to it.
class OrvBaseHttpModel {};

}  // namespace tzsdk
