// The binding declares the library's entry points itself (it loads them by name at run
// time), so nothing else would notice if the two drifted apart. These checks make a
// mismatch between the binding's types and the library's own header a build error.
#include <type_traits>

#include "aPLibud.h"

namespace {
// The binding's error value, read before the library's header makes APLIB_ERROR a macro.
constexpr std::uint32_t kBindingError = APLIB_ERROR;
}  // namespace

#include "aplib/aplib.h"

static_assert(std::is_same_v<TaP_workmem_size, decltype(&aP_workmem_size)>);
static_assert(std::is_same_v<TaP_max_packed_size, decltype(&aP_max_packed_size)>);
static_assert(std::is_same_v<TaP_depack_asm_safe, decltype(&aP_depack_asm_safe)>);
static_assert(std::is_same_v<TaPsafe_pack, decltype(&aPsafe_pack)>);
static_assert(std::is_same_v<TaPsafe_get_orig_size, decltype(&aPsafe_get_orig_size)>);
static_assert(std::is_same_v<TaPsafe_depack, decltype(&aPsafe_depack)>);
static_assert(kBindingError == APLIB_ERROR);
