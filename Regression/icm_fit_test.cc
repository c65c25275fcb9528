#include "Regression/icm_fit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "FileReaderUtils/time_dep_values.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::VectorXd;

const double kInf = std::numeric_limits<double>::infinity();

// log(exp(-G(S_L)) - exp(-G(S_U))) as written, for arguments where it does not cancel.
double DirectLogLikelihood(const double r, const double s_lower, const double s_upper) {
  auto survival = [r](const double s) {
    if (std::isinf(s)) return 0.0;
    return r == 0.0 ? std::exp(-s) : std::pow(1.0 + r * s, -1.0 / r);
  };
  return std::log(survival(s_lower) - survival(s_upper));
}

// The terms against the formula as written, and the derivatives in S_L (at a fixed mass) and in
// the mass against central differences of it, for right-censored and interval-censored subjects
// at r = 0, 0.5 and 1.
TEST(IcmFitTest, SubjectTermsAreTheLogLikelihoodAndItsDerivatives) {
  struct Case {
    double r;
    double s_lower;
    double s_upper;  // infinity: right-censored
  };
  const Case cases[] = {{0.0, 0.3, 1.2}, {0.0, 0.0, 0.7},  {0.0, 2.0, kInf}, {0.5, 0.3, 1.2},
                        {0.5, 0.0, 4.0}, {0.5, 1.5, kInf}, {1.0, 0.8, 0.9},  {1.0, 3.0, kInf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " S_L " << c.s_lower << " S_U " << c.s_upper);
    const bool right_censored = std::isinf(c.s_upper);
    const double mass = right_censored ? 0.0 : c.s_upper - c.s_lower;
    IcmSubjectTerms t;
    ASSERT_TRUE(IcmSubjectTermsAt(c.r, c.s_lower, mass, right_censored, true, &t));
    EXPECT_NEAR(t.log_likelihood, DirectLogLikelihood(c.r, c.s_lower, c.s_upper), 1e-13);
    const double h = 1e-5;
    // The log-likelihood at S_L = a and mass m.
    auto at = [&](const double a, const double m) {
      return DirectLogLikelihood(c.r, a, right_censored ? kInf : a + m);
    };
    auto d_lower = [&](const double a, const double m) {
      return (at(a + h, m) - at(a - h, m)) / (2 * h);
    };
    auto d_mass = [&](const double a, const double m) {
      return (at(a, m + h) - at(a, m - h)) / (2 * h);
    };
    const double a = c.s_lower;
    if (a > h) {
      EXPECT_NEAR(t.d_lower, d_lower(a, mass), 1e-7);
      EXPECT_NEAR(t.d_lower_lower, (d_lower(a + h, mass) - d_lower(a - h, mass)) / (2 * h), 1e-4);
    }
    if (!right_censored) {
      EXPECT_NEAR(t.d_mass, d_mass(a, mass), 1e-7);
      EXPECT_NEAR(t.d_mass_mass, (d_mass(a, mass + h) - d_mass(a, mass - h)) / (2 * h), 1e-4);
      if (a > h) {
        EXPECT_NEAR(t.d_lower_mass, (d_lower(a, mass + h) - d_lower(a, mass - h)) / (2 * h), 1e-4);
      }
    } else {
      EXPECT_EQ(t.d_mass, 0.0);
    }
  }
}

// Where the formula as written loses every digit: an interval of tiny mass (the two survival
// values equal in double precision) and a huge S_L (both survival values zero at r = 0). The
// terms keep them: log(exp(-S_L) (1 - exp(-m))) = -S_L + log(m) - m / 2 + ... for a small mass m.
TEST(IcmFitTest, SubjectTermsHoldExtremeIntervals) {
  IcmSubjectTerms t;
  ASSERT_TRUE(IcmSubjectTermsAt(0.0, 0.5, 1e-18, false, true, &t));
  EXPECT_NEAR(t.log_likelihood, -0.5 + std::log(1e-18), 1e-12);
  EXPECT_NEAR(t.d_mass * 1e-18, 1.0, 1e-12);
  ASSERT_TRUE(IcmSubjectTermsAt(0.0, 2000.0, 3.0, false, true, &t));
  EXPECT_NEAR(t.log_likelihood, -2000.0 + std::log(-std::expm1(-3.0)), 1e-9);
  // r = 1: exp(-G(s)) = 1 / (1 + s), so the likelihood is m / ((1 + S_L)(1 + S_U)).
  ASSERT_TRUE(IcmSubjectTermsAt(1.0, 1e12, 1e-3, false, true, &t));
  EXPECT_NEAR(t.log_likelihood, std::log(1e-3) - 2.0 * std::log1p(1e12), 1e-9);
  // An interval without mass has no likelihood.
  EXPECT_FALSE(IcmSubjectTermsAt(0.0, 0.5, 0.0, false, false, &t));
  EXPECT_EQ(t.log_likelihood, -kInf);
}

