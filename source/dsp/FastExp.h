#pragma once

#include "dsp/CpuFeatures.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define ZORV_FAST_EXP_SIMD 1
    #include <immintrin.h>
#else
    #define ZORV_FAST_EXP_SIMD 0
#endif

/** e^x in double, inlined: within about one unit in the last place of the library's exp for
    |x| < 700 (the library's own result outside that range, and for NaN).

    x = (k / 128) ln 2 + r with |r| <= ln 2 / 256, e^x = 2^(k / 128) e^r: 2^(j / 128) comes from a
    table (with the part of each entry that a double cannot hold, as a relative correction), e^r
    from its Taylor series to r^5, whose first omitted term is below 1e-18 of the result.

    Meant for per-sample loops where a call into the library costs more than the arithmetic: the
    call saves no registers and its dependency chain overlaps with the loop's other work. */
namespace FastExp
{
struct TableEntry
{
    double tail;   // (2^(j/128) - entry) / entry
    uint64_t bits; // bits of the double nearest 2^(j/128), less j << 45
};

// Printed by tools/tables/make_fast_exp_table.py.
inline constexpr TableEntry table[128] = {
    { 0.0, 0x3ff0000000000000ULL },
    { 9.447885451727066e-17, 0x3feff63da9fb3335ULL },
    { -1.507066976926039e-17, 0x3fefec9a3e778061ULL },
    { -5.679155082825012e-17, 0x3fefe315e86e7f85ULL },
    { 4.9997448722726326e-17, 0x3fefd9b0d3158574ULL },
    { -4.823683599994895e-17, 0x3fefd06b29ddf6deULL },
    { 7.357846871247418e-18, 0x3fefc74518759bc8ULL },
    { 5.773230223741951e-17, 0x3fefbe3ecac6f383ULL },
    { 8.189317638195515e-17, 0x3fefb5586cf9890fULL },
    { 5.326891139980878e-17, 0x3fefac922b7247f7ULL },
    { 1.6665881442326747e-18, 0x3fefa3ec32d3d1a2ULL },
    { -1.128113245461828e-17, 0x3fef9b66affed31bULL },
    { -7.402825309426177e-17, 0x3fef9301d0125b51ULL },
    { -3.578659767309563e-18, 0x3fef8abdc06c31ccULL },
    { -6.170654745608695e-17, 0x3fef829aaea92de0ULL },
    { 2.919139999949279e-17, 0x3fef7a98c8a58e51ULL },
    { -2.7939114859515733e-17, 0x3fef72b83c7d517bULL },
    { -5.399285355184285e-17, 0x3fef6af9388c8deaULL },
    { 4.776959425256223e-17, 0x3fef635beb6fcb75ULL },
    { -7.927701432338473e-17, 0x3fef5be084045cd4ULL },
    { 9.341710609905046e-17, 0x3fef54873168b9aaULL },
    { -5.534520675707472e-17, 0x3fef4d5022fcd91dULL },
    { 4.585670326662351e-17, 0x3fef463b88628cd6ULL },
    { 2.8582430411116143e-17, 0x3fef3f49917ddc96ULL },
    { 7.826573258636076e-17, 0x3fef387a6e756238ULL },
    { 4.053626906769216e-17, 0x3fef31ce4fb2a63fULL },
    { 2.823784425951061e-17, 0x3fef2b4565e27cddULL },
    { -7.882802262487991e-17, 0x3fef24dfe1f56381ULL },
    { 3.2904726646008416e-17, 0x3fef1e9df51fdee1ULL },
    { -1.5792094703347882e-18, 0x3fef187fd0dad990ULL },
    { 4.721368121170128e-17, 0x3fef1285a6e4030bULL },
    { 1.3045277096919659e-17, 0x3fef0cafa93e2f56ULL },
    { 3.3484623336251524e-17, 0x3fef06fe0a31b715ULL },
    { 3.8611199774925664e-17, 0x3fef0170fc4cd831ULL },
    { 5.527550048505249e-17, 0x3feefc08b26416ffULL },
    { -3.927184172445234e-17, 0x3feef6c55f929ff1ULL },
    { -6.346552106729483e-17, 0x3feef1a7373aa9cbULL },
    { -8.684417614865944e-17, 0x3feeecae6d05d866ULL },
    { -1.5456342819397733e-17, 0x3feee7db34e59ff7ULL },
    { -8.70763476495455e-17, 0x3feee32dc313a8e5ULL },
    { 3.750854201303127e-17, 0x3feedea64c123422ULL },
    { -6.616854503526488e-17, 0x3feeda4504ac801cULL },
    { -5.346099009198751e-18, 0x3feed60a21f72e2aULL },
    { -2.443726321015018e-17, 0x3feed1f5d950a897ULL },
    { 2.1023049675215714e-18, 0x3feece086061892dULL },
    { 7.771067937501065e-17, 0x3feeca41ed1d0057ULL },
    { 1.3357510088834541e-17, 0x3feec6a2b5c13cd0ULL },
    { 6.938291696959204e-17, 0x3feec32af0d7d3deULL },
    { 1.9572585293112036e-17, 0x3feebfdad5362a27ULL },
    { 6.632256961675804e-17, 0x3feebcb299fddd0dULL },
    { -5.478069123926778e-17, 0x3feeb9b2769d2ca7ULL },
    { -4.140839310392624e-17, 0x3feeb6daa2cf6642ULL },
    { -2.1571477251208752e-17, 0x3feeb42b569d4f82ULL },
    { -3.8287766552120535e-17, 0x3feeb1a4ca5d920fULL },
    { 6.663804589232195e-17, 0x3feeaf4736b527daULL },
    { 2.3936187400285282e-17, 0x3feead12d497c7fdULL },
    { 5.68648095791174e-17, 0x3feeab07dd485429ULL },
    { 1.1264523354521684e-18, 0x3feea9268a5946b7ULL },
    { 7.007875046906994e-17, 0x3feea76f15ad2148ULL },
    { -5.0119214278381254e-17, 0x3feea5e1b976dc09ULL },
    { -4.8923067513522756e-17, 0x3feea47eb03a5585ULL },
    { -3.5260089953269434e-17, 0x3feea34634ccc320ULL },
    { -6.872303720902018e-17, 0x3feea23882552225ULL },
    { 5.001446664133532e-18, 0x3feea155d44ca973ULL },
    { -6.835808657661922e-17, 0x3feea09e667f3bcdULL },
    { -1.1307344092910212e-17, 0x3feea012750bdabfULL },
    { -8.416011634717156e-18, 0x3fee9fb23c651a2fULL },
    { -2.9247977035436566e-17, 0x3fee9f7df9519484ULL },
    { -2.092304381843353e-17, 0x3fee9f75e8ec5f74ULL },
    { -3.9778645875427124e-17, 0x3fee9f9a48a58174ULL },
    { -3.833464968654295e-17, 0x3fee9feb564267c9ULL },
    { 5.763611164480894e-17, 0x3feea0694fde5d3fULL },
    { -2.3591094770850053e-17, 0x3feea11473eb0187ULL },
    { 7.260074661098575e-17, 0x3feea1ed0130c132ULL },
    { 9.50689710108796e-18, 0x3feea2f336cf4e62ULL },
    { -4.272956133839906e-17, 0x3feea427543e1a12ULL },
    { -6.735219232374683e-17, 0x3feea589994cce13ULL },
    { -2.8396044410430936e-17, 0x3feea71a4623c7adULL },
    { -7.226635472101257e-17, 0x3feea8d99b4492edULL },
    { 5.786121003395918e-17, 0x3feeaac7d98a6699ULL },
    { 5.1548301170786783e-17, 0x3feeace5422aa0dbULL },
    { -9.416257568878152e-18, 0x3feeaf3216b5448cULL },
    { 2.4253985766689806e-17, 0x3feeb1ae99157736ULL },
    { -6.604314051707707e-17, 0x3feeb45b0b91ffc6ULL },
    { -6.432131775424189e-18, 0x3feeb737b0cdc5e5ULL },
    { -1.2204007601863921e-17, 0x3feeba44cbc8520fULL },
    { -6.336161863401293e-17, 0x3feebd829fde4e50ULL },
    { -3.7800879246373815e-17, 0x3feec0f170ca07baULL },
    { 1.5341410053603723e-17, 0x3feec49182a3f090ULL },
    { 1.2932855580427452e-17, 0x3feec86319e32323ULL },
    { -4.123367330661149e-17, 0x3feecc667b5de565ULL },
    { 4.703083974463456e-17, 0x3feed09bec4a2d33ULL },
    { -6.152602891550265e-17, 0x3feed503b23e255dULL },
    { 5.827849326195279e-17, 0x3feed99e1330b358ULL },
    { 3.540948262646183e-17, 0x3feede6b5579fdbfULL },
    { -3.2741571320938764e-17, 0x3feee36bbfd3f37aULL },
    { 4.875160526227062e-17, 0x3feee89f995ad3adULL },
    { -5.718569790077838e-17, 0x3feeee07298db666ULL },
    { -4.719539664590972e-18, 0x3feef3a2b84f15fbULL },
    { -5.773451958805706e-17, 0x3feef9728de5593aULL },
    { -1.0772487078934056e-17, 0x3feeff76f2fb5e47ULL },
    { -6.221808618533911e-17, 0x3fef05b030a1064aULL },
    { 1.821405440362259e-17, 0x3fef0c1e904bc1d2ULL },
    { -6.155536546227639e-17, 0x3fef12c25bd71e09ULL },
    { 1.685487290628973e-17, 0x3fef199bdd85529cULL },
    { 5.3581249177694816e-17, 0x3fef20ab5fffd07aULL },
    { 3.621615935336894e-17, 0x3fef27f12e57d14bULL },
    { 8.588379527574144e-18, 0x3fef2f6d9406e7b5ULL },
    { 1.01562190116415e-17, 0x3fef3720dcef9069ULL },
    { -2.869134889187244e-17, 0x3fef3f0b555dc3faULL },
    { -5.495118966122005e-17, 0x3fef472d4a07897cULL },
    { -5.56965572431627e-17, 0x3fef4f87080d89f2ULL },
    { 1.790126907604513e-17, 0x3fef5818dcfba487ULL },
    { -3.2211766346200164e-17, 0x3fef60e316c98398ULL },
    { 5.265370768556274e-17, 0x3fef69e603db3285ULL },
    { 3.5089866402403033e-17, 0x3fef7321f301b460ULL },
    { -3.266924100901318e-17, 0x3fef7c97337b9b5fULL },
    { -4.3657593008079375e-17, 0x3fef864614f5a129ULL },
    { 1.7963932659833022e-17, 0x3fef902ee78b3ff6ULL },
    { 3.4300925275214166e-17, 0x3fef9a51fbc74c83ULL },
    { -5.545065618639427e-17, 0x3fefa4afa2a490daULL },
    { -5.149009745457733e-17, 0x3fefaf482d8e67f1ULL },
    { 5.336805878514151e-17, 0x3fefba1bee615a27ULL },
    { 3.498978661192973e-17, 0x3fefc52b376bba97ULL },
    { 4.5784915277060095e-17, 0x3fefd0765b6e4540ULL },
    { -5.241934575393899e-17, 0x3fefdbfdad9cbe14ULL },
    { 2.0414278897578303e-17, 0x3fefe7c1819e90d8ULL },
    { 4.124842848606488e-18, 0x3feff3c22b8f71f1ULL },
};

inline double exp (double x) noexcept
{
    if (! (std::abs (x) < 700.0))
        return std::exp (x);

    constexpr double invLn2N = 0x1.71547652b82fep7;      // 128 / ln 2
    constexpr double shift = 6755399441055744.0;         // 1.5 x 2^52: rounds to a whole number
    constexpr double negLn2HiN = -0x1.62e42fefa0000p-8;  // -ln 2 / 128, low 17 bits zero
    constexpr double negLn2LoN = -0x1.cf79abc9e3b3ap-47; // the rest of -ln 2 / 128

    auto kd = x * invLn2N + shift;
    uint64_t ki;
    std::memcpy (&ki, &kd, sizeof (ki));
    kd -= shift;

    // k ln2hi is exact (|k| < 2^17), so r carries no error but the rounding of the low part.
    const auto r = (x + kd * negLn2HiN) + kd * negLn2LoN;
    const auto& entry = table[ki & 127];
    const auto sbits = entry.bits + (ki << 45);
    double scale;
    std::memcpy (&scale, &sbits, sizeof (scale));

    const auto r2 = r * r;
    const auto poly = entry.tail + r + r2 * (0.5 + r * (1.0 / 6.0)) + r2 * r2 * (1.0 / 24.0 + r * (1.0 / 120.0));
    return scale + scale * poly;
}

//==============================================================================
/** How expArray() works: each gives every element the very bits exp() gives it. */
enum class Kernel
{
    scalar, // exp() element by element
    sse2,   // two elements at a time
    avx2    // four at a time; only where the processor has AVX2
};

namespace detail
{
constexpr double invLn2N = 0x1.71547652b82fep7;
constexpr double shift = 6755399441055744.0;
constexpr double negLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double negLn2LoN = -0x1.cf79abc9e3b3ap-47;

inline void expScalar (const double* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp (in[i]);
}

#if ZORV_FAST_EXP_SIMD
// The vector forms below repeat exp()'s operations in its order, one rounding each (no multiply
// and add is fused: neither kernel is built for FMA). Elements outside |x| < 700 (and NaN) are
// worked through like the others, then replaced by exp()'s own result.

inline void expSse2 (const double* in, double* out, int n) noexcept
{
    int i = 0;

    for (; i + 2 <= n; i += 2)
    {
        const auto x = _mm_loadu_pd (in + i);

        auto kd = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (invLn2N)), _mm_set1_pd (shift));
        const auto ki = _mm_castpd_si128 (kd);
        kd = _mm_sub_pd (kd, _mm_set1_pd (shift));

