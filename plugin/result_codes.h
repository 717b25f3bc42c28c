// The one place where a failure from below becomes a result code for the host.
#pragma once

#include <exception>

#include "failure.h"

// The code for the failure held in `error` (a TFailure, std::bad_alloc or anything else).
int ResultCodeFor(const std::exception_ptr& error);
int ResultCodeFor(TFailureKind kind);
