/*
 * Computes Gauss quadrature rules, that is nodes and weights, for several classical weight
 * functions. A rule starts as a symmetric tridiagonal Jacobi matrix together with the integral of
 * the weight function, its zeroth moment. The eigenvalues of the matrix are the nodes, and the
 * first components of the eigenvectors give the weights. The standard rule is then mapped onto the
 * caller's a and b. Laguerre and Hermite rules have entry points that build their matrices
 * directly, while the general entry point goes through ComputeDefaultGaussianQuadrature; both
 * paths meet again in the eigen-solve and in ScaleRule. Failures print a message on standard
 * output and return false.
 */
#include "MathUtils/gaussian_quadrature.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "MathUtils/constants.h"

namespace math_utils {

namespace {

// Passes allowed for one eigenvalue; the count starts again for the next.
const int kQlIterationLimit = 30;
const int TIMESTAMP_TIME_SIZE = 40;
// Shared by all calls of Timestamp, each of which overwrites it.
char time_buffer[TIMESTAMP_TIME_SIZE];

// Tolerance of the check that the runtime's gamma function is usable:
// Gamma(1/2)^2 = pi.
const double kGammaCheckTolerance = 500.0 * 2.220446049250313e-16;

bool GammaMatchesMachine() {
  const double g = std::tgamma(0.5);
  if (std::fabs(g * g - PI) > kGammaCheckTolerance) {
    std::cout << "ERROR in ComputeJacobiMatrix: Gamma function does not match "
              << "machine parameters.\n";
    return false;
  }
  return true;
}

// The shift, slope and exponent that map a standard rule of the kind onto a and
// b. Prints the kind's message and returns false when a and b do not fit it.
bool GetScaling(const QuadratureType kind, const double &alpha, const double &beta, const double &a,
                const double &b, double *shift, double *slope, double *exponent) {
  switch (kind) {
    case QT_LEGENDRE:
    case QT_CHEBYSHEV_FIRST_KIND:
    case QT_GEGENBAUER:
    case QT_JACOBI:
    case QT_EXPONENTIAL:
    case QT_CHEBYSHEV_SECOND_KIND: {
      // Written as a negated comparison so that a NaN bound is refused as well. The limit is
      // absolute, not relative to a and b. An interval with b below a passes and gets a negative
      // slope.
      if (!(std::fabs(b - a) > r8_epsilon())) {
        std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: |B - A| "
                  << "is too small; B: " << b << ", A: " << a << ", epsilon: " << r8_epsilon()
                  << ".\n";
        return false;
      }
      *shift = (a + b) * 0.5;
      *slope = (b - a) * 0.5;
      // The exponent is the power of the slope that comes out of the weight function and dx under
      // the substitution. Legendre has only dx, hence 1; for the first Chebyshev kind the weight
      // contributes -1 and cancels it, hence 0; for the second kind it contributes +1, hence 2.
      if (kind == QT_LEGENDRE) {
        *exponent = 1.0;
      } else if (kind == QT_CHEBYSHEV_FIRST_KIND) {
        *exponent = 0.0;
      } else if (kind == QT_GEGENBAUER) {
        *exponent = 2.0 * alpha + 1.0;
      } else if (kind == QT_JACOBI) {
        *exponent = alpha + beta + 1.0;
      } else if (kind == QT_EXPONENTIAL) {
        *exponent = alpha + 1.0;
      } else {
        *exponent = 2.0;
      }
      return true;
    }
    case QT_GENERALIZED_LAGUERRE:
    case QT_GENERALIZED_HERMITE: {
      // Here b is a rate, not an end point: the weight decays as exp(-b (x - a)) for Laguerre and
      // exp(-b (x - a)^2) for Hermite. With b = 4 the slope is 0.25 or 0.5.
      if (!(b > 0.0)) {
        std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: b is zero.\n";
        return false;
      }
      *shift = a;
      *slope = kind == QT_GENERALIZED_LAGUERRE ? 1.0 / b : 1.0 / std::sqrt(b);
      *exponent = alpha + 1.0;
      return true;
    }
    case QT_RATIONAL: {
      // With x = a + (a + b) t, x - a becomes slope * t and x + b becomes slope * (t + 1), which
      // is why the sum a + b has to be positive.
      if (!(a + b > 0.0)) {
        std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: a (" << a << ") + b (" << b
                  << ") is non-positive.\n";
        return false;
      }
      *shift = a;
      *slope = a + b;
      *exponent = alpha + beta + 1.0;
      return true;
    }
  }
  std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: unrecognized "
            << "QuadratureType: " << static_cast<int>(kind) << "\n";
  return false;
}

// Widened before the sign change, so that even the smallest int has a magnitude that fits.
int64_t AbsIndex(const int index) { return index < 0 ? -static_cast<int64_t>(index) : index; }

// The scaling step shared by the entry points and the stand-alone form (which
// checks the parameters first).
bool ScaleRule(const int n, const QuadratureType kind, const std::vector<int> &multiplicities,
               const std::vector<int> &indices, const double &alpha, const double &beta,
               const double &a, const double &b, const std::vector<GaussianQuadratureTuple> &rule,
               std::vector<GaussianQuadratureTuple> *scaled) {
  if (scaled == nullptr) {
    std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: Null input.\n";
    return false;
  }
  double shift = 0.0;
  double slope = 0.0;
  double exponent = 0.0;
  // Comes before the test of n, so an unusable a or b is reported even for an empty rule.
  if (!GetScaling(kind, alpha, beta, a, b, &shift, &slope, &exponent)) return false;
  if (n <= 0) return true;

  // The lengths are checked up front so that a bad call writes nothing out of
  // bounds.
  const size_t num_nodes = static_cast<size_t>(n);
  bool sizes_ok = rule.size() >= num_nodes && scaled->size() >= num_nodes &&
                  multiplicities.size() >= num_nodes && indices.size() >= num_nodes;
  for (size_t k = 0; sizes_ok && k < num_nodes; ++k) {
    // An index is the 1-based position of the node's first weight; its sign is ignored here, and 0
    // means that the node has no weights.
    const int64_t l = AbsIndex(indices[k]);
    if (l == 0 || multiplicities[k] <= 0) continue;
    // Index 3 with multiplicity 2 covers entries 2 and 3, so last is 3. The 64-bit sum cannot
    // overflow.
    const int64_t last = l - 1 + multiplicities[k] - 1;
    sizes_ok =
        last < static_cast<int64_t>(rule.size()) && last < static_cast<int64_t>(scaled->size());
  }
  if (!sizes_ok) {
    std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: Mismatching "
                 "dimensions.\n";
    return false;
  }

  const double p = std::pow(slope, exponent);
  bool finite = true;
  // Nodes go by k, weights by the index. For Legendre on 0 to 1, shift and slope are both 0.5: the
  // two-point rule with nodes -0.57735 and 0.57735 and weights 1 moves to 0.21132 and 0.78868 with
  // weights 0.5.
  for (size_t k = 0; k < num_nodes; ++k) {
    (*scaled)[k].abscissa_ = shift + slope * rule[k].abscissa_;
    finite = finite && std::isfinite((*scaled)[k].abscissa_);
    const int64_t l = AbsIndex(indices[k]);
    // The node itself has been mapped already; only its weights are skipped.
    if (l == 0) continue;
    // The first weight of a node is scaled by slope^exponent, and each further one, which belongs
    // to the next higher derivative, by one more power of the slope. With slope 0.5 and exponent 1
    // the factors are 0.5, 0.25, 0.125.
    double factor = p;
    for (int j = 0; j < multiplicities[k]; ++j) {
      const size_t entry = static_cast<size_t>(l - 1 + j);
      (*scaled)[entry].weight_ = rule[entry].weight_ * factor;
      finite = finite && std::isfinite((*scaled)[entry].weight_);
      factor *= slope;
    }
  }
  // An overflowing scale factor would otherwise hand out infinite weights as a
  // valid rule.
  if (!finite) {
    // The output has been written by this point, so its contents are not usable after this
    // failure. A negative slope raised to a fractional exponent also ends here, because the power
    // is NaN.
    std::cout << "ERROR in ScaleQuadratureForNonStandardInterval: scaled rule "
                 "is not finite "
              << "(slope: " << slope << ", exponent: " << exponent << ").\n";
    return false;
  }
  return true;
}

// One weight per node: a plain Gauss rule uses no derivatives.
std::vector<int> Ones(const int n) { return std::vector<int>(n > 0 ? n : 0, 1); }

// Starts at 1 because ScaleRule takes an index of 0 as "no weights".
std::vector<int> OneToN(const int n) {
  std::vector<int> indices(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) indices[i] = i + 1;
  return indices;
}

// Whether a rule of order n may be computed into *rule; says why not on standard output.
bool CheckRuleRequest(const int n, const std::vector<GaussianQuadratureTuple> *rule) {
  if (rule == nullptr) {
    std::cout << "ERROR in ComputeGaussLaguerreQuadrature: Null input.\n";
    return false;
  }
  // The callers size vectors with n right after this check, and a negative n would turn into a
  // huge size there.
  if (n < 1) {
    std::cout << "ERROR in ComputeGaussLaguerreQuadrature: order (" << n
              << ") must be at least 1.\n";
    return false;
  }
  return true;
}

// Common body of the Laguerre and Hermite entry points, whose Jacobi matrices
// are built here rather than through ComputeJacobiMatrix.
bool ComputeLaguerreOrHermite(const int n, const QuadratureType kind, const double &alpha,
                              const double &a, const double &b, const char *caller,
                              std::vector<GaussianQuadratureTuple> *rule) {
  if (!CheckRuleRequest(n, rule)) return false;
  // CheckParameters is called for its message. Returning here also keeps the gamma function below
  // from getting a non-positive argument.
  if (alpha <= -1.0) return CheckParameters(kind, 1, alpha, 0.0);
  if (!GammaMatchesMachine()) return false;

  const bool laguerre = kind == QT_GENERALIZED_LAGUERRE;
  const double zeroth_moment =
      laguerre ? std::tgamma(alpha + 1.0) : std::tgamma((alpha + 1.0) * 0.5);
  // Stops a large alpha whose moment overflows, for example alpha = 171 with Laguerre, where
  // Gamma(172) is beyond a double. A NaN alpha passes the test above and is caught here.
  if (!std::isfinite(zeroth_moment)) {
    std::cout << "ERROR in " << caller << ": zeroth moment is not finite (" << zeroth_moment
              << ") for alpha (" << alpha << ").\n";
    return false;
  }
  std::vector<double> diagonal(n, 0.0);
  std::vector<double> off_diagonal(n, 0.0);
  // The last off-diagonal entry is filled but has no effect, because the eigen-solve sets its copy
  // to 0. For alpha = 0, Laguerre gets the diagonal 1, 3, 5 and the off-diagonal 1, 2, 3.
  for (int i = 1; i <= n; ++i) {
    if (laguerre) {
      diagonal[i - 1] = 2.0 * i - 1.0 + alpha;
      off_diagonal[i - 1] = std::sqrt(i * (alpha + i));
    } else {
      // Alpha counts only for odd i; with alpha = 0 the entries are sqrt(i / 2).
      off_diagonal[i - 1] = std::sqrt(((i % 2) * alpha + i) * 0.5);
    }
  }
  std::vector<GaussianQuadratureTuple> working(n);
  if (!ComputeAbscissaAndWeights(n, zeroth_moment, diagonal, off_diagonal, &working)) {
    return false;
  }
  // ScaleRule checks the output's size but does not grow it, so it must be resized first. Doing
  // this after the solve leaves the caller's vector untouched when the solve fails.
  rule->resize(n);
  return ScaleRule(n, kind, Ones(n), OneToN(n), alpha, 0.0, a, b, working, rule);
}

}  // namespace

double r8_epsilon() { return 2.220446049250313e-16; }

// Zero counts as positive. The shift in the eigen-solve relies on this: a 0 there would leave it
// with a zero denominator.
double r8_sign(const double &x) { return x < 0.0 ? -1.0 : 1.0; }

bool CheckParameters(const QuadratureType quadrature_type, const int highest_moment,
                     const double &alpha, const double &beta) {
  const int kind = static_cast<int>(quadrature_type);
  // Callers pass 2 * n or 2 * n - 1, so this test also rejects an order below 1.
  if (highest_moment < 1) {
    std::cout << "ERROR in CheckParameters: non-positive 'highest_moment': " << highest_moment;
    return false;
  }
  if (kind < 1 || kind > 9) {
    std::cout << "ERROR in CheckParameters: Unexpected value for quadrature_type:" << kind << "\n";
    return false;
  }
  // At -1 or below, the weight function has no finite integral.
  if (kind >= 3 && kind <= 7 && alpha <= -1.0) {
    std::cout << "ERROR in CheckParameters: alpha (" << alpha
              << ") must be greater than -1.0 for quadrature_type " << kind << "\n";
    return false;
  }
  if (kind == QT_JACOBI && beta <= -1.0) {
    std::cout << "ERROR in CheckParameters: beta (" << beta
              << ") must be greater than -1.0 for Jacobi Quadrature.\n";
    return false;
  }
  if (kind == QT_RATIONAL) {
    // On an infinite range the highest moment exists only if t is negative. For alpha = 0, beta =
    // -10 and a highest moment of 8, t is -1 and passes; with 10 it is 1 and fails. So beta limits
    // the order that can be requested.
    const double t = ((alpha + beta) + highest_moment) + 1.0;
    if (!(t < 0.0 && beta < t)) {
      std::cout << "ERROR in CheckParameters: alpha (" << alpha << "), beta (" << beta
                << "), and highest moment (" << highest_moment
                << ") must obey certain properties for Rational Quadrature, "
                << "but they fail to do so: Value '" << t << "' should be between 0.0 and " << beta
                << "\n";
      return false;
    }
  }
  return true;
}

// Fills in the recurrence coefficients of the orthogonal polynomials: diagonal, off-diagonal and
// the integral of the weight function. The formulas count i from 1 while the vectors count from 0,
// hence the i - 1 in the subscripts.
bool ComputeJacobiMatrix(const QuadratureType kind, const int n, const double &alpha,
                         const double &beta, std::vector<double> *diagonal,
                         std::vector<double> *off_diagonal, double *zeroth_moment) {
  if (diagonal == nullptr || off_diagonal == nullptr || zeroth_moment == nullptr) {
    std::cout << "ERROR in ComputeJacobiMatrix: Null input.\n";
    return false;
  }
  // An order of 0 or less gives a highest moment below 1 and is refused here, before the vectors
  // are resized and bj[0] is written.
  if (!CheckParameters(kind, 2 * n - 1, alpha, beta)) return false;
  if (!GammaMatchesMachine()) return false;
  diagonal->resize(n);
  off_diagonal->resize(n);
  std::vector<double> &aj = *diagonal;
  std::vector<double> &bj = *off_diagonal;

  switch (kind) {
    case QT_LEGENDRE: {
      *zeroth_moment = 2.0;
      // The entries begin sqrt(1/3) = 0.57735 and sqrt(4/15) = 0.5164. For n = 2 only the first
      // takes part, and the nodes are -0.57735 and 0.57735.
      for (int i = 1; i <= n; ++i) {
        const double ii = i;
        aj[i - 1] = 0.0;
        bj[i - 1] = std::sqrt(ii * ii / (4.0 * ii * ii - 1.0));
      }
      return true;
    }
    case QT_CHEBYSHEV_FIRST_KIND: {
      *zeroth_moment = PI;
      for (int i = 1; i <= n; ++i) {
        aj[i - 1] = 0.0;
        bj[i - 1] = 0.5;
      }
      // The first entry differs from the rest; with it, n = 2 gives the nodes -0.7071 and 0.7071,
      // the cosines of 135 and 45 degrees.
      bj[0] = std::sqrt(0.5);
      return true;
    }
    case QT_GEGENBAUER: {
      *zeroth_moment = std::pow(2.0, 2.0 * alpha + 1.0) * std::tgamma(alpha + 1.0) *
                       std::tgamma(alpha + 1.0) / std::tgamma(2.0 * alpha + 2.0);
      for (int i = 1; i <= n; ++i) aj[i - 1] = 0.0;
      // Kept out of the loop because at i = 1 the general formula has the factor 2 * alpha + 1
      // above and below the line, which is 0 / 0 for alpha = -0.5. Here it is cancelled.
      bj[0] = std::sqrt(1.0 / (2.0 * alpha + 3.0));
      for (int i = 2; i <= n; ++i) {
        bj[i - 1] = std::sqrt(i * (2.0 * alpha + i) / (4.0 * (alpha + i) * (alpha + i) - 1.0));
      }
      return true;
    }
    case QT_JACOBI: {
      const double s = alpha + beta;
      *zeroth_moment = std::tgamma(beta + 1.0) *
                       (std::tgamma(alpha + 1.0) * std::pow(2.0, s + 1.0)) / std::tgamma(s + 2.0);
      // The first entries are written in cancelled form: at i = 1 the loop's formulas would divide
      // 0 by 0 when alpha + beta is 0 (diagonal) or -1 (off-diagonal).
      aj[0] = (beta - alpha) / (s + 2.0);
      bj[0] = std::sqrt(4.0 * (alpha + 1.0) * (beta + 1.0) / ((s + 3.0) * (s + 2.0) * (s + 2.0)));
      for (int i = 2; i <= n; ++i) {
        const double t = 2.0 * i + s;
        aj[i - 1] = (beta * beta - alpha * alpha) / ((t - 2.0) * t);
        bj[i - 1] =
            std::sqrt((i + s) * 4.0 * i * (alpha + i) * (beta + i) / (t * t * (t * t - 1.0)));
      }
      return true;
    }
    case QT_GENERALIZED_LAGUERRE: {
      *zeroth_moment = std::tgamma(alpha + 1.0);
      // The same coefficients are built in ComputeLaguerreOrHermite, as are those of the Hermite
      // case below; a change must be made in both places.
      for (int i = 1; i <= n; ++i) {
        aj[i - 1] = 2.0 * i - 1.0 + alpha;
        bj[i - 1] = std::sqrt(i * (alpha + i));
      }
      return true;
    }
    case QT_GENERALIZED_HERMITE: {
      *zeroth_moment = std::tgamma((alpha + 1.0) * 0.5);
      for (int i = 1; i <= n; ++i) {
        aj[i - 1] = 0.0;
        bj[i - 1] = std::sqrt((i + alpha * (i % 2)) * 0.5);
      }
      return true;
    }
    case QT_EXPONENTIAL: {
      *zeroth_moment = 2.0 / (alpha + 1.0);
      for (int i = 1; i <= n; ++i) {
        // Alpha enters c only for odd i. With alpha = 0 the entry becomes i^2 / (4 i^2 - 1) under
        // the root, the Legendre value.
        const double c = i + alpha * (i % 2);
        const double d = 2.0 * i + alpha;
        aj[i - 1] = 0.0;
        bj[i - 1] = std::sqrt(c * c / (d * d - 1.0));
      }
      return true;
    }
    case QT_RATIONAL: {
      const double s = alpha + beta;
      *zeroth_moment = std::tgamma(-(s + 1.0)) * std::tgamma(alpha + 1.0) / std::tgamma(-beta);
      aj[0] = -(alpha + 1.0) / (s + 2.0);
      // In this case bj holds squares until the last loop takes the roots.
      bj[0] = (alpha + 1.0) / (s + 2.0) * (beta + 1.0) / (s + 2.0) / (s + 3.0);
      for (int i = 2; i <= n; ++i) {
        const double t = s + 2.0 * i;
        aj[i - 1] = -(2.0 * (s + i) * (i - 1) + s * (alpha + 1.0)) / t / (t - 2.0);
      }
      for (int i = 2; i <= n - 1; ++i) {
        const double t = s + 2.0 * i;
        bj[i - 1] = i * (alpha + i) / (t - 1.0) * (beta + i) / (t * t) * (s + i) / (t + 1.0);
      }
      // The loop above stops at n - 1, so the last entry has to be set here before the roots are
      // taken. For n = 1 this replaces the value given to bj[0].
      bj[n - 1] = 0.0;
      for (int i = 0; i < n; ++i) bj[i] = std::sqrt(bj[i]);
      return true;
    }
    // This kind passes CheckParameters and has a scaling, but no matrix is built for it, so a
    // request ends with the message below.
    case QT_CHEBYSHEV_SECOND_KIND:
      break;
  }
  std::cout << "ERROR in ComputeJacobiMatrix: QuadratureType " << static_cast<int>(kind)
            << " is not supported at this time.\n";
  return false;
}

bool ComputeAbscissaAndWeights(const int n, const double &zeroth_moment,
                               const std::vector<double> &diagonal,
                               const std::vector<double> &off_diagonal,
                               std::vector<GaussianQuadratureTuple> *rule) {
  if (rule == nullptr) {
    std::cout << "ERROR in ComputeAbscissaAndWeights: Null input.";
    return false;
  }
  if (zeroth_moment <= 0.0 || n <= 0) {
    std::cout << "ERROR in ComputeAbscissaAndWeights: non-positive zeroth-moment: " << zeroth_moment
              << " or order: " << n;
    return false;
  }
  // A moment that overflowed (or is NaN) would give infinite or NaN weights.
  if (!std::isfinite(zeroth_moment)) {
    std::cout << "ERROR in ComputeAbscissaAndWeights: non-finite zeroth-moment: " << zeroth_moment
              << "\n";
    return false;
  }
  // A longer diagonal is accepted and its surplus ignored, whereas the off-diagonal must have
  // exactly n entries, which the eigen-solve checks.
  if (diagonal.size() < static_cast<size_t>(n)) {
    std::cout << "ERROR in ComputeAbscissaAndWeights: Mismatching dimensions: order: " << n
              << ", main-diagonal: " << diagonal.size() << "\n";
    return false;
  }
  // The rule doubles as work space: abscissa_ starts as the matrix diagonal, and weight_ as the
  // first unit vector times the root of the zeroth moment. The solve applies its rotations to
  // both.
  rule->resize(n);
  for (int i = 0; i < n; ++i) {
    (*rule)[i].abscissa_ = diagonal[i];
    (*rule)[i].weight_ = 0.0;
  }
  (*rule)[0].weight_ = std::sqrt(zeroth_moment);
  if (!DiagonalizeTriDiagonalSymmetricMatrix(off_diagonal, rule)) return false;
  // After the solve, weight_ holds the root of the moment times the first component of a unit
  // eigenvector, so the squares add up to the moment. For two-point Legendre the moment is 2 and
  // both weights become 1.
  for (GaussianQuadratureTuple &node : *rule) node.weight_ = node.weight_ * node.weight_;
  return true;
}

// Finds the eigenvalues by QL steps with implicit shifts, in place. Instead of a full eigenvector
// matrix it carries one row along, which is all the weights need.
bool DiagonalizeTriDiagonalSymmetricMatrix(
    const std::vector<double> &off_diagonal,
    std::vector<GaussianQuadratureTuple> *diagonal_and_vector) {
  if (diagonal_and_vector == nullptr) {
    std::cout << "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: Null input.";
    return false;
  }
  std::vector<GaussianQuadratureTuple> &z = *diagonal_and_vector;
  const int n = static_cast<int>(z.size());
  if (z.size() != off_diagonal.size()) {
    std::cout << "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: Mismatching "
              << "dimensions: Main-diagonal: " << n << ", sub-diagonal: " << off_diagonal.size()
              << "\n";
    return false;
  }
  // A 1 by 1 matrix is diagonal already; an empty one has nothing to do.
  if (n <= 1) return true;

  const double precision = r8_epsilon();
  // The iteration destroys the off-diagonal, so it works on a copy and the caller's vector stays
  // as it was.
  std::vector<double> e(off_diagonal);
  e[n - 1] = 0.0;
  // 1-based accessors keep the loop in the textbook's index form.
  auto d = [&z](int k) -> double & { return z[k - 1].abscissa_; };
  auto v = [&z](int k) -> double & { return z[k - 1].weight_; };
  auto ee = [&e](int k) -> double & { return e[k - 1]; };

  for (int l = 1; l <= n; ++l) {
    int iterations = 0;
    while (true) {
      // Looks for the first coupling from l on that is negligible next to its two diagonal
      // neighbours. Rows l to m then form a block that can be treated alone; m reaches n if there
      // is no such coupling.
      int m = l;
      for (; m < n; ++m) {
        if (std::fabs(ee(m)) <= precision * (std::fabs(d(m)) + std::fabs(d(m + 1)))) break;
      }
      // Row l is cut off from the next one, so d(l) is an eigenvalue.
      if (m == l) break;
      if (iterations >= kQlIterationLimit) {
        std::cout << "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: "
                  << "Exceeded iteration limit (" << kQlIterationLimit << ").\n";
        return false;
      }
      ++iterations;
      // The shift comes from the top 2 by 2 corner of the block. ee(l) cannot be 0 here, or m
      // would have stopped at l.
      double g = (d(l + 1) - d(l)) / (2.0 * ee(l));
      double r = std::sqrt(g * g + 1.0);
      // The root gets the sign of g so that the two add up instead of cancelling; the denominator
      // is at least 1 in size. Afterwards g is d(m) minus the shift.
      g = d(m) - d(l) + ee(l) / (g + std::fabs(r) * r8_sign(g));
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      // Rotations run from the bottom of the block up to l. Two-point Legendre starts with
      // diagonal 0, 0, coupling 0.57735 and vector 1.41421, 0. A single rotation with c = s =
      // 0.7071 gives the diagonal -0.57735, 0.57735 and the vector 1, 1.
      for (int i = m - 1; i >= l; --i) {
        double f = s * ee(i);
        const double b = c * ee(i);
        // Dividing the smaller by the larger keeps the ratio within 1 in size, so its square
        // cannot overflow.
        if (std::fabs(g) <= std::fabs(f)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          ee(i + 1) = f * r;
          s = 1.0 / r;
          c = c * s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          ee(i + 1) = g * r;
          c = 1.0 / r;
          s = s * c;
        }
        // p carries the correction of the diagonal from one rotation to the next. The order
        // matters: d(i + 1) is read for g before it is replaced.
        g = d(i + 1) - p;
        r = (d(i) - g) * s + 2.0 * c * b;
        p = s * r;
        d(i + 1) = g + p;
        g = c * r - b;
        // The old v(i + 1) is saved because both new values need it.
        f = v(i + 1);
        v(i + 1) = s * v(i) + c * f;
        v(i) = c * v(i) - s * f;
      }
      // The last correction goes to the top row, and g becomes its new coupling. ee(m) was
      // overwritten by the first rotation and is cleared to keep the block separate.
      d(l) = d(l) - p;
      ee(l) = g;
      ee(m) = 0.0;
    }
  }

  // Selection sort: a later node replaces the best only when strictly smaller,
  // so ties keep the order of the eigen-solve.
  for (int i = 1; i <= n - 1; ++i) {
    int best = i;
    double smallest = d(i);
    for (int j = i + 1; j <= n; ++j) {
      if (d(j) < smallest) {
        best = j;
        smallest = d(j);
      }
    }
    // Whole entries are swapped, so a weight stays with its node.
    if (best != i) std::swap(z[i - 1], z[best - 1]);
  }
  return true;
}

bool ScaleQuadratureForNonStandardInterval(const int n, const QuadratureType kind,
                                           const std::vector<int> &multiplicities,
                                           const std::vector<int> &indices, const double &alpha,
                                           const double &beta, const double &a, const double &b,
                                           const std::vector<GaussianQuadratureTuple> &rule,
                                           std::vector<GaussianQuadratureTuple> *scaled) {
  // The lowest accepted highest moment is passed, since the order the rule was computed for plays
  // no part in scaling.
  if (!CheckParameters(kind, 1, alpha, beta)) return false;
  return ScaleRule(n, kind, multiplicities, indices, alpha, beta, a, b, rule, scaled);
}

bool ComputeGaussLaguerreQuadrature(const int n, const double &alpha, const double &a,
                                    const double &b, std::vector<GaussianQuadratureTuple> *rule) {
  return ComputeLaguerreOrHermite(n, QT_GENERALIZED_LAGUERRE, alpha, a, b,
                                  "ComputeGaussLaguerreQuadrature", rule);
}

bool ComputeGaussHermiteQuadrature(const int n, const double &alpha, const double &a,
                                   const double &b, std::vector<GaussianQuadratureTuple> *rule) {
  return ComputeLaguerreOrHermite(n, QT_GENERALIZED_HERMITE, alpha, a, b,
                                  "ComputeGaussHermiteQuadrature", rule);
}

bool ComputeDefaultGaussianQuadrature(const int n, const QuadratureType kind, const double &alpha,
                                      const double &beta,
                                      std::vector<GaussianQuadratureTuple> *rule) {
  // Asks for one moment more than ComputeJacobiMatrix does, which matters for the rational kind,
  // where a higher moment is harder to satisfy.
  if (!CheckParameters(kind, 2 * n, alpha, beta)) return false;
  std::vector<double> diagonal(n > 0 ? n : 0, 0.0);
  std::vector<double> off_diagonal(n > 0 ? n : 0, 0.0);
  double zeroth_moment = 0.0;
  if (!ComputeJacobiMatrix(kind, n, alpha, beta, &diagonal, &off_diagonal, &zeroth_moment)) {
    return false;
  }
  return ComputeAbscissaAndWeights(n, zeroth_moment, diagonal, off_diagonal, rule);
}

bool ComputeGaussianQuadrature(const int n, const QuadratureType kind, const double &alpha,
                               const double &beta, const double &a, const double &b,
                               std::vector<GaussianQuadratureTuple> *rule) {
  if (!CheckRuleRequest(n, rule)) return false;
  // Solving into a separate vector leaves *rule unchanged if the standard rule cannot be computed.
  // If only the scaling fails, *rule has already been resized.
  std::vector<GaussianQuadratureTuple> working(n);
  if (!ComputeDefaultGaussianQuadrature(n, kind, alpha, beta, &working)) return false;
  rule->resize(n);
  // Not a repeat of the earlier check: for the rational kind a highest moment of 1 tightens the
  // lower bound beta < t, which then demands alpha > -2.
  if (!CheckParameters(kind, 1, alpha, beta)) return false;
  return ScaleRule(n, kind, Ones(n), OneToN(n), alpha, beta, a, b, working, rule);
}

void Timestamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm *local = std::localtime(&now);
  size_t length = 0;
  if (local != nullptr) {
    length = std::strftime(time_buffer, TIMESTAMP_TIME_SIZE, "%d %B %Y %I:%M:%S %p", local);
  }
  // strftime returns 0 when the text does not fit and then leaves the buffer undefined. Ending the
  // text at that length prints an empty line, as it does when no local time is available.
  time_buffer[length] = '\0';
  std::cout << time_buffer << "\n";
}

}  // namespace math_utils
