// Whether this build keeps real time well enough for the tests' assertions on pace. Tests.
#pragma once

namespace tests::sdl {

// False under ThreadSanitizer (KORVESSA_TSAN, set by the build), which runs many times slower
// than real time asks: there the assertions on lateness, underruns and how soon a run stops are
// left out, and everything else each test checks still runs.
#ifdef KORVESSA_TSAN
inline constexpr bool kPaceAsserted = false;
#else
inline constexpr bool kPaceAsserted = true;
#endif

}  // namespace tests::sdl
