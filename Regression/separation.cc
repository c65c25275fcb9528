#include "Regression/separation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Below this a pivot or a reduced cost is the rounding of the tableau's sums (its entries are
// shares of unit rows).
constexpr double kPivotTolerance = 1e-11;
// The simplex's pivots at most: far more than a cone of a few dozen terms and a few hundred rows
// takes (Bland's rule never cycles); a guard, not a limit that decides anything.
constexpr int kMostPivots = 100000;
// A row that the direction breaks by less than this (the rows are of unit length, the direction's
// coordinates at most 1) is held: the rounding of the data's own sums.
constexpr double kRowTolerance = 1e-10;
// A row that the direction holds by more than this is held strictly: what the data's rounding
// cannot give.
constexpr double kStrictSlack = 1e-8;
// A row whose part in the space left by the equality rows is below this share of its length
// lies in their span: the direction cannot move it.
constexpr double kInSpan = 1e-9;
// Rows added to the programme in one round (the most broken first), and the rounds at most: each
// round adds rows it did not hold, so the rounds end; a programme of a few terms settles in a
// few dozen.
constexpr int kRowsPerRound = 4;
constexpr int kMostRounds = 400;

}  // namespace

bool MaximizeOverHomogeneousCone(const MatrixXd& rows, const VectorXd& c, VectorXd* u) {
  const int q = static_cast<int>(c.size());
  const int K = static_cast<int>(rows.cols());
  // Variables u+ (0 .. q - 1), u- (q .. 2q - 1) and the constraints' slacks; constraints
  // -a_k . (u+ - u-) <= 0 and u+_j <= 1, u-_j <= 1, whose slacks start as the basis (u = 0).
  const int m = K + 2 * q;
  const int columns = 2 * q + m;
  MatrixXd tableau = MatrixXd::Zero(m, columns + 1);
  std::vector<int> basis(m);
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < q; ++j) {
      tableau(k, j) = -rows(j, k);
      tableau(k, q + j) = rows(j, k);
    }
  }
  for (int j = 0; j < 2 * q; ++j) {
    tableau(K + j, j) = 1.0;
    tableau(K + j, columns) = 1.0;
  }
  for (int i = 0; i < m; ++i) {
    tableau(i, 2 * q + i) = 1.0;
    basis[i] = 2 * q + i;
  }
  // Reduced costs of the objective c . (u+ - u-).
  VectorXd cost = VectorXd::Zero(columns);
  for (int j = 0; j < q; ++j) {
    cost(j) = c(j);
    cost(q + j) = -c(j);
  }
  for (int pivots = 0;; ++pivots) {
    if (pivots >= kMostPivots) return false;
    // Bland's rule: the first column that raises the objective, and of the rows that bound it the
    // one whose basic variable comes first.
    int enter = -1;
    for (int j = 0; j < columns && enter < 0; ++j) {
      if (cost(j) > kPivotTolerance) enter = j;
    }
    if (enter < 0) break;
    int leave = -1;
    double best_ratio = std::numeric_limits<double>::infinity();
    for (int i = 0; i < m; ++i) {
      const double a = tableau(i, enter);
      if (a <= kPivotTolerance) continue;
      const double ratio = tableau(i, columns) / a;
      if (ratio < best_ratio - kPivotTolerance ||
          (ratio <= best_ratio + kPivotTolerance && leave >= 0 && basis[i] < basis[leave])) {
        best_ratio = std::min(best_ratio, ratio);
        leave = i;
      }
    }
    // The box bounds every column that raises the objective.
    if (leave < 0) return false;
    tableau.row(leave) /= tableau(leave, enter);
    for (int i = 0; i < m; ++i) {
      if (i != leave && tableau(i, enter) != 0.0) {
        tableau.row(i) -= tableau(i, enter) * tableau.row(leave);
      }
    }
    cost -= cost(enter) * tableau.row(leave).head(columns).transpose();
    basis[leave] = enter;
  }
  u->setZero(q);
  for (int i = 0; i < m; ++i) {
    const double value = tableau(i, columns);
    if (basis[i] < q) {
      (*u)(basis[i]) += value;
    } else if (basis[i] < 2 * q) {
      (*u)(basis[i] - q) -= value;
    }
  }
  return true;
}

