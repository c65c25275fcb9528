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

// A row that the direction breaks by less than this (the rows are of unit length, the direction's
// coordinates at most 1) is held: the rounding of the data's own sums.
constexpr double kRowTolerance = 1e-10;
// A direction (the least squares' residual, whose squared length is the rows' summed slack) longer
// than this holds some row strictly: what the data's rounding cannot give.
constexpr double kStrictSlack = 1e-8;
// A row that a direction (its largest share 1) moves by less than this share of the row's length
// stays where it is: the data's rounding.
constexpr double kTiedRow = 1e-9;
// A row whose part in the space left by the equality rows is below this share of its length
// lies in their span: the direction cannot move it.
constexpr double kInSpan = 1e-9;
// The least squares' rounds at most (each takes the row the direction breaks most): far more than a
// cone of a few dozen terms takes; a guard, not a limit that decides anything.
constexpr int kMostRounds = 1000;

}  // namespace

namespace {

// Lawson and Hanson's non-negative least squares over the rows that each_row(visit) gives (visit(k,
// a_k) for k = 0, 1, ..., each a unit vector of f coordinates, in the same order every call): the
// w >= 0 that makes r = c + sum_k w_k a_k shortest, c the rows' sum, its residual r into *u. At
// the least r, a_k . r >= 0 for every row (else more of it would shorten r) and |r|^2 = c . r, the
// sum of the rows' slacks: r holds every row and some strictly unless it is 0, which it is exactly
// where some positive combination of every row is 0 (no direction holds them all with one
// strictly). Each round reads the rows once and takes the one r breaks most; the combination
// keeps at most f rows. False where it did not settle.
template <typename EachRow>
bool ConeResidual(const int f, const EachRow& each_row, VectorXd* u) {
  VectorXd c = VectorXd::Zero(f);
  each_row([&](const int64_t, const VectorXd& a) { c += a; });
  std::vector<int64_t> taken;
  MatrixXd columns(f, 0);
  VectorXd weights(0);
  VectorXd r = c;
  for (int round = 0; round < kMostRounds; ++round) {
    // The row r breaks most that is not taken yet.
    double most = kRowTolerance * std::max(1.0, r.norm());
    int64_t row = -1;
    VectorXd row_a;
    each_row([&](const int64_t k, const VectorXd& a) {
      const double broken = -a.dot(r);
      if (broken <= most || std::find(taken.begin(), taken.end(), k) != taken.end()) return;
      most = broken;
      row = k;
      row_a = a;
    });
    if (row < 0) {
      *u = r;
      return true;
    }
    taken.push_back(row);
    columns.conservativeResize(Eigen::NoChange, columns.cols() + 1);
    columns.col(columns.cols() - 1) = row_a;
    weights.conservativeResize(weights.size() + 1);
    weights(weights.size() - 1) = 0.0;
    // The least squares over the taken rows, stepped back where a weight would turn negative.
    for (int inner = 0; inner <= f + 1 && !taken.empty(); ++inner) {
      const VectorXd z = Eigen::CompleteOrthogonalDecomposition<MatrixXd>(columns).solve(-c);
      if ((z.array() > 0.0).all()) {
        weights = z;
        break;
      }
      double step = 1.0;
      for (Eigen::Index j = 0; j < z.size(); ++j) {
        if (z(j) <= 0.0) step = std::min(step, weights(j) / (weights(j) - z(j)));
      }
      weights += step * (z - weights);
      // The rows whose weights reached 0 leave.
      Eigen::Index kept = 0;
      for (Eigen::Index j = 0; j < weights.size(); ++j) {
        if (!(weights(j) > 0.0)) continue;
        taken[kept] = taken[j];
        columns.col(kept) = columns.col(j);
        weights(kept) = weights(j);
        ++kept;
      }
      taken.resize(kept);
      columns.conservativeResize(Eigen::NoChange, kept);
      weights.conservativeResize(kept);
    }
    r = c + columns * weights;
  }
  return false;
}

}  // namespace

