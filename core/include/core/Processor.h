#pragma once

// What the processor offers beyond the compiler's baseline, asked once at run time, so that the
// loops that would gain from wider instructions choose them where they may run.

#if defined(__x86_64__) || defined(_M_X64)
#define ZORVANE_X86_64 1
#endif

// GCC and clang compile an intrinsic only inside a function marked for its instruction set;
// MSVC compiles any of them anywhere.
#if defined(__GNUC__) || defined(__clang__)
#define ZORVANE_AVX2 __attribute__((target("avx2")))
#define ZORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define ZORVANE_PCLMUL __attribute__((target("sse4.1,pclmul")))
#define ZORVANE_VPCLMUL __attribute__((target("avx512f,vpclmulqdq,sse4.1,pclmul")))
#else
#define ZORVANE_PCLMUL
#define ZORVANE_VPCLMUL
#define ZORVANE_AVX2
#define ZORVANE_AVX512
#endif

namespace zorvane {

// The processor has the instructions and the operating system saves their registers.
struct ProcessorFeatures {
    bool avx2 = false;
    bool avx512 = false;   // F, BW and VBMI
    bool pclmul = false;   // carry-less multiplication of 64-bit halves, with SSE4.1
    bool vpclmul = false;  // the same on 512-bit registers, with AVX-512 F
};

// Always false but on x86-64.
const ProcessorFeatures& Processor();

}  // namespace zorvane
