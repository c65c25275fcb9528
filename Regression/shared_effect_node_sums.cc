// A subject's term is formed in log space, at each node as IcmSubjectLogLikelihood forms it (from
// the project's own vector math, four nodes at a time) and summed as log-sum-exp: an interval of
// tiny probability or a node far out keeps its digits. The derivatives are the posterior means
// over the nodes of the nodes' own, plus the posterior covariance of the nodes' scores.

#include "Regression/shared_effect_node_sums.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MathUtils/exp_array.h"
#include "MathUtils/log_array.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_tolerances.h"
#include "Regression/shared_effect_fit.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr double kSqrtTwo = 1.4142135623730951;
// Below it e^x is below a hundredth of the least double above 0 (e^-745.13).
constexpr double kExpIsZeroBelow = -750.0;
// The nodes at r > 0 that the fast road forms first, whose largest term sets the cut for the
// rest: the vector math's width.
constexpr Eigen::Index kHeaviestNodes = 4;

// IcmSubjectDerivatives, the same doubles, with r = 0 (G the identity) taken without its terms in
// r: they are zeros there, and the call and its divisions are much of a node's cost.
inline void NodeDerivatives(const double r, const double s_lower, const double s_mass,
                            const double mass_probability, const bool right_censored,
                            IcmSubjectTerms* terms) {
  if (r == 0.0) {
    if (right_censored) {
      terms->d_lower = -1.0;
      terms->d_mass = 0.0;
      terms->d_lower_lower = 0.0;
      terms->d_lower_mass = 0.0;
      terms->d_mass_mass = 0.0;
      return;
    }
    const double q = 1.0 / mass_probability;
    const double q_less_one = (1.0 - mass_probability) * q;
    const double h = q * q_less_one;
    // An infinite h makes the general terms NaN, which the caller is to see as they are.
    if (std::isfinite(h)) {
      terms->d_lower = -1.0;
      terms->d_mass = q_less_one;
      terms->d_lower_lower = 0.0;
      terms->d_lower_mass = 0.0;
      terms->d_mass_mass = -h;
      return;
    }
  }
  IcmSubjectDerivatives(r, s_lower, s_mass, mass_probability, right_censored, terms);
}

// u v dd as (u sqrt|dd|) (v sqrt|dd|), signed as dd: far out u v leaves the doubles where each
// of u and v times the root of the curvature does not; 0 where dd is.
double SquareTimes(const double u, const double v, const double dd) {
  if (dd == 0.0) return 0.0;
  const double root = std::sqrt(std::abs(dd));
  return std::copysign((u * root) * (v * root), dd);
}

// A node's derivatives in its type's S_L = s_lower and mass s_mass, the node's exp(b) being e:
// e d and e^2 dd of the node's own, formed from the node's S (e s) so that e^2 leaves no
// intermediate beyond the doubles. A part whose S is 0 never acts (its S stays 0 in every step)
// and is taken as 0.
void ScaleNodeDerivatives(const double e, const double s_lower, const double s_mass,
                          const IcmSubjectTerms& node, double* d_lower, double* d_mass,
                          double* lower_lower, double* lower_mass, double* mass_mass) {
  const double a = IcmScaledS(e, s_lower);
  const double b = IcmScaledS(e, s_mass);
  const bool with_lower = s_lower > 0.0;
  const bool with_mass = s_mass > 0.0;
  *d_lower = with_lower ? IcmScaledS(a, node.d_lower) / s_lower : 0.0;
  *d_mass = with_mass ? IcmScaledS(b, node.d_mass) / s_mass : 0.0;
  *lower_lower = with_lower ? SquareTimes(a / s_lower, a, node.d_lower_lower) / s_lower : 0.0;
  *lower_mass =
      with_lower && with_mass ? SquareTimes(a / s_lower, b, node.d_lower_mass) / s_mass : 0.0;
  *mass_mass = with_mass ? SquareTimes(b / s_mass, b, node.d_mass_mass) / s_mass : 0.0;
}

// out[j] = IcmScaledS(factor[j], s), two at a time where the processor has SSE2.
void ScaledSOfEach(const double* factor, const double s, double* out, const Eigen::Index n,
                   const bool two_at_a_time) {
  if (s == 0.0) {
    std::fill(out, out + n, 0.0);
    return;
  }
  Eigen::Index j = 0;
#if defined(__SSE2__)
  const __m128d times = _mm_set1_pd(s);
  for (; two_at_a_time && j + 2 <= n; j += 2) {
    _mm_storeu_pd(out + j, _mm_mul_pd(_mm_loadu_pd(factor + j), times));
  }
#endif
  for (; j < n; ++j) out[j] = factor[j] * s;
}

