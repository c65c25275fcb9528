#include "examples/design_checks.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace separation_designs {
namespace {

// The rows a record's file holds: its visits up to its event's, or all of them.
size_t RowCount(const Record& record) {
  return std::min(record.visits.size(), static_cast<size_t>(record.event) + 1);
}

// A column's value at time t from the record's rows, as the valuation takes it (the first row's
// before it, the last row's after it).
double ColumnAt(const DesignData& data, const Record& record, const int column, const int64_t t) {
  const size_t rows = RowCount(record);
  const std::vector<Visit>& v = record.visits;
  auto value = [&](const size_t k) { return static_cast<double>(v[k].values[column]); };
  if (!data.columns[column].time_dependent || data.valuation == Valuation::kFirst ||
      t <= v[0].time) {
    return value(0);
  }
  if (t >= v[rows - 1].time) return value(rows - 1);
  size_t k = 0;
  while (v[k + 1].time <= t) ++k;
  if (v[k].time == t) return value(k);
  switch (data.valuation) {
    case Valuation::kLeft:
      return value(k);
    case Valuation::kNearest:
      return t - v[k].time < v[k + 1].time - t ? value(k) : value(k + 1);
    case Valuation::kLinInterp:
      return value(k) + (value(k + 1) - value(k)) * static_cast<double>(t - v[k].time) /
                            static_cast<double>(v[k + 1].time - v[k].time);
    case Valuation::kFixed:
    case Valuation::kFirst:
    case Valuation::kRight:
      break;
  }
  return value(k + 1);
}

// Every term's value at time t, in units of the covariates.
Eigen::VectorXd TermsAt(const DesignData& data, const Record& record, const int64_t t) {
  Eigen::VectorXd terms(static_cast<Eigen::Index>(data.terms.size()));
  for (size_t k = 0; k < data.terms.size(); ++k) {
    const Term& term = data.terms[k];
    const double value = ColumnAt(data, record, term.column, t);
    if (term.level >= 0) {
      terms(k) = value == term.level ? 1.0 : 0.0;
    } else if (term.other >= 0) {
      terms(k) = value * ColumnAt(data, record, term.other, t) / (kValuesPerUnit * kValuesPerUnit);
    } else {
      terms(k) = value / kValuesPerUnit;
    }
  }
  return terms;
}

// A subject's term values over the distinct times: a piece per run of equal values, from the
// index of its first time.
struct Piece {
  size_t start = 0;
  Eigen::VectorXd values;
};

// The pieces over the distinct times up to `end` (exclusive index), the terms outside `within`
// (when not empty) held at 0.
std::vector<Piece> PiecesOf(const DesignData& data, const Record& record,
                            const std::vector<int64_t>& times, const size_t end,
                            const std::vector<bool>& within) {
  std::vector<Piece> pieces;
  // Without a time-dependent column every time takes the first row's values.
  const bool fixed = data.valuation == Valuation::kFixed || data.valuation == Valuation::kFirst;
  for (size_t m = 0; m < (fixed ? std::min<size_t>(end, 1) : end); ++m) {
    Eigen::VectorXd values = TermsAt(data, record, times[m]);
    for (size_t t = 0; t < within.size(); ++t) {
      if (!within[t]) values(static_cast<Eigen::Index>(t)) = 0.0;
    }
    if (!pieces.empty() && pieces.back().values == values) continue;
    pieces.push_back({m, std::move(values)});
  }
  return pieces;
}

// The values over the distinct times [lo, hi] (lo <= hi) when they are one piece's, else null.
const Eigen::VectorXd* OnePiece(const std::vector<Piece>& pieces, const size_t lo,
                                const size_t hi) {
  auto after = std::upper_bound(pieces.begin(), pieces.end(), lo,
                                [](const size_t m, const Piece& p) { return m < p.start; });
  if (after == pieces.begin()) return nullptr;
  if (after != pieces.end() && after->start <= hi) return nullptr;
  return &(after - 1)->values;
}

// The distance from b to the cone of a's columns: non-negative least squares (Lawson and
// Hanson), ended once b is reached. A short run of its loops leaves the distance where they end,
// which can only say "not reached".
double DistanceToCone(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  constexpr double kReached = 1e-9;
  const Eigen::Index m = a.cols();
  Eigen::VectorXd x = Eigen::VectorXd::Zero(m);
  std::vector<Eigen::Index> passive;
  Eigen::VectorXd residual = b;
  for (int outer = 0; outer < 200 && residual.norm() > kReached; ++outer) {
    const Eigen::VectorXd gradient = a.transpose() * residual;
    Eigen::Index best = -1;
    double best_gradient = 1e-12;
    for (Eigen::Index j = 0; j < m; ++j) {
      if (gradient(j) > best_gradient && x(j) == 0.0 &&
          std::find(passive.begin(), passive.end(), j) == passive.end()) {
        best = j;
        best_gradient = gradient(j);
      }
    }
    if (best < 0) break;
    passive.push_back(best);
    for (int inner = 0; inner < 200 && !passive.empty(); ++inner) {
      Eigen::MatrixXd columns(a.rows(), static_cast<Eigen::Index>(passive.size()));
      for (size_t k = 0; k < passive.size(); ++k) columns.col(k) = a.col(passive[k]);
      const Eigen::VectorXd z = columns.colPivHouseholderQr().solve(b);
      if (z.minCoeff() > 0.0) {
        for (size_t k = 0; k < passive.size(); ++k) x(passive[k]) = z(k);
        break;
      }
      double step = 1.0;
      for (size_t k = 0; k < passive.size(); ++k) {
        const double now = x(passive[k]);
        if (z(k) <= 0.0) step = std::min(step, now / (now - z(k)));
      }
      std::vector<Eigen::Index> kept;
      for (size_t k = 0; k < passive.size(); ++k) {
        double& now = x(passive[k]);
        now += step * (z(k) - now);
        if (now > 1e-14) {
          kept.push_back(passive[k]);
        } else {
          now = 0.0;
        }
      }
      passive.swap(kept);
    }
    residual = b - a * x;
  }
  return residual.norm();
}

// A basis of the span of the differences between the given term vectors (columns), from their
// scatter about the first.
Eigen::MatrixXd DifferenceBasis(const Eigen::MatrixXd& scatter) {
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scatter);
  const double largest = eigen.eigenvalues().cwiseAbs().maxCoeff();
  std::vector<Eigen::Index> kept;
  for (Eigen::Index k = 0; k < scatter.rows(); ++k) {
    if (eigen.eigenvalues()(k) > 1e-12 * largest && largest > 0.0) kept.push_back(k);
  }
  Eigen::MatrixXd basis(scatter.rows(), static_cast<Eigen::Index>(kept.size()));
  for (size_t k = 0; k < kept.size(); ++k) basis.col(k) = eigen.eigenvectors().col(kept[k]);
  return basis;
}

