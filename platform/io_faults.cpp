/*
 * Keeps one global hook with its context, which decides how many bytes a transfer may move;
 * without a hook the full count is allowed.
 */
#include "io_faults.h"

namespace platform {
namespace {

IoFaultHook g_hook = nullptr;
void* g_context = nullptr;

}  // namespace

void SetIoFaultHook(IoFaultHook hook, void* context) {
  g_hook = hook;
  g_context = context;
}

long long AllowedBytes(IoKind kind, const std::u16string& path, std::size_t asked) {
  if (g_hook == nullptr) return static_cast<long long>(asked);
  return g_hook(kind, path, asked, g_context);
}

}  // namespace platform