// A node's term at r = 0 (IcmSubjectLogLikelihood) from its exp(b) e, the subject's S_L = lower
// (at least 0 and finite) and, unless right-censored (logs null), the node's hazard over the
// interval, its probability and that probability's log: -e S_L (+ the log), -infinity where e S_L
// is not finite or the interval has no probability. Two at a time where the processor has SSE2.
void NodeTermsOfEach(const double* e, const double lower, const double* hazard,
                     const double* probabilities, const double* logs, double* terms,
                     const Eigen::Index n, const bool two_at_a_time) {
  Eigen::Index j = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d most = _mm_set1_pd(std::numeric_limits<double>::max());
  const __m128d minus_infinity = _mm_set1_pd(kMinusInfinity);
  const __m128d times = _mm_set1_pd(lower);
  const bool scaled = lower != 0.0;
  for (; two_at_a_time && j + 2 <= n; j += 2) {
    const __m128d node_lower = scaled ? _mm_mul_pd(_mm_loadu_pd(e + j), times) : zero;
    __m128d valid = _mm_cmple_pd(_mm_andnot_pd(sign, node_lower), most);
    __m128d term = _mm_xor_pd(node_lower, sign);
    if (logs != nullptr) {
      valid = _mm_and_pd(valid, _mm_and_pd(_mm_cmpgt_pd(_mm_loadu_pd(hazard + j), zero),
                                           _mm_cmpgt_pd(_mm_loadu_pd(probabilities + j), zero)));
      term = _mm_add_pd(term, _mm_loadu_pd(logs + j));
    }
    _mm_storeu_pd(terms + j,
                  _mm_or_pd(_mm_and_pd(valid, term), _mm_andnot_pd(valid, minus_infinity)));
  }
#endif
  for (; j < n; ++j) {
    const double node_lower = IcmScaledS(e[j], lower);
    if (logs == nullptr) {
      terms[j] = std::isfinite(node_lower) ? -node_lower : kMinusInfinity;
      continue;
    }
    // An infinite hazard over the interval makes it certain.
    const bool valid = std::isfinite(node_lower) && hazard[j] > 0.0 && probabilities[j] > 0.0;
    terms[j] = valid ? -node_lower + logs[j] : kMinusInfinity;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// NodeTermsAtR's steps between its vector math, four nodes at a time with the scalar loops'
// operations lane by lane (IcmScaledS's branch on the subject's S taken once); each returns how
// many leading nodes it did. First r S_L and (with_ratio) r mass / (1 + r S_L) at each node.
__attribute__((target("avx2"))) Eigen::Index ScaledAndRatioFour(
    const double r, const double lower, const double mass, const bool with_ratio, const double* e,
    const Eigen::Index n, double* scaled, double* ratio) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d times = _mm256_set1_pd(r);
  Eigen::Index j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d node_e = _mm256_loadu_pd(e + j);
    const __m256d node_lower = lower == 0.0 ? zero : _mm256_mul_pd(node_e, _mm256_set1_pd(lower));
    const __m256d r_lower = _mm256_mul_pd(times, node_lower);
    _mm256_storeu_pd(scaled + j, r_lower);
    if (!with_ratio) continue;
    const __m256d node_mass = mass == 0.0 ? zero : _mm256_mul_pd(node_e, _mm256_set1_pd(mass));
    _mm256_storeu_pd(ratio + j, _mm256_div_pd(_mm256_mul_pd(times, node_mass),
                                              _mm256_add_pd(_mm256_set1_pd(1.0), r_lower)));
  }
  return j;
}

// values[j] / r.
__attribute__((target("avx2"))) Eigen::Index DivideFour(const double r, const Eigen::Index n,
                                                        double* values) {
  Eigen::Index j = 0;
  for (; j + 4 <= n; j += 4) {
    _mm256_storeu_pd(values + j, _mm256_div_pd(_mm256_loadu_pd(values + j), _mm256_set1_pd(r)));
  }
  return j;
}

// The terms from log(1 + r S_L) (log_lower) and, unless right-censored, the log probabilities.
__attribute__((target("avx2"))) Eigen::Index TermsFour(
    const double r, const double lower, const double mass, const bool right_censored,
    const double* e, const Eigen::Index n, const double* log_lower, const double* probabilities,
    const double* log_probabilities, double* terms) {
  const __m256d zero = _mm256_setzero_pd();
  Eigen::Index j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d node_e = _mm256_loadu_pd(e + j);
    const __m256d node_lower = lower == 0.0 ? zero : _mm256_mul_pd(node_e, _mm256_set1_pd(lower));
    // At least 0 and finite (a NaN fails both).
    __m256d valid = _mm256_and_pd(
        _mm256_cmp_pd(node_lower, zero, _CMP_GE_OQ),
        _mm256_cmp_pd(node_lower, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ));
    __m256d term = _mm256_div_pd(
        _mm256_xor_pd(_mm256_loadu_pd(log_lower + j), _mm256_set1_pd(-0.0)), _mm256_set1_pd(r));
    if (!right_censored) {
      const __m256d node_mass = mass == 0.0 ? zero : _mm256_mul_pd(node_e, _mm256_set1_pd(mass));
      valid = _mm256_and_pd(valid, _mm256_and_pd(_mm256_cmp_pd(node_mass, zero, _CMP_GT_OQ),
                                                 _mm256_cmp_pd(_mm256_loadu_pd(probabilities + j),
                                                               zero, _CMP_GT_OQ)));
      term = _mm256_add_pd(term, _mm256_loadu_pd(log_probabilities + j));
    }
    _mm256_storeu_pd(terms + j, _mm256_blendv_pd(_mm256_set1_pd(kMinusInfinity), term, valid));
  }
  return j;
}
#endif