// A run's derivatives are each subject's, the same doubles, wherever the subject stands in the run
// (four at a time or alone): right-censored, certain (probability 1), left-censored (S_L 0),
// tiny and huge S, at r = 0, between and at 1.
TEST(IcmFitTest, RunDerivativesAreEachSubjects) {
  struct Subject {
    double s_lower;
    double s_mass;
    bool right_censored;
  };
  const Subject subjects[] = {{0.3, 0.7, false},    {0.0, 1.2, false},    {2.5, 0.0, true},
                              {1e-9, 1e-12, false}, {40.0, 800.0, false}, {1e12, 1e-3, false},
                              {0.8, 3.0, true},     {5.0, 2e-7, false}};
  const int64_t kinds = sizeof(subjects) / sizeof(subjects[0]);
  for (const double r : {0.0, 0.5, 1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "r " << r);
    // Each kind at every position of a run of four, and a run whose length no four divides.
    std::vector<double> s_lower, s_mass, probability;
    std::vector<uint8_t> right_censored;
    for (int64_t j = 0; j < kIcmDerivativesChunk - 3; ++j) {
      const Subject& subject = subjects[(j + j / kinds) % kinds];
      IcmSubjectTerms t;
      double mass_probability = 1.0;
      ASSERT_TRUE(IcmSubjectLogLikelihood(r, subject.s_lower, subject.s_mass,
                                          subject.right_censored, &t.log_likelihood,
                                          &mass_probability));
      s_lower.push_back(subject.s_lower);
      s_mass.push_back(subject.s_mass);
      // A probability of 1 where the interval is certain, though its mass is finite.
      probability.push_back(j % 11 == 4 ? 1.0 : mass_probability);
      right_censored.push_back(subject.right_censored ? 1 : 0);
    }
    const int64_t count = static_cast<int64_t>(s_lower.size());
    IcmDerivativesChunk chunk;
    IcmSubjectDerivativesOfEach(r, s_lower.data(), s_mass.data(), probability.data(),
                                right_censored.data(), count, &chunk);
    auto same = [](const double a, const double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    for (int64_t j = 0; j < count; ++j) {
      IcmSubjectTerms t;
      IcmSubjectDerivatives(r, s_lower[j], s_mass[j], probability[j], right_censored[j] != 0, &t);
      SCOPED_TRACE(testing::Message() << "subject " << j);
      EXPECT_TRUE(same(chunk.d_lower[j], t.d_lower));
      EXPECT_TRUE(same(chunk.d_mass[j], t.d_mass));
      EXPECT_TRUE(same(chunk.d_lower_lower[j], t.d_lower_lower));
      EXPECT_TRUE(same(chunk.d_lower_mass[j], t.d_lower_mass));
      EXPECT_TRUE(same(chunk.d_mass_mass[j], t.d_mass_mass));
    }
  }
}

TEST(IcmFitTest, IsotonicFitPoolsAdjacentViolatorsByWeight) {
  struct Case {
    std::vector<double> values;
    std::vector<double> weights;
    std::vector<double> fit;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 1, 1}, {1, 2, 3}},
      {{1, 3, 2, 4}, {1, 1, 1, 1}, {1, 2.5, 2.5, 4}},
      // (3 * 3 + 2 * 1) / 4 = 2.75.
      {{1, 3, 2, 4}, {1, 3, 1, 1}, {1, 2.75, 2.75, 4}},
      // One block over all: (4 + 3 + 2 + 1) / 4.
      {{4, 3, 2, 1}, {1, 1, 1, 1}, {2.5, 2.5, 2.5, 2.5}},
      // 5 and 1 pool to 3 (weight 2), which pools with the 0 of weight 2 to 1.5.
      {{0, 5, 1, 0, 6}, {1, 1, 1, 2, 1}, {0, 1.5, 1.5, 1.5, 6}},
  };
  std::vector<double> block_value, block_weight;
  std::vector<int64_t> block_end;
  for (const Case& c : cases) {
    const VectorXd values = Eigen::Map<const VectorXd>(c.values.data(), c.values.size());
    const VectorXd weights = Eigen::Map<const VectorXd>(c.weights.data(), c.weights.size());
    VectorXd fit;
    IsotonicFit(values, weights, &block_value, &block_weight, &block_end, &fit);
    ASSERT_EQ(fit.size(), static_cast<int64_t>(c.fit.size()));
    for (size_t m = 0; m < c.fit.size(); ++m) EXPECT_DOUBLE_EQ(fit(m), c.fit[m]) << m;
  }
}

// After a kept jump the next iteration reports the jump's iteration's rise too, so that the fit
// does not stop where the jump took the slowest direction's way; but an iteration that moved
// nothing reports 0, since the next one would start from the same iterate and repeat it.
TEST(IcmFitTest, RoadJumpCarriesAKeptJumpsRiseUnlessNothingMoved) {
  struct Case {
    const char* name;
    bool moved;
    double expected;
  };
  const Case cases[] = {{"a step held at no rise", true, 2.5}, {"nothing moved", false, 0.0}};
  for (const Case& c : cases) {
    RoadJump jump;
    // No earlier rise to read a rate from.
    EXPECT_EQ(jump.Factor(8.0), 0.0) << c.name;
    EXPECT_EQ(jump.Rise(8.0, 0.0, true), 8.0) << c.name;
    // A fourth of the rise before: the error halves each iteration, one more move is left.
    EXPECT_EQ(jump.Factor(2.0), 1.0) << c.name;
    EXPECT_EQ(jump.Rise(2.0, 0.5, true), 2.5) << c.name;
    EXPECT_EQ(jump.Factor(0.0), 0.0) << c.name;
    EXPECT_EQ(jump.Rise(0.0, 0.0, c.moved), c.expected) << c.name;
  }
}

