// The pseudo-random numbers that make temporary names unique: 0 to 2,147,483,646. The
// generator is seeded once, when the module starts; any thread may draw.
#pragma once

#include <cstdint>

void SeedRandomNumbers();
std::uint32_t NextRandomNumber();