        const auto r = _mm_add_pd (_mm_add_pd (x, _mm_mul_pd (kd, _mm_set1_pd (negLn2HiN))),
                                   _mm_mul_pd (kd, _mm_set1_pd (negLn2LoN)));

        const auto j0 = (uint64_t) _mm_cvtsi128_si64 (ki) & 127;
        const auto j1 = (uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (ki, ki)) & 127;
        const auto e0 = _mm_loadu_pd (&table[j0].tail); // tail, bits
        const auto e1 = _mm_loadu_pd (&table[j1].tail);
        const auto tail = _mm_unpacklo_pd (e0, e1);
        const auto bits = _mm_castpd_si128 (_mm_unpackhi_pd (e0, e1));
        const auto scale = _mm_castsi128_pd (_mm_add_epi64 (bits, _mm_slli_epi64 (ki, 45)));

        const auto r2 = _mm_mul_pd (r, r);
        const auto a = _mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (r, _mm_set1_pd (1.0 / 6.0)));
        const auto b = _mm_add_pd (_mm_set1_pd (1.0 / 24.0), _mm_mul_pd (r, _mm_set1_pd (1.0 / 120.0)));
        const auto poly = _mm_add_pd (_mm_add_pd (_mm_add_pd (tail, r), _mm_mul_pd (r2, a)),
                                      _mm_mul_pd (_mm_mul_pd (r2, r2), b));
        _mm_storeu_pd (out + i, _mm_add_pd (scale, _mm_mul_pd (scale, poly)));