// Exact times written as (t - 1, t]: (0, 1], (1, 2] twice and (2, 3], a covariate without effect.
// Whatever r, the maximum is the empirical survival S(1) = 3/4, S(2) = 1/4, S(3) = 0: the jump at
// 3 is infinite, Lambda(t) = (S(t)^-r - 1) / r (-log S(t) at r = 0) before it, and the
// log-likelihood 2 log(1/4) + 2 log(1/2). Held at infinity, the fit stops there like any other;
// approached, the survival at 3 falls only as a power of Lambda for r > 0.
TEST(IcmFitTest, JumpHeldAtInfinityReachesTheEmpiricalSurvival) {
  const std::set<double> times = {1.0, 2.0, 3.0};
  const std::vector<double> lower = {0.0, 1.0, 1.0, 2.0};
  const std::vector<double> upper = {1.0, 2.0, 2.0, 3.0};
  const std::vector<std::vector<bool>> flags(4, std::vector<bool>{true});
  std::vector<std::pair<VectorXd, Eigen::MatrixXd>> x(4, {VectorXd::Zero(1), Eigen::MatrixXd()});
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, lower, upper, flags, x, &data));
  ASSERT_TRUE(HoldInfiniteJump(&data));
  const double log_likelihood = 2.0 * std::log(0.25) + 2.0 * std::log(0.5);
  for (const double r : {0.0, 0.5, 1.0, 2.0}) {
    auto cumulative = [r](const double s) {
      return r == 0.0 ? -std::log(s) : (std::pow(s, -r) - 1.0) / r;
    };
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, r, VectorXd::Zero(1), VectorXd::Constant(3, 1.0 / 3.0))) << r;
    double rise = kInf;
    int iterations = 0;
    while (rise >= 1e-14 && iterations < 100) {
      ASSERT_TRUE(fit.Iterate(kIcmWholeIteration, &rise)) << r;
      ++iterations;
    }
    EXPECT_LT(iterations, 100) << r;
    EXPECT_NEAR(fit.LogLikelihood(), log_likelihood, 1e-9) << r;
    VectorXd lambda;
    fit.Jumps(&lambda);
    // A log-likelihood within 1e-14 of its maximum puts the hazard within about 1e-6 of it.
    EXPECT_NEAR(lambda(0), cumulative(0.75), 1e-5 * cumulative(0.75)) << r;
    EXPECT_NEAR(lambda(0) + lambda(1), cumulative(0.25), 1e-5 * cumulative(0.25)) << r;
    EXPECT_EQ(lambda(2), kInf) << r;
    // Started again from its own jumps, the infinite one among them, the fit is where it was.
    IcmFit again;
    ASSERT_TRUE(again.Start(data, r, fit.Beta(), lambda)) << r;
    EXPECT_DOUBLE_EQ(again.LogLikelihood(), fit.LogLikelihood()) << r;
  }
}

// X_2 of one subject from its rows (time, value): the first value up to the first row, the last
// from the last row on, linear between rows.
double RowValueAt(const std::vector<double>& row_times, const std::vector<double>& row_values,
                  const double t) {
  if (t <= row_times.front()) return row_values.front();
  for (size_t j = 1; j < row_times.size(); ++j) {
    if (t <= row_times[j]) {
      const double share = (t - row_times[j - 1]) / (row_times[j] - row_times[j - 1]);
      return row_values[j - 1] + share * (row_values[j] - row_values[j - 1]);
    }
  }
  return row_values.back();
}

// A subject with X_1 fixed and X_2 from its rows (time, value) as RowValueAt gives it, interval
// (lower, upper], upper infinite where right-censored.
struct LinearSubject {
  const char* form;
  double lower;
  double upper;
  double x1;
  std::vector<double> row_times;
  std::vector<double> row_values;
};

// The layout's inputs for such subjects at the distinct times `times`, X_2 interpolated linearly.
struct LinearInputs {
  LinearInputs(const std::vector<LinearSubject>& subjects, const std::set<double>& times)
      : flags(subjects.size(), std::vector<bool>{true, false}) {
    const auto shared = std::make_shared<const std::vector<double>>(times.begin(), times.end());
    for (const LinearSubject& subject : subjects) {
      lower.push_back(subject.lower);
      upper.push_back(subject.upper);
      x.emplace_back(VectorXd::Constant(1, subject.x1), Eigen::MatrixXd());
      time_dep.push_back(mple_test::LinearCovariate(shared, subject.row_times, subject.row_values,
                                                    false, 0.0, 1.0));
    }
  }
  std::vector<double> lower, upper;
  std::vector<std::vector<bool>> flags;
  std::vector<std::pair<VectorXd, Eigen::MatrixXd>> x;
  std::vector<file_reader_utils::TimeDepValues> time_dep;
};