// Nodes at r > 0 in a run: a subject's S_L = lower and interval mass (ignored when right-censored)
// at each node whose exp(b) is e[j], each times e[j]: terms[j] as IcmSubjectLogLikelihood forms
// it (-infinity where it is false) and probabilities[j] its interval's probability given survival
// to its left end, by the same operations with the project's log(1 + x), 1 - exp(-x) and log of
// each, four at a time where the processor has AVX2. `scaled` and `ratio` are n values of scratch.
void NodeTermsAtR(const double r, const double lower, const double mass, const bool right_censored,
                  const double* e, const Eigen::Index n, double* terms, double* probabilities,
                  double* scaled, double* ratio) {
#if defined(__x86_64__) && defined(__GNUC__)
  const bool four = math_utils::exp_array_internal::HasFourAtATime();
#else
  const bool four = false;
#endif
  // r S_L and, unless right-censored, r mass / (1 + r S_L) (G(S_U) - G(S_L) = log(1 + it) / r).
  Eigen::Index j =
      four ? ScaledAndRatioFour(r, lower, mass, !right_censored, e, n, scaled, ratio) : 0;
  for (; j < n; ++j) {
    scaled[j] = r * IcmScaledS(e[j], lower);
    if (!right_censored) ratio[j] = r * IcmScaledS(e[j], mass) / (1.0 + scaled[j]);
  }
  if (right_censored) {
    std::fill(probabilities, probabilities + n, 1.0);
  } else {
    // The probability 1 - exp(-(G(S_U) - G(S_L))) and its log.
    math_utils::Log1pOfEach(ratio, ratio, n);
    for (j = four ? DivideFour(r, n, ratio) : 0; j < n; ++j) ratio[j] /= r;
    math_utils::EventProbabilityOfEach(ratio, probabilities, n);
    math_utils::LogOfEach(probabilities, ratio, n);
  }
  math_utils::Log1pOfEach(scaled, scaled, n);
  j = four ? TermsFour(r, lower, mass, right_censored, e, n, scaled, probabilities, ratio, terms)
           : 0;
  for (; j < n; ++j) {
    const double node_lower = IcmScaledS(e[j], lower);
    const bool valid = node_lower >= 0.0 && std::isfinite(node_lower) &&
                       (right_censored || (IcmScaledS(e[j], mass) > 0.0 && probabilities[j] > 0.0));
    const double term = -scaled[j] / r;
    terms[j] = !valid ? kMinusInfinity : right_censored ? term : term + ratio[j];
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256d Mul(const __m256d a, const __m256d b) {
  return _mm256_mul_pd(a, b);
}

// Four nodes' own derivatives (IcmSubjectTerms' but the log-likelihood) in their S_L and mass.
struct NodeDerivativesFour {
  __m256d d_lower;
  __m256d d_mass;
  __m256d d_lower_lower;
  __m256d d_lower_mass;
  __m256d d_mass_mass;
};

// At r = 0, NodeDerivatives' four at a time from the nodes' interval probabilities p: -1 in S_L,
// q - 1 and -q (q - 1) in the mass, q = 1 / p, unread where right-censored (0 in the mass there).
// `beyond` marks the nodes whose curvature leaves the doubles, where NodeDerivatives takes the
// general terms.
struct ZeroRDerivatives {
  bool right_censored;
  __attribute__((target("avx2"))) NodeDerivativesFour operator()(const __m256d, const __m256d p,
                                                                 __m256d* beyond) const {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    NodeDerivativesFour own{_mm256_set1_pd(-1.0), zero, zero, zero, zero};
    *beyond = zero;
    if (right_censored) return own;
    const __m256d q = _mm256_div_pd(one, p);
    own.d_mass = _mm256_mul_pd(_mm256_sub_pd(one, p), q);
    const __m256d h = _mm256_mul_pd(q, own.d_mass);
    *beyond = _mm256_cmp_pd(_mm256_andnot_pd(sign, h),
                            _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_NLE_UQ);
    own.d_mass_mass = _mm256_xor_pd(h, sign);
    return own;
  }
};

// At r > 0, IcmSubjectDerivatives' operations lane by lane (none fused) at each node's S_L and
// mass (the subject's s_lower and s_mass times the node's exp(b), as IcmScaledS forms them) and
// interval probability p: the same doubles. Nothing is beyond: the general terms are these.
struct PositiveRDerivatives {
  double r;
  double s_lower;
  double s_mass;
  bool right_censored;
  __attribute__((target("avx2"))) NodeDerivativesFour operator()(const __m256d e, const __m256d p,
                                                                 __m256d* beyond) const {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d times = _mm256_set1_pd(r);
    *beyond = zero;
    const __m256d lower = s_lower == 0.0 ? zero : _mm256_mul_pd(e, _mm256_set1_pd(s_lower));
    // A certain interval (right-censored, or p rounds to 1) takes no mass and probability 1.
    const __m256d certain = right_censored ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1))
                                           : _mm256_cmp_pd(p, one, _CMP_EQ_OQ);
    const __m256d mass = s_mass == 0.0 ? zero : _mm256_mul_pd(e, _mm256_set1_pd(s_mass));
    const __m256d m = _mm256_andnot_pd(certain, mass);
    const __m256d probability = _mm256_blendv_pd(p, one, certain);
    const __m256d ga = _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(times, lower)));
    const __m256d gb =
        _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(times, _mm256_add_pd(lower, m))));
    const __m256d q = _mm256_div_pd(one, probability);
    const __m256d q_less_one = _mm256_mul_pd(_mm256_sub_pd(one, probability), q);
    const __m256d h = _mm256_mul_pd(q, q_less_one);
    const __m256d rm = _mm256_mul_pd(times, m);
    NodeDerivativesFour own;
    own.d_lower = _mm256_sub_pd(_mm256_xor_pd(ga, _mm256_set1_pd(-0.0)),
                                Mul(Mul(Mul(q_less_one, rm), ga), gb));
    own.d_mass = Mul(q_less_one, gb);
    const __m256d far = Mul(Mul(Mul(Mul(Mul(Mul(h, rm), rm), ga), ga), gb), gb);
    const __m256d near =
        Mul(Mul(Mul(Mul(Mul(q_less_one, times), rm), ga), gb), _mm256_add_pd(ga, gb));
    own.d_lower_lower = _mm256_add_pd(_mm256_sub_pd(Mul(Mul(times, ga), ga), far), near);
    own.d_lower_mass = _mm256_sub_pd(Mul(Mul(Mul(Mul(h, rm), ga), gb), gb),
                                     Mul(Mul(Mul(times, q_less_one), gb), gb));
    const __m256d curvature =
        _mm256_xor_pd(_mm256_add_pd(h, Mul(times, q_less_one)), _mm256_set1_pd(-0.0));
    own.d_mass_mass = _mm256_andnot_pd(certain, Mul(Mul(curvature, gb), gb));
    return own;
  }
};

