/*
 * Exercises the regression result records from outside: deriving secondary columns, merging two
 * records into one, and rendering them as text. Most cases start from one small two-estimate
 * record whose derived values were worked out by hand, then alter a single member and check both
 * the return value and what a refused call left behind. That leftover state is part of the
 * contract here, because several routines stop half way and keep what they already wrote. Messages
 * and rendered text are compared character by character, so a change to wording, tabs or number
 * format has to be made in the expected strings too. The tests share no mutable state and can run
 * in any order.
 */
#include "MathUtils/summary_statistics.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {
namespace {

using file_reader_utils::AnalysisParams;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using file_reader_utils::SummaryStatisticsPrintOptions;

// Expected z value when a positive estimate is divided by a standard error of 0.
const double kInf = std::numeric_limits<double>::infinity();

// Two-sided standard normal p-value from the C library, independent of the gamma routines.
double NormalTwoSided(const double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }

// The record of estimates (1, -2) with variances (4, 1), completed by hand.
SummaryStatistics HandCompletedPair() {
  // Each derived entry follows from estimate and variance: for entry 0 the standard error is
  // sqrt(4) = 2 and z is 1 / 2 = 0.5, for entry 1 they are 1 and -2 / 1 = -2. Many expected
  // strings and sums below rest on these numbers, so changing one here breaks tests far away.
  SummaryStatistics s;
  s.estimates_ = {1.0, -2.0};
  s.variances_ = {4.0, 1.0};
  s.estimates_squared_ = {1.0, 4.0};
  s.standard_errors_ = {2.0, 1.0};
  s.t_statistics_ = {0.5, -2.0};
  s.p_values_ = {NormalTwoSided(0.5), NormalTwoSided(2.0)};
  // The full width is 2 * 1.959963985 * standard error, so 3.919927969 for an error of 1 and twice
  // that for 2. The literals are rounded to nine decimals, which is why they are compared with a
  // tolerance and not exactly.
  s.ci_widths_ = {7.839855938, 3.919927969};
  // Completion does not derive this matrix, so it is set by hand. It must be 2 x 2 to fit the two
  // estimates, but its diagonal (1, 1) deliberately has nothing to do with variances_ (4, 1).
  s.info_matrix_ = Eigen::MatrixXd::Identity(2, 2);
  return s;
}

// ---- Completion ------------------------------------------------------------------------------

TEST(SummaryStatisticsTest, StandardCompletionDerivesEveryColumn) {
  // Only the two inputs are set; the derived vectors start empty, so the routine has to size them
  // itself.
  SummaryStatistics s;
  s.estimates_ = {1.0, -2.0};
  s.variances_ = {4.0, 1.0};
  // A fatal assertion, because the loop below indexes the derived vectors, which could still be
  // empty if completion had failed.
  ASSERT_TRUE(CompleteStandardSummaryStatistics(&s));
  const SummaryStatistics want = HandCompletedPair();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(s.estimates_squared_[i], want.estimates_squared_[i]) << i;
    EXPECT_DOUBLE_EQ(s.standard_errors_[i], want.standard_errors_[i]) << i;
    EXPECT_DOUBLE_EQ(s.t_statistics_[i], want.t_statistics_[i]) << i;
    EXPECT_NEAR(s.p_values_[i], want.p_values_[i], 1e-9) << i;
    EXPECT_NEAR(s.ci_widths_[i], want.ci_widths_[i], 1e-9) << i;
  }
  // About 0.617 and 0.0455.
  EXPECT_NEAR(s.p_values_[0], 0.6170750774519738, 1e-9);
  // Literal p-values back up the loop above, where an error shared by the helper and the routine
  // would cancel out and go unnoticed.
  EXPECT_NEAR(s.p_values_[1], 0.04550026389635842, 1e-9);
}

// Only a variance that compares below 0 is refused, so 0 and NaN must run through the arithmetic
// and come out as the IEEE results.
TEST(SummaryStatisticsTest, StandardCompletionEdgeVariances) {
  // Zero variance: se and width 0, z infinite; the p-value is its limit 0, not a process exit.
  SummaryStatistics zero;
  zero.estimates_ = {3.0};
  zero.variances_ = {0.0};
  ASSERT_TRUE(CompleteStandardSummaryStatistics(&zero));
  EXPECT_EQ(zero.standard_errors_[0], 0.0);
  EXPECT_EQ(zero.ci_widths_[0], 0.0);
  // 3 / 0 gives positive infinity; the sign comes from the estimate.
  EXPECT_EQ(zero.t_statistics_[0], kInf);
  EXPECT_EQ(zero.p_values_[0], 0.0);

  // 0 / 0 and a NaN variance pass the negative test and propagate NaN.
  SummaryStatistics nan;
  // Entry 0 has a standard error of 0, so its z is 0 / 0. Entry 1 gets past the check because NaN
  // < 0 is false, and the square root then carries the NaN into the error, z and width.
  nan.estimates_ = {0.0, 1.0};
  nan.variances_ = {0.0, std::nan("")};
  ASSERT_TRUE(CompleteStandardSummaryStatistics(&nan));
  EXPECT_TRUE(std::isnan(nan.t_statistics_[0]));
  EXPECT_TRUE(std::isnan(nan.p_values_[0]));
  EXPECT_TRUE(std::isnan(nan.standard_errors_[1]));
  EXPECT_TRUE(std::isnan(nan.t_statistics_[1]));
  EXPECT_TRUE(std::isnan(nan.ci_widths_[1]));

  // Empty input empties the derived vectors.
  SummaryStatistics empty;
  // Stale entries of different lengths show that each vector is shrunk to the number of estimates,
  // here 0. Having no estimates counts as success, not as a failure.
  empty.estimates_squared_ = {1.0};
  empty.p_values_ = {1.0, 2.0};
  ASSERT_TRUE(CompleteStandardSummaryStatistics(&empty));
  EXPECT_TRUE(empty.estimates_squared_.empty());
  EXPECT_TRUE(empty.p_values_.empty());
}

