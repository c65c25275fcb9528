// The Newton road of several event types: its subjects' derivatives against differences of its
// own log-likelihood, that log-likelihood against the E-M road's (formed another way), and its
// maximum against the E-M run to a tight threshold.
#include "Regression/shared_effect_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using multivariate_test::FitToMaximumAsTheEm;
using multivariate_test::NodesFor;
using multivariate_test::Quadrature;
using multivariate_test::RandomData;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;

class SharedEffectFitTest : public multivariate_test::EngineSwitchesTest {};

// The layouts of RandomData's two event types (type 1 with covariates that switch or are
// interpolated as asked) at r.
struct Layout {
  vector<DependentCovariateInfo> input;
  vector<CompactMultivariateEventType> event_types;
  vector<const CompactEventData*> data;
  vector<double> r;
};

void BuildLayout(const int n, const unsigned seed, const double r1, const double r2,
                 const bool switching, const bool linear, Layout* layout) {
  layout->r = {r1, r2};
  ASSERT_TRUE(
      Engine::InitializeInput(layout->r, RandomData(n, seed, switching, linear), &layout->input));
  ASSERT_TRUE(BuildCompactInput(layout->input, &layout->event_types));
  layout->data.clear();
  for (const CompactMultivariateEventType& type : layout->event_types) {
    layout->data.push_back(&type.data_);
  }
}

// An iterate away from the maximum: small coefficients and jumps of varying size.
void AwayFromTheMaximum(const Layout& layout, const unsigned seed, vector<VectorXd>* beta,
                        vector<VectorXd>* lambda) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.5, 1.5);
  beta->clear();
  lambda->clear();
  for (const CompactEventData* data : layout.data) {
    VectorXd b(data->p_);
    for (int c = 0; c < b.size(); ++c) b(c) = 0.6 * (unit(rng) - 1.0);
    VectorXd l(data->M_);
    for (int m = 0; m < l.size(); ++m) l(m) = 0.15 * unit(rng);
    beta->push_back(b);
    lambda->push_back(l);
  }
}

struct LayoutCase {
  double r1;
  double r2;
  bool switching;
  bool linear;
};

// A fit started on the layout of a LayoutCase away from the maximum (StartAway).
struct AwayFit {
  Layout layout;
  vector<VectorXd> beta;
  vector<VectorXd> lambda;
  Quadrature q;
  SharedEffectFit fit;
};

// away's fit started on the layout of case c (n subjects, layout_seed) away from the maximum
// (start_seed) at sigma.
void StartAway(const LayoutCase& c, const int n, const unsigned layout_seed,
               const unsigned start_seed, const double sigma, AwayFit* away) {
  BuildLayout(n, layout_seed, c.r1, c.r2, c.switching, c.linear, &away->layout);
  AwayFromTheMaximum(away->layout, start_seed, &away->beta, &away->lambda);
  away->q = NodesFor(sigma);
  ASSERT_TRUE(away->fit.Start(away->layout.data, away->layout.r, away->q.points, away->beta,
                              away->lambda, away->q.b));
}
const LayoutCase kLayouts[] = {
    {0.0, 0.5, false, false}, {1.0, 0.0, true, false}, {0.0, 1.0, false, true}};

// The coefficient step of one event type's fit (which the run-off rule reads) is Newton's on the
// log-likelihood in the coefficients and the baseline's log scale together: the second and first
// differences of the log-likelihood in both, the baseline where the step was formed, solve for
// it; its information with the whole baseline held is their coefficients' block, and the
// scale-free information that block less the scale's share. For fixed, switching and linearly
// interpolated covariates.
TEST_F(SharedEffectFitTest, CoefficientStepIsNewtonsOnTheLogLikelihood) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.r1);
    Layout layout;
    BuildLayout(200, 19, c.r1, c.r2, c.switching, c.linear, &layout);
    vector<VectorXd> beta;
    vector<VectorXd> lambda;
    AwayFromTheMaximum(layout, 6, &beta, &lambda);
    const CompactEventData& data = *layout.data[0];
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, layout.r[0], beta[0], lambda[0]));
    double rise = 0.0;
    ASSERT_TRUE(fit.Iterate(kIcmWholeIteration, &rise));
    const VectorXd& step = fit.LastCoefficientStep();
    const Eigen::Index p = beta[0].size();
    ASSERT_EQ(step.size(), p);
    ASSERT_EQ(fit.LastCoefficientInformation().rows(), p);
    ASSERT_EQ(fit.LastScaleFreeInformation().rows(), p);
    // The step was taken (a first iteration takes no jump after it): its share, read off the
    // coefficients' move, undoes its move of the scale.
    Eigen::Index widest = 0;
    step.cwiseAbs().maxCoeff(&widest);
    const double share = (fit.Beta() - beta[0])(widest) / step(widest);
    ASSERT_GT(share, 0.0);
    VectorXd jumps;
    fit.Jumps(&jumps);
    jumps *= std::exp(-share * fit.LastScaleStep());
    // The log-likelihood at coefficients b and the baseline's log scale moved by a.
    auto log_likelihood = [&](const VectorXd& b, const double a) {
      IcmFit at;
      EXPECT_TRUE(at.Start(data, layout.r[0], b, std::exp(a) * jumps));
      return at.LogLikelihood();
    };
    // Index p is the scale.
    auto moved = [&](const Eigen::Index j, const double by_j, const Eigen::Index k,
                     const double by_k) {
      VectorXd b = beta[0];
      double a = 0.0;
      (j == p ? a : b(j)) += by_j;
      (k == p ? a : b(k)) += by_k;
      return log_likelihood(b, a);
    };
    const double h = 1e-4;
    VectorXd gradient(p + 1);
    Eigen::MatrixXd hessian(p + 1, p + 1);
    for (Eigen::Index j = 0; j <= p; ++j) {
      gradient(j) = (moved(j, h, j, 0.0) - moved(j, -h, j, 0.0)) / (2.0 * h);
      for (Eigen::Index k = 0; k <= p; ++k) {
        hessian(j, k) =
            (moved(j, h, k, h) - moved(j, h, k, -h) - moved(j, -h, k, h) + moved(j, -h, k, -h)) /
            (4.0 * h * h);
      }
    }
    VectorXd joint(p + 1);
    joint << step, fit.LastScaleStep();
    const VectorXd solved = -hessian * joint;
    for (Eigen::Index j = 0; j <= p; ++j) {
      EXPECT_NEAR(solved(j), gradient(j), 1e-3 * (1.0 + gradient.cwiseAbs().maxCoeff())) << j;
    }
    const Eigen::MatrixXd held = -hessian.topLeftCorner(p, p);
    const Eigen::MatrixXd scale_free =
        held + hessian.col(p).head(p) * hessian.row(p).head(p) / hessian(p, p);
    for (Eigen::Index j = 0; j < p; ++j) {
      for (Eigen::Index k = 0; k < p; ++k) {
        EXPECT_NEAR(fit.LastCoefficientInformation()(j, k), held(j, k),
                    1e-3 * (1.0 + std::abs(held(j, k))))
            << j << " " << k;
        EXPECT_NEAR(fit.LastScaleFreeInformation()(j, k), scale_free(j, k),
                    1e-3 * (1.0 + std::abs(scale_free(j, k))))
            << j << " " << k;
      }
    }
  }
}