// exp(beta . X) of such a subject at time t.
double LinearSubjectExp(const LinearSubject& subject, const VectorXd& beta, const double t) {
  return std::exp(beta(0) * subject.x1 +
                  beta(1) * RowValueAt(subject.row_times, subject.row_values, t));
}

// A subject's S_L and interval mass (what the entries its walk builds sum to against the jumps),
// the log-likelihood, and its slope in every jump and coefficient by central differences, against
// the definition S(c) = sum over t_m <= c of lambda_m exp(beta . X(t_m)) and the subject terms:
// X_2 fixed, switching inside or before the interval, interpolated linearly between visits (with
// the interval's ends inside the line, right- and left-censored), at r = 0 and 1.
TEST(IcmFitTest, SubjectSumsAndSlopesFollowTheDefinition) {
  const std::vector<LinearSubject> subjects = {
      {"fixed", 1.0, 3.0, 0.3, {2.0}, {0.7}},
      {"switch inside", 1.0, 4.0, -0.4, {2.0, 3.0}, {-1.0, 1.0}},
      {"switch before L", 3.0, 5.0, 1.0, {1.0, 2.0}, {0.5, -0.5}},
      {"linear", 1.0, 5.0, 0.2, {1.5, 4.5}, {0.0, 1.5}},
      {"linear, right-censored", 2.0, kInf, -0.8, {1.5, 4.5}, {1.0, -1.0}},
      {"linear, left-censored", 0.0, 3.0, 0.5, {0.5, 2.5}, {-1.0, 1.0}},
  };
  const std::set<double> times = {1.0, 2.0, 3.0, 4.0, 5.0};
  const int64_t n = static_cast<int64_t>(subjects.size());
  const LinearInputs in(subjects, times);
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, in.lower, in.upper, in.flags, in.x, in.time_dep, &data));
  const VectorXd beta = (VectorXd(2) << 0.4, -0.6).finished();
  const VectorXd lambda = (VectorXd(5) << 0.1, 0.2, 0.15, 0.3, 0.25).finished();
  // S(c) of subject i and its derivatives in jump m and in coefficient j, by the definition.
  auto exp_at = [&](const int64_t i, const int m) {
    return LinearSubjectExp(subjects[i], beta, m + 1.0);
  };
  auto s_at = [&](const int64_t i, const double c) {
    double s = 0.0;
    for (int m = 0; m < 5 && m + 1.0 <= c; ++m) s += lambda(m) * exp_at(i, m);
    return s;
  };
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, r, beta, lambda));
    double log_likelihood = 0.0;
    std::vector<IcmSubjectTerms> terms(n);
    for (int64_t i = 0; i < n; ++i) {
      SCOPED_TRACE(subjects[i].form);
      const bool right_censored = std::isinf(subjects[i].upper);
      const double s_lower = s_at(i, subjects[i].lower);
      const double s_mass = right_censored ? 0.0 : s_at(i, subjects[i].upper) - s_lower;
      EXPECT_NEAR(fit.SubjectLower(i), s_lower, 1e-14 * (1.0 + s_lower));
      if (!right_censored) {
        EXPECT_NEAR(fit.SubjectMass(i), s_mass, 1e-14 * s_mass);
      }
      ASSERT_TRUE(IcmSubjectTermsAt(r, s_lower, s_mass, right_censored, true, &terms[i]));
      log_likelihood += terms[i].log_likelihood;
    }
    EXPECT_NEAR(fit.LogLikelihood(), log_likelihood, 1e-13 * std::abs(log_likelihood));
    // Per subject, as the covariance's profiles read them.
    VectorXd per_subject;
    ASSERT_TRUE(fit.PerSubjectLogLikelihood(&per_subject));
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_NEAR(per_subject(i), terms[i].log_likelihood,
                  1e-13 * (1.0 + std::abs(terms[i].log_likelihood)));
    }
    // The slope in coordinate k (jumps 0 to 4, then the coefficients): sum over subjects of the
    // terms' derivatives times those of S_L and the mass, against differences of the fit's own.
    for (int k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      double slope = 0.0;
      for (int64_t i = 0; i < n; ++i) {
        const LinearSubject& subject = subjects[i];
        double d_lower = 0.0, d_upper = 0.0;
        for (int m = 0; m < 5; ++m) {
          const double t = m + 1.0;
          const double x_j =
              k == 5 ? subject.x1 : RowValueAt(subject.row_times, subject.row_values, t);
          const double d = k < 5 ? (m == k ? exp_at(i, m) : 0.0) : lambda(m) * x_j * exp_at(i, m);
          if (t <= subject.lower) d_lower += d;
          if (t <= subject.upper) d_upper += d;
        }
        slope += terms[i].d_lower * d_lower + terms[i].d_mass * (d_upper - d_lower);
      }
      const double h = 1e-6;
      auto moved = [&](const double by) {
        VectorXd b = beta, l = lambda;
        (k < 5 ? l(k) : b(k - 5)) += by;
        IcmFit at;
        EXPECT_TRUE(at.Start(data, r, b, l));
        return at.LogLikelihood();
      };
      EXPECT_NEAR((moved(h) - moved(-h)) / (2.0 * h), slope, 1e-6 * (1.0 + std::abs(slope)));
    }
    // After baseline steps the per-subject terms are those of the point the fit moved to.
    for (int step = 0; step < 3; ++step) {
      double rise = 0.0;
      ASSERT_TRUE(fit.Iterate(kIcmBaselineOnly, &rise));
    }
    ASSERT_TRUE(fit.PerSubjectLogLikelihood(&per_subject));
    EXPECT_NEAR(per_subject.sum(), fit.LogLikelihood(), 1e-13 * std::abs(fit.LogLikelihood()));
  }
}