namespace {

// The constraints of one event type's layout on (d . X - c), in the coordinates z = (X_j /
// spread_j for each term taking part, -1): each row z with its sign, +1 (d . X - c >= 0: a time
// in the subject's interval), -1 (<= 0: a time at or below its left end) or 0 (both: = 0).
class SeparationRows {
 public:
  SeparationRows(const CompactEventData& data, const VectorXd& spreads,
                 const std::vector<bool>* allowed, const SeparationClaim claim)
      : data_(data), claim_(claim) {
    for (int64_t j = 0; j < data.p_; ++j) {
      const bool takes_part =
          (allowed == nullptr || (*allowed)[j]) && spreads(j) > 0.0 && std::isfinite(spreads(j));
      if (takes_part) {
        terms_.push_back(static_cast<int>(j));
        inverse_spread_.push_back(1.0 / spreads(j));
      }
    }
    FindSupport();
  }

  int NumCoordinates() const { return static_cast<int>(terms_.size()) + 1; }
  const std::vector<int>& Terms() const { return terms_; }
  // Whether some subject's left end and some subject's interval count: else the baseline's level
  // alone (c) moves every row one way.
  bool BothSidesCount() const { return lower_rows_ && mass_rows_; }

  // visit(z, sign) for every row.
  template <typename Visit>
  void ForEach(const Visit& visit) {
    const CompactEventData& d = data_;
    const int64_t reach = Reach();
    for (int64_t i = 0; i < d.n_; ++i) {
      const int32_t lower = d.lower_count_[i];
      const int32_t upper = d.right_censored_[i] != 0 ? lower : d.upper_count_[i];
      if (d.time_dep_slot_[i] < 0) {
        const bool below = HasSupport(0, std::min<int64_t>(lower, reach));
        const bool within = HasSupport(lower, std::min<int64_t>(upper, reach));
        if (!below && !within) continue;
        FormRow(d.x_.col(i).data(), nullptr, 0, 0.0);
        visit(z_, below && within ? 0 : (within ? 1 : -1));
        continue;
      }
      // The interval's times that count: every one, or its right end alone.
      int64_t within_from = lower;
      const int64_t within_to = std::min<int64_t>(upper, reach);
      if (claim_ == SeparationClaim::kRightEnds && HasSupport(lower, within_to)) {
        within_from = previous_support_[within_to];
      }
      const int32_t slot = d.time_dep_slot_[i];
      for (int64_t k = d.piece_begin_[slot]; k < d.piece_begin_[slot + 1]; ++k) {
        const int64_t start = d.piece_start_[k];
        const int64_t end = std::min<int64_t>(d.piece_end_[k], reach);
        VisitPiece(k, start, std::min<int64_t>(end, lower), std::max(start, within_from),
                   std::min(end, within_to), visit);
      }
    }
  }

 private:
  // The times [0, Reach()) are read by some subject: from a jump held at infinity on, none is.
  int64_t Reach() const { return data_.infinite_jump_ >= 0 ? data_.infinite_jump_ : data_.M_; }