// Entries are completed one at a time, so a refusal at index 1 leaves index 0 finished, index 1
// begun and index 2 as the resize left it.
TEST(SummaryStatisticsTest, StandardCompletionStopsAtNegativeVariance) {
  SummaryStatistics s;
  s.estimates_ = {2.0, 3.0, 4.0};
  s.variances_ = {1.0, -1.0, 1.0};
  s.standard_errors_ = {7.0, 7.0, 7.0, 7.0};  // longer than n: truncated, kept entries survive
  EXPECT_FALSE(CompleteStandardSummaryStatistics(&s));
  // Traced by entry: 2 * 2 = 4 is complete, 3 * 3 = 9 is written before the variance -1 is looked
  // at, and the third square keeps the 0 that the resize filled in. The standard errors keep their
  // old 7 from the refused entry on, while z, which began empty, shows 0 there.
  EXPECT_EQ(s.estimates_squared_, (std::vector<double>{4.0, 9.0, 0.0}));
  EXPECT_EQ(s.standard_errors_, (std::vector<double>{1.0, 7.0, 7.0}));
  EXPECT_EQ(s.t_statistics_, (std::vector<double>{2.0, 0.0, 0.0}));
  EXPECT_EQ(s.ci_widths_.size(), 3u);

  // The lengths are compared before anything is resized. The lone 5 in p_values_ and the still
  // empty squares would reveal a resize that came too early.
  SummaryStatistics mismatch;
  mismatch.estimates_ = {1.0, 2.0};
  mismatch.variances_ = {1.0};
  mismatch.p_values_ = {5.0};
  EXPECT_FALSE(CompleteStandardSummaryStatistics(&mismatch));
  EXPECT_EQ(mismatch.p_values_, (std::vector<double>{5.0}));
  EXPECT_TRUE(mismatch.estimates_squared_.empty());

  EXPECT_FALSE(CompleteStandardSummaryStatistics(nullptr));
}

// Both scalar completions follow the same rule, so one table drives them with the same inputs.
TEST(SummaryStatisticsTest, LogRankAndPetoCompletion) {
  struct Case {
    double value;
    double variance;
    bool ok;
    double squared;
    double se;  // expected; the old value 9 when refused
  };
  // The rows cover an ordinary variance, a variance of 0, which is accepted and gives an error of
  // 0, and a negative one. In the last row the square 2 * 2 = 4 is already stored when the call
  // refuses, but the standard error keeps its earlier 9.
  const Case cases[] = {
      {3.0, 4.0, true, 9.0, 2.0},
      {-0.5, 0.0, true, 0.25, 0.0},
      {2.0, -1.0, false, 4.0, 9.0},
  };
  for (const Case& c : cases) {
    // A new record for each row keeps a value written by one case from passing as the result of
    // the next. The preset 9 tells an untouched standard error apart from a computed one.
    SummaryStatistics s;
    s.log_rank_statistic_ = c.value;
    s.log_rank_variance_ = c.variance;
    s.log_rank_standard_error_ = 9.0;
    s.peto_estimate_ = c.value;
    s.peto_variance_ = c.variance;
    s.peto_standard_error_ = 9.0;
    EXPECT_EQ(CompleteLogRankSummaryStatistics(&s), c.ok) << c.value;
    EXPECT_EQ(CompletePetoSummaryStatistics(&s), c.ok) << c.value;
    EXPECT_EQ(s.log_rank_statistic_squared_, c.squared) << c.value;
    EXPECT_EQ(s.log_rank_standard_error_, c.se) << c.value;
    EXPECT_EQ(s.peto_estimate_squared_, c.squared) << c.value;
    EXPECT_EQ(s.peto_standard_error_, c.se) << c.value;
  }
  EXPECT_FALSE(CompleteLogRankSummaryStatistics(nullptr));
  EXPECT_FALSE(CompletePetoSummaryStatistics(nullptr));
}

// Checks that the flags alone decide which completions run, and that they run in the order
// standard, log-rank, Peto.
TEST(SummaryStatisticsTest, CompletionByAnalysisFlags) {
  AnalysisParams none;
  // The standard analysis is on by default and has to be switched off to select nothing. Selecting
  // nothing is a success that leaves the record as it was.
  none.standard_ = false;
  SummaryStatistics s;
  s.estimates_ = {1.0};
  s.variances_ = {1.0};
  s.log_rank_statistic_ = 2.0;
  s.log_rank_variance_ = 4.0;
  EXPECT_TRUE(CompleteSummaryStatistics(none, &s));
  EXPECT_TRUE(s.standard_errors_.empty());
  EXPECT_EQ(s.log_rank_statistic_squared_, 0.0);

  // Only Peto, negative variance: false after the square is written.
  AnalysisParams peto = none;
  peto.peto_ = true;
  s.peto_estimate_ = 3.0;
  s.peto_variance_ = -1.0;
  EXPECT_FALSE(CompleteSummaryStatistics(peto, &s));
  EXPECT_EQ(s.peto_estimate_squared_, 9.0);

  // A failing standard part stops the log-rank part.
  AnalysisParams all;
  // standard_ keeps its default of true, so the standard part runs first. Its variance of -1 ends
  // the call before the log-rank square, which would be 4, can be stored.
  all.log_rank_ = true;
  all.peto_ = true;
  SummaryStatistics bad;
  bad.estimates_ = {1.0};
  bad.variances_ = {-1.0};
  bad.log_rank_statistic_ = 2.0;
  bad.log_rank_variance_ = 4.0;
  EXPECT_FALSE(CompleteSummaryStatistics(all, &bad));
  EXPECT_EQ(bad.log_rank_statistic_squared_, 0.0);

  // With the standard variance repaired, the same half-completed record goes through all three
  // parts, so completion can be repeated on a record it refused before. The errors are sqrt(4) = 2
  // and sqrt(1) = 1.
  bad.variances_ = {1.0};
  bad.peto_variance_ = 1.0;
  EXPECT_TRUE(CompleteSummaryStatistics(all, &bad));
  EXPECT_EQ(bad.log_rank_standard_error_, 2.0);
  EXPECT_EQ(bad.peto_standard_error_, 1.0);
  EXPECT_FALSE(CompleteSummaryStatistics(all, nullptr));
}

// ---- Merging ---------------------------------------------------------------------------------

