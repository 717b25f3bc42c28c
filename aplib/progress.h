// Reports packing progress through the caller's callback and carries its answer back.
#pragma once

#include <cstdint>

#include "aplib.h"

namespace aplib {

class Progress {
 public:
  static constexpr uint32_t kInterval = 4096;  // input bytes between two reports

  Progress(TaPack_Status callback, void* cbparam, uint32_t total)
      : callback_(callback), cbparam_(cbparam), total_(total) {}

  // Reports once a further kInterval bytes are done; false when the caller aborts.
  bool at(uint32_t done, uint32_t out_bytes) {
    if (done < next_) return true;
    next_ = done + kInterval;
    return report(done, out_bytes);
  }

  bool report(uint32_t done, uint32_t out_bytes) {
    return callback_ == nullptr || callback_(total_, done, out_bytes, cbparam_) != 0;
  }

 private:
  TaPack_Status callback_;
  void* cbparam_;
  uint32_t total_;
  uint32_t next_ = kInterval;
};

}  // namespace aplib
