// A drawn data set as the separation sweep holds it before writing it, and the two checks of what
// it claims: that its likelihood has no finite maximum (a path along which every subject's
// probability rises to 1 or stays as it is), or that it has one (no direction of the coefficients
// along which the data can be separated, even weakly).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace separation_designs {

// Times are whole ten-thousandths; covariate values whole thousandths (a nominal column's value is
// its level's index); a term's value is in millionths, so that products of two values stay exact.
constexpr int64_t kTicksPerUnit = 10000;
constexpr int64_t kValuesPerUnit = 1000;
constexpr int64_t kTermPerUnit = 1000000;

// How a time-dependent column is valued between two of a subject's rows (the program's
// --extrapolation words); kFixed for a set without one.
enum class Valuation { kFixed, kRight, kLeft, kNearest, kLinInterp, kFirst };

// The program's word for a valuation ("-" for kFixed).
const char* ValuationWord(Valuation valuation);

struct Column {
  std::string title;
  // Nominal: the value is a level's index, written as a letter ('a' the reference).
  bool nominal = false;
  bool time_dependent = false;
};

// A model term: a numeric column, the indicator of a nominal column's level (level above 0), or
// the product of two numeric columns (other at or above 0).
struct Term {
  std::string name;
  int column = 0;
  int other = -1;
  int level = -1;
};

// One visit of a subject for one event type: its time and every column's value then.
struct Visit {
  int64_t time = 0;
  std::vector<int64_t> values;
};

// One subject's record of one event type: its visits in time order and the index of the visit at
// which its event is seen (visits.size() for none: right-censored at the last visit). The file
// holds the visits up to the event's (one row per visit), or the interval around the event.
struct Record {
  std::vector<Visit> visits;
  int event = 0;
};

struct DesignData {
  std::vector<Column> columns;
  std::vector<Term> terms;
  // Empty for one event type, else the types' names in order.
  std::vector<std::string> type_names;
  // One row per visit (with an id column) rather than one row per subject with (L, R).
  bool visit_layout = false;
  Valuation valuation = Valuation::kFixed;
  // Per subject, one record per event type.
  std::vector<std::vector<Record>> subjects;
};

// A subject's interval (L, R] for one event type as the program fits it: R becomes open
// (kOpen) where it lies beyond the largest left end of the type (the program's forced
// right-censoring), and L = 0, R = kOpen says nothing.
constexpr int64_t kOpen = INT64_MAX;
struct Interval {
  int64_t left = 0;
  int64_t right = kOpen;
};
std::vector<Interval> Intervals(const DesignData& data, int type);

// The values of every term at a visit, in millionths.
std::vector<int64_t> TermValues(const DesignData& data, const Visit& visit);

// A direction in one event type's terms and a threshold: along it, with the baseline's jumps
// scaled by exp(-s threshold), a subject whose d.x(t) lies below the threshold at every time up to
// its left end and above it at its right end has its interval made certain (probability 1), and
// one at the threshold at every time up to its right end keeps its probability.
struct Direction {
  int type = 0;
  std::vector<int64_t> coefficients;
  int64_t threshold = 0;
};

// d.x at a visit, in millionths.
int64_t DirectionValue(const DesignData& data, const Visit& visit, const Direction& direction);

// d.x - threshold at each of the record's visits (all of them, not only the rows its file holds).
std::vector<int64_t> Excess(const DesignData& data, const Record& record,
                            const Direction& direction);

// True when every subject of the direction's type is either made certain along it or kept (or
// says nothing), and one made certain has a probability below 1 at every finite point (it has a
// right end, or it is right-censored after another subject's right end, before which the
// baseline must hold mass): then along the direction from any finite point the likelihood rises
// above that point's, so no finite point is a maximum. Judged from the rows' values in whole
// numbers (under linear interpolation a value between two rows lies between theirs). Otherwise
// false with the first subject that breaks it in *why.
bool RunsOffAlong(const DesignData& data, const Direction& direction, std::string* why);

// True when the subjects come in pairs with the same covariates and visits in each event type,
// one with both events before its first visits and the other with neither: the pair's two
// probabilities sum to below 1 at any finite point and reach 1/2 each as the shared effect's
// variance grows without bound. Otherwise false, saying why.
bool SharedEffectRunsOff(const DesignData& data, std::string* why);

// True when no direction of any event type's coefficients separates the data even weakly, so
// that the likelihood falls without bound along every direction in which a coefficient grows:
// every direction v of the terms' values has a pair of subjects, i with its event in (L_i, R_i]
// and j still event-free at R_i, whose values on that interval (the same at each distinct time
// in it, for both) differ by w with v.w < 0, and then no baseline lets both keep their
// probability. Shown by writing each of +-v, for a basis of the terms' differences, as a
// non-negative sum of such differences w (non-negative least squares); pairs are sampled with
// `seed` first, all of them (at most a few hundred thousand) where the sample falls short. A
// set with a shared effect is judged per event type only. Otherwise false, saying which event
// type and direction fell short. Given `within` (per event type, a flag per term), only the
// directions within the flagged terms are asked about (a type without one is not asked).
bool NoSeparatingDirection(const DesignData& data, uint64_t seed, std::string* why,
                           const std::vector<std::vector<bool>>& within = {});

}  // namespace separation_designs