TEST(SummaryStatisticsTest, MergeIntoEmptyTargetNamesTheEstimates) {
  // A default record is not a neutral starting point for a sum: its vectors have length 0 and do
  // not match two estimates. To accumulate records, the target must already have the right sizes,
  // for instance by copying the first one.
  SummaryStatistics target;
  std::string error = "old text";
  EXPECT_FALSE(AddStandardSummaryStatistics(HandCompletedPair(), &target, &error));
  // The incoming size comes first in the message, then the target's. The old text is gone because
  // the size checks replace the string.
  EXPECT_EQ(error, "estimates size mismatch (2 vs. 0)");
  EXPECT_TRUE(target.estimates_.empty());
  // A null message pointer only suppresses the text; the refusal stays the same.
  EXPECT_FALSE(AddStandardSummaryStatistics(HandCompletedPair(), &target, nullptr));
  EXPECT_FALSE(AddStandardSummaryStatistics(HandCompletedPair(), nullptr, &error));
}

// Each row damages one member of the incoming record and names the check that must notice it,
// together with the exact message.
TEST(SummaryStatisticsTest, SanityChecksReportFirstMismatch) {
  struct Case {
    const char* name;
    std::function<void(SummaryStatistics*)> change_incoming;
    std::function<bool(const SummaryStatistics&, const SummaryStatistics&, std::string*)> check;
    const char* message;
  };
  // The three checks have the same signature, so they can sit in one table as plain function
  // pointers.
  const auto standard = SanityCheckCompatibleStandardSummaryStatistics;
  const auto robust = SanityCheckCompatibleRobustSummaryStatistics;
  const auto log_rank = SanityCheckCompatibleLogRankAndPetoSummaryStatistics;
  // The checks look at lengths and shapes only. That matters because Eigen's resize to a different
  // number of coefficients leaves their values undefined, so nothing here may read them.
  const Case cases[] = {
      {"squares", [](SummaryStatistics* s) { s->estimates_squared_.push_back(1.0); }, standard,
       "estimates_squared size mismatch (3 vs. 2)"},
      {"se", [](SummaryStatistics* s) { s->standard_errors_.pop_back(); }, standard,
       "SEE size mismatch (1 vs 2)"},
      {"t", [](SummaryStatistics* s) { s->t_statistics_.clear(); }, standard,
       "t-statistic size mismatch (0 vs 2)"},
      {"p", [](SummaryStatistics* s) { s->p_values_.resize(4); }, standard,
       "p_values size mismatch (4 vs 2)"},
      {"info rows", [](SummaryStatistics* s) { s->info_matrix_.resize(3, 2); }, standard,
       "Info Matrix num rows mismatch (3 vs 2)"},
      {"info cols", [](SummaryStatistics* s) { s->info_matrix_.resize(2, 5); }, standard,
       "Info Matrix num cols mismatch (5 vs 2)"},
      // Rows are compared before columns.
      {"info both", [](SummaryStatistics* s) { s->info_matrix_.resize(1, 1); }, standard,
       "Info Matrix num rows mismatch (1 vs 2)"},
      {"w rows", [](SummaryStatistics* s) { s->w_vectors_.resize(1, 3); }, robust,
       "W-Vectors num rows mismatch (1 vs 2)"},
      {"w cols", [](SummaryStatistics* s) { s->w_vectors_.resize(2, 1); }, robust,
       "W-Vectors num cols mismatch (1 vs 3)"},
      {"robust rows", [](SummaryStatistics* s) { s->robust_variance_.resize(0, 2); }, robust,
       "Robust Variance num rows mismatch (0 vs 2)"},
      {"robust cols", [](SummaryStatistics* s) { s->robust_variance_.resize(2, 3); }, robust,
       "Robust Variance num cols mismatch (3 vs 2)"},
      {"log-rank rows", [](SummaryStatistics* s) { s->log_rank_w_vectors_.resize(4, 1); }, log_rank,
       "Log-Rank W-Vectors num rows mismatch (4 vs 1)"},
      {"log-rank cols", [](SummaryStatistics* s) { s->log_rank_w_vectors_.resize(1, 0); }, log_rank,
       "Log-Rank W-Vectors num cols mismatch (0 vs 1)"},
  };
  // The W-vectors are 2 x 3 and not square, so a check that mixed up rows and columns would report
  // different numbers.
  SummaryStatistics target = HandCompletedPair();
  target.w_vectors_ = Eigen::MatrixXd::Zero(2, 3);
  target.robust_variance_ = Eigen::MatrixXd::Zero(2, 2);
  target.log_rank_w_vectors_ = Eigen::MatrixXd::Zero(1, 1);
  for (const Case& c : cases) {
    // The unchanged copy must pass first; this proves that the later failure comes from the one
    // change and not from the setup.
    SummaryStatistics incoming = target;
    std::string error;
    EXPECT_TRUE(c.check(incoming, target, &error)) << c.name;
    c.change_incoming(&incoming);
    error = "replaced";
    EXPECT_FALSE(c.check(incoming, target, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_FALSE(c.check(incoming, target, nullptr)) << c.name;
  }
}

TEST(SummaryStatisticsTest, WholeRecordMergeSumsEveryMergedMember) {
  // The matrices get 1, 2 and 3 and the scalars 1 to 4, so a member added into the wrong neighbour
  // would give a visibly different sum.
  SummaryStatistics target = HandCompletedPair();
  target.num_iterations_ = 7;
  target.w_vectors_ = Eigen::MatrixXd::Constant(2, 3, 1.0);
  target.robust_variance_ = Eigen::MatrixXd::Constant(2, 2, 2.0);
  target.log_rank_w_vectors_ = Eigen::MatrixXd::Constant(1, 2, 3.0);
  target.log_rank_statistic_ = 1.0;
  target.log_rank_variance_ = 2.0;
  target.peto_estimate_ = 3.0;
  target.peto_standard_error_ = 4.0;
  target.score_method_ci_lower_ = 0.25;
  target.fraction_alive_ = {FractionAlive(1, 10, 0.5), FractionAlive(11, 20, -1.0)};
  // Copying the target makes each merged member simply double. The members changed next are those
  // with a sum of its own to check or those that must stay out of the merge.
  SummaryStatistics incoming = target;
  // The incoming iterations, widths and score bound differ from the target's, so adding or copying
  // them would show in the checks at the end.
  incoming.num_iterations_ = 3;
  incoming.ci_widths_ = {100.0, 100.0};
  incoming.score_method_ci_lower_ = 9.0;
  incoming.fraction_alive_ = {FractionAlive(1, 10, 0.25), FractionAlive(11, 20, -1.0)};

  std::string error;
  ASSERT_TRUE(AddSummaryStatistics(true, true, true, incoming, &target, &error)) << error;
  // The summed record no longer obeys the relations of a completed one. For entry 1 the estimate
  // is -4 and the standard error 2, whose ratio is -2, yet the stored z is -4; likewise the stored
  // square is 8, not 16. Code that needs consistent derived values has to compute them anew after
  // merging.
  EXPECT_EQ(target.estimates_, (std::vector<double>{2.0, -4.0}));
  EXPECT_EQ(target.estimates_squared_, (std::vector<double>{2.0, 8.0}));
  EXPECT_EQ(target.variances_, (std::vector<double>{8.0, 2.0}));
  EXPECT_EQ(target.standard_errors_, (std::vector<double>{4.0, 2.0}));
  EXPECT_EQ(target.t_statistics_, (std::vector<double>{1.0, -4.0}));
  EXPECT_DOUBLE_EQ(target.p_values_[1], 2.0 * NormalTwoSided(2.0));
  EXPECT_TRUE(target.info_matrix_.isApprox(2.0 * Eigen::MatrixXd::Identity(2, 2)));
  EXPECT_TRUE(target.w_vectors_.isApprox(Eigen::MatrixXd::Constant(2, 3, 2.0)));
  EXPECT_TRUE(target.robust_variance_.isApprox(Eigen::MatrixXd::Constant(2, 2, 4.0)));
  EXPECT_TRUE(target.log_rank_w_vectors_.isApprox(Eigen::MatrixXd::Constant(1, 2, 6.0)));
  EXPECT_EQ(target.log_rank_statistic_, 2.0);
  EXPECT_EQ(target.log_rank_variance_, 4.0);
  EXPECT_EQ(target.peto_estimate_, 6.0);
  EXPECT_EQ(target.peto_standard_error_, 8.0);
  // Never merged.
  EXPECT_EQ(target.num_iterations_, 7);
  EXPECT_EQ(target.ci_widths_, HandCompletedPair().ci_widths_);
  EXPECT_EQ(target.score_method_ci_lower_, 0.25);
  // A negative (unavailable) fraction is summed like any other.
  EXPECT_EQ(std::get<2>(target.fraction_alive_[0]), 0.75);
  EXPECT_EQ(std::get<2>(target.fraction_alive_[1]), -2.0);
  // A successful merge leaves the message string alone.
  EXPECT_EQ(error, "");
}

// Two default records do merge: all their lengths are 0, their matrices are 0 x 0, and equal sizes
// pass every check even when there is nothing to add.
TEST(SummaryStatisticsTest, EmptyRecordsMergeWithStandardFlagAlone) {
  SummaryStatistics target;
  EXPECT_TRUE(AddSummaryStatistics(true, false, false, SummaryStatistics(), &target, nullptr));
  EXPECT_TRUE(target.estimates_.empty());
  EXPECT_EQ(target.info_matrix_.size(), 0);
}

TEST(SummaryStatisticsTest, MergeRefusesUnequalVarianceLengths) {
  SummaryStatistics target = HandCompletedPair();
  SummaryStatistics incoming = target;
  // The standard sanity check does not compare variances_, so it would accept this pair. The merge
  // itself has to compare those lengths before it adds the vectors element by element.
  incoming.variances_.pop_back();
  std::string error;
  EXPECT_FALSE(AddStandardSummaryStatistics(incoming, &target, &error));
  EXPECT_EQ(error, "variances size mismatch (1 vs 2)");
  // The refusal comes before the first addition, so the estimates are not doubled.
  EXPECT_EQ(target.estimates_, HandCompletedPair().estimates_);
}

TEST(SummaryStatisticsTest, FractionAliveMismatches) {
  // The estimate vectors stay empty on both sides, so the standard merge passes trivially and the
  // call reaches the partition step under test.
  SummaryStatistics target;
  target.fraction_alive_ = {FractionAlive(1, 9, 0.5), FractionAlive(10, 20, 0.5)};
  SummaryStatistics incoming;
  incoming.fraction_alive_ = {FractionAlive(1, 10, 0.25)};
  // The partition messages are appended, unlike the size checks, which replace the string. The
  // prefix must therefore survive.
  std::string error = "kept\n";
  EXPECT_FALSE(AddSummaryStatistics(true, false, false, incoming, &target, &error));
  EXPECT_EQ(error, "kept\nERROR in merging fraction_alive_: Mismatching sizes (1 vs. 2).\n");

  // The numbers of partitions now agree and the first range matches, so the mismatch is found only
  // at the second, which starts at 11 and not at 10. The message counts partitions from 1.
  incoming.fraction_alive_ = {FractionAlive(1, 9, 0.25), FractionAlive(11, 20, 0.25)};
  error.clear();
  EXPECT_FALSE(AddSummaryStatistics(true, false, false, incoming, &target, &error));
  EXPECT_EQ(error,
            "ERROR in merging fraction_alive_: Mismatching ranges for parition 2: [11, 20] vs. "
            "[10, 20].\n");
  // Not transactional: partition 1 was summed before partition 2 failed.
  EXPECT_EQ(std::get<2>(target.fraction_alive_[0]), 0.75);
  EXPECT_EQ(std::get<2>(target.fraction_alive_[1]), 0.5);

  // Here the ranges start alike and differ only in their last index, 10 against 9, so both ends
  // have to be compared.
  SummaryStatistics first;
  first.fraction_alive_ = {FractionAlive(1, 9, 0.5)};
  incoming.fraction_alive_ = {FractionAlive(1, 10, 0.25)};
  error.clear();
  EXPECT_FALSE(AddSummaryStatistics(true, false, false, incoming, &first, &error));
  EXPECT_EQ(error,
            "ERROR in merging fraction_alive_: Mismatching ranges for parition 1: [1, 10] vs. "
            "[1, 9].\n");
  EXPECT_FALSE(AddSummaryStatistics(true, false, false, incoming, &first, nullptr));
}

TEST(SummaryStatisticsTest, NamedValuesMergeKeyByKey) {
  SummaryStatistics target;
  // The keys are disjoint at first: "a" is created in the target with the incoming 1, and "b",
  // which the incoming record lacks, keeps its 2. The second merge finds "a" present and makes it
  // 1 + 1 = 2.
  target.named_values_ = {{"b", 2.0}};
  SummaryStatistics incoming;
  incoming.named_values_ = {{"a", 1.0}};
  ASSERT_TRUE(AddSummaryStatistics(AnalysisParams(), incoming, &target, nullptr));
  EXPECT_EQ(target.named_values_, (std::map<std::string, double>{{"a", 1.0}, {"b", 2.0}}));
  ASSERT_TRUE(AddSummaryStatistics(AnalysisParams(), incoming, &target, nullptr));
  EXPECT_EQ(target.named_values_, (std::map<std::string, double>{{"a", 2.0}, {"b", 2.0}}));
}

TEST(SummaryStatisticsTest, MergeFlagsSelectParts) {
  // Each part carries nonzero values, so a part that was merged without being selected would show
  // up as a doubled number.
  SummaryStatistics base = HandCompletedPair();
  base.w_vectors_ = Eigen::MatrixXd::Constant(1, 1, 1.0);
  base.robust_variance_ = Eigen::MatrixXd::Constant(2, 2, 1.0);
  base.log_rank_statistic_ = 1.0;
  base.peto_estimate_ = 1.0;
  base.fraction_alive_ = {FractionAlive(0, 4, 0.5)};
  base.named_values_ = {{"n", 1.0}};

  // Robust without standard is ignored; only partitions and named values are merged.
  SummaryStatistics target = base;
  ASSERT_TRUE(AddSummaryStatistics(false, false, true, base, &target, nullptr));
  EXPECT_EQ(target.estimates_, base.estimates_);
  EXPECT_EQ(target.robust_variance_(0, 0), 1.0);
  EXPECT_EQ(target.log_rank_statistic_, 1.0);
  EXPECT_EQ(std::get<2>(target.fraction_alive_[0]), 1.0);
  EXPECT_EQ(target.named_values_["n"], 2.0);

  // Settings form: Peto alone turns on the log-rank and Peto part.
  AnalysisParams peto;
  peto.standard_ = false;
  peto.peto_ = true;
  // The merge above changed the target, so it is set back to the base record before the next flags
  // are tried.
  target = base;
  ASSERT_TRUE(AddSummaryStatistics(peto, base, &target, nullptr));
  EXPECT_EQ(target.estimates_, base.estimates_);
  // The log-rank and Peto scalars belong to one merge step that either flag switches on. The
  // log-rank statistic therefore becomes 1 + 1 = 2 although log_rank_ itself is off.
  EXPECT_EQ(target.log_rank_statistic_, 2.0);
  EXPECT_EQ(target.peto_estimate_, 2.0);

  // A robust mismatch after the standard merge leaves the standard part summed.
  AnalysisParams robust;
  robust.robust_ = true;
  SummaryStatistics incoming = base;
  // The W-vectors still match, so the row count of the robust variance is the first mismatch
  // reported.
  incoming.robust_variance_.resize(1, 1);
  target = base;
  std::string error;
  EXPECT_FALSE(AddSummaryStatistics(robust, incoming, &target, &error));
  EXPECT_EQ(error, "Robust Variance num rows mismatch (1 vs 2)");
  // The standard part was already added when the robust part refused, and the partitions, which
  // come later, were not reached and still hold 0.5. A caller that needs the old target after a
  // failure must keep a copy.
  EXPECT_EQ(target.estimates_, (std::vector<double>{2.0, -4.0}));
  EXPECT_EQ(std::get<2>(target.fraction_alive_[0]), 0.5);
}

TEST(SummaryStatisticsTest, DualMerges) {
  DualStatistics target;
  // The three matrices have unrelated shapes on purpose: each is compared only with its
  // counterpart in the other record, not with its neighbours.
  target.b_matrix_ = Eigen::MatrixXd::Constant(2, 2, 1.0);
  target.dual_covariance_matrix_ = Eigen::MatrixXd::Constant(2, 3, 2.0);
  target.dual_correlation_matrix_ = Eigen::MatrixXd::Constant(1, 1, 3.0);
  // A separate copy serves as the incoming record, so the target is not added to itself, and it
  // later provides undamaged records for the failing cases.
  const DualStatistics base = target;
  ASSERT_TRUE(AddDualRobustStatistics(base, &target, nullptr));
  EXPECT_TRUE(target.b_matrix_.isApprox(Eigen::MatrixXd::Constant(2, 2, 2.0)));
  EXPECT_TRUE(target.dual_covariance_matrix_.isApprox(Eigen::MatrixXd::Constant(2, 3, 4.0)));
  EXPECT_TRUE(target.dual_correlation_matrix_.isApprox(Eigen::MatrixXd::Constant(1, 1, 6.0)));

  struct Case {
    const char* name;
    std::function<void(DualStatistics*)> change;
    const char* message;
  };
  // The covariance and correlation rows matter most for the check on the target: their mismatch is
  // found after b_matrix_ has already passed.
  const Case cases[] = {
      {"b rows", [](DualStatistics* d) { d->b_matrix_.resize(3, 2); },
       "Mismatch in num rows for B-Matrix (3 vs 2)"},
      {"b cols", [](DualStatistics* d) { d->b_matrix_.resize(2, 1); },
       "Mismatch in num cols for B-Matrix (1 vs 2)"},
      {"cov rows", [](DualStatistics* d) { d->dual_covariance_matrix_.resize(0, 3); },
       "Mismatch in num rows for Dual Covariance Matrix (0 vs 2)"},
      {"cov cols", [](DualStatistics* d) { d->dual_covariance_matrix_.resize(2, 2); },
       "Mismatch in num cols for Dual Covariance Matrix (2 vs 3)"},
      {"corr rows", [](DualStatistics* d) { d->dual_correlation_matrix_.resize(2, 1); },
       "Mismatch in num rows for Dual Correlation Matrix (2 vs 1)"},
  };
  for (const Case& c : cases) {
    DualStatistics incoming = base;
    c.change(&incoming);
    DualStatistics untouched = base;
    std::string error = "replaced";
    EXPECT_FALSE(AddDualRobustStatistics(incoming, &untouched, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    // Still equal to the base even when a later matrix is the one that differs, because all shapes
    // are compared before the first addition.
    EXPECT_TRUE(untouched.b_matrix_.isApprox(base.b_matrix_)) << c.name;
  }

  // The default -1 gets no special treatment in the merge: -1 + -1 is stored as -2.
  DualStatistics minus_one;
  minus_one.log_rank_b_ = -1.0;
  minus_one.log_rank_dual_correlation_ = 0.5;
  DualStatistics sum = minus_one;
  EXPECT_TRUE(AddDualLogRankStatistics(minus_one, &sum));
  EXPECT_EQ(sum.log_rank_b_, -2.0);
  EXPECT_EQ(sum.log_rank_dual_correlation_, 1.0);
  EXPECT_FALSE(AddDualLogRankStatistics(minus_one, nullptr));
  EXPECT_FALSE(AddDualRobustStatistics(minus_one, nullptr, nullptr));
}

// ---- Rendering -------------------------------------------------------------------------------

TEST(SummaryStatisticsTest, BlockTexts) {
  SummaryStatistics s;
  s.log_rank_statistic_ = 2.0;
  s.log_rank_variance_ = 4.0;
  s.log_rank_standard_error_ = 99.0;  // not used: z comes from the variance
  s.peto_estimate_ = 1.5;
  s.peto_variance_ = 0.25;
  s.peto_standard_error_ = 0.5;
  s.score_method_ci_lower_ = 0.1;
  s.score_method_ci_upper_ = 0.9;

  // Text already in the string must stay in front, since the builders append.
  std::string out = "pre|";
  // The z value is 2 / sqrt(4) = 1. The stored error of 99 would have given about 0.02.
  GetLogRankSummaryStatistics(s, &out);
  // p = 2 (1 - Phi(1)) = 0.317311.
  EXPECT_EQ(out,
            "pre|Log-Rank Statistics:\nStatistic\tVariance\tZ-Statistic\tp-value\n"
            "2.000000\t4.000000\t1.000000\t0.317311\n");

  out.clear();
  // This block uses the stored standard error and prints six significant digits, so 2.479982
  // appears as 2.47998, while the log-rank line above has six fixed decimals.
  GetPetoSummaryStatistics(s, &out);
  // 1.5 -/+ 1.9599639845 * 0.5.
  EXPECT_EQ(out,
            "Peto Statistics:\nEstimate\tVariance\tSE     \t95%_CI\n"
            "1.5\t0.25\t0.5\t[0.520018, 2.47998]\n");

  out.clear();
  GetScoreMethodSummaryStatistics(s, &out);
  EXPECT_EQ(out, "Score Method 95% Confidence Interval:\n[0.1, 0.9]\n");

  // With a null string the calls must simply return; there is no result to compare.
  GetLogRankSummaryStatistics(s, nullptr);
  GetPetoSummaryStatistics(s, nullptr);
  GetScoreMethodSummaryStatistics(s, nullptr);
}

TEST(SummaryStatisticsTest, LogRankLineIsNotCutForHugeValues) {
  SummaryStatistics s;
  // In fixed notation 1e300 takes 301 digits, the point and six decimals, 308 characters in all.
  // With a variance of 1 the z value is equally long, so the line comes to 636 characters.
  s.log_rank_statistic_ = 1e300;
  s.log_rank_variance_ = 1.0;
  std::string out;
  GetLogRankSummaryStatistics(s, &out);
  // The stream's fixed notation writes the same digits as the formatted print.
  std::ostringstream big;
  big << std::fixed << std::setprecision(6) << 1e300;
  const std::string values = big.str() + "\t1.000000\t" + big.str() + "\t0.000000\n";
  // Guards the test itself: if the expected line were shorter, it would no longer exercise a long
  // one.
  EXPECT_GT(values.size(), 512u);
  EXPECT_EQ(out, "Log-Rank Statistics:\nStatistic\tVariance\tZ-Statistic\tp-value\n" + values);
}

TEST(SummaryStatisticsTest, DefaultTable) {
  SummaryStatistics s = HandCompletedPair();
  std::string out;
  // Default options select estimate, variance, standard error, z and p-value; interval width,
  // robust columns and the covariance block have to be asked for. The empty title list yields the
  // X_ names.
  ASSERT_TRUE(GetStandardSummaryStatistics(SummaryStatisticsPrintOptions(), {}, s, &out));
  EXPECT_EQ(out,
            "Variable_Name\tEstimate\tVariance\tSE     \tZ-Statistic\tp-value\n"
            "X_0\t1.000000\t4.000000\t2.000000\t0.500000\t0.617075\n"
            "X_1\t-2.000000\t1.000000\t1.000000\t-2.000000\t0.045500\n"
            "\n");
}

TEST(SummaryStatisticsTest, TableColumnsAndCovarianceBlock) {
  SummaryStatistics s = HandCompletedPair();
  s.info_matrix_ << 4.0, 0.5, 0.5, 1.0;
  s.robust_variance_.resize(2, 2);
  // The diagonal is made of squares, 9 and 2.25, so the robust standard errors come out as exactly
  // 3 and 1.5.
  s.robust_variance_ << 9.0, 0.25, 0.25, 2.25;

  SummaryStatisticsPrintOptions none;
  // With these five off no value column is left, yet the name column and the closing blank line
  // remain.
  none.print_est_ = none.print_var_ = none.print_se_ = false;
  none.print_t_stat_ = none.print_p_value_ = false;
  std::string out;
  ASSERT_TRUE(GetStandardSummaryStatistics(none, {}, s, &out));
  EXPECT_EQ(out, "Variable_Name\nX_0\nX_1\n\n");

  SummaryStatisticsPrintOptions cov = none;
  // Without the robust flag the block is taken from info_matrix_. Its numbers use the short form
  // (0.5), whereas the table below always has six decimals.
  cov.print_cov_matrix_ = true;
  cov.print_ci_width_ = true;
  out.clear();
  ASSERT_TRUE(GetStandardSummaryStatistics(cov, {"Age", "Sex"}, s, &out));
  EXPECT_EQ(out,
            "Variance-Covariance Matrix:\n\t\tAge\tSex\n"
            "Age\t4\t0.5\n"
            "Sex\t0.5\t1\n"
            "\n"
            "Variable_Name\tCI_Width\n"
            "Age\t7.839856\n"
            "Sex\t3.919928\n"
            "\n");

  SummaryStatisticsPrintOptions robust = none;
  // This flag changes three things: the block shows robust_variance_ under another heading, a
  // Robust_Var column appears even with print_var_ off, and the standard error column holds the
  // root of the robust diagonal.
  robust.print_robust_var_ = true;
  robust.print_se_ = true;
  robust.print_cov_matrix_ = true;
  out.clear();
  ASSERT_TRUE(GetStandardSummaryStatistics(robust, {}, s, &out));
  EXPECT_EQ(out,
            "Robust Variance:\n\t\tX_0\tX_1\n"
            "X_0\t9\t0.25\n"
            "X_1\t0.25\t2.25\n"
            "\n"
            "Variable_Name\tRobust_Var\tRobust_SE\n"
            "X_0\t9.000000\t3.000000\n"
            "X_1\t2.250000\t1.500000\n"
            "\n");
}

TEST(SummaryStatisticsTest, TableRefusals) {
  const SummaryStatistics good = HandCompletedPair();
  SummaryStatisticsPrintOptions defaults;
  SummaryStatisticsPrintOptions robust_cov;
  robust_cov.print_robust_var_ = true;
  robust_cov.print_cov_matrix_ = true;
  SummaryStatisticsPrintOptions ci;
  ci.print_ci_width_ = true;

  struct Case {
    const char* name;
    SummaryStatisticsPrintOptions options;
    std::vector<std::string> titles;
    std::function<void(SummaryStatistics*)> change;
    const char* appended;  // what stays in out after the refusal
  };
  // The appended text shows when each check happens. The first four rows fail before anything is
  // written. For the others the header is built column by column and each size is tested just
  // before its own heading, so a missing p_values_ leaves the header up to Z-Statistic and no data
  // row.
  const Case cases[] = {
      {"no estimates", defaults, {}, [](SummaryStatistics* s) { s->estimates_.clear(); }, ""},
      {"short legend", defaults, {"A"}, [](SummaryStatistics*) {}, ""},
      {"long legend", defaults, {"A", "B", "C"}, [](SummaryStatistics*) {}, ""},
      {"empty robust cov", robust_cov, {}, [](SummaryStatistics*) {}, ""},
      {"short variances",
       defaults,
       {},
       [](SummaryStatistics* s) { s->variances_.pop_back(); },
       "Variable_Name\tEstimate"},
      {"short p",
       defaults,
       {},
       [](SummaryStatistics* s) { s->p_values_.clear(); },
       "Variable_Name\tEstimate\tVariance\tSE     \tZ-Statistic"},
      {"short ci",
       ci,
       {},
       [](SummaryStatistics* s) { s->ci_widths_.pop_back(); },
       "Variable_Name\tEstimate\tVariance\tSE     \tZ-Statistic\tp-value"},
      // The robust SE column still needs standard_errors_ of full length.
      {"robust se",
       robust_cov,
       {},
       [](SummaryStatistics* s) {
         // With the information matrix zeroed, the ones in the expected block can only come from
         // robust_variance_.
         s->info_matrix_.setZero();
         s->robust_variance_ = Eigen::MatrixXd::Identity(2, 2);
         s->standard_errors_.clear();
       },
       "Robust Variance:\n\t\tX_0\tX_1\nX_0\t1\t0\nX_1\t0\t1\n\n"
       "Variable_Name\tEstimate\tVariance\tRobust_Var"},
  };
  for (const Case& c : cases) {
    SummaryStatistics s = good;
    c.change(&s);
    std::string out;
    EXPECT_FALSE(GetStandardSummaryStatistics(c.options, c.titles, s, &out)) << c.name;
    EXPECT_EQ(out, c.appended) << c.name;
  }
  EXPECT_FALSE(GetStandardSummaryStatistics(defaults, {}, good, nullptr));

  // A negative robust variance stops in the middle of its row.
  SummaryStatistics negative = good;
  negative.robust_variance_ = Eigen::MatrixXd::Identity(2, 2);
  negative.robust_variance_(1, 1) = -4.0;
  SummaryStatisticsPrintOptions robust_se;
  robust_se.print_robust_var_ = true;
  std::string out;
  // Row X_0 is complete, and its z is the stored 0.5, not 1 / 1 from the robust error. In row X_1
  // the variance -4 is printed before its root is refused, so the text ends without a line break.
  EXPECT_FALSE(GetStandardSummaryStatistics(robust_se, {}, negative, &out));
  EXPECT_EQ(out,
            "Variable_Name\tEstimate\tVariance\tRobust_Var\tRobust_SE\tZ-Statistic\tp-value\n"
            "X_0\t1.000000\t4.000000\t1.000000\t1.000000\t0.500000\t0.617075\n"
            "X_1\t-2.000000\t1.000000\t-4.000000");
}

TEST(SummaryStatisticsTest, ResultsTextOfOneModel) {
  // One model with all blocks switched on fixes their order and the blank lines between them.
  ModelAndDataParams params;
  params.model_type_ = ModelType::MODEL_TYPE_RIGHT_CENSORED;
  params.legend_ = {"a", "b"};
  params.analysis_params_.log_rank_ = true;
  params.analysis_params_.peto_ = true;
  params.analysis_params_.score_method_ = true;
  // The value 1 selects the heading "Weighted"; another value is tried in the next test.
  params.kme_type_for_log_rank_ = 1;
  // A reference into params, so the flags cleared below take effect in the settings passed to the
  // printer.
  SummaryStatisticsPrintOptions& print = params.print_options_;
  print.print_var_ = print.print_se_ = print.print_t_stat_ = print.print_p_value_ = false;
  SummaryStatistics s = HandCompletedPair();
  s.num_iterations_ = 12;
  s.log_rank_statistic_ = 2.0;
  s.log_rank_variance_ = 4.0;
  s.peto_estimate_ = 1.5;
  s.peto_variance_ = 0.25;
  s.peto_standard_error_ = 0.5;
  s.score_method_ci_lower_ = 0.1;
  s.score_method_ci_upper_ = 0.9;

  std::string out = "kept|";
  ASSERT_TRUE(PrintSummaryStatistics(params, s, &out));
  EXPECT_EQ(out,
            "kept|Regression completed in 12 iterations.\n"
            "\n###################################################\n"
            "Cox Statistics:\nVariable_Name\tEstimate\na\t1.000000\nb\t-2.000000\n\n"
            "\nWeighted Log-Rank Statistics:\nStatistic\tVariance\tZ-Statistic\tp-value\n"
            "2.000000\t4.000000\t1.000000\t0.317311\n"
            "\nPeto Statistics:\nEstimate\tVariance\tSE     \t95%_CI\n"
            "1.5\t0.25\t0.5\t[0.520018, 2.47998]\n"
            "\nScore Method 95% Confidence Interval:\n[0.1, 0.9]\n");

  std::ostringstream stream;
  ASSERT_TRUE(PrintSummaryStatistics(stream, params, s));
  // The stream form writes only the new text, so the prefix kept in the string has to be put in
  // front before comparing.
  EXPECT_EQ("kept|" + stream.str(), out);
}

TEST(SummaryStatisticsTest, ResultsTextChoices) {
  const std::string separator = "\n###################################################\n";
  SummaryStatisticsPrintOptions est_only;
  est_only.print_var_ = est_only.print_se_ = est_only.print_t_stat_ = false;
  est_only.print_p_value_ = false;
  const std::string table = "Variable_Name\tEstimate\nX_0\t1.000000\nX_1\t-2.000000\n\n";

  struct Case {
    int model_type;
    int iterations;
    const char* word;
  };
  // The model types are given as numbers and cast, so values without a heading of their own can be
  // tried as well: 0, 4 and 9 print plain "Statistics:", and 5 and 6 share one word. The counts 0
  // and -3 show that the iterations line needs a value above 0.
  const Case cases[] = {{1, 1, "Linear "}, {2, 0, "Logistic "}, {3, -3, "Cox "}, {4, 0, ""},
                        {5, 0, "NPMLE "},  {6, 0, "NPMLE "},    {0, 0, ""},      {9, 0, ""}};
  for (const Case& c : cases) {
    ModelAndDataParams params;
    params.model_type_ = static_cast<ModelType>(c.model_type);
    params.print_options_ = est_only;
    SummaryStatistics s = HandCompletedPair();
    s.num_iterations_ = c.iterations;
    std::string out;
    ASSERT_TRUE(PrintSummaryStatistics(params, s, &out)) << c.model_type;
    const std::string head = c.iterations > 0 ? "Regression completed in 1 iterations.\n" : "";
    EXPECT_EQ(out, head + separator + c.word + "Statistics:\n" + table) << c.model_type;
  }

  // Standard off; unweighted log-rank for any kme type other than 1; score width alone.
  ModelAndDataParams params;
  // The record below has no estimates, which the table would refuse. The call succeeds because the
  // table and its heading are skipped entirely when the standard analysis is off.
  params.analysis_params_.standard_ = false;
  params.analysis_params_.log_rank_ = true;
  // The width flag is enough to print the interval, even though score_method_ is not set.
  params.analysis_params_.score_method_width_ = true;
  params.kme_type_for_log_rank_ = 2;
  SummaryStatistics s;
  s.log_rank_statistic_ = 2.0;
  s.log_rank_variance_ = 4.0;
  s.score_method_ci_lower_ = -1.0;
  s.score_method_ci_upper_ = 1.0;
  std::string out;
  ASSERT_TRUE(PrintSummaryStatistics(params, s, &out));
  EXPECT_EQ(out, separator +
                     "\nUnweighted Log-Rank Statistics:\nStatistic\tVariance\tZ-Statistic\t"
                     "p-value\n2.000000\t4.000000\t1.000000\t0.317311\n"
                     "\nScore Method 95% Confidence Interval:\n[-1, 1]\n");
}

TEST(SummaryStatisticsTest, ResultsTextFailsWithTheTable) {
  ModelAndDataParams params;
  // One title for two estimates makes the table refuse. The Peto block is selected as well but
  // comes after the table, so it must not appear.
  params.legend_ = {"only one"};
  params.analysis_params_.peto_ = true;
  SummaryStatistics s = HandCompletedPair();
  s.num_iterations_ = 2;
  std::string out;
  EXPECT_FALSE(PrintSummaryStatistics(params, s, &out));
  EXPECT_EQ(out,
            "Regression completed in 2 iterations.\n"
            "\n###################################################\n");
  EXPECT_FALSE(PrintSummaryStatistics(params, s, nullptr));

  // The string form above kept its first lines after the failure. The stream form builds the whole
  // text before writing, so the reader of the stream sees nothing of the failed attempt.
  std::ostringstream stream;
  EXPECT_FALSE(PrintSummaryStatistics(stream, params, s));
  EXPECT_EQ(stream.str(), "");
}

TEST(SummaryStatisticsTest, DualStatisticsText) {
  DualStatistics dual;
  dual.b_matrix_ = Eigen::MatrixXd::Identity(2, 2);
  dual.dual_covariance_matrix_ = Eigen::MatrixXd::Constant(1, 1, 0.5);
  dual.dual_correlation_matrix_ = Eigen::MatrixXd::Constant(1, 2, 2.0);

  struct Case {
    double b;
    double correlation;
    const char* tail;
  };
  // The limits are strict, so exactly -1 and -2 count as absent while -0.5 and -1.5 are printed.
  // The last row shows that the two values are judged separately: 0.25 is printed although -2.5 is
  // not.
  const Case cases[] = {
      {-1.0, -2.0, ""},
      {-0.5, -1.5, "Log-Rank B-Matrix: -0.5\nLog-Rank Dual Correlation: -1.5\n"},
      {0.25, -2.5, "Log-Rank B-Matrix: 0.25\n"},
  };
  for (const Case& c : cases) {
    dual.log_rank_b_ = c.b;
    dual.log_rank_dual_correlation_ = c.correlation;
    std::ostringstream stream;
    PrintDualStatistics(stream, dual);
    // Each matrix is followed by a blank line, and one more line break ends the output whether or
    // not log-rank lines precede it.
    EXPECT_EQ(stream.str(), std::string("B-Matrix:\n1 0\n0 1\n\n"
                                        "Dual Covariance Matrix:\n0.5\n\n"
                                        "Dual Correlation Matrix:\n2 2\n\n") +
                                c.tail + "\n")
        << c.b;
  }
  // A new record marks both log-rank values absent.
  std::ostringstream fresh;
  // The matrices are 0 x 0 here; only the absence of the log-rank lines is checked, not how empty
  // matrices are laid out.
  PrintDualStatistics(fresh, DualStatistics());
  EXPECT_EQ(fresh.str().find("Log-Rank"), std::string::npos);
}

}  // namespace
}  // namespace math_utils
