#pragma once
// What the processor running the decoder offers, for the readers that have
// a vector path beside their plain one.

namespace telvoran {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// True when AVX2 instructions may be used; asked once per process.
inline bool cpuHasAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
// True when AVX2 and BMI2 (shifts by any register, without the count in cl)
// instructions may both be used; asked once per process.
inline bool cpuHasAvx2Bmi2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return have;
}
#endif

}  // namespace telvoran
