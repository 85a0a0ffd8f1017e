#pragma once
// The root of the system's polymorphic objects and the plain notification event.

#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler that receives the object that raised it; raised only when set.
using TNotifyEvent = std::function<void(TObject* Sender)>;