// Each subject's derivatives in one event type's S_L and mass, and in sigma, are the differences
// of its log-likelihood (the second derivatives those of the first), at S values from tiny to
// large and at a sigma where the nodes spread far.
TEST_F(SharedEffectFitTest, SubjectDerivativesAreThoseOfTheLogLikelihood) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::Message() << "r (" << c.r1 << ", " << c.r2 << ")");
    Layout layout;
    BuildLayout(20, 11, c.r1, c.r2, c.switching, c.linear, &layout);
    vector<VectorXd> beta, lambda;
    AwayFromTheMaximum(layout, 3, &beta, &lambda);
    const double sigma = 1.2;
    const Quadrature q = NodesFor(sigma);
    SharedEffectFit fit;
    ASSERT_TRUE(fit.Start(layout.data, layout.r, q.points, beta, lambda, q.b));
    const VectorXd exp_b = q.b.array().exp();
    const double* nodes = exp_b.data();
    IcmSubjectTerms terms, plus, minus;
    const double s_values[][2] = {{0.0, 0.4}, {0.5, 0.02}, {2.0, 3.0}, {1e-3, 1e-6}};
    for (int64_t i = 0; i < layout.data[0]->n_; ++i) {
      for (int k = 0; k < 2; ++k) {
        const bool right_censored = layout.data[k]->right_censored_[i] != 0;
        for (const auto& s : s_values) {
          SCOPED_TRACE(testing::Message() << "subject " << i << ", type " << k << ", S_L " << s[0]
                                          << ", mass " << s[1]);
          ASSERT_TRUE(
              fit.SubjectTerms(i, k, s[0], s[1], nodes, nullptr, true, &terms, nullptr, nullptr));
          const double h_lower = 1e-5 * std::max(s[0], 1e-2);
          const double h_mass = 1e-4 * s[1];
          // Along S_L (from the right where S_L is 0).
          const double lower_minus = std::max(s[0] - h_lower, 0.0);
          const double lower_plus = lower_minus + 2.0 * h_lower;
          ASSERT_TRUE(fit.SubjectTerms(i, k, lower_plus, s[1], nodes, nullptr, true, &plus, nullptr,
                                       nullptr));
          ASSERT_TRUE(fit.SubjectTerms(i, k, lower_minus, s[1], nodes, nullptr, true, &minus,
                                       nullptr, nullptr));
          const double scale = 1.0 + std::abs(terms.d_lower);
          // A difference of first derivatives loses their rounding over the step.
          const double rounding =
              1e-13 * (std::abs(terms.d_lower) + std::abs(terms.d_mass)) / h_lower;
          EXPECT_NEAR(terms.d_lower, (plus.log_likelihood - minus.log_likelihood) / (2 * h_lower),
                      1e-5 * scale);
          EXPECT_NEAR(terms.d_lower_lower, (plus.d_lower - minus.d_lower) / (2 * h_lower),
                      1e-4 * (1.0 + std::abs(terms.d_lower_lower)) + rounding);
          EXPECT_NEAR(terms.d_lower_mass, (plus.d_mass - minus.d_mass) / (2 * h_lower),
                      1e-4 * (1.0 + std::abs(terms.d_lower_mass)) + rounding);
          if (right_censored) {
            EXPECT_EQ(terms.d_mass, 0.0);
            continue;
          }
          // Along the mass.
          ASSERT_TRUE(fit.SubjectTerms(i, k, s[0], s[1] + h_mass, nodes, nullptr, true, &plus,
                                       nullptr, nullptr));
          ASSERT_TRUE(fit.SubjectTerms(i, k, s[0], s[1] - h_mass, nodes, nullptr, true, &minus,
                                       nullptr, nullptr));
          EXPECT_NEAR(terms.d_mass * h_mass, (plus.log_likelihood - minus.log_likelihood) / 2.0,
                      1e-6 * (1.0 + std::abs(terms.d_mass * h_mass)));
          EXPECT_NEAR(terms.d_mass_mass * h_mass, (plus.d_mass - minus.d_mass) / 2.0,
                      1e-5 * (1.0 + std::abs(terms.d_mass_mass * h_mass)));
        }
      }
      // In (sigma, c_1, c_2), every type at the fit's own values: sigma moves the nodes, c_k
      // scales type k's cumulative hazard by exp(c_k).
      double gradient[3], hessian[9], gradient_plus[3], hessian_plus[9], gradient_minus[3],
          hessian_minus[9];
      ASSERT_TRUE(
          fit.SubjectTerms(i, -1, 0.0, 0.0, nodes, nullptr, true, &terms, gradient, hessian));
      const double h = 1e-5;
      for (int u = 0; u < 3; ++u) {
        SCOPED_TRACE(testing::Message() << "subject " << i << ", coordinate " << u);
        const VectorXd exp_b_plus = NodesFor(u == 0 ? sigma + h : sigma).b.array().exp();
        const VectorXd exp_b_minus = NodesFor(u == 0 ? sigma - h : sigma).b.array().exp();
        double scales_plus[2] = {1.0, 1.0}, scales_minus[2] = {1.0, 1.0};
        if (u > 0) {
          scales_plus[u - 1] = std::exp(h);
          scales_minus[u - 1] = std::exp(-h);
        }
        ASSERT_TRUE(fit.SubjectTerms(i, -1, 0.0, 0.0, exp_b_plus.data(), scales_plus, false, &plus,
                                     nullptr, nullptr));
        ASSERT_TRUE(fit.SubjectTerms(i, -1, 0.0, 0.0, exp_b_minus.data(), scales_minus, false,
                                     &minus, nullptr, nullptr));
        EXPECT_NEAR(gradient[u], (plus.log_likelihood - minus.log_likelihood) / (2 * h),
                    1e-5 * (1.0 + std::abs(gradient[u])));
        // The Hessian's column u from differences of the gradient, which the fit's own values
        // scaled give (only sigma's moves are nodes).
        if (u == 0) {
          ASSERT_TRUE(fit.SubjectTerms(i, -1, 0.0, 0.0, exp_b_plus.data(), nullptr, true, &plus,
                                       gradient_plus, hessian_plus));
          ASSERT_TRUE(fit.SubjectTerms(i, -1, 0.0, 0.0, exp_b_minus.data(), nullptr, true, &minus,
                                       gradient_minus, hessian_minus));
          for (int v = 0; v < 3; ++v) {
            EXPECT_NEAR(hessian[v], (gradient_plus[v] - gradient_minus[v]) / (2 * h),
                        1e-4 * (1.0 + std::abs(hessian[v])))
                << v;
          }
        }
      }
    }
  }
}

