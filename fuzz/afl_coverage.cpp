// Connects g++'s sanitizer coverage to AFL++'s runtime.
//
// AFL++'s gcc plugin only loads into the exact gcc build it was made for, so
// the targets are compiled with plain g++ and
// -fsanitize-coverage=trace-pc,trace-cmp instead. AFL++'s runtime
// (afl-compiler-rt.o: fork server, shared-memory test cases, persistent loop)
// already answers the comparison hooks, which feed its cmplog stage; what it
// lacks is the block hook of trace-pc, defined here as the classic AFL edge
// count: a hash of the block's address, xor-ed with the previous block's.
#include <cstdint>

extern "C" {
extern std::uint8_t* __afl_area_ptr;  // NOLINT: AFL++'s runtime names
extern std::uint32_t __afl_map_size;  // NOLINT
extern char __executable_start;       // NOLINT: linker-provided
}

namespace {

thread_local std::uint32_t previousBlock = 0;

}  // namespace

// Not instrumented itself (it would call itself); addresses are taken
// relative to the executable's start so that edges are the same in every run.
extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address,
                          no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {  // NOLINT
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                    reinterpret_cast<std::uintptr_t>(&__executable_start);
    const std::uint64_t mixed = static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull;
    const std::uint32_t block = static_cast<std::uint32_t>(mixed >> 40) % __afl_map_size;
    __afl_area_ptr[(block ^ previousBlock) % __afl_map_size]++;
    previousBlock = block >> 1;
}

// Floating-point comparisons (g++ emits hooks for them too); AFL++'s runtime
// has no use for them.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {
}  // NOLINT
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {
}  // NOLINT