// A second derivative's products at four nodes: share (e^2 curvature + u v), 0 at a node that
// takes no part.
__attribute__((target("avx2"))) inline __m256d SharePart(const __m256d taking_part,
                                                         const __m256d share,
                                                         const __m256d e_squared,
                                                         const __m256d curvature, const __m256d u,
                                                         const __m256d v) {
  return _mm256_and_pd(taking_part,
                       Mul(share, _mm256_add_pd(Mul(e_squared, curvature), Mul(u, v))));
}

// The sums over the nodes of a type's derivatives (SharedEffectFit::TypeTerms) four nodes at a
// time, each lane's operations those of the loop over nodes (the node's own from `own`, e.g.
// ZeroRDerivatives), the nodes' products added in node order; a node without share adds +0, which
// leaves a sum that starts at +0 as it is. The last group is filled with nodes without share.
// False where a node that takes part is beyond what `own` forms.
template <typename Own>
__attribute__((target("avx2"))) bool NodeSumsFourAtATime(
    const double* share_of, const double* exp_b, const double* mass_probability,
    const Eigen::Index n, const Own& own, double* g_lower, double* g_mass, IcmSubjectTerms* terms) {
  const __m256d zero = _mm256_setzero_pd();
  __m256d beyond = zero;
  // The sums in pairs: (g_lower, g_mass), (lower_lower, lower_mass), (mass_mass, 0).
  __m128d sums_g = _mm_setzero_pd();
  __m128d sums_lower = _mm_setzero_pd();
  __m128d sums_mass = _mm_setzero_pd();
  // Two nodes' products (low lanes the first node) into the sums, the first node's first.
  auto add = [&](const __m128d g_l, const __m128d g_m, const __m128d l_l, const __m128d l_m,
                 const __m128d m_m) {
    const __m128d z = _mm_setzero_pd();
    sums_g = _mm_add_pd(sums_g, _mm_unpacklo_pd(g_l, g_m));
    sums_lower = _mm_add_pd(sums_lower, _mm_unpacklo_pd(l_l, l_m));
    sums_mass = _mm_add_pd(sums_mass, _mm_unpacklo_pd(m_m, z));
    sums_g = _mm_add_pd(sums_g, _mm_unpackhi_pd(g_l, g_m));
    sums_lower = _mm_add_pd(sums_lower, _mm_unpackhi_pd(l_l, l_m));
    sums_mass = _mm_add_pd(sums_mass, _mm_unpackhi_pd(m_m, z));
  };
  alignas(32) double tail[3][4] = {
      {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}};
  for (Eigen::Index j = 0; j < n; j += 4) {
    const double* share_at = share_of + j;
    const double* e_at = exp_b + j;
    const double* p_at = mass_probability + j;
    if (j + 4 > n) {
      std::copy(share_at, share_of + n, tail[0]);
      std::copy(e_at, exp_b + n, tail[1]);
      std::copy(p_at, mass_probability + n, tail[2]);
      share_at = tail[0];
      e_at = tail[1];
      p_at = tail[2];
    }
    const __m256d share = _mm256_loadu_pd(share_at);
    const __m256d e = _mm256_loadu_pd(e_at);
    const __m256d taking_part = _mm256_cmp_pd(share, zero, _CMP_NEQ_UQ);
    __m256d node_beyond;
    const NodeDerivativesFour node = own(e, _mm256_loadu_pd(p_at), &node_beyond);
    beyond = _mm256_or_pd(beyond, _mm256_and_pd(node_beyond, taking_part));
    const __m256d d_lower = _mm256_mul_pd(e, node.d_lower);
    const __m256d d_mass = _mm256_mul_pd(e, node.d_mass);
    const __m256d e_squared = _mm256_mul_pd(e, e);
    const __m256d g_l = _mm256_and_pd(taking_part, _mm256_mul_pd(share, d_lower));
    const __m256d g_m = _mm256_and_pd(taking_part, _mm256_mul_pd(share, d_mass));
    const __m256d l_l =
        SharePart(taking_part, share, e_squared, node.d_lower_lower, d_lower, d_lower);
    const __m256d l_m =
        SharePart(taking_part, share, e_squared, node.d_lower_mass, d_lower, d_mass);
    const __m256d m_m = SharePart(taking_part, share, e_squared, node.d_mass_mass, d_mass, d_mass);
    // Nodes j and j + 1 (the low halves), then j + 2 and j + 3.
    add(_mm256_castpd256_pd128(g_l), _mm256_castpd256_pd128(g_m), _mm256_castpd256_pd128(l_l),
        _mm256_castpd256_pd128(l_m), _mm256_castpd256_pd128(m_m));
    add(_mm256_extractf128_pd(g_l, 1), _mm256_extractf128_pd(g_m, 1), _mm256_extractf128_pd(l_l, 1),
        _mm256_extractf128_pd(l_m, 1), _mm256_extractf128_pd(m_m, 1));
  }
  if (_mm256_movemask_pd(beyond) != 0) return false;
  _mm_storel_pd(g_lower, sums_g);
  _mm_storeh_pd(g_mass, sums_g);
  _mm_storel_pd(&terms->d_lower_lower, sums_lower);
  _mm_storeh_pd(&terms->d_lower_mass, sums_lower);
  _mm_storel_pd(&terms->d_mass_mass, sums_mass);
  return true;
}
#endif

}  // namespace