// The faster sums over the nodes (four nodes at a time, at r > 0 the heaviest nodes' terms first
// and then every node down to their cut at once, two event types' sums in fixed-size locals) are
// the plain loops' doubles, in order too: a last place that differed would move every iterate
// and, near a run-off, the rule's verdict. Per subject and event type at S values from tiny to far
// out (where the largest term lies far from the heaviest nodes), with fewer nodes than the first
// group and an odd and an even number spread far, both types at r > 0 as well as one, and over a
// fit's first iterations.
TEST_F(SharedEffectFitTest, FastNodeSumsAreThePlainLoopsDoubles) {
  vector<LayoutCase> layouts(std::begin(kLayouts), std::end(kLayouts));
  layouts.push_back({0.5, 3.0, true, false});
  for (const LayoutCase& c : layouts) {
    for (const int count : {3, 39, 40}) {
      SCOPED_TRACE(testing::Message()
                   << "r (" << c.r1 << ", " << c.r2 << "), " << count << " nodes");
      Layout layout;
      BuildLayout(30, 13, c.r1, c.r2, c.switching, c.linear, &layout);
      vector<VectorXd> beta, lambda;
      AwayFromTheMaximum(layout, 5, &beta, &lambda);
      const double sigma = 2.5;
      Quadrature q;
      ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(count, &q.W, &q.points));
      q.b.resize(count);
      for (int j = 0; j < count; ++j) q.b(j) = sigma * std::sqrt(2.0) * q.points[j].abscissa_;
      SharedEffectFitOptions plain_sums;
      plain_sums.fast_node_sums = false;
      SharedEffectFit fast;
      SharedEffectFit plain(plain_sums);
      ASSERT_TRUE(fast.Start(layout.data, layout.r, q.points, beta, lambda, q.b));
      ASSERT_TRUE(plain.Start(layout.data, layout.r, q.points, beta, lambda, q.b));
      EXPECT_EQ(fast.LogLikelihood(), plain.LogLikelihood());
      const VectorXd exp_b = q.b.array().exp();
      // Subject i's terms (type k, or k < 0 the scale derivatives) by the fast or plain sums, from
      // the two fits at the same start.
      auto terms_by = [&](const bool fast_sums, const int64_t i, const int k, const double lower,
                          const double mass, IcmSubjectTerms* terms, double* gradient,
                          double* hessian) {
        const SharedEffectFit& by = fast_sums ? fast : plain;
        return by.SubjectTerms(i, k, lower, mass, exp_b.data(), nullptr, true, terms, gradient,
                               hessian);
      };
      const double s_values[][2] = {{0.0, 0.4},   {0.5, 0.02},  {2.0, 3.0},
                                    {1e-3, 1e-6}, {40.0, 1e-9}, {1e-12, 800.0}};
      for (int64_t i = 0; i < layout.data[0]->n_; ++i) {
        IcmSubjectTerms by_fast, by_plain;
        for (int k = 0; k < 2; ++k) {
          for (const auto& s : s_values) {
            SCOPED_TRACE(testing::Message() << "subject " << i << ", type " << k << ", S_L " << s[0]
                                            << ", mass " << s[1]);
            const bool fast_ok = terms_by(true, i, k, s[0], s[1], &by_fast, nullptr, nullptr);
            ASSERT_EQ(fast_ok, terms_by(false, i, k, s[0], s[1], &by_plain, nullptr, nullptr));
            if (!fast_ok) continue;
            EXPECT_EQ(by_fast.log_likelihood, by_plain.log_likelihood);
            EXPECT_EQ(by_fast.d_lower, by_plain.d_lower);
            EXPECT_EQ(by_fast.d_mass, by_plain.d_mass);
            EXPECT_EQ(by_fast.d_lower_lower, by_plain.d_lower_lower);
            EXPECT_EQ(by_fast.d_lower_mass, by_plain.d_lower_mass);
            EXPECT_EQ(by_fast.d_mass_mass, by_plain.d_mass_mass);
          }
        }
        SCOPED_TRACE(testing::Message() << "subject " << i << ", scale derivatives");
        double gradient_fast[3], hessian_fast[9], gradient_plain[3], hessian_plain[9];
        ASSERT_TRUE(terms_by(true, i, -1, 0.0, 0.0, &by_fast, gradient_fast, hessian_fast));
        ASSERT_TRUE(terms_by(false, i, -1, 0.0, 0.0, &by_plain, gradient_plain, hessian_plain));
        EXPECT_EQ(by_fast.log_likelihood, by_plain.log_likelihood);
        for (int u = 0; u < 3; ++u) EXPECT_EQ(gradient_fast[u], gradient_plain[u]) << u;
        for (int u = 0; u < 9; ++u) EXPECT_EQ(hessian_fast[u], hessian_plain[u]) << u;
      }
      for (int iteration = 1; iteration <= 3; ++iteration) {
        SCOPED_TRACE(testing::Message() << "iteration " << iteration);
        double rise_fast = 0.0;
        double rise_plain = 0.0;
        ASSERT_TRUE(fast.Iterate(kIcmWholeIteration, &rise_fast));
        ASSERT_TRUE(plain.Iterate(kIcmWholeIteration, &rise_plain));
        EXPECT_EQ(rise_fast, rise_plain);
        EXPECT_EQ(fast.LogLikelihood(), plain.LogLikelihood());
        EXPECT_EQ(fast.SigmaSquared(), plain.SigmaSquared());
        for (size_t k = 0; k < 2; ++k) EXPECT_EQ(fast.Beta(k), plain.Beta(k)) << k;
      }
    }
  }
}

