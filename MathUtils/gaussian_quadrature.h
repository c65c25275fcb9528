// Gaussian quadrature rules by the Golub-Welsch method: the nodes are the
// eigenvalues of the symmetric tridiagonal Jacobi matrix of the weight
// function's orthogonal polynomials, and each weight is the zeroth moment times
// the squared first component of the normalized eigenvector.
//
// Every routine that can fail prints its own message on standard output and
// returns false.
#pragma once

#include <vector>

namespace math_utils {

// One node of a rule.
struct GaussianQuadratureTuple {
  double weight_ = 0.0;
  double abscissa_ = -1.0;
};

// clang-format off
// The weight function of a rule. The standard form (what
// ComputeDefaultGaussianQuadrature integrates) and the form scaled by the
// caller's a and b:
//
//   kind             standard form                    scaled form
//   1 Legendre       1 on (-1, 1)                     1 on (a, b)
//   2 Chebyshev I    (1 - x^2)^(-1/2) on (-1, 1)      ((b - x)(x - a))^(-1/2) on (a, b)
//   3 Gegenbauer     (1 - x^2)^alpha on (-1, 1)       ((b - x)(x - a))^alpha on (a, b)
//   4 Jacobi         (1 - x)^alpha (1 + x)^beta       (b - x)^alpha (x - a)^beta on (a, b)
//   5 Laguerre       x^alpha e^-x on (0, inf)         (x - a)^alpha e^(-b(x - a)) on (a, inf)
//   6 Hermite        |x|^alpha e^(-x^2) on the line   |x - a|^alpha e^(-b(x - a)^2)
//   7 Exponential    |x|^alpha on (-1, 1)             |x - (a + b)/2|^alpha on (a, b)
//   8 Rational       x^alpha (1 + x)^beta on (0, inf) (x - a)^alpha (x + b)^beta on (a, inf)
//   9 Chebyshev II   passes the parameter check and the scaling, but has no Jacobi matrix.
// clang-format on
enum QuadratureType {
  QT_LEGENDRE = 1,
  QT_CHEBYSHEV_FIRST_KIND = 2,
  QT_GEGENBAUER = 3,
  QT_JACOBI = 4,
  QT_GENERALIZED_LAGUERRE = 5,
  QT_GENERALIZED_HERMITE = 6,
  QT_EXPONENTIAL = 7,
  QT_RATIONAL = 8,
  QT_CHEBYSHEV_SECOND_KIND = 9,
};

// The n-point generalized Gauss-Laguerre rule for (x - a)^alpha e^(-b(x - a))
// on (a, inf), nodes ascending. Fails (message, false) on a null rule, n < 1,
// alpha <= -1, b <= 0, and when the zeroth moment Gamma(alpha + 1) or a scaled
// weight is not finite (alpha above about 170).
bool ComputeGaussLaguerreQuadrature(const int n, const double &alpha, const double &a,
                                    const double &b, std::vector<GaussianQuadratureTuple> *rule);

// The n-point generalized Gauss-Hermite rule for |x - a|^alpha e^(-b(x - a)^2)
// on the real line, nodes ascending. Same failures as the Laguerre rule (its
// null and order messages name ComputeGaussLaguerreQuadrature).
bool ComputeGaussHermiteQuadrature(const int n, const double &alpha, const double &a,
                                   const double &b, std::vector<GaussianQuadratureTuple> *rule);

// The n-point rule of any kind, scaled by a and b. On a failure in the scaling
// step the rule has already been resized to n and holds no valid rule; after an
// earlier failure it is untouched.
bool ComputeGaussianQuadrature(const int n, const QuadratureType kind, const double &alpha,
                               const double &beta, const double &a, const double &b,
                               std::vector<GaussianQuadratureTuple> *rule);

// The n-point rule of the standard form of the kind's weight function.
bool ComputeDefaultGaussianQuadrature(const int n, const QuadratureType kind, const double &alpha,
                                      const double &beta,
                                      std::vector<GaussianQuadratureTuple> *rule);

// Writes the kind's Jacobi matrix: n diagonal entries, n off-diagonal entries
// (entry i couples rows i and i + 1; the last one is not used) and the zeroth
// moment of the weight function.
bool ComputeJacobiMatrix(const QuadratureType kind, const int n, const double &alpha,
                         const double &beta, std::vector<double> *diagonal,
                         std::vector<double> *off_diagonal, double *zeroth_moment);

// Nodes and weights of the Jacobi matrix (diagonal, off_diagonal), both of at
// least n entries; rule is resized to n and sorted by ascending abscissa.
bool ComputeAbscissaAndWeights(const int n, const double &zeroth_moment,
                               const std::vector<double> &diagonal,
                               const std::vector<double> &off_diagonal,
                               std::vector<GaussianQuadratureTuple> *rule);

// Implicit QL with shifts on the symmetric tridiagonal matrix whose diagonal is
// held in the abscissas and whose sub-diagonal is off_diagonal (same length;
// its last entry is ignored). The weights carry a row vector that is multiplied
// by the eigenvector matrix, so starting from (1, 0, ..., 0) they end as the
// first components of the eigenvectors. Ends sorted ascending by eigenvalue,
// each weight staying with its node. Fails after 30 iterations on one
// eigenvalue.
bool DiagonalizeTriDiagonalSymmetricMatrix(
    const std::vector<double> &off_diagonal,
    std::vector<GaussianQuadratureTuple> *diagonal_and_vector);

// Validates the kind's parameters; highest_moment matters only to the rational
// kind.
bool CheckParameters(const QuadratureType quadrature_type, const int highest_moment,
                     const double &alpha, const double &beta);

// Maps a standard rule onto the caller's a and b. For node k, the weights of
// entries |indices[k]| - 1 .. |indices[k]| - 2 + multiplicities[k] are scaled
// (an index of 0 skips the node). scaled must hold n tuples. Checks the
// parameters (highest moment 1) first.
bool ScaleQuadratureForNonStandardInterval(const int n, const QuadratureType kind,
                                           const std::vector<int> &multiplicities,
                                           const std::vector<int> &indices, const double &alpha,
                                           const double &beta, const double &a, const double &b,
                                           const std::vector<GaussianQuadratureTuple> &rule,
                                           std::vector<GaussianQuadratureTuple> *scaled);

// Machine epsilon of doubles, 2^-52.
double r8_epsilon();

// -1.0 for x < 0, else 1.0.
double r8_sign(const double &x);

// Writes the local date and time and a line break on standard output (not
// thread-safe: it uses a process-wide buffer).
void Timestamp();

}  // namespace math_utils