// One event type's subjects as the certificate reads them: intervals, pieces and the distinct
// times.
struct TypeView {
  std::vector<Interval> intervals;
  std::vector<int64_t> times;
  std::vector<std::vector<Piece>> pieces;
  Eigen::MatrixXd basis;
};

// The view of one event type; the terms outside `within` (when not empty) held at 0, so that only
// directions within the others are asked about.
TypeView ViewOf(const DesignData& data, const int type, const std::vector<bool>& within) {
  TypeView view;
  view.intervals = Intervals(data, type);
  for (const Interval& interval : view.intervals) {
    if (interval.left > 0) view.times.push_back(interval.left);
    if (interval.right != kOpen) view.times.push_back(interval.right);
  }
  std::sort(view.times.begin(), view.times.end());
  view.times.erase(std::unique(view.times.begin(), view.times.end()), view.times.end());
  const Eigen::Index p = static_cast<Eigen::Index>(data.terms.size());
  Eigen::MatrixXd scatter = Eigen::MatrixXd::Zero(p, p);
  const Eigen::VectorXd* origin = nullptr;
  for (size_t i = 0; i < data.subjects.size(); ++i) {
    const Interval& interval = view.intervals[i];
    const int64_t end_time = interval.right != kOpen ? interval.right : interval.left;
    const size_t end = static_cast<size_t>(
        std::upper_bound(view.times.begin(), view.times.end(), end_time) - view.times.begin());
    view.pieces.push_back(PiecesOf(data, data.subjects[i][type], view.times, end, within));
  }
  for (const std::vector<Piece>& pieces : view.pieces) {
    for (const Piece& piece : pieces) {
      if (origin == nullptr) origin = &piece.values;
      const Eigen::VectorXd d = piece.values - *origin;
      scatter += d * d.transpose();
    }
  }
  view.basis = DifferenceBasis(scatter);
  return view;
}