// The log-likelihood of the road, formed node by node in log space, is the E-M road's (formed
// from differences of survival values), in total and per subject.
TEST_F(SharedEffectFitTest, LogLikelihoodIsTheEmRoadsOne) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::Message() << "r (" << c.r1 << ", " << c.r2 << ")");
    AwayFit away;
    StartAway(c, 40, 12, 4, 0.8, &away);
    if (HasFatalFailure()) return;
    vector<CompactMultivariateIterate> iterates(2);
    for (size_t k = 0; k < 2; ++k) {
      iterates[k].beta_ = away.beta[k];
      iterates[k].lambda_ = away.lambda[k];
      ASSERT_TRUE(
          ComputeCompactExpBetaX(*away.layout.data[k], away.beta[k], &iterates[k].exp_beta_x_));
    }
    CompactMultivariateWorkspace workspace;
    engine_helpers::EngineOptions options;
    options.no_use_pos_def_variance_ = true;
    double expected = 0.0;
    ASSERT_TRUE(EvaluateCompactLogLikelihood(options, away.layout.event_types, away.q.points,
                                             away.q.b, &iterates, &expected, nullptr, &workspace));
    EXPECT_NEAR(away.fit.LogLikelihood(), expected, 1e-11 * std::abs(expected));
    options.no_use_pos_def_variance_ = false;
    VectorXd expected_per_subject = VectorXd::Zero(40);
    ASSERT_TRUE(EvaluateCompactLogLikelihood(options, away.layout.event_types, away.q.points,
                                             away.q.b, &iterates, nullptr, &expected_per_subject,
                                             &workspace));
    VectorXd per_subject;
    ASSERT_TRUE(away.fit.PerSubjectLogLikelihood(&per_subject));
    EXPECT_TRUE(per_subject.isApprox(expected_per_subject, 1e-11));
  }
}

// The log of the probability of subject i's interval (a subject without time-dependent
// covariates) at a node whose exp(b) is e, its S_L and mass times e and `scale`, from G(S) = S
// (r = 0) or log(1 + r S) / r; with `given`, at S_L = given[0] and mass given[1] instead.
double NodeLogProbability(const CompactEventData& data, const VectorXd& beta,
                          const VectorXd& lambda, const int64_t i, const double r, const double e,
                          const double scale, const double* given) {
  const double risk = std::exp(data.x_.col(i).dot(beta));
  double lower = 0.0;
  double mass = 0.0;
  for (int64_t m = 0; m < data.upper_count_[i]; ++m) {
    (m < data.lower_count_[i] ? lower : mass) += risk * lambda(m);
  }
  if (given != nullptr) {
    lower = given[0];
    mass = given[1];
  }
  lower *= e * scale;
  mass *= e * scale;
  auto g = [r](const double s) { return r == 0.0 ? s : std::log1p(r * s) / r; };
  if (data.right_censored_[i] != 0) return -g(lower);
  return -g(lower) + std::log(-std::expm1(-(g(lower + mass) - g(lower))));
}