// The layout of `subjects` over `times`.
bool BuildLinearLayout(const std::vector<LinearSubject>& subjects, const std::set<double>& times,
                       CompactEventData* data) {
  const LinearInputs in(subjects, times);
  return BuildCompactEventData(times, in.lower, in.upper, in.flags, in.x, in.time_dep, data);
}

// The bound above the log-likelihood over every baseline at fixed coefficients (r = 0). By hand:
// A with interval (0, 1] and B right-censored at 1 have log(1 - e^-l) - l at the one jump l, whose
// maximum -2 log 2 is at l = log 2; from any jump the bound is that maximum (one time, one
// subject's share shrunk to 1 there). Then subjects with fixed covariates, steps and segments from
// a start far off: every bound on the way lies above the log-likelihood the baseline's own steps
// reach, and meets it there. At r > 0 there is none.
TEST(IcmFitTest, BaselineMaximumBoundHoldsAboveTheMaximumAndMeetsItThere) {
  {
    const std::set<double> times = {1.0};
    const std::vector<std::vector<bool>> flags(2, std::vector<bool>{true});
    const std::vector<std::pair<VectorXd, Eigen::MatrixXd>> x(
        2, {VectorXd::Zero(1), Eigen::MatrixXd()});
    CompactEventData data;
    ASSERT_TRUE(BuildCompactEventData(times, {0.0, 1.0}, {1.0, kInf}, flags, x, &data));
    for (const double jump : {0.05, 0.3, std::log(2.0), 3.0}) {
      IcmFit fit;
      ASSERT_TRUE(fit.Start(data, 0.0, VectorXd::Zero(1), VectorXd::Constant(1, jump)));
      EXPECT_NEAR(fit.BaselineMaximumBound(), -2.0 * std::log(2.0), 1e-12) << jump;
      EXPECT_NEAR(fit.LogLikelihood(), std::log(-std::expm1(-jump)) - jump, 1e-15) << jump;
    }
  }
  const std::vector<LinearSubject> subjects = {
      {"fixed", 1.0, 3.0, 0.3, {2.0}, {0.7}},
      {"fixed, left-censored", 0.0, 2.0, -0.5, {1.0}, {0.2}},
      {"fixed, right-censored", 4.0, kInf, 1.2, {1.0}, {-0.3}},
      {"switch inside", 1.0, 4.0, -0.4, {2.0, 3.0}, {-1.0, 1.0}},
      {"switch before L", 3.0, 5.0, 1.0, {1.0, 2.0}, {0.5, -0.5}},
      {"linear", 1.0, 5.0, 0.2, {1.5, 4.5}, {0.0, 1.5}},
      {"linear, right-censored", 2.0, kInf, -0.8, {1.5, 4.5}, {1.0, -1.0}},
      {"linear, left-censored", 0.0, 3.0, 0.5, {0.5, 2.5}, {-1.0, 1.0}},
  };
  const std::set<double> times = {1.0, 2.0, 3.0, 4.0, 5.0};
  CompactEventData data;
  ASSERT_TRUE(BuildLinearLayout(subjects, times, &data));
  // Far out too, where the subjects' exp(beta . X) span e^-40 to e^40 and their parts of the sums
  // enter and leave beside each other: every bound still lies above what the steps reach.
  for (const VectorXd& beta :
       {(VectorXd(2) << 0.4, -0.6).finished(), (VectorXd(2) << 25.0, -20.0).finished()}) {
    SCOPED_TRACE(testing::Message() << beta.transpose());
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, 0.0, beta, VectorXd::Constant(5, 3.0 * std::exp(-beta(0)))));
    std::vector<double> bounds = {fit.BaselineMaximumBound()};
    double rise = 1.0;
    for (int i = 0; i < 5000 && rise > 1e-14; ++i) {
      ASSERT_TRUE(fit.Iterate(kIcmBaselineOnly, &rise));
      bounds.push_back(fit.BaselineMaximumBound());
    }
    const double maximum = fit.LogLikelihood();
    for (size_t i = 0; i < bounds.size(); ++i) EXPECT_GE(bounds[i], maximum - 1e-12) << i;
    EXPECT_GT(bounds.front(), maximum + 0.1);
    // Far out the baseline's steps creep short of the maximum, which the bound shows.
    if (beta(0) < 1.0) {
      EXPECT_NEAR(bounds.back(), maximum, 1e-9);
    }
  }
  IcmFit transformed;
  ASSERT_TRUE(transformed.Start(data, 1.0, VectorXd::Zero(2), VectorXd::Constant(5, 0.2)));
  EXPECT_TRUE(std::isinf(transformed.BaselineMaximumBound()));
}