// The pairs (i, j) of the certificate: i's event interval (L_i, R_i], j event-free at R_i, both
// of one value on that interval's distinct times; each as the unit vector of their difference in
// the basis's coordinates, a column.
Eigen::MatrixXd PairDifferences(const TypeView& view) {
  const Eigen::Index k = view.basis.cols();
  std::vector<double> columns;
  Eigen::VectorXd difference(view.basis.rows());
  Eigen::VectorXd w(k);
  const size_t n = view.intervals.size();
  for (size_t i = 0; i < n; ++i) {
    const Interval& event = view.intervals[i];
    if (event.right == kOpen) continue;
    const size_t lo = static_cast<size_t>(
        std::upper_bound(view.times.begin(), view.times.end(), event.left) - view.times.begin());
    const size_t hi = static_cast<size_t>(
        std::lower_bound(view.times.begin(), view.times.end(), event.right) - view.times.begin());
    const Eigen::VectorXd* own = OnePiece(view.pieces[i], lo, hi);
    if (own == nullptr) continue;
    for (size_t j = 0; j < n; ++j) {
      if (view.intervals[j].left < event.right) continue;
      const Eigen::VectorXd* other = OnePiece(view.pieces[j], lo, hi);
      if (other == nullptr) continue;
      difference = *own - *other;
      w.noalias() = view.basis.transpose() * difference;
      const double norm = w.norm();
      if (norm <= 1e-12) continue;
      for (Eigen::Index c = 0; c < k; ++c) columns.push_back(w(c) / norm);
    }
  }
  const Eigen::Index count = k == 0 ? 0 : static_cast<Eigen::Index>(columns.size()) / k;
  return Eigen::Map<const Eigen::MatrixXd>(columns.data(), k, count);
}

// True when each of +-e_k (the basis's coordinates) is a non-negative sum of the columns.
bool ConeIsEverything(const Eigen::MatrixXd& columns, int* short_of) {
  constexpr double kReached = 1e-6;
  const Eigen::Index k = columns.rows();
  for (Eigen::Index axis = 0; axis < k; ++axis) {
    for (const double sign : {1.0, -1.0}) {
      const Eigen::VectorXd target = sign * Eigen::VectorXd::Unit(k, axis);
      if (DistanceToCone(columns, target) > kReached) {
        *short_of = static_cast<int>(sign * static_cast<double>(axis + 1));
        return false;
      }
    }
  }
  return true;
}

Eigen::MatrixXd AsColumns(const Eigen::MatrixXd& all, const std::vector<Eigen::Index>& chosen) {
  Eigen::MatrixXd columns(all.rows(), static_cast<Eigen::Index>(chosen.size()));
  for (size_t c = 0; c < chosen.size(); ++c) columns.col(c) = all.col(chosen[c]);
  return columns;
}

// The certificate for one event type: a sample of the pairs first, then all (at most
// kMostPairs of them, sampled).
bool TypeHasNoSeparatingDirection(const DesignData& data, const int type,
                                  const std::vector<bool>& within, const uint64_t seed,
                                  std::string* why) {
  constexpr Eigen::Index kSampled = 4000;
  constexpr Eigen::Index kMostPairs = 300000;
  const TypeView view = ViewOf(data, type, within);
  const Eigen::Index k = view.basis.cols();
  if (k == 0) return true;
  const Eigen::MatrixXd differences = PairDifferences(view);
  std::mt19937_64 engine(seed);
  int short_of = 0;
  for (const Eigen::Index most : {kSampled, kMostPairs}) {
    std::vector<Eigen::Index> chosen(differences.cols());
    for (Eigen::Index c = 0; c < differences.cols(); ++c) chosen[c] = c;
    if (differences.cols() > most) {
      std::shuffle(chosen.begin(), chosen.end(), engine);
      chosen.resize(most);
    }
    if (ConeIsEverything(AsColumns(differences, chosen), &short_of)) return true;
    if (static_cast<Eigen::Index>(chosen.size()) == differences.cols()) break;
  }
  if (why != nullptr) {
    *why = "event type " + std::to_string(type + 1) + ": of " + std::to_string(differences.cols()) +
           " pairs none breaks the direction " + (short_of < 0 ? "-" : "+") + "axis " +
           std::to_string(std::abs(short_of)) + " of " + std::to_string(k);
  }
  return false;
}

}  // namespace

const char* ValuationWord(const Valuation valuation) {
  switch (valuation) {
    case Valuation::kRight:
      return "right";
    case Valuation::kLeft:
      return "left";
    case Valuation::kNearest:
      return "nearest";
    case Valuation::kLinInterp:
      return "lin_interp";
    case Valuation::kFirst:
      return "first";
    case Valuation::kFixed:
      break;
  }
  return "-";
}

std::vector<Interval> Intervals(const DesignData& data, const int type) {
  std::vector<Interval> intervals;
  int64_t largest_left = 0;
  for (const std::vector<Record>& subject : data.subjects) {
    const Record& record = subject[type];
    const size_t visits = record.visits.size();
    const size_t event = static_cast<size_t>(record.event);
    Interval interval;
    interval.left = event == 0 ? 0 : record.visits[std::min(event, visits) - 1].time;
    interval.right = event < visits ? record.visits[event].time : kOpen;
    largest_left = std::max(largest_left, interval.left);
    intervals.push_back(interval);
  }
  for (Interval& interval : intervals) {
    if (interval.right != kOpen && interval.right > largest_left) interval.right = kOpen;
  }
  return intervals;
}