// A subject's log-likelihood is the log of the sum over the nodes of the node's weight times the
// product over the event types of the interval's probability there, whichever way the fit sums
// it: against that sum formed node by node, for one to three event types (r = 0 and r > 0 mixed)
// and one to forty nodes, for every subject (right-censored ones among them), with every type at
// the fit's values (scaled or not) and with one type at given S values.
TEST_F(SharedEffectFitTest, SubjectLogLikelihoodIsTheSumOverNodes) {
  struct Case {
    int nodes;
    vector<double> r;
  };
  const Case cases[] = {{1, {0.0}},       {2, {0.0, 0.0}},       {5, {0.0, 0.5, 0.0}},
                        {40, {0.0, 0.0}}, {40, {0.0, 0.0, 0.0}}, {40, {1.0, 0.0}},
                        {40, {0.5}},      {40, {0.0, 0.5, 1.0}}, {3, {0.5, 3.0}},
                        {40, {0.5, 3.0}}};
  Layout layout;
  BuildLayout(30, 11, 0.0, 0.0, false, false, &layout);
  vector<VectorXd> beta, lambda;
  AwayFromTheMaximum(layout, 3, &beta, &lambda);
  // Some subjects have an infinite right end.
  for (const CompactEventData* data : layout.data) {
    int right_censored = 0;
    for (int64_t i = 0; i < data->n_; ++i) right_censored += data->right_censored_[i];
    ASSERT_GT(right_censored, 0);
  }
  const double sigma = 1.1;
  const double given[2] = {0.3, 0.2};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.r.size() << " types");
    const int K = static_cast<int>(c.r.size());
    // A third type takes the first's layout with another hazard.
    vector<const CompactEventData*> data;
    vector<VectorXd> type_beta, type_lambda;
    for (int k = 0; k < K; ++k) {
      data.push_back(layout.data[k % 2]);
      type_beta.push_back(beta[k % 2]);
      type_lambda.push_back(lambda[k % 2] * (k < 2 ? 1.0 : 1.7));
    }
    Engine::QuadraturePoints points;
    ASSERT_TRUE(Engine::ComputeGaussianHermitePoints(c.nodes, &points));
    VectorXd b(c.nodes);
    for (int j = 0; j < c.nodes; ++j) b(j) = sigma * std::sqrt(2.0) * points[j].abscissa_;
    const VectorXd exp_b = b.array().exp();
    SharedEffectFit fit;
    ASSERT_TRUE(fit.Start(data, c.r, points, type_beta, type_lambda, b));
    const double scales[3] = {1.3, 0.8, 1.1};
    for (int64_t i = 0; i < data[0]->n_; ++i) {
      // The reference reads S from time-independent covariates.
      if (data[0]->time_dep_slot_[i] >= 0) continue;
      // k = -1: every type at the fit's values; else type k at `given`.
      for (int k = -1; k < K; ++k) {
        for (const double* scale : {static_cast<const double*>(nullptr), scales}) {
          if (k >= 0 && scale != nullptr) continue;
          SCOPED_TRACE(testing::Message()
                       << "subject " << i << ", type " << k << ", scaled " << (scale != nullptr));
          double expected = 0.0;
          for (int j = 0; j < c.nodes; ++j) {
            double log_term = std::log(points[j].weight_ / std::sqrt(M_PI));
            for (int kk = 0; kk < K; ++kk) {
              log_term +=
                  NodeLogProbability(*data[kk], type_beta[kk], type_lambda[kk], i, c.r[kk],
                                     exp_b(j), scale ? scale[kk] : 1.0, kk == k ? given : nullptr);
            }
            expected += std::exp(log_term);
          }
          expected = std::log(expected);
          IcmSubjectTerms terms;
          if (k < 0) {
            terms.log_likelihood = fit.MixtureLogLikelihood(i, exp_b.data(), scale);
          } else {
            ASSERT_TRUE(fit.TypeTerms(i, k, given[0], given[1], exp_b.data(), false, &terms));
          }
          EXPECT_NEAR(terms.log_likelihood, expected, 1e-13 * (1.0 + std::abs(expected)));
        }
      }
    }
  }
}

// The program's road ends at the maximum that the E-M reaches at a tight threshold: the same
// log-likelihood (within 1e-6), coefficients and sigma^2; at the default threshold, within a
// small share of a standard error. With fixed covariates, covariates that switch (steps) and
// covariates interpolated linearly (segments), where sigma^2 is moderate: the E-M's update of
// sigma^2, the posterior mean of b^2 over the nodes at the current sigma, has its fixed point
// where the integral over b has its maximum, which the nodes' sum matches only as well as the rule
// does (on 30 of these subjects, sigma^2 near 3.5, the E-M settles 3.5e-6 below the maximum of
// the nodes' sum that the Newton road reaches, and moves down to there when started from it).
class SharedEffectWholeFitTest : public SharedEffectFitTest,
                                 public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SharedEffectWholeFitTest, NewtonRoadEndsAtTheTightEmMaximum) {
  const LayoutCase& c = GetParam();
  Layout layout;
  BuildLayout(40, 21, c.r1, c.r2, c.switching, c.linear, &layout);
  struct Fit {
    vector<DependentCovariateEstimates> estimates;
    double sigma_squared = 0.0;
    double log_likelihood = 0.0;
  };
  auto fit = [&](const bool newton, const double threshold, Fit* result) {
    int iterations = 0;
    const auto fit_on_road =
        newton ? &FitToMaximumAsTheEm : &Engine::PerformEmAlgorithmForParameterEstimation;
    ASSERT_EQ(
        fit_on_road(threshold, 10, 1000000, layout.input, &iterations, &result->log_likelihood,
                    &result->sigma_squared, &result->estimates, nullptr),
        0);
  };
  Fit em, newton_tight, newton_default;
  // The E-M's log-likelihood approaches the maximum by a tenth of its distance per tenth of the
  // threshold: here 1e-10 leaves it within 1e-7.
  fit(false, 1e-10, &em);
  fit(true, 1e-6, &newton_tight);
  fit(true, 0.005, &newton_default);
  EXPECT_NEAR(newton_tight.log_likelihood, em.log_likelihood, 1e-6);
  EXPECT_NEAR(newton_default.log_likelihood, em.log_likelihood, 1e-3);
  // Sigma^2's standard error here is over 1: the likelihood is flat along it.
  EXPECT_NEAR(newton_tight.sigma_squared, em.sigma_squared, 1e-2);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_LT((newton_tight.estimates[k].beta_ - em.estimates[k].beta_).cwiseAbs().maxCoeff(), 1e-3)
        << newton_tight.estimates[k].beta_ << "\n"
        << em.estimates[k].beta_;
    // Standard errors here are about 0.2 and more.
    EXPECT_LT((newton_default.estimates[k].beta_ - em.estimates[k].beta_).cwiseAbs().maxCoeff(),
              0.01);
  }
}