  // The times that count are the intervals' right ends: support_before_[m] counts those below m,
  // next_support_[m] is the first at or after m (M where none), previous_support_[m] the last
  // below m (-1 where none).
  void FindSupport() {
    const CompactEventData& d = data_;
    const int64_t M = d.M_;
    std::vector<uint8_t> is_support(M, 0);
    for (int64_t i = 0; i < d.n_; ++i) {
      if (d.right_censored_[i] != 0 || d.upper_count_[i] <= d.lower_count_[i]) continue;
      is_support[d.upper_count_[i] - 1] = 1;
    }
    support_before_.assign(M + 1, 0);
    previous_support_.assign(M + 1, -1);
    for (int64_t m = 0; m < M; ++m) {
      support_before_[m + 1] = support_before_[m] + is_support[m];
      previous_support_[m + 1] =
          is_support[m] != 0 ? static_cast<int32_t>(m) : previous_support_[m];
    }
    next_support_.assign(M + 1, static_cast<int32_t>(M));
    for (int64_t m = M - 1; m >= 0; --m) {
      next_support_[m] = is_support[m] != 0 ? static_cast<int32_t>(m) : next_support_[m + 1];
    }
    const int64_t reach = Reach();
    for (int64_t i = 0; i < d.n_ && !(lower_rows_ && mass_rows_); ++i) {
      const int32_t lower = d.lower_count_[i];
      lower_rows_ = lower_rows_ || HasSupport(0, std::min<int64_t>(lower, reach));
      mass_rows_ = mass_rows_ || (d.right_censored_[i] == 0 &&
                                  HasSupport(lower, std::min<int64_t>(d.upper_count_[i], reach)));
    }
  }

  bool HasSupport(const int64_t from, const int64_t to) const {
    return to > from && support_before_[to] > support_before_[from];
  }

  // The rows of piece k: its times below the left end [below_from, below_to) and in the
  // interval [within_from, within_to), at the times that count. A step holds one X over them; a
  // segment's X is a line of time, held by the rows at the first and last time that counts.
  template <typename Visit>
  void VisitPiece(const int64_t k, const int64_t below_from, const int64_t below_to,
                  const int64_t within_from, const int64_t within_to, const Visit& visit) {
    const CompactEventData& d = data_;
    const bool below = HasSupport(below_from, below_to);
    const bool within = HasSupport(within_from, within_to);
    if (!below && !within) return;
    const bool segment = !d.segment_begin_.empty() && d.segment_begin_[k + 1] > d.segment_begin_[k];
    if (!segment) {
      FormRow(d.piece_x_.col(k).data(), nullptr, 0, 0.0);
      visit(z_, below && within ? 0 : (within ? 1 : -1));
      return;
    }
    auto ends = [&](const int64_t from, const int64_t to, const int sign) {
      if (!HasSupport(from, to)) return;
      for (const int64_t m : {static_cast<int64_t>(next_support_[from]),
                              static_cast<int64_t>(previous_support_[to])}) {
        FormRow(d.piece_x_.col(k).data(), &d.segment_terms_[d.segment_begin_[k]],
                d.segment_begin_[k + 1] - d.segment_begin_[k], d.times_[m]);
        visit(z_, sign);
      }
    };
    ends(below_from, below_to, -1);
    ends(within_from, within_to, 1);
  }

  // z_ from the covariates x (the segment terms', where given, at time t).
  void FormRow(const double* x, const CompactSegmentTerm* segment_terms, const int64_t num_segment,
               const double t) {
    x_.resize(data_.p_);
    for (int64_t j = 0; j < data_.p_; ++j) x_[j] = x[j];
    for (int64_t s = 0; s < num_segment; ++s) {
      x_[segment_terms[s].covariate_] = segment_terms[s].ValueAt(t);
    }
    const int q = NumCoordinates();
    z_.resize(q);
    for (int j = 0; j + 1 < q; ++j) z_(j) = x_[terms_[j]] * inverse_spread_[j];
    z_(q - 1) = -1.0;
  }

  const CompactEventData& data_;
  const SeparationClaim claim_;
  std::vector<int> terms_;
  std::vector<double> inverse_spread_;
  std::vector<int32_t> support_before_;
  std::vector<int32_t> next_support_;
  std::vector<int32_t> previous_support_;
  bool lower_rows_ = false;
  bool mass_rows_ = false;
  std::vector<double> x_;
  VectorXd z_;
};

// An orthonormal basis of the directions that no equality row moves: the complement of the rows'
// span, built a row at a time (Gram-Schmidt, twice over for its digits); empty, and found early,
// once the rows span every direction.
class FreeDirections {
 public:
  explicit FreeDirections(const int q) : q_(q), span_(q, 0) {}

