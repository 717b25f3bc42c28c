/*
 * Rethrows a captured exception to learn its type, then maps a TFailure's kind to the host's E_
 * codes through a switch.
 */
#include "result_codes.h"

#include <new>

#include "wcxhead.h"

// With no default case, a compiler can warn when a new kind lacks its own code.
int ResultCodeFor(TFailureKind kind) {
  switch (kind) {
    case TFailureKind::Open:
      return E_EOPEN;
    case TFailureKind::Create:
      return E_ECREATE;
    case TFailureKind::Read:
      return E_EREAD;
    case TFailureKind::Write:
      return E_EWRITE;
    case TFailureKind::BadData:
      return E_BAD_DATA;
    case TFailureKind::BadArchive:
      return E_BAD_ARCHIVE;
    case TFailureKind::Memory:
      return E_NO_MEMORY;
    case TFailureKind::Unsupported:
      return E_NOT_SUPPORTED;
    case TFailureKind::Aborted:
      return E_EABORTED;
  }
  // A value outside the cases still answers as a failure, never as E_SUCCESS.
  return E_BAD_DATA;
}

int ResultCodeFor(const std::exception_ptr& error) {
  try {
    // Needs a non-null pointer; Guarded meets this by calling std::current_exception inside its
    // catch block.
    std::rethrow_exception(error);
  } catch (const TFailure& failure) {
    return ResultCodeFor(failure.Kind());
  } catch (const std::bad_alloc&) {
    return E_NO_MEMORY;
  } catch (...) {
    return E_BAD_DATA;  // nothing below throws anything else; answer as damaged data
  }
}