void SharedEffectNodeSums::Start(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                                 const int types) {
  const Eigen::Index J = static_cast<Eigen::Index>(points.size());
  const Eigen::Index K = types;
  Resize(&abscissa_, J);
  Resize(&log_weight_, J);
  const double log_sqrt_pi = 0.5 * std::log(std::acos(-1.0));
  for (Eigen::Index j = 0; j < J; ++j) {
    abscissa_(j) = points[j].abscissa_;
    log_weight_(j) = std::log(points[j].weight_) - log_sqrt_pi;
  }
  node_order_.resize(J);
  for (Eigen::Index j = 0; j < J; ++j) node_order_[j] = j;
  std::stable_sort(
      node_order_.begin(), node_order_.end(),
      [this](const int64_t a, const int64_t b) { return log_weight_(a) > log_weight_(b); });
  Resize(&node_log_, J);
  type_column_.assign(K, nullptr);
  subject_types_.assign(K, TypeValues());
  Resize(&node_direction_, K + 1);
  // Read four nodes at a time, at nodes a type at r > 0 did not form too (which take no share).
  Resize(&node_mass_probability_, J, K).setOnes();
  Resize(&node_term_, J, K);
  Resize(&node_hazard_, J);
  Resize(&node_log_probability_, J);
  Resize(&node_group_, J, 6);
  held_type_ = -1;
}

double SharedEffectNodeSums::SigmaOf(const VectorXd& b) const {
  Eigen::Index outermost = 0;
  for (Eigen::Index j = 0; j < abscissa_.size(); ++j) {
    if (std::abs(abscissa_(j)) > std::abs(abscissa_(outermost))) outermost = j;
  }
  return abscissa_(outermost) == 0.0 ? 0.0
                                     : std::abs(b(outermost) / (kSqrtTwo * abscissa_(outermost)));
}

bool SharedEffectNodeSums::SubjectTerms(const SharedEffectFit& fit, const int64_t i, const int k,
                                        const double s_lower, const double s_mass,
                                        const double* exp_b, const double* scales,
                                        const bool with_derivatives, IcmSubjectTerms* terms,
                                        double* gradient, double* hessian) {
  *terms = IcmSubjectTerms();
  if (k >= 0) return TypeTerms(fit, i, k, s_lower, s_mass, exp_b, with_derivatives, terms);
  if (with_derivatives && scales == nullptr) {
    return ScaleDerivatives(fit, i, exp_b, &terms->log_likelihood, gradient, hessian);
  }
  terms->log_likelihood = MixtureLogLikelihood(fit, i, exp_b, scales);
  return terms->log_likelihood != kMinusInfinity;
}

double SharedEffectNodeSums::NodeShares(const SharedEffectFit& fit, const int64_t i, const int k,
                                        const double s_lower, const double s_mass,
                                        const double* exp_b, const double* scales, double* total) {
  const Eigen::Index J = abscissa_.size();
  const int K = static_cast<int>(fit.fits_.size());
  // The other types' terms where HoldOtherTypes holds them for these nodes.
  const double* held = k >= 0 && k == held_type_ && exp_b == fit.exp_b_.data() && scales == nullptr
                           ? held_terms_.data() + i * J * (K - 1)
                           : nullptr;
  // The types' S_L and mass for this subject, read once rather than at every node.
  for (int kk = 0; kk < K; ++kk) {
    double lower = kk == k ? s_lower : fit.fits_[kk].SubjectLower(i);
    double mass = kk == k ? s_mass : fit.fits_[kk].SubjectMass(i);
    if (scales != nullptr) {
      lower *= scales[kk];
      mass *= scales[kk];
    }
    subject_types_[kk] = {lower, mass, fit.data_[kk]->right_censored_[i] != 0};
  }
  // Each type's terms at every node as a column: held, or at r = 0 all at once; a type at r > 0
  // forms its own below, and only at the nodes that take part.
  const double** column = type_column_.data();
  for (int kk = 0; kk < K; ++kk) {
    if (held != nullptr && kk != k) {
      column[kk] = held + (kk < k ? kk : kk - 1) * J;
    } else if (fit.r_[kk] == 0.0) {
      NodeTermsAtZero(subject_types_[kk].lower, subject_types_[kk].mass,
                      subject_types_[kk].censored, exp_b, fit.options_.fast_node_sums,
                      node_term_.col(kk).data(), node_mass_probability_.col(kk).data());
      column[kk] = node_term_.col(kk).data();
    } else {
      column[kk] = nullptr;
    }
  }
  // Each node's log term, the sum of its log weight and its types' terms, in type order (a node
  // without likelihood at some type is -infinity, as every term is below +infinity): the leading
  // columns summed over every node at once, the types from the first at r > 0 on at the nodes
  // that may take part.
  int columns = 0;
  if (fit.options_.fast_node_sums && K == 2 && column[0] != nullptr && column[1] != nullptr) {
    // The two-type fits' columns in one pass, the same sums.
    node_log_ = log_weight_ + VectorXd::Map(column[0], J) + VectorXd::Map(column[1], J);
    columns = 2;
  } else {
    node_log_ = log_weight_;
    for (; columns < K && column[columns] != nullptr; ++columns) {
      node_log_ += VectorXd::Map(column[columns], J);
    }
  }
  // A node whose weight lies kNodeCut below the largest term takes no part.
  double top = columns == K ? node_log_.maxCoeff() : TermsAboveCut(fit, columns, exp_b);
  if (!std::isfinite(top)) return kMinusInfinity;
  // node_log_ becomes each node's share of the likelihood (over *total), the posterior of b; a
  // node cut above or not reached takes none.
  // Summed as they are formed, in node order.
  const double least_weight = top - SharedEffectTolerances::kNodeCut;
  double sum = 0.0;
  for (Eigen::Index j = 0; j < J; ++j) {
    double share = 0.0;
    if (log_weight_(j) >= least_weight) {
      const double shift = node_log_(j) - top;
      // exp rounds to 0 there: no call.
      share = shift < kExpIsZeroBelow ? 0.0 : std::exp(shift);
    }
    node_log_(j) = share;
    sum += share;
  }
  *total = sum;
  return top + std::log(sum);
}