// Started with sigma near 0, as a fit whose first steps take sigma there is, the fit still ends at
// the maximum away from it: the likelihood is even in sigma, so its slope in sigma vanishes there
// (that in sigma^2 does not), and steps taken in sigma stayed near 0, rising too little to go on
// (here 1.7 below the maximum). The E-M run to a tight threshold is the reference.
TEST_F(SharedEffectFitTest, SigmaNearZeroLeavesForTheMaximum) {
  Layout layout;
  BuildLayout(40, 21, 0.0, 0.5, false, false, &layout);
  vector<DependentCovariateEstimates> estimates;
  double em_sigma_squared = 0.0, em_log_likelihood = 0.0;
  int iterations = 0;
  ASSERT_EQ(Engine::PerformEmAlgorithmForParameterEstimation(
                1e-10, 10, 1000000, layout.input, &iterations, &em_log_likelihood,
                &em_sigma_squared, &estimates, nullptr),
            0);
  ASSERT_GT(em_sigma_squared, 0.2);
  vector<VectorXd> beta, lambda;
  AwayFromTheMaximum(layout, 4, &beta, &lambda);
  const Quadrature q = NodesFor(1e-8);
  SharedEffectFit fit;
  ASSERT_TRUE(fit.Start(layout.data, layout.r, q.points, beta, lambda, q.b));
  // The program's stop at its default threshold.
  double rise = 1.0;
  for (iterations = 0; iterations < 1000 && rise >= 5e-7; ++iterations) {
    ASSERT_TRUE(fit.Iterate(kIcmWholeIteration, &rise));
  }
  EXPECT_LT(iterations, 1000);
  EXPECT_NEAR(fit.LogLikelihood(), em_log_likelihood, 1e-4);
  // Sigma^2's standard error here is over 1.
  EXPECT_NEAR(fit.SigmaSquared(), em_sigma_squared, 1e-2);
}

// Every iterate is what the fit says it is: its log-likelihood never falls, and a fit started
// afresh at its coefficients, jumps and sigma has the same one, also after the iterations that
// jump along their move (taken or refused) and at every r and kind of covariate. An iteration
// after a kept jump reports that jump's iteration's rise too, which shows there were some.
TEST_F(SharedEffectFitTest, EveryIterateHasTheLogLikelihoodItReports) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::PrintToString(c));
    AwayFit away;
    StartAway(c, 120, 9, 6, 0.7, &away);
    if (HasFatalFailure()) return;
    int jumps_seen = 0;
    double rise = 1.0;
    for (int itr = 1; itr <= 40 && rise >= 1e-9; ++itr) {
      SCOPED_TRACE(itr);
      const double before = away.fit.LogLikelihood();
      ASSERT_TRUE(away.fit.Iterate(kIcmWholeIteration, &rise));
      EXPECT_GE(away.fit.LogLikelihood(), before);
      if (rise > away.fit.LogLikelihood() - before + 1e-12) ++jumps_seen;
      vector<VectorXd> fit_beta(2), fit_lambda(2);
      for (size_t k = 0; k < 2; ++k) {
        fit_beta[k] = away.fit.Beta(k);
        away.fit.Jumps(k, &fit_lambda[k]);
      }
      const Quadrature nodes = NodesFor(std::sqrt(away.fit.SigmaSquared()));
      SharedEffectFit fresh;
      ASSERT_TRUE(fresh.Start(away.layout.data, away.layout.r, nodes.points, fit_beta, fit_lambda,
                              nodes.b));
      EXPECT_NEAR(fresh.LogLikelihood(), away.fit.LogLikelihood(),
                  1e-10 * std::abs(away.fit.LogLikelihood()));
    }
    EXPECT_GT(jumps_seen, 0);
  }
}