        // |x| < 700 is false for NaN, as in exp().
        const auto absX = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
        const auto outside = _mm_movemask_pd (_mm_cmpnlt_pd (absX, _mm_set1_pd (700.0)));

        if (outside != 0)
        {
            double xs[2];
            _mm_storeu_pd (xs, x);

            for (int j = 0; j < 2; ++j)
                if ((outside >> j) & 1)
                    out[i + j] = std::exp (xs[j]);
        }
    }

    expScalar (in + i, out + i, n - i);
}

__attribute__ ((target ("avx2"))) inline void expAvx2 (const double* in, double* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm256_loadu_pd (in + i);

        auto kd = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (invLn2N)), _mm256_set1_pd (shift));
        const auto ki = _mm256_castpd_si256 (kd);
        kd = _mm256_sub_pd (kd, _mm256_set1_pd (shift));

        const auto r = _mm256_add_pd (_mm256_add_pd (x, _mm256_mul_pd (kd, _mm256_set1_pd (negLn2HiN))),
                                      _mm256_mul_pd (kd, _mm256_set1_pd (negLn2LoN)));

        // Each entry is a (tail, bits) pair: four 16-byte loads, then sorted into tails and bits.
        alignas (32) uint64_t k[4];
        _mm256_store_si256 ((__m256i*) k, ki);
        const auto e0 = _mm_loadu_pd (&table[k[0] & 127].tail);
        const auto e1 = _mm_loadu_pd (&table[k[1] & 127].tail);
        const auto e2 = _mm_loadu_pd (&table[k[2] & 127].tail);
        const auto e3 = _mm_loadu_pd (&table[k[3] & 127].tail);
        const auto e02 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (e0), e2, 1); // t0 b0 t2 b2
        const auto e13 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (e1), e3, 1); // t1 b1 t3 b3
        const auto tail = _mm256_unpacklo_pd (e02, e13);
        const auto bits = _mm256_castpd_si256 (_mm256_unpackhi_pd (e02, e13));
        const auto scale = _mm256_castsi256_pd (_mm256_add_epi64 (bits, _mm256_slli_epi64 (ki, 45)));

        const auto r2 = _mm256_mul_pd (r, r);
        const auto a = _mm256_add_pd (_mm256_set1_pd (0.5), _mm256_mul_pd (r, _mm256_set1_pd (1.0 / 6.0)));
        const auto b = _mm256_add_pd (_mm256_set1_pd (1.0 / 24.0), _mm256_mul_pd (r, _mm256_set1_pd (1.0 / 120.0)));
        const auto poly = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (tail, r), _mm256_mul_pd (r2, a)),
                                         _mm256_mul_pd (_mm256_mul_pd (r2, r2), b));
        _mm256_storeu_pd (out + i, _mm256_add_pd (scale, _mm256_mul_pd (scale, poly)));

        const auto absX = _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
        const auto outside = _mm256_movemask_pd (_mm256_cmp_pd (absX, _mm256_set1_pd (700.0), _CMP_NLT_UQ));

        if (outside != 0)
        {
            double xs[4];
            _mm256_storeu_pd (xs, x);

            for (int j = 0; j < 4; ++j)
                if ((outside >> j) & 1)
                    out[i + j] = std::exp (xs[j]);
        }
    }

    expSse2 (in + i, out + i, n - i);
}
#endif
} // namespace detail

/** Whether expArray (kernel, ...) can run here. */
inline bool hasKernel (Kernel kernel) noexcept
{
#if ZORV_FAST_EXP_SIMD
    return kernel != Kernel::avx2 || CpuFeatures::avx2;
#else
    return kernel == Kernel::scalar;
#endif
}

/** out[i] = exp (in[i]) for n elements, bit for bit, with the given kernel (one that hasKernel()).
    in and out may be the same array, not otherwise overlapping ones. */
inline void expArray (Kernel kernel, const double* in, double* out, int n) noexcept
{
#if ZORV_FAST_EXP_SIMD
    if (kernel == Kernel::avx2 && CpuFeatures::avx2)
        return detail::expAvx2 (in, out, n);

    if (kernel != Kernel::scalar)
        return detail::expSse2 (in, out, n);
#else
    (void) kernel;
#endif
    detail::expScalar (in, out, n);
}

/** out[i] = exp (in[i]) for n elements, bit for bit, with the fastest kernel the processor has. */
inline void expArray (const double* in, double* out, int n) noexcept
{
    expArray (hasKernel (Kernel::avx2) ? Kernel::avx2 : Kernel::sse2, in, out, n);
}
} // namespace FastExp