std::vector<int64_t> TermValues(const DesignData& data, const Visit& visit) {
  std::vector<int64_t> values;
  values.reserve(data.terms.size());
  for (const Term& term : data.terms) {
    const int64_t value = visit.values[term.column];
    if (term.level >= 0) {
      values.push_back(value == term.level ? kTermPerUnit : 0);
    } else if (term.other >= 0) {
      values.push_back(value * visit.values[term.other]);
    } else {
      values.push_back(value * (kTermPerUnit / kValuesPerUnit));
    }
  }
  return values;
}

std::vector<int64_t> Excess(const DesignData& data, const Record& record,
                            const Direction& direction) {
  std::vector<int64_t> excess;
  for (const Visit& visit : record.visits) {
    excess.push_back(DirectionValue(data, visit, direction) - direction.threshold);
  }
  return excess;
}

int64_t DirectionValue(const DesignData& data, const Visit& visit, const Direction& direction) {
  const std::vector<int64_t> values = TermValues(data, visit);
  int64_t sum = 0;
  for (size_t t = 0; t < values.size(); ++t) sum += direction.coefficients[t] * values[t];
  return sum;
}

bool RunsOffAlong(const DesignData& data, const Direction& direction, std::string* why) {
  const std::vector<Interval> intervals = Intervals(data, direction.type);
  const bool first_only = data.valuation == Valuation::kFirst;
  // A certain subject keeps every finite point below the limit: one with a right end, or one
  // right-censored after some subject's right end (the baseline holds mass before it).
  int64_t latest_censored = -1;
  int64_t earliest_right = kOpen;
  bool certain_right = false;
  for (size_t i = 0; i < data.subjects.size(); ++i) {
    const Record& record = data.subjects[i][direction.type];
    const Interval& interval = intervals[i];
    earliest_right = std::min(earliest_right, interval.right);
    if (interval.left == 0 && interval.right == kOpen) continue;
    std::vector<int64_t> excess = Excess(data, record, direction);
    excess.resize(RowCount(record));
    // The rows that value the times up to the left end, and up to the right end.
    bool below = true;
    bool at = true;
    for (size_t k = 0; k < excess.size(); ++k) {
      const int64_t time = record.visits[k].time;
      const int64_t value = first_only ? excess[0] : excess[k];
      if (time <= interval.left) below = below && value < 0;
      if (time <= (interval.right != kOpen ? interval.right : interval.left)) {
        at = at && value == 0;
      }
    }
    const bool above =
        interval.right == kOpen || (first_only ? excess[0] : excess[record.event]) > 0;
    if (below && above) {
      certain_right = certain_right || interval.right != kOpen;
      if (interval.right == kOpen) latest_censored = std::max(latest_censored, interval.left);
    } else if (!at) {
      if (why != nullptr) {
        *why = "subject " + std::to_string(i + 1) + " is neither made certain nor kept";
      }
      return false;
    }
  }
  const bool strict = certain_right || latest_censored >= earliest_right;
  if (!strict && why != nullptr) *why = "no certain subject keeps the finite points below";
  return strict;
}

bool SharedEffectRunsOff(const DesignData& data, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  const size_t types = data.type_names.size();
  if (types < 2 || data.subjects.size() % 2 != 0) return fail("not pairs of two event types");
  std::vector<std::vector<Interval>> intervals;
  for (size_t t = 0; t < types; ++t) intervals.push_back(Intervals(data, static_cast<int>(t)));
  for (size_t i = 0; i < data.subjects.size(); i += 2) {
    for (size_t t = 0; t < types; ++t) {
      const Record& both = data.subjects[i][t];
      const Record& neither = data.subjects[i + 1][t];
      bool same = both.visits.size() == neither.visits.size();
      for (size_t k = 0; same && k < both.visits.size(); ++k) {
        same = both.visits[k].time == neither.visits[k].time &&
               both.visits[k].values == neither.visits[k].values;
      }
      if (!same) return fail("pair " + std::to_string(i / 2 + 1) + " differs");
      if (both.event != 0 || intervals[t][i].right == kOpen ||
          static_cast<size_t>(neither.event) != neither.visits.size()) {
        return fail("pair " + std::to_string(i / 2 + 1) + " is not both before and neither");
      }
    }
  }
  return true;
}

bool NoSeparatingDirection(const DesignData& data, const uint64_t seed, std::string* why,
                           const std::vector<std::vector<bool>>& within) {
  const int types = std::max<int>(1, static_cast<int>(data.type_names.size()));
  for (int type = 0; type < types; ++type) {
    const bool asked = within.empty() || std::find(within[type].begin(), within[type].end(),
                                                   true) != within[type].end();
    if (asked && !TypeHasNoSeparatingDirection(data, type,
                                               within.empty() ? std::vector<bool>() : within[type],
                                               seed + static_cast<uint64_t>(type), why)) {
      return false;
    }
  }
  return true;
}

}  // namespace separation_designs