  // Adds a row; false once the rows span every direction.
  bool Add(const VectorXd& z) {
    if (span_.cols() >= q_) return false;
    const double length = z.norm();
    if (!(length > 0.0)) return true;
    VectorXd rest = z / length;
    for (int pass = 0; pass < 2; ++pass) rest -= span_ * (span_.transpose() * rest);
    const double left = rest.norm();
    if (left > kInSpan) {
      span_.conservativeResize(Eigen::NoChange, span_.cols() + 1);
      span_.col(span_.cols() - 1) = rest / left;
    }
    return span_.cols() < q_;
  }

  // The complement of the span, as columns.
  MatrixXd Complement() const {
    const int r = static_cast<int>(span_.cols());
    if (r == 0) return MatrixXd::Identity(q_, q_);
    const Eigen::HouseholderQR<MatrixXd> qr(span_);
    const MatrixXd full = qr.householderQ() * MatrixXd::Identity(q_, q_);
    return full.rightCols(q_ - r);
  }

 private:
  int q_;
  MatrixXd span_;
};

}  // namespace

namespace {

// FindSeparation's programme over the terms `allowed` marks, without leaving terms out.
SeparationAnswer SeparatingDirectionOf(const CompactEventData& data, const VectorXd& spreads,
                                       const std::vector<bool>* allowed,
                                       const SeparationClaim claim, SeparatingDirection* found) {
  if (spreads.size() != data.p_ || data.n_ == 0 || data.M_ == 0) {
    return SeparationAnswer::kUndecided;
  }
  SeparationRows rows(data, spreads, allowed, claim);
  const int q = rows.NumCoordinates();
  if (q < 2) return SeparationAnswer::kNotSeparated;
  if (!rows.BothSidesCount()) return SeparationAnswer::kUndecided;
  // The equality rows first: with more of them in general position than terms, nothing is left.
  FreeDirections free(q);
  bool left = true;
  rows.ForEach([&](const VectorXd& z, const int sign) {
    if (sign == 0 && left) left = free.Add(z);
  });
  if (!left) return SeparationAnswer::kNotSeparated;
  const MatrixXd basis = free.Complement();
  const int f = static_cast<int>(basis.cols());
  // In the free coordinates: each inequality row, signed and of unit length, and their sum, whose
  // largest value over the cone is positive where some row can be held strictly.
  VectorXd objective = VectorXd::Zero(f);
  VectorXd part(f);
  rows.ForEach([&](const VectorXd& z, const int sign) {
    if (sign == 0) return;
    part.noalias() = basis.transpose() * z;
    objective += (sign / z.norm()) * part;
  });
  MatrixXd active(f, 0);
  VectorXd u = VectorXd::Zero(f);
  for (int round = 0;; ++round) {
    if (round >= kMostRounds || !MaximizeOverHomogeneousCone(active, objective, &u)) {
      return SeparationAnswer::kUndecided;
    }
    // The rows that u breaks most.
    std::vector<std::pair<double, VectorXd>> broken;
    double strictest = 0.0;
    rows.ForEach([&](const VectorXd& z, const int sign) {
      if (sign == 0) return;
      part.noalias() = (sign / z.norm()) * (basis.transpose() * z);
      const double slack = part.dot(u);
      strictest = std::max(strictest, slack);
      if (slack >= -kRowTolerance) return;
      if (broken.size() < static_cast<size_t>(kRowsPerRound)) {
        broken.emplace_back(slack, part);
      } else {
        auto least =
            std::max_element(broken.begin(), broken.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        if (slack < least->first) *least = {slack, part};
      }
    });
    if (broken.empty()) {
      if (!(strictest > kStrictSlack)) return SeparationAnswer::kNotSeparated;
      break;
    }
    const Eigen::Index at = active.cols();
    active.conservativeResize(Eigen::NoChange, at + static_cast<Eigen::Index>(broken.size()));
    for (size_t b = 0; b < broken.size(); ++b) active.col(at + b) = broken[b].second;
  }
  // Back to the terms: z . w = sum_j w_j X_j / spread_j - w_last.
  const VectorXd w = basis * u;
  const std::vector<int>& terms = rows.Terms();
  SeparatingDirection direction;
  direction.direction = VectorXd::Zero(data.p_);
  direction.shares = VectorXd::Zero(data.p_);
  double largest = 0.0;
  for (size_t t = 0; t < terms.size(); ++t) largest = std::max(largest, std::abs(w(t)));
  // A move of the level alone is the baseline's, not the coefficients'.
  if (!(largest > kStrictSlack)) return SeparationAnswer::kUndecided;
  for (size_t t = 0; t < terms.size(); ++t) {
    const int j = terms[t];
    direction.shares(j) = w(t) / largest;
    direction.direction(j) = direction.shares(j) / spreads(j);
  }
  direction.level = w(q - 1) / largest;
  *found = std::move(direction);
  return SeparationAnswer::kSeparated;
}

}  // namespace

SeparationAnswer FindSeparation(const CompactEventData& data, const VectorXd& spreads,
                                const std::vector<bool>* allowed, SeparatingDirection* found,
                                const SeparationClaim claim) {
  SeparatingDirection direction;
  const SeparationAnswer answer = SeparatingDirectionOf(data, spreads, allowed, claim, &direction);
  if (answer != SeparationAnswer::kSeparated) return answer;
  // The programme's corner may move terms the separation does without (any term whose move keeps
  // every row held): each is left out in turn, the least moved first, while the rest still
  // separate.
  std::vector<bool> kept(data.p_);
  std::vector<int> moved;
  for (int64_t j = 0; j < data.p_; ++j) {
    kept[j] = direction.shares(j) != 0.0;
    if (kept[j]) moved.push_back(static_cast<int>(j));
  }
  std::stable_sort(moved.begin(), moved.end(), [&](const int a, const int b) {
    return std::abs(direction.shares(a)) < std::abs(direction.shares(b));
  });
  for (const int j : moved) {
    kept[j] = false;
    SeparatingDirection without;
    if (SeparatingDirectionOf(data, spreads, &kept, claim, &without) ==
        SeparationAnswer::kSeparated) {
      direction = std::move(without);
      for (int64_t t = 0; t < data.p_; ++t) kept[t] = kept[t] && direction.shares(t) != 0.0;
    } else {
      kept[j] = true;
    }
  }
  if (found != nullptr) *found = std::move(direction);
  return SeparationAnswer::kSeparated;
}

void MoveJumpsToRightEnds(const CompactEventData& data, VectorXd* jumps) {
  const int64_t M = data.M_;
  if (jumps->size() != M) return;
  const int64_t reach = data.infinite_jump_ >= 0 ? data.infinite_jump_ : M;
  std::vector<uint8_t> right_end(M, 0);
  for (int64_t i = 0; i < data.n_; ++i) {
    if (data.right_censored_[i] == 0 && data.upper_count_[i] > data.lower_count_[i]) {
      right_end[data.upper_count_[i] - 1] = 1;
    }
  }
  // Each jump that waits for the next right end, summed until it comes.
  double waiting = 0.0;
  for (int64_t m = 0; m < reach; ++m) {
    const double jump = std::max((*jumps)(m), 0.0);
    if (right_end[m] != 0) {
      (*jumps)(m) = jump + waiting;
      waiting = 0.0;
    } else {
      waiting += jump;
      (*jumps)(m) = 0.0;
    }
  }
}

}  // namespace regression