double SharedEffectNodeSums::TermsAboveCut(const SharedEffectFit& fit, const int first_type,
                                           const double* exp_b) {
  const Eigen::Index J = abscissa_.size();
  const double cut = SharedEffectTolerances::kNodeCut;
  const int64_t* order = node_order_.data();
  double top = kMinusInfinity;
  if (!fit.options_.fast_node_sums) {
    for (Eigen::Index at = 0; at < J && log_weight_(order[at]) >= top - cut; ++at) {
      top = std::max(top, GroupTerms(fit, order + at, 1, first_type, exp_b));
    }
    return top;
  }
  // The heaviest nodes first, then at once every node down to the cut that their largest term
  // sets: the nodes the loop above takes, and any others lie below the largest term and outside
  // the cut there too.
  const Eigen::Index first = std::min(kHeaviestNodes, J);
  top = GroupTerms(fit, order, first, first_type, exp_b);
  Eigen::Index end = first;
  while (end < J && log_weight_(order[end]) >= top - cut) ++end;
  if (end > first) {
    top = std::max(top, GroupTerms(fit, order + first, end - first, first_type, exp_b));
  }
  return top;
}

double SharedEffectNodeSums::GroupTerms(const SharedEffectFit& fit, const int64_t* nodes,
                                        const Eigen::Index count, const int first_type,
                                        const double* exp_b) {
  const int K = static_cast<int>(fit.fits_.size());
  double* e = node_group_.col(0).data();
  double* sums = node_group_.col(1).data();
  double* terms = node_group_.col(2).data();
  double* probabilities = node_group_.col(3).data();
  for (Eigen::Index l = 0; l < count; ++l) {
    e[l] = exp_b[nodes[l]];
    sums[l] = node_log_(nodes[l]);
  }
  // In type order, as every node's sum; a node without likelihood at some type is -infinity, as
  // every term is below +infinity.
  for (int kk = first_type; kk < K; ++kk) {
    const double* column = type_column_[kk];
    if (column != nullptr) {
      for (Eigen::Index l = 0; l < count; ++l) sums[l] += column[nodes[l]];
      continue;
    }
    NodeTermsAtR(fit.r_[kk], subject_types_[kk].lower, subject_types_[kk].mass,
                 subject_types_[kk].censored, e, count, terms, probabilities,
                 node_group_.col(4).data(), node_group_.col(5).data());
    for (Eigen::Index l = 0; l < count; ++l) {
      sums[l] += terms[l];
      node_mass_probability_(nodes[l], kk) = probabilities[l];
    }
  }
  double top = kMinusInfinity;
  for (Eigen::Index l = 0; l < count; ++l) {
    node_log_(nodes[l]) = sums[l];
    top = std::max(top, sums[l]);
  }
  return top;
}

double SharedEffectNodeSums::MixtureLogLikelihood(const SharedEffectFit& fit, const int64_t i,
                                                  const double* exp_b, const double* scales) {
  double total = 0.0;
  return NodeShares(fit, i, -1, 0.0, 0.0, exp_b, scales, &total);
}