// Baseline steps from starts far from the maximum, whose trials are halved: each halved trial's S
// is formed between the iterate's and the last trial's rather than walked, and must be the S of
// its cumulative hazard. After every iteration, S against the definition at the fit's jumps, and
// the log-likelihood against a fit started there.
TEST(IcmFitTest, HalvedBaselineTrialsHoldTheSOfTheirCumulativeHazard) {
  const std::vector<LinearSubject> subjects = {
      {"fixed", 1.0, 3.0, 0.3, {2.0}, {0.7}},
      {"fixed, left-censored", 0.0, 2.0, -0.5, {2.0}, {0.7}},
      {"fixed, right-censored", 4.0, kInf, 0.8, {2.0}, {0.7}},
      {"switch inside", 1.0, 4.0, -0.4, {2.0, 3.0}, {-1.0, 1.0}},
      {"linear", 1.0, 5.0, 0.2, {1.5, 4.5}, {0.0, 1.5}},
      {"linear, right-censored", 2.0, kInf, -0.8, {1.5, 4.5}, {1.0, -1.0}},
      {"linear, left-censored", 0.0, 3.0, 0.5, {0.5, 2.5}, {-1.0, 1.0}},
  };
  CompactEventData data;
  ASSERT_TRUE(BuildLinearLayout(subjects, {1.0, 2.0, 3.0, 4.0, 5.0}, &data));
  const int64_t n = static_cast<int64_t>(subjects.size());
  // The first two starts' baseline trials overshoot and are halved (at r = 0 down to 1/32); the
  // others' move the whole way.
  struct Start {
    double r;
    double first_coefficient;
    double jumps;
  };
  for (const Start& start : {Start{0.0, -3.0, 3.0}, Start{1.0, -3.0, 1000.0}, Start{0.0, 0.4, 1e-3},
                             Start{1.0, 0.4, 30.0}}) {
    SCOPED_TRACE(testing::Message() << "r " << start.r << ", jumps " << start.jumps);
    const double r = start.r;
    const VectorXd beta = (VectorXd(2) << start.first_coefficient, -0.6).finished();
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, r, beta, VectorXd::Constant(5, start.jumps)));
    for (int iteration = 0; iteration < 8; ++iteration) {
      SCOPED_TRACE(iteration);
      double rise = 0.0;
      ASSERT_TRUE(fit.Iterate(kIcmBaselineOnly, &rise));
      VectorXd lambda;
      fit.Jumps(&lambda);
      auto s_at = [&](const int64_t i, const double c) {
        double s = 0.0;
        for (int m = 0; m < 5 && m + 1.0 <= c; ++m) {
          s += lambda(m) * LinearSubjectExp(subjects[i], beta, m + 1.0);
        }
        return s;
      };
      for (int64_t i = 0; i < n; ++i) {
        SCOPED_TRACE(subjects[i].form);
        const double s_lower = s_at(i, subjects[i].lower);
        EXPECT_NEAR(fit.SubjectLower(i), s_lower, 1e-13 * (1.0 + s_lower));
        if (!std::isinf(subjects[i].upper)) {
          const double s_mass = s_at(i, subjects[i].upper) - s_lower;
          EXPECT_NEAR(fit.SubjectMass(i), s_mass, 1e-13 * (1.0 + s_mass));
        }
      }
      IcmFit walked;
      ASSERT_TRUE(walked.Start(data, r, beta, lambda));
      EXPECT_NEAR(fit.LogLikelihood(), walked.LogLikelihood(),
                  1e-12 * std::abs(walked.LogLikelihood()));
    }
  }
}

