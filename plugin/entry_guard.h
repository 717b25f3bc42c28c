// Every export runs its body through Guarded: the module-wide lock is held for the whole
// call, and no exception ever leaves into the host.
#pragma once

#include <exception>

#include "platform.h"
#include "result_codes.h"

platform::RecursiveLock& ModuleLock();

// Runs `body`; on a failure answers `on_failure(code)` instead.
template <typename Body, typename OnFailure>
auto Guarded(Body body, OnFailure on_failure) noexcept -> decltype(body()) {
  platform::LockGuard hold(ModuleLock());
  try {
    return body();
  } catch (...) {
    try {
      return on_failure(ResultCodeFor(std::current_exception()));
    } catch (...) {
      return decltype(body())();
    }
  }
}

// For exports that answer nothing.
template <typename Body>
void Guarded(Body body) noexcept {
  platform::LockGuard hold(ModuleLock());
  try {
    body();
  } catch (...) {
  }
}