bool SharedEffectNodeSums::TypeTerms(const SharedEffectFit& fit, const int64_t i, const int k,
                                     const double s_lower, const double s_mass, const double* exp_b,
                                     const bool with_derivatives, IcmSubjectTerms* terms) {
  const Eigen::Index J = abscissa_.size();
  IcmSubjectTerms& t = *terms;
  t = IcmSubjectTerms();
  double total = 0.0;
  t.log_likelihood = NodeShares(fit, i, k, s_lower, s_mass, exp_b, nullptr, &total);
  if (t.log_likelihood == kMinusInfinity) return false;
  if (!with_derivatives) return true;
  node_log_ /= total;
  IcmSubjectTerms node;
  // In type k's S_L and mass: posterior means of the nodes' derivatives (each scaled by exp(b_j)
  // twice over for the second), plus the posterior covariance of the nodes' scores.
  const bool right_censored = fit.data_[k]->right_censored_[i] != 0;
  double g_lower = 0.0;
  double g_mass = 0.0;
  const bool at_once =
      fit.options_.fast_node_sums && TypeSumsFourAtATime(k, fit.r_[k], s_lower, s_mass, exp_b,
                                                         right_censored, &g_lower, &g_mass, terms);
  if (!at_once) {
    for (Eigen::Index j = 0; j < J; ++j) {
      const double share = node_log_(j);
      if (share == 0.0) continue;
      const double e = exp_b[j];
      NodeDerivatives(fit.r_[k], IcmScaledS(e, s_lower), IcmScaledS(e, s_mass),
                      node_mass_probability_(j, k), right_censored, &node);
      const double d_lower = e * node.d_lower;
      const double d_mass = e * node.d_mass;
      g_lower += share * d_lower;
      g_mass += share * d_mass;
      t.d_lower_lower += share * (e * e * node.d_lower_lower + d_lower * d_lower);
      t.d_lower_mass += share * (e * e * node.d_lower_mass + d_lower * d_mass);
      t.d_mass_mass += share * (e * e * node.d_mass_mass + d_mass * d_mass);
    }
  }
  if (!std::isfinite(g_lower + g_mass + t.d_lower_lower + t.d_lower_mass + t.d_mass_mass)) {
    // Far out (a node's exp(b) near the doubles' end, an interval's probability at a node below
    // them) some node's products leave the doubles where the subject's derivatives do not: the
    // sums again, each node's formed from its own S, and a node of negligible share left out.
    g_lower = 0.0;
    g_mass = 0.0;
    t.d_lower_lower = 0.0;
    t.d_lower_mass = 0.0;
    t.d_mass_mass = 0.0;
    for (Eigen::Index j = 0; j < J; ++j) {
      const double share = node_log_(j);
      if (share < SharedEffectTolerances::kNegligibleShare) continue;
      const double e = exp_b[j];
      NodeDerivatives(fit.r_[k], IcmScaledS(e, s_lower), IcmScaledS(e, s_mass),
                      node_mass_probability_(j, k), right_censored, &node);
      double d_lower = 0.0;
      double d_mass = 0.0;
      double lower_lower = 0.0;
      double lower_mass = 0.0;
      double mass_mass = 0.0;
      ScaleNodeDerivatives(e, s_lower, s_mass, node, &d_lower, &d_mass, &lower_lower, &lower_mass,
                           &mass_mass);
      g_lower += share * d_lower;
      g_mass += share * d_mass;
      t.d_lower_lower += share * (lower_lower + d_lower * d_lower);
      t.d_lower_mass += share * (lower_mass + d_lower * d_mass);
      t.d_mass_mass += share * (mass_mass + d_mass * d_mass);
    }
  }
  t.d_lower = g_lower;
  t.d_mass = g_mass;
  t.d_lower_lower -= g_lower * g_lower;
  t.d_lower_mass -= g_lower * g_mass;
  t.d_mass_mass -= g_mass * g_mass;
  return true;
}

bool SharedEffectNodeSums::TypeSumsFourAtATime(const int k, const double r, const double s_lower,
                                               const double s_mass, const double* exp_b,
                                               const bool right_censored, double* g_lower,
                                               double* g_mass, IcmSubjectTerms* terms) const {
#if defined(__x86_64__) && defined(__GNUC__)
  if (!math_utils::exp_array_internal::HasFourAtATime()) return false;
  const double* probability = node_mass_probability_.col(k).data();
  const Eigen::Index J = abscissa_.size();
  // At r = 0 a curvature beyond the doubles takes the general terms, which show it as it is.
  if (r == 0.0) {
    return NodeSumsFourAtATime(node_log_.data(), exp_b, probability, J,
                               ZeroRDerivatives{right_censored}, g_lower, g_mass, terms);
  }
  return NodeSumsFourAtATime(node_log_.data(), exp_b, probability, J,
                             PositiveRDerivatives{r, s_lower, s_mass, right_censored}, g_lower,
                             g_mass, terms);
#else
  return false;
#endif
}

template <bool kGuarded, int kTypes>
void SharedEffectNodeSums::AddScaleNodeSums(const std::vector<double>& r, const double* exp_b,
                                            double* gradient, double* hessian) {
  const Eigen::Index J = abscissa_.size();
  const int K = static_cast<int>(r.size());
  constexpr int kQ = kTypes + 1;
  const int types = kTypes > 0 ? kTypes : K;
  double fixed_a[kQ];
  double fixed_gradient[kQ];
  double fixed_h[kQ * kQ];
  double* const a = kTypes > 0 ? fixed_a : node_direction_.data();
  double* const g = kTypes > 0 ? fixed_gradient : gradient;
  double* const hh = kTypes > 0 ? fixed_h : hessian;
  const int dim = types + 1;
  for (int u = 0; u < dim; ++u) g[u] = 0.0;
  for (int u = 0; u < dim * dim; ++u) hh[u] = 0.0;
  // Column-major, as h.
  auto at = [&](const int u, const int v) -> double& { return hh[u + v * dim]; };
  for (Eigen::Index j = 0; j < J; ++j) {
    const double share = node_log_(j);
    if (share == 0.0 || (kGuarded && share < SharedEffectTolerances::kNegligibleShare)) continue;
    const double e = exp_b[j];
    const double x = kSqrtTwo * abscissa_(j);
    a[0] = 0.0;
    double curvature = 0.0;
    for (int kk = 0; kk < types; ++kk) {
      IcmSubjectTerms node;
      // NodeShares left the types' values for this subject.
      const double lower = IcmScaledS(e, subject_types_[kk].lower);
      const double mass = IcmScaledS(e, subject_types_[kk].mass);
      NodeDerivatives(r[kk], lower, mass, node_mass_probability_(j, kk),
                      subject_types_[kk].censored, &node);
      const double d = kGuarded ? IcmScaledS(lower, node.d_lower) + IcmScaledS(mass, node.d_mass)
                                : lower * node.d_lower + mass * node.d_mass;
      const double dd = kGuarded ? d + SquareTimes(lower, lower, node.d_lower_lower) +
                                       2.0 * SquareTimes(lower, mass, node.d_lower_mass) +
                                       SquareTimes(mass, mass, node.d_mass_mass)
                                 : d + lower * lower * node.d_lower_lower +
                                       2.0 * lower * mass * node.d_lower_mass +
                                       mass * mass * node.d_mass_mass;
      a[0] += x * d;
      a[kk + 1] = d;
      curvature += dd;
      at(0, kk + 1) += share * x * dd;
      at(kk + 1, 0) += share * x * dd;
      at(kk + 1, kk + 1) += share * dd;
    }
    at(0, 0) += share * x * x * curvature;
    for (int u = 0; u < dim; ++u) {
      g[u] += share * a[u];
      for (int v = 0; v < dim; ++v) at(u, v) += share * a[u] * a[v];
    }
  }
  if (kTypes > 0) {
    std::copy(g, g + dim, gradient);
    std::copy(hh, hh + dim * dim, hessian);
  }
}

