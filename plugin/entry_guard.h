// Every export runs its body through Guarded, so no exception ever leaves into the host.
// No lock is held here: each call locks only the state it shares (an open archive, the
// in-memory job, the settings), so calls on other state never wait for it.
#pragma once

#include <exception>

#include "result_codes.h"

// Runs `body`; on a failure answers `on_failure(code)` instead.
template <typename Body, typename OnFailure>
auto Guarded(Body body, OnFailure on_failure) noexcept -> decltype(body()) {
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
  try {
    body();
  } catch (...) {
  }
}