namespace {

// The constraints of one event type's layout on (d . X - c), in the coordinates z = (X_j /
// spread_j for each term taking part, -1): each row z with its sign, +1 (d . X - c >= 0: a time
// in the subject's interval), -1 (<= 0: a time at or below its left end) or 0 (both: = 0).
class SeparationRows {
 public:
  SeparationRows(const CompactEventData& data, const VectorXd& spreads,
                 const std::vector<bool>* allowed, const SeparationClaim claim,
                 const std::vector<uint8_t>* kept_rows)
      : data_(data), claim_(claim), kept_rows_(kept_rows) {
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

  // visit(z, sign, row) for every row kept, `row` its place among all the rows in the order they
  // are read (the same every call).
  template <typename Visit>
  void ForEach(const Visit& visit) {
    row_ = 0;
    stopped_ = false;
    const CompactEventData& d = data_;
    const int64_t reach = Reach();
    for (int64_t i = 0; i < d.n_ && !stopped_; ++i) {
      const int32_t lower = d.lower_count_[i];
      const int32_t upper = d.right_censored_[i] != 0 ? lower : d.upper_count_[i];
      if (d.time_dep_slot_[i] < 0) {
        const bool below = HasSupport(0, std::min<int64_t>(lower, reach));
        const bool within = HasSupport(lower, std::min<int64_t>(upper, reach));
        if (!below && !within) continue;
        FormRow(d.x_.col(i).data(), nullptr, 0, 0.0);
        Emit(visit, below && within ? 0 : (within ? 1 : -1));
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

  // Ends the ForEach under way after the subject at hand.
  void Stop() { stopped_ = true; }

  // How many rows the last ForEach read, kept or not.
  int64_t RowsRead() const { return row_; }

 private:
  // The row in z_ with its sign, to visit where it is kept.
  template <typename Visit>
  void Emit(const Visit& visit, const int sign) {
    const int64_t row = row_++;
    if (kept_rows_ == nullptr || kept_rows_->empty() || (*kept_rows_)[row] != 0) {
      visit(z_, sign, row);
    }
  }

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
      Emit(visit, below && within ? 0 : (within ? 1 : -1));
      return;
    }
    auto ends = [&](const int64_t from, const int64_t to, const int sign) {
      if (!HasSupport(from, to)) return;
      for (const int64_t m : {static_cast<int64_t>(next_support_[from]),
                              static_cast<int64_t>(previous_support_[to])}) {
        FormRow(d.piece_x_.col(k).data(), &d.segment_terms_[d.segment_begin_[k]],
                d.segment_begin_[k + 1] - d.segment_begin_[k], d.times_[m]);
        Emit(visit, sign);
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
  const std::vector<uint8_t>* kept_rows_;
  int64_t row_ = 0;
  bool stopped_ = false;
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
                                       const SeparationClaim claim,
                                       const std::vector<uint8_t>* kept_rows,
                                       SeparatingDirection* found) {
  if (spreads.size() != data.p_ || data.n_ == 0 || data.M_ == 0) {
    return SeparationAnswer::kUndecided;
  }
  SeparationRows rows(data, spreads, allowed, claim, kept_rows);
  const int q = rows.NumCoordinates();
  if (q < 2) return SeparationAnswer::kNotSeparated;
  if (!rows.BothSidesCount()) return SeparationAnswer::kUndecided;
  // The equality rows first: with more of them in general position than terms, nothing is left.
  FreeDirections free(q);
  bool left = true;
  rows.ForEach([&](const VectorXd& z, const int sign, int64_t) {
    if (sign != 0) return;
    left = free.Add(z);
    if (!left) rows.Stop();
  });
  if (!left) return SeparationAnswer::kNotSeparated;
  const MatrixXd basis = free.Complement();
  const int f = static_cast<int>(basis.cols());
  // In the free coordinates, each inequality row signed and of unit length.
  VectorXd part(f);
  auto each_row = [&](const auto& visit) {
    int64_t index = 0;
    rows.ForEach([&](const VectorXd& z, const int sign, int64_t) {
      if (sign == 0) return;
      part.noalias() = (sign / z.norm()) * (basis.transpose() * z);
      visit(index++, part);
    });
  };
  VectorXd u;
  if (!ConeResidual(f, each_row, &u)) return SeparationAnswer::kUndecided;
  if (!(u.norm() > kStrictSlack)) return SeparationAnswer::kNotSeparated;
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
                                const SeparationClaim claim,
                                const std::vector<uint8_t>* kept_rows) {
  SeparatingDirection direction;
  const SeparationAnswer answer =
      SeparatingDirectionOf(data, spreads, allowed, claim, kept_rows, &direction);
  if (answer != SeparationAnswer::kSeparated) return answer;
  // The direction found may move terms the separation does without (any term whose move keeps
  // every row held). A term that separates alone is the answer, the most moved first; else each
  // term is left out in turn, the least moved first, while the rest still separate.
  std::vector<int> moved;
  for (int64_t j = 0; j < data.p_; ++j) {
    if (direction.shares(j) != 0.0) moved.push_back(static_cast<int>(j));
  }
  std::stable_sort(moved.begin(), moved.end(), [&](const int a, const int b) {
    return std::abs(direction.shares(a)) > std::abs(direction.shares(b));
  });
  std::vector<bool> kept(data.p_, false);
  for (size_t m = 0; m < moved.size() && moved.size() > 1; ++m) {
    kept[moved[m]] = true;
    SeparatingDirection alone;
    if (SeparatingDirectionOf(data, spreads, &kept, claim, kept_rows, &alone) ==
        SeparationAnswer::kSeparated) {
      if (found != nullptr) *found = std::move(alone);
      return SeparationAnswer::kSeparated;
    }
    kept[moved[m]] = false;
  }
  for (const int j : moved) kept[j] = true;
  std::reverse(moved.begin(), moved.end());
  for (const int j : moved) {
    kept[j] = false;
    SeparatingDirection without;
    if (SeparatingDirectionOf(data, spreads, &kept, claim, kept_rows, &without) ==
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

namespace {

// The direction's terms of `rows` in their coordinates (its level 0), and the middle of the levels
// at which it holds the rows that ForEach reads: between the largest move of a row held from
// above (at or below a left end) and the least of a row held from below (in an interval). The
// direction's level may sit on a row (the least squares' residual lies on the cone's edge); the
// middle one leaves tied only the rows that every level leaves. False where no level holds them.
bool MiddleLevel(SeparationRows* rows, const SeparatingDirection& direction, VectorXd* w) {
  const std::vector<int>& terms = rows->Terms();
  *w = VectorXd::Zero(rows->NumCoordinates());
  for (size_t t = 0; t < terms.size(); ++t) (*w)(t) = direction.shares(terms[t]);
  double least = -std::numeric_limits<double>::infinity();
  double most = std::numeric_limits<double>::infinity();
  rows->ForEach([&](const VectorXd& z, const int sign, int64_t) {
    const double move = z.dot(*w);
    if (sign <= 0) least = std::max(least, move);
    if (sign >= 0) most = std::min(most, move);
  });
  double& level = (*w)(w->size() - 1);
  level = direction.level;
  if (std::isfinite(least) && std::isfinite(most)) {
    level = 0.5 * (least + most);
  } else if (std::isfinite(least) || std::isfinite(most)) {
    level = std::isfinite(least) ? least : most;
  }
  return !(least > most + kTiedRow);
}

}  // namespace

void KeepTiedRows(const CompactEventData& data, const VectorXd& spreads,
                  const SeparatingDirection& direction, const SeparationClaim claim,
                  std::vector<uint8_t>* kept_rows) {
  SeparationRows rows(data, spreads, nullptr, claim, kept_rows);
  VectorXd w;
  MiddleLevel(&rows, direction, &w);
  std::vector<uint8_t> tied;
  rows.ForEach([&](const VectorXd& z, int, const int64_t row) {
    if (static_cast<int64_t>(tied.size()) <= row) tied.resize(row + 1, 0);
    tied[row] = std::abs(z.dot(w)) <= kTiedRow * std::max(1.0, z.norm());
  });
  tied.resize(rows.RowsRead(), 0);
  *kept_rows = std::move(tied);
}

bool SeparatesEveryRow(const CompactEventData& data, const VectorXd& spreads,
                       const SeparationClaim claim, SeparatingDirection* direction) {
  SeparationRows rows(data, spreads, nullptr, claim, nullptr);
  VectorXd w;
  if (!MiddleLevel(&rows, *direction, &w)) return false;
  direction->level = w(w.size() - 1);
  return true;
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
