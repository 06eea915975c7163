/*
 * Finds out once which vector and carry-less multiply instructions may be used, and hands out the
 * same answer afterwards. A feature counts only if the processor has it and, for the wide
 * registers, the system saves their state.
 */
#include "core/Processor.h"

#ifdef ZORVANE_X86_64
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

namespace zorvane {

namespace {

ProcessorFeatures DetectFeatures() {
    ProcessorFeatures f;
#ifdef ZORVANE_X86_64
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 0);
    // Leaf 7 is read below, so its presence is checked first.
    if (info[0] < 7) {
        return f;
    }
    __cpuid(info, 1);
    if ((info[2] & (1 << 27)) == 0) {  // OSXSAVE
        return f;
    }
    // _xgetbv faults unless OSXSAVE is set, so this must stay after that check.
    const unsigned long long saved = _xgetbv(0);
    __cpuidex(info, 7, 0);
    f.avx2 = (saved & 0x6) == 0x6 && (info[1] & (1 << 5)) != 0;
    f.avx512 = f.avx2 && (saved & 0xE0) == 0xE0 && (info[1] & (1 << 16)) != 0 &&
               (info[1] & (1 << 30)) != 0 && (info[2] & (1 << 1)) != 0;
    f.vpclmul = (saved & 0xE6) == 0xE6 && (info[1] & (1 << 16)) != 0 && (info[2] & (1 << 10)) != 0;
    // Leaf 7 has overwritten info, so leaf 1 is asked again; vpclmul waits for pclmul, which it
    // requires.
    __cpuid(info, 1);
    f.pclmul = (info[2] & (1 << 1)) != 0 && (info[2] & (1 << 19)) != 0;
    f.vpclmul = f.vpclmul && f.pclmul;
#else
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2");
    f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    f.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    f.vpclmul =
        f.pclmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
#endif
#endif
    return f;
}

}  // namespace

const ProcessorFeatures& Processor() {
    // Initialised on the first call, even with several threads calling; the reference stays valid
    // until the program exits.
    static const ProcessorFeatures features = DetectFeatures();
    return features;
}

}  // namespace zorvane