bool SharedEffectNodeSums::ScaleDerivatives(const SharedEffectFit& fit, const int64_t i,
                                            const double* exp_b, double* log_likelihood,
                                            double* gradient, double* hessian) {
  const int K = static_cast<int>(fit.fits_.size());
  double total = 0.0;
  *log_likelihood = NodeShares(fit, i, -1, 0.0, 0.0, exp_b, nullptr, &total);
  if (*log_likelihood == kMinusInfinity) return false;
  node_log_ /= total;
  // In theta = (sigma, c_1, ..., c_K), each type's cumulative hazard scaled by exp(c_k): node j
  // moves as sqrt(2) x_j sigma, and type k's S there as exp(b_j + c_k) S, so that a node's log
  // term moves by sqrt(2) x_j sum_k D_k along sigma and by D_k along c_k, D_k = S_L d_lower +
  // mass d_mass at the node's values (whose own derivative along the scale is
  // D_k + S_L^2 d_lower_lower + 2 S_L mass d_lower_mass + mass^2 d_mass_mass).
  const int q = K + 1;
  Eigen::Map<Eigen::MatrixXd> h(hessian, q, q);
  if (fit.options_.fast_node_sums && K == 2) {
    AddScaleNodeSums<false, 2>(fit.r_, exp_b, gradient, hessian);
  } else {
    AddScaleNodeSums<false, 0>(fit.r_, exp_b, gradient, hessian);
  }
  if (!VectorXd::Map(gradient, q).allFinite() || !h.allFinite()) {
    AddScaleNodeSums<true, 0>(fit.r_, exp_b, gradient, hessian);
  }
  // Less the square of the posterior mean: the posterior covariance of the nodes' scores.
  for (int u = 0; u < q; ++u) {
    for (int v = 0; v < q; ++v) h(u, v) -= gradient[u] * gradient[v];
  }
  return true;
}

void SharedEffectNodeSums::NodeTermsAtZero(const double lower, const double mass,
                                           const bool right_censored, const double* exp_b,
                                           const bool fast, double* terms, double* probabilities) {
  const Eigen::Index J = abscissa_.size();
  // As IcmSubjectLogLikelihood: -S_L, plus the log of the interval's probability 1 - exp(-mass).
  const bool valid_lower = lower >= 0.0 && std::isfinite(lower);
  if (!valid_lower) {
    std::fill(terms, terms + J, kMinusInfinity);
    std::fill(probabilities, probabilities + J, 1.0);
    return;
  }
  if (right_censored) {
    NodeTermsOfEach(exp_b, lower, nullptr, nullptr, nullptr, terms, J, fast);
    std::fill(probabilities, probabilities + J, 1.0);
    return;
  }
  double* hazard = node_hazard_.data();
  ScaledSOfEach(exp_b, mass, hazard, J, fast);
  math_utils::EventProbabilityOfEach(hazard, probabilities, J);
  double* logs = node_log_probability_.data();
  math_utils::LogOfEach(probabilities, logs, J);
  NodeTermsOfEach(exp_b, lower, hazard, probabilities, logs, terms, J, fast);
}

void SharedEffectNodeSums::HoldOtherTypes(const SharedEffectFit& fit, const int k) {
  const Eigen::Index J = abscissa_.size();
  const int K = static_cast<int>(fit.fits_.size());
  held_type_ = -1;
  if (K < 2) return;
  held_terms_.resize(static_cast<size_t>(fit.n_) * J * (K - 1));
  double* out = held_terms_.data();
  for (int64_t i = 0; i < fit.n_; ++i) {
    for (int kk = 0; kk < K; ++kk) {
      if (kk == k) continue;
      const double lower = fit.fits_[kk].SubjectLower(i);
      const double mass = fit.fits_[kk].SubjectMass(i);
      const bool right_censored = fit.data_[kk]->right_censored_[i] != 0;
      if (fit.r_[kk] == 0.0) {
        NodeTermsAtZero(lower, mass, right_censored, fit.exp_b_.data(), fit.options_.fast_node_sums,
                        out, node_mass_probability_.col(kk).data());
      } else {
        NodeTermsAtR(fit.r_[kk], lower, mass, right_censored, fit.exp_b_.data(), J, out,
                     node_mass_probability_.col(kk).data(), node_hazard_.data(),
                     node_log_probability_.data());
      }
      out += J;
    }
  }
  held_type_ = k;
}

double SharedEffectNodeSums::LogLikelihoodAt(const SharedEffectFit& fit, const VectorXd& exp_b,
                                             const double* scales) {
  double sum = 0.0;
  for (int64_t i = 0; i < fit.n_; ++i) {
    const double term = MixtureLogLikelihood(fit, i, exp_b.data(), scales);
    if (term == kMinusInfinity) return kMinusInfinity;
    sum += term;
  }
  return std::isfinite(sum) ? sum : kMinusInfinity;
}

void SharedEffectNodeSums::SetNodes(const double sigma, VectorXd* b, VectorXd* exp_b) const {
  Resize(b, abscissa_.size()) = (kSqrtTwo * sigma) * abscissa_;
  Resize(exp_b, abscissa_.size()) = b->array().exp();
}

}  // namespace regression