// The walks over a segment's times visit only the times where the cumulative hazard rises; the
// rest add exactly nothing. On a hazard with flat stretches, a segment over no rise, one over
// several, and one to the last time of a right-censored subject: S against the definition, and S,
// the log-likelihood and whole iterations the same doubles as with every time walked.
TEST(IcmFitTest, WalksOverTheRisesAloneEqualThoseOverEveryTime) {
  const std::vector<LinearSubject> subjects = {
      {"fixed", 1.0, 5.0, 0.3, {2.0}, {0.7}},
      {"segment over no rise", 1.0, 7.0, -0.2, {1.5, 4.5}, {0.0, 1.5}},
      {"segment over several rises", 2.0, 8.0, -0.4, {0.5, 7.5}, {1.0, -1.0}},
      {"segment to the last time, right-censored", 3.0, kInf, 0.5, {2.5, 8.0}, {-1.0, 1.0}},
      {"segment inside the interval", 4.0, 6.0, 0.1, {4.5, 5.5}, {0.5, -0.5}},
  };
  const std::set<double> times = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
  const int64_t n = static_cast<int64_t>(subjects.size());
  const LinearInputs in(subjects, times);
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, in.lower, in.upper, in.flags, in.x, in.time_dep, &data));
  const VectorXd beta = (VectorXd(2) << 0.4, -0.6).finished();
  // Rises at times 1, 5, 6 and 8 only.
  const VectorXd lambda = (VectorXd(8) << 0.1, 0.0, 0.0, 0.0, 0.2, 0.3, 0.0, 0.15).finished();
  auto s_at = [&](const int64_t i, const double c) {
    double s = 0.0;
    for (int m = 0; m < 8 && m + 1.0 <= c; ++m) {
      s += lambda(m) * LinearSubjectExp(subjects[i], beta, m + 1.0);
    }
    return s;
  };
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    IcmFitOptions every_time;
    every_time.skip_flat_times = false;
    IcmFit skipping;
    IcmFit walking(every_time);
    ASSERT_TRUE(skipping.Start(data, r, beta, lambda));
    ASSERT_TRUE(walking.Start(data, r, beta, lambda));
    for (int64_t i = 0; i < n; ++i) {
      SCOPED_TRACE(subjects[i].form);
      const double s_lower = s_at(i, subjects[i].lower);
      EXPECT_NEAR(skipping.SubjectLower(i), s_lower, 1e-14 * (1.0 + s_lower));
      EXPECT_EQ(skipping.SubjectLower(i), walking.SubjectLower(i));
      EXPECT_EQ(skipping.SubjectMass(i), walking.SubjectMass(i));
      if (!std::isinf(subjects[i].upper)) {
        const double s_mass = s_at(i, subjects[i].upper) - s_lower;
        EXPECT_NEAR(skipping.SubjectMass(i), s_mass, 1e-14 * s_mass);
      }
    }
    EXPECT_EQ(skipping.LogLikelihood(), walking.LogLikelihood());
    // Every step of an iteration, the trials and the jump among them.
    for (int iteration = 0; iteration < 4; ++iteration) {
      SCOPED_TRACE(iteration);
      double skipping_rise = 0.0;
      double walking_rise = 0.0;
      ASSERT_TRUE(skipping.Iterate(kIcmWholeIteration, &skipping_rise));
      ASSERT_TRUE(walking.Iterate(kIcmWholeIteration, &walking_rise));
      EXPECT_EQ(skipping_rise, walking_rise);
      EXPECT_EQ(skipping.LogLikelihood(), walking.LogLikelihood());
      EXPECT_EQ(skipping.Beta(), walking.Beta());
      VectorXd skipping_jumps, walking_jumps;
      skipping.Jumps(&skipping_jumps);
      walking.Jumps(&walking_jumps);
      EXPECT_EQ(skipping_jumps, walking_jumps);
    }
  }
}

// The slope of the log-likelihood at coefficients beta along the jumps jumps_at(t) at t = 0, by
// central differences of step h.
double SlopeAlong(const CompactEventData& data, const double r, const VectorXd& beta,
                  const double h, const std::function<VectorXd(double)>& jumps_at) {
  auto at = [&](const double t) {
    IcmFit fit;
    EXPECT_TRUE(fit.Start(data, r, beta, jumps_at(t)));
    return fit.LogLikelihood();
  };
  return (at(h) - at(-h)) / (2.0 * h);
}

// The times of the positive jumps: where the blocks of the cumulative hazard begin.
std::vector<int> PositiveJumps(const VectorXd& jumps) {
  std::vector<int> times;
  for (int m = 0; m < jumps.size(); ++m) {
    if (jumps(m) > 0.0) times.push_back(m);
  }
  return times;
}

// The jumps after `iterations` iterations at coefficients beta from the jumps `start`, each taking
// the block step first (with the log-jump step where it follows) and, with no least rise, never
// the baseline step, on a fit made with `options`. False where the fit does not start or an
// iteration fails.
bool LevelStepsFrom(const CompactEventData& data, const double r, const VectorXd& beta,
                    const VectorXd& start, const int iterations, VectorXd* lambda,
                    const IcmFitOptions& options = IcmFitOptions()) {
  IcmFit fit(options);
  if (!fit.Start(data, r, beta, start)) return false;
  fit.SetLeastTriedRise(0.0);
  IcmIterationOptions levels_first;
  levels_first.baseline_only = true;
  levels_first.levels_first = true;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    double rise = 0.0;
    if (!fit.Iterate(levels_first, &rise)) return false;
  }
  fit.Jumps(lambda);
  return true;
}