// The check at the stop moves only where some type has r > 0, only where the last iteration's
// move carried further rises by more than the least rise asked, and then to a point whose
// log-likelihood a fit started there afresh has too; where it does not move, the iterate (every
// type's coefficients and jumps, and sigma) is as it was to the last bit.
TEST_F(SharedEffectFitTest, CurvatureMoveMovesOnlyWhereTheMoveRisesByMoreThanAsked) {
  struct Case {
    const char* name;
    LayoutCase layout;
    // Iterations before the check: 5 leave the fit far from its maximum, 2000 (or a rise below
    // 1e-13) at it.
    int iterations;
    double least_rise;
    bool moves;
  };
  const Case cases[] = {
      {"r = 1, 1, far from the maximum", {1.0, 1.0, false, false}, 5, 0.0, true},
      {"r = 0, 1, far from the maximum", {0.0, 1.0, true, false}, 5, 0.0, true},
      {"r = 1, 1, far, asked for more than the move gives",
       {1.0, 1.0, false, false},
       5,
       1e3,
       false},
      {"r = 0, 0, far from the maximum", {0.0, 0.0, false, false}, 5, 0.0, false},
      {"r = 1, 1, at the maximum", {1.0, 1.0, false, false}, 2000, 1e-12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AwayFit away;
    StartAway(c.layout, 120, 9, 6, 0.7, &away);
    if (HasFatalFailure()) return;
    double rise = 1.0;
    for (int k = 0; k < c.iterations && rise > 1e-13; ++k) {
      ASSERT_TRUE(away.fit.Iterate(kIcmWholeIteration, &rise));
    }
    const double before = away.fit.LogLikelihood();
    const double sigma_squared = away.fit.SigmaSquared();
    vector<VectorXd> beta(2), lambda(2);
    for (size_t k = 0; k < 2; ++k) {
      beta[k] = away.fit.Beta(k);
      away.fit.Jumps(k, &lambda[k]);
    }
    double move_rise = -1.0;
    EXPECT_EQ(away.fit.CurvatureMove(c.least_rise, &move_rise), c.moves);
    vector<VectorXd> moved_beta(2), moved_lambda(2);
    for (size_t k = 0; k < 2; ++k) {
      moved_beta[k] = away.fit.Beta(k);
      away.fit.Jumps(k, &moved_lambda[k]);
    }
    if (!c.moves) {
      EXPECT_EQ(move_rise, 0.0);
      EXPECT_EQ(away.fit.LogLikelihood(), before);
      EXPECT_EQ(away.fit.SigmaSquared(), sigma_squared);
      EXPECT_EQ(moved_beta, beta);
      EXPECT_EQ(moved_lambda, lambda);
      continue;
    }
    EXPECT_GT(move_rise, c.least_rise);
    EXPECT_NEAR(away.fit.LogLikelihood() - before, move_rise, 1e-12);
    EXPECT_NE(moved_beta, beta);
    const Quadrature nodes = NodesFor(std::sqrt(away.fit.SigmaSquared()));
    SharedEffectFit fresh;
    ASSERT_TRUE(fresh.Start(away.layout.data, away.layout.r, nodes.points, moved_beta, moved_lambda,
                            nodes.b));
    EXPECT_NEAR(fresh.LogLikelihood(), away.fit.LogLikelihood(), 1e-9);
  }
}

void PrintTo(const LayoutCase& c, std::ostream* out) {
  *out << "r (" << c.r1 << ", " << c.r2 << "), switching " << c.switching << ", linear "
       << c.linear;
}

INSTANTIATE_TEST_SUITE_P(StepsSegmentsAndR, SharedEffectWholeFitTest,
                         ::testing::ValuesIn(kLayouts));

// The default fit lands on the maximum, which a fit run to rises of 1e-14 (threshold 1e-10) finds:
// its log-likelihood below that fit's by less than its own stop rise, 5e-7 (the build forming every
// step's subject terms afresh stopped 1.2e-7 and 1.4e-7 below), and no higher; sigma^2 and the
// coefficients within 1e-4 relative of the maximum's (a thousandth of their standard errors).
// Terms carried from one step to the next after the other type or sigma moved would move the fit
// off it.
TEST_F(SharedEffectFitTest, DefaultFitReachesTheTightFitsMaximum) {
  const LayoutCase layouts[] = {{0.0, 0.0, false, false}, {0.5, 1.0, true, false}};
  for (const LayoutCase& c : layouts) {
    SCOPED_TRACE(testing::PrintToString(c));
    Layout layout;
    BuildLayout(300, 5, c.r1, c.r2, c.switching, c.linear, &layout);
    struct Fit {
      double log_likelihood = 0.0;
      double sigma_squared = 0.0;
      vector<DependentCovariateEstimates> estimates;
    };
    Fit fits[2];
    const double thresholds[2] = {0.005, 1e-10};
    for (int f = 0; f < 2; ++f) {
      int iterations = 0;
      ASSERT_EQ(FitToMaximumAsTheEm(thresholds[f], 10, 100000, layout.input, &iterations,
                                    &fits[f].log_likelihood, &fits[f].sigma_squared,
                                    &fits[f].estimates, nullptr),
                0);
    }
    const Fit& fit = fits[0];
    const Fit& tight = fits[1];
    EXPECT_GE(fit.log_likelihood, tight.log_likelihood - 5e-7);
    EXPECT_LE(fit.log_likelihood, tight.log_likelihood + 1e-9);
    EXPECT_NEAR(fit.sigma_squared, tight.sigma_squared, 1e-4 * tight.sigma_squared);
    for (int k = 0; k < 2; ++k) {
      for (int u = 0; u < fit.estimates[k].beta_.size(); ++u) {
        const double expected = tight.estimates[k].beta_(u);
        EXPECT_NEAR(fit.estimates[k].beta_(u), expected, 1e-4 * std::abs(expected))
            << k << " " << u;
      }
    }
  }
}

// Without forced right-censoring, an event type whose intervals reach beyond its largest left end
// (every subject there has its event) has its maximum at survival 0 beyond that end: each such
// subject's term is its survival to L, as when forcing makes it right-censored at L. So the
// Newton road, holding that jump at infinity, ends where the forced fit does (the same
// log-likelihood, coefficients, sigma^2 and hazard before that time) and carries the jump as
// +infinity; r > 0 included, which only creeps towards an infinite hazard.
TEST_F(SharedEffectFitTest, JumpHeldAtInfinityEndsAtTheForcedFitsMaximum) {
  const file_reader_utils::TimeDepIntervalCensoredData data = RandomData(60, 31);
  const vector<double> r = {0.5, 1.0};
  struct Fit {
    vector<DependentCovariateInfo> input;
    vector<DependentCovariateEstimates> estimates;
    double sigma_squared = 0.0;
    double log_likelihood = 0.0;
  };
  Fit fits[2];
  vector<int64_t> held(2, -1);
  for (int forced = 0; forced < 2; ++forced) {
    Fit& fit = fits[forced];
    Engine::force_one_right_censored_ = forced == 1;
    ASSERT_TRUE(Engine::InitializeInput(r, data, &fit.input));
    if (!forced) {
      vector<CompactMultivariateEventType> event_types;
      ASSERT_TRUE(BuildCompactInput(fit.input, &event_types));
      for (size_t k = 0; k < 2; ++k) held[k] = InfiniteJumpOf(event_types[k].data_);
    }
    int iterations = 0;
    ASSERT_EQ(FitToMaximumAsTheEm(1e-6, 10, 10000, fit.input, &iterations, &fit.log_likelihood,
                                  &fit.sigma_squared, &fit.estimates, nullptr),
              0);
  }
  // The data hold such a jump in at least one event type, or the test shows nothing.
  ASSERT_TRUE(held[0] >= 0 || held[1] >= 0);
  EXPECT_NEAR(fits[0].log_likelihood, fits[1].log_likelihood, 1e-6);
  EXPECT_NEAR(fits[0].sigma_squared, fits[1].sigma_squared, 1e-3);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const DependentCovariateEstimates& free = fits[0].estimates[k];
    const DependentCovariateEstimates& forced = fits[1].estimates[k];
    EXPECT_LT((free.beta_ - forced.beta_).cwiseAbs().maxCoeff(), 1e-3);
    // The forced fit keeps the times up to the largest left end.
    const int64_t common = held[k] >= 0 ? held[k] : free.lambda_.size();
    ASSERT_EQ(forced.lambda_.size(), common);
    double free_cumulative = 0.0;
    double forced_cumulative = 0.0;
    for (int64_t m = 0; m < common; ++m) {
      free_cumulative += free.lambda_(m);
      forced_cumulative += forced.lambda_(m);
      EXPECT_NEAR(free_cumulative, forced_cumulative, 1e-3 * (1.0 + forced_cumulative)) << m;
    }
    if (held[k] < 0) continue;
    EXPECT_EQ(free.lambda_(held[k]), std::numeric_limits<double>::infinity());
    for (int64_t m = held[k] + 1; m < free.lambda_.size(); ++m) EXPECT_EQ(free.lambda_(m), 0.0);
  }
}

