#pragma once

/*  The instruction-set extensions this processor has, for the kernels chosen at run time. Each flag
    is settled before main(), so that no call on the audio thread waits on a first-use guard; on
    other compilers and processors every flag is false and the portable kernels run.
*/
namespace CpuFeatures
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace detail
{
inline bool checkAvx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}

inline bool checkAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

inline bool checkFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma");
}
} // namespace detail

inline const bool avx = detail::checkAvx();
inline const bool avx2 = detail::checkAvx2();
inline const bool fma = detail::checkFma();
#else
inline constexpr bool avx = false, avx2 = false, fma = false;
#endif
} // namespace CpuFeatures