// The block step alone, again and again, takes the levels of the cumulative hazard's flat blocks
// back to where the log-likelihood's slope in each level is 0 (by central differences) after they
// were moved off it: its slopes in the levels are right, a segment's formed from its exps at the
// blocks' first times alone. The blocks are those of the baseline's maximum at fixed coefficients.
TEST(IcmFitTest, BlockStepsReturnToWhereTheSlopeInEachLevelIsZero) {
  // Intervals ending at times 2, 4, 6 and 8, each subject's X_2 a line over several of them.
  const std::vector<LinearSubject> subjects = {
      {"", 0.0, 2.0, 0.3, {0.5, 7.5}, {0.0, 1.5}},   {"", 1.0, 2.0, -0.2, {1.5, 4.5}, {1.0, 0.0}},
      {"", 1.0, 4.0, -0.4, {0.5, 7.5}, {1.0, -1.0}}, {"", 3.0, 4.0, 0.5, {2.5, 8.0}, {-1.0, 1.0}},
      {"", 3.0, 6.0, 0.1, {4.5, 5.5}, {0.5, -0.5}},  {"", 5.0, 6.0, 0.2, {3.5, 7.5}, {0.5, 1.5}},
      {"", 5.0, 8.0, -0.1, {1.5, 6.5}, {-0.5, 0.5}}, {"", 7.0, 8.0, 0.4, {0.5, 7.5}, {1.0, 0.0}},
      {"", 4.0, kInf, 0.0, {1.5, 6.5}, {0.5, -0.5}}, {"", 8.0, kInf, -0.3, {2.5, 7.5}, {0.0, 1.0}},
      {"", 2.0, kInf, 0.2, {0.5, 3.5}, {-1.0, 0.5}}, {"", 6.0, kInf, 0.1, {5.5, 7.5}, {1.0, -1.0}},
  };
  const std::set<double> times = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
  const LinearInputs in(subjects, times);
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, in.lower, in.upper, in.flags, in.x, in.time_dep, &data));
  const VectorXd beta = (VectorXd(2) << 0.4, -0.6).finished();
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    IcmFit baseline;
    ASSERT_TRUE(baseline.Start(data, r, beta, VectorXd::Constant(8, 0.1)));
    for (int iteration = 0; iteration < 200; ++iteration) {
      double rise = 0.0;
      ASSERT_TRUE(baseline.Iterate(kIcmBaselineOnly, &rise));
    }
    VectorXd moved_off;
    baseline.Jumps(&moved_off);
    const std::vector<int> block_begin = PositiveJumps(moved_off);
    ASSERT_GE(block_begin.size(), 2u);
    moved_off(block_begin[0]) *= 1.5;
    moved_off(block_begin[1]) *= 0.7;
    VectorXd lambda;
    ASSERT_TRUE(LevelStepsFrom(data, r, beta, moved_off, 100, &lambda));
    for (size_t b = 0; b < block_begin.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_GT(lambda(block_begin[b]), 0.0);
      // The block's level moved: its first jump up, the next block's down.
      const double slope = SlopeAlong(data, r, beta, 1e-6, [&](const double by) {
        VectorXd l = lambda;
        l(block_begin[b]) += by;
        if (b + 1 < block_begin.size()) l(block_begin[b + 1]) -= by;
        return l;
      });
      EXPECT_NEAR(slope, 0.0, 1e-6);
    }
  }
}

// A covariate that steps from 0 to 2 at a time of each subject's own, with a coefficient of 5, so
// that a subject's exps span e^10: most subjects have their event in the interval after the step,
// every fourth stays event-free two times more. From the baseline's maximum at fixed coefficients,
// two of its jumps moved by factors of 20 and 1/20, seven iterations of the block and log-jump
// steps (the baseline step left out) take every jump back to where the log-likelihood's slope in
// its log is 0 (by central differences). Newton's step in the logs gets there this fast only with
// its curvature right: without the term -diag(g_u) the slope at r = 0 is still 3e-4.
TEST(IcmFitTest, LogJumpStepsReturnTheJumpsToWhereTheSlopeInEachLogIsZero) {
  const int M = 10;
  std::set<double> times;
  for (int m = 1; m <= M; ++m) times.insert(m);
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::pair<VectorXd, Eigen::MatrixXd>> x;
  for (int i = 0; i < 24; ++i) {
    const int step = 1 + i % 8;
    Eigen::MatrixXd values(1, M);
    for (int m = 0; m < M; ++m) values(0, m) = m + 1 > step ? 2.0 : 0.0;
    const bool event_free = i % 4 == 3;
    lower.push_back(event_free ? std::min(step + 2, M) : step);
    upper.push_back(event_free ? kInf : step + 1.0);
    x.emplace_back(VectorXd::Constant(1, i % 3 - 1.0), values);
  }
  const std::vector<std::vector<bool>> flags(24, std::vector<bool>{true, false});
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, lower, upper, flags, x, &data));
  const VectorXd beta = (VectorXd(2) << 0.2, 5.0).finished();
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    IcmFit baseline;
    ASSERT_TRUE(baseline.Start(data, r, beta, VectorXd::Constant(M, 0.01)));
    double rise = kInf;
    for (int iteration = 0; iteration < 1000 && rise > 1e-14; ++iteration) {
      ASSERT_TRUE(baseline.Iterate(kIcmBaselineOnly, &rise));
    }
    VectorXd moved_off;
    baseline.Jumps(&moved_off);
    const std::vector<int> block_begin = PositiveJumps(moved_off);
    ASSERT_GE(block_begin.size(), 3u);
    moved_off(block_begin[0]) *= 20.0;
    moved_off(block_begin[1]) /= 20.0;
    IcmFitOptions every_iteration;
    every_iteration.log_jumps_every_iteration = true;
    VectorXd lambda;
    ASSERT_TRUE(LevelStepsFrom(data, r, beta, moved_off, 7, &lambda, every_iteration));
    for (size_t b = 0; b < block_begin.size(); ++b) {
      SCOPED_TRACE(b);
      ASSERT_GT(lambda(block_begin[b]), 0.0);
      const double slope = SlopeAlong(data, r, beta, 1e-5, [&](const double by) {
        VectorXd l = lambda;
        l(block_begin[b]) *= std::exp(by);
        return l;
      });
      EXPECT_NEAR(slope, 0.0, 1e-8);
    }
  }
}

}  // namespace
}  // namespace regression