// The covariance's profile likelihoods, each stopped where what is left of its rise is below
// 1e-7 and trying no step that promises less, give the standard errors of the same profiles run
// to rises of 1e-12 (their stop at a convergence threshold of 1e-8), with both event types at
// r = 0 and with one at r > 0. On these 200 subjects the looser stop leaves them within 2.2e-5
// (sigma^2's; the coefficients' within 1.4e-5).
TEST_F(SharedEffectFitTest, CovarianceHoldsTheTightProfilesStandardErrors) {
  Engine::force_one_right_censored_ = true;
  const double r_cases[][2] = {{0.0, 0.0}, {0.0, 0.5}};
  for (const auto& r : r_cases) {
    SCOPED_TRACE(testing::Message() << "r (" << r[0] << ", " << r[1] << ")");
    Layout layout;
    BuildLayout(200, 31, r[0], r[1], false, false, &layout);
    vector<DependentCovariateEstimates> estimates;
    double sigma_squared = 0.0;
    double log_likelihood = 0.0;
    int iterations = 0;
    ASSERT_EQ(FitToMaximumAsTheEm(1e-8, 10, 1000, layout.input, &iterations, &log_likelihood,
                                  &sigma_squared, &estimates, nullptr),
              0);
    Eigen::MatrixXd variance;
    Eigen::MatrixXd tight;
    ASSERT_EQ(Engine::CovarianceAtMaximum(0.005, 10, 1000, layout.input, estimates, sigma_squared,
                                          &variance),
              0);
    ASSERT_EQ(
        Engine::CovarianceAtMaximum(1e-8, 10, 1000, layout.input, estimates, sigma_squared, &tight),
        0);
    for (int c = 0; c < 6; ++c) {
      const double error = std::sqrt(tight(c, c));
      EXPECT_NEAR(std::sqrt(variance(c, c)), error, 1e-4 * error) << c;
    }
  }
}

// A covariate in units 10,000 times larger (raw units, not standardized) is the same model with
// its coefficient divided by 10,000: the covariance follows, the variance of that coefficient
// divided by 10^8 and every other entry as it was, within what the profile steps' sizes change:
// its step is scaled to the covariate's spread, and the outer products of 200 subjects' score
// differences move by a few hundredths with a step's size (one step for every coefficient would
// move the log hazard by thousands across this covariate and fail).
TEST_F(SharedEffectFitTest, CovarianceFollowsACovariatesUnits) {
  // As the program reads data: intervals ending beyond the largest left end right-censored.
  Engine::force_one_right_censored_ = true;
  Layout layout;
  BuildLayout(200, 31, 0.0, 0.5, false, false, &layout);
  // Type 1's first covariate in its own units, then in units 1e4 and 1e5 times smaller (raw
  // units: its spread then dwarfs the others').
  const double units[3] = {1.0, 1e4, 1e5};
  Eigen::MatrixXd variance[3];
  double first_coefficient[3];
  for (int u = 0; u < 3; ++u) {
    vector<DependentCovariateInfo> input = layout.input;
    for (auto& subject : input[0].x_) subject.first(0) *= units[u];
    vector<DependentCovariateEstimates> estimates;
    double sigma_squared = 0.0;
    double log_likelihood = 0.0;
    int iterations = 0;
    ASSERT_EQ(FitToMaximumAsTheEm(0.005, 10, 1000, input, &iterations, &log_likelihood,
                                  &sigma_squared, &estimates, &variance[u]),
              0)
        << units[u];
    ASSERT_EQ(variance[u].rows(), 6);
    first_coefficient[u] = estimates[0].beta_(0) * units[u];
    Eigen::VectorXd back = Eigen::VectorXd::Ones(6);
    back(0) = units[u];
    variance[u] = back.asDiagonal() * variance[u] * back.asDiagonal();
  }
  for (int u = 1; u < 3; ++u) {
    EXPECT_NEAR(first_coefficient[u], first_coefficient[0], 1e-4) << units[u];
  }
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      const double scale = std::sqrt(variance[0](r, r) * variance[0](c, c));
      // Both raw-unit fits take the same step in the covariate's own units: one covariance.
      EXPECT_NEAR(variance[2](r, c), variance[1](r, c), 1e-3 * scale) << r << ", " << c;
      // Against equal steps on every coefficient, steps scaled to the spreads change the
      // outer-product estimate at the order of the step (here a sixth at most), not by the
      // factor of 1e4 an unscaled step would.
      EXPECT_NEAR(variance[1](r, c), variance[0](r, c), 0.25 * scale) << r << ", " << c;
    }
  }
}

}  // namespace
}  // namespace regression
