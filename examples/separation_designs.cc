// The families, and why each is what it claims.
//
// No finite maximum (separated by construction). A direction d over the terms and a threshold c
// split the subjects: where d.x(t) - c is above 0 at the first visit the event comes before it
// (L = 0); below 0 at every visit, there is none (right-censored at the last visit); with a
// time-dependent covariate, below 0 up to a visit and above it there, the event comes at that
// visit (a crossing); at 0 throughout, the subject follows the model. Moving the coefficients
// along d by s and scaling the baseline's jumps by exp(-s c) then raises each subject of the first
// three kinds to probability 1 and leaves the rest as they are, so the likelihood rises towards a
// limit that no finite point reaches. Under `first` a crossing is no crossing (the covariate keeps
// its first value), so sets under `first` are drawn from the first values alone, and the ramps,
// whose X_3 - X_2 changes only after the first row, are not drawn under it. Every drawn set is
// checked (RunsOffAlong: each subject either made certain or kept, as the program fits it, with its
// forced right-censoring) before it is written.
//   direction       a random direction over 1 to 3 random terms of binaries, continuous
//                   covariates, a factor of 3 or 4 levels and an interaction; the threshold at a
//                   random quantile (at a value that discrete terms take, the subjects at it follow
//                   the model: quasi-separation)
//   subgroup        x+g+x*g: with g = 1, x > 0.3 has its event before the first visit and
//                   x < 0.3 none; g = 0 follows the model
//   sum_diff        x1 + x2 or x1 - x2 above a random threshold: event before the first visit, else
//                   none (z, a binary of no effect)
//   binary_small    n = 30 or 50: a binary b separates completely, or one of its groups does
//                   and the other follows the model (z of no effect)
//   factor_level    a four-level factor (the reference level too): one level has every event before
//                   its first visit, or none; the others follow the model
//   one_of_two      two event types with a shared effect: one type separated as `direction` on x
//                   and trt; the other follows the model
//   sigma           two event types: pairs of subjects with the same covariates and visits, one
//                   with both events before its first visits, the other with neither. At any finite
//                   point the pair's two probabilities sum to below 1; as sigma^2 grows without
//                   bound each tends to 1/2, so no finite point reaches the limit
//   tdep_threshold  a time-dependent z (z = a + b t at the visits) above or below a threshold:
//                   crossings, events before the first visit, none; every valuation
//   tdep_direction  as tdep_threshold along z*g (g = 0 follows the model), z + k x or z + k g
//   ramp, ramp_two  X_3 = X_2 at a subject's first row and X_2 + 1 at its second, the event between
//                   them (X_1 a binary of no effect), one and two event types; not under `first`
//
// A finite maximum. The `_late` families are the separated ones above with the separation broken
// by late crossings: a share (10 to 30 %) of the subjects on the side of events before the first
// visit survive past it (their event at a later visit, or none), the same share of those on the
// side without events have one between two visits, and of the crossers stay event-free two more
// visits. A subject event-free at a time where another has its event, with a larger d.x there,
// breaks the direction d (no baseline lets both keep their probability); the breakers on both
// sides break d both ways, and the subjects that follow the model break the other directions.
// Beside them:
//   factor_few      a four-level factor: one level's subjects are right-censored but for 1 to 3
//                   events between visits (they break the level's direction downwards, its
//                   event-free subjects upwards)
//   strong          x of log hazard ratio 2 to 6 per standard deviation, z binary of 0.5
//   censored95      about 95 % right-censored (a baseline hazard of 0.025)
//   ten             ten covariates of 0.3 each at n = 80
//   outlier         one or two values of x at 100 times the others' range
//   step            a time-dependent z = a + b t crossing 1.5: the event at the crossing visit,
//                   but 15 % of the crossers stay event-free two more visits (then the event at the
//                   next visit, or none); no event without a crossing
// That a finite family's draw is finite is not left to chance: every drawn set is checked
// (NoSeparatingDirection: every direction of the coefficients is broken by a pair of subjects)
// and drawn again where the check falls short (tiny n, a rare level, a chance separation). The
// check does not reach the shared effect of one_of_two_late, whose variance of 0.5 over 100 to
// 300 subjects of two event types is finite by its size alone.
#include "examples/separation_designs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "examples/design_checks.h"
#include "examples/seeded_draws.h"

namespace separation_designs {
namespace {

using seeded_draws::Draws;

uint64_t SetSeed(const std::string& family, const uint64_t seed, const int64_t index) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char c : family) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash ^ (seed * 0xd1342543de82ef95ULL) ^
         (static_cast<uint64_t>(index) * 0x9e3779b97f4a7c15ULL);
}

int64_t Thousandths(const double value) { return std::llround(value * kValuesPerUnit); }

// A set as its family draws it: the data, the model's words, and what it claims.
struct Draft {
  DesignData data;
  std::vector<std::string> model_words;
  std::vector<double> r;
  // Separated: directions each of which runs off alone, or the shared effect's.
  std::vector<Direction> directions;
  bool shared_effect = false;
  // With late crossings: the share of subjects on a separated side that break it.
  double late_share = 0.0;
};

int AddColumn(Draft* draft, const std::string& title, const bool nominal = false,
              const bool time_dependent = false) {
  draft->data.columns.push_back({title, nominal, time_dependent});
  return static_cast<int>(draft->data.columns.size()) - 1;
}

// A numeric column as a term of its own.
int AddMain(Draft* draft, const std::string& title, const bool time_dependent = false) {
  const int column = AddColumn(draft, title, false, time_dependent);
  draft->data.terms.push_back({title, column, -1, -1});
  draft->model_words.push_back(title);
  return column;
}

// A nominal column of `levels` levels 'a', 'b', ...: one indicator per level after 'a'.
int AddFactor(Draft* draft, const std::string& title, const int levels) {
  const int column = AddColumn(draft, title, true);
  for (int level = 1; level < levels; ++level) {
    draft->data.terms.push_back(
        {"I_(" + title + "=" + std::string(1, static_cast<char>('a' + level)) + ")", column, -1,
         level});
  }
  draft->model_words.push_back(title);
  return column;
}

void AddProduct(Draft* draft, const int a, const int b) {
  const std::string& ta = draft->data.columns[a].title;
  const std::string& tb = draft->data.columns[b].title;
  draft->data.terms.push_back({"(" + ta + ") * (" + tb + ")", a, b, -1});
  draft->model_words.push_back(ta + "*" + tb);
}

// Visit times from a first one in [first_low, first_high], gaps of 0.1 to 0.5, up to `end`; at
// least `least` of them (more are added 0.3 apart).
std::vector<int64_t> DrawVisits(Draws* d, const double first_low, const double first_high,
                                const double end, const size_t least) {
  std::vector<int64_t> visits;
  const int64_t last = std::llround(end * kTicksPerUnit);
  for (int64_t v = std::llround(d->Uniform(first_low, first_high) * kTicksPerUnit); v <= last;
       v += std::llround(d->Uniform(0.1, 0.5) * kTicksPerUnit)) {
    visits.push_back(v);
  }
  while (visits.size() < least) {
    visits.push_back(visits.empty() ? last : visits.back() + 3 * kTicksPerUnit / 10);
  }
  return visits;
}

// An event time of the model: cumulative hazard `rate` t times exp(eta) through G of r.
double EventTime(Draws* d, const double r, const double eta, const double rate = 1.0) {
  const double y = -std::log(d->Uniform());
  return (r == 0.0 ? y : std::expm1(r * y) / r) / (rate * std::exp(eta));
}

// The visit at which an event at time t is seen: the first at or after it (visits.size(): none).
int EventVisit(const std::vector<int64_t>& visits, const double t) {
  for (size_t k = 0; k < visits.size(); ++k) {
    if (t * kTicksPerUnit <= static_cast<double>(visits[k])) return static_cast<int>(k);
  }
  return static_cast<int>(visits.size());
}

// A record whose visits all hold `values`.
Record FixedRecord(const std::vector<int64_t>& visits, const std::vector<int64_t>& values,
                   const int event) {
  Record record;
  for (const int64_t time : visits) record.visits.push_back({time, values});
  record.event = event;
  return record;
}

// The event visit of a subject of a separated design from d.x - c at its visits: before the first
// visit above 0 there, none below 0 at every visit, at a crossing (not under a fixed or `first`
// valuation, where only the first visit's value counts), the model's own (model_event) at 0
// throughout; -1 for a subject at 0 at some visits only. With late_share > 0 that share of the
// subjects on a separated side breaks it.
int SeparatedEvent(const std::vector<int64_t>& excess, const bool crossings, const int model_event,
                   const double late_share, Draws* d) {
  const int visits = static_cast<int>(excess.size());
  const bool late = late_share > 0.0 && d->Chance(late_share);
  const auto zero = std::count(excess.begin(), excess.end(), int64_t{0});
  if (zero == visits || (!crossings && excess[0] == 0)) return model_event;
  if (crossings && zero > 0) return -1;
  auto later_visit = [&]() { return visits < 2 ? visits : d->Int(1, visits - 1); };
  if (excess[0] > 0) {
    if (!late || visits < 2) return 0;
    return d->Chance(0.3) ? visits : later_visit();
  }
  for (int k = 1; crossings && k < visits; ++k) {
    if (excess[k] > 0) return late ? std::min(k + 3, visits) : k;
  }
  return late ? later_visit() : visits;
}

// The threshold at quantile q of d.x over `values`, with at least `least` subjects off it and two
// above it; false when there is none such.
bool QuantileThreshold(const DesignData& data, const std::vector<std::vector<int64_t>>& values,
                       const double q, const size_t least, Direction* direction) {
  std::vector<int64_t> sums;
  for (const std::vector<int64_t>& v : values)
    sums.push_back(DirectionValue(data, {0, v}, *direction));
  std::vector<int64_t> sorted = sums;
  std::sort(sorted.begin(), sorted.end());
  direction->threshold = sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
  const auto above = std::count_if(sums.begin(), sums.end(),
                                   [&](const int64_t s) { return s > direction->threshold; });
  const auto at = std::count(sums.begin(), sums.end(), direction->threshold);
  return above >= 2 && sums.size() - static_cast<size_t>(at) >= least;
}

// One event type of fixed covariates: each subject's values, separated along `direction` (the
// subjects at its threshold follow the model with `eta`), seen at visits of their own.
void SeparateFixed(Draws* d, Draft* draft, const std::vector<std::vector<int64_t>>& values,
                   const std::vector<double>& eta, const Direction& direction) {
  for (size_t i = 0; i < values.size(); ++i) {
    const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 1);
    Record record = FixedRecord(visits, values[i], 0);
    const int model = EventVisit(visits, EventTime(d, draft->r[0], eta[i]));
    record.event =
        SeparatedEvent(Excess(draft->data, record, direction), false, model, draft->late_share, d);
    draft->data.subjects.push_back({record});
  }
  draft->directions.push_back(direction);
}

// A random direction over 1 to 3 of the terms, coefficients +-1 to 3.
Direction RandomDirection(Draws* d, const size_t terms, const int type = 0) {
  Direction direction;
  direction.type = type;
  direction.coefficients.assign(terms, 0);
  const int used = d->Int(1, static_cast<int>(std::min<size_t>(3, terms)));
  for (int k = 0; k < used; ++k) {
    int64_t& coefficient = direction.coefficients[static_cast<size_t>(d->Int(0, terms - 1))];
    coefficient = d->Sign() * d->Int(1, 3);
  }
  return direction;
}

bool DrawDirection(Draws* d, Draft* draft) {
  const int n = d->Int(60, 400);
  const int x1 = AddMain(draft, "x1");
  const int x2 = AddMain(draft, "x2");
  const int b1 = AddMain(draft, "b1");
  const int b2 = d->Chance(0.5) ? AddMain(draft, "b2") : -1;
  const int levels = d->Chance(0.5) ? d->Int(3, 4) : 0;
  const int f = levels > 0 ? AddFactor(draft, "f$", levels) : -1;
  const int product = d->Int(0, b2 >= 0 ? 3 : 2);
  if (product == 1) AddProduct(draft, x1, b1);
  if (product == 2) AddProduct(draft, x1, x2);
  if (product == 3) AddProduct(draft, b1, b2);
  const double x2_scale = d->Chance(0.5) ? 3.0 : 1.0;
  std::vector<std::vector<int64_t>> values;
  std::vector<double> eta;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(draft->data.columns.size(), 0);
    v[x1] = Thousandths(d->Normal());
    v[x2] = Thousandths(x2_scale * d->Normal());
    v[b1] = d->Chance(0.5) ? kValuesPerUnit : 0;
    if (b2 >= 0) v[b2] = d->Chance(0.3) ? kValuesPerUnit : 0;
    if (f >= 0) v[f] = d->Int(0, levels - 1);
    eta.push_back(0.5 * static_cast<double>(v[x1]) / kValuesPerUnit -
                  0.3 * static_cast<double>(v[b1]) / kValuesPerUnit);
    values.push_back(v);
  }
  Direction direction = RandomDirection(d, draft->data.terms.size());
  if (!QuantileThreshold(draft->data, values, d->Uniform(0.15, 0.85),
                         std::max<size_t>(10, static_cast<size_t>(n / 5)), &direction)) {
    return false;
  }
  SeparateFixed(d, draft, values, eta, direction);
  return true;
}

bool DrawSubgroup(Draws* d, Draft* draft) {
  const int n = d->Int(100, 400);
  const int x = AddMain(draft, "x");
  const int g = AddMain(draft, "g");
  AddProduct(draft, x, g);
  std::vector<std::vector<int64_t>> values;
  std::vector<double> eta;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(2);
    v[x] = Thousandths(d->Normal());
    v[g] = d->Chance(0.5) ? kValuesPerUnit : 0;
    eta.push_back(0.5 * static_cast<double>(v[x]) / kValuesPerUnit);
    values.push_back(v);
  }
  // 10 (x g) - 3 g: with g = 1, 10 (x - 0.3); with g = 0, 0.
  SeparateFixed(d, draft, values, eta, {0, {0, -3, 10}, 0});
  return true;
}

bool DrawSumDiff(Draws* d, Draft* draft) {
  const int n = d->Int(100, 400);
  const int x1 = AddMain(draft, "x1");
  const int x2 = AddMain(draft, "x2");
  const int z = AddMain(draft, "z");
  std::vector<std::vector<int64_t>> values;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(3);
    v[x1] = Thousandths(d->Normal());
    v[x2] = Thousandths(d->Normal());
    v[z] = d->Chance(0.5) ? kValuesPerUnit : 0;
    values.push_back(v);
  }
  Direction direction{0, {1, d->Sign(), 0}, 0};
  if (!QuantileThreshold(draft->data, values, d->Uniform(0.3, 0.7), static_cast<size_t>(n / 2),
                         &direction)) {
    return false;
  }
  SeparateFixed(d, draft, values, std::vector<double>(values.size(), 0.0), direction);
  return true;
}

// The threshold of a binary's direction s: at either group (the other is separated, this one
// follows the model) or between them (both separated).
int64_t BinaryThreshold(Draws* d, const int sign) {
  const int kind = d->Int(0, 2);
  return kind == 0 ? 0 : kind == 1 ? sign * kTermPerUnit : sign * kTermPerUnit / 2;
}

bool DrawBinarySmall(Draws* d, Draft* draft) {
  const int n = d->Chance(0.5) ? 30 : 50;
  const int b = AddMain(draft, "b");
  const int z = AddMain(draft, "z");
  std::vector<std::vector<int64_t>> values;
  std::vector<double> eta;
  int treated = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(2);
    v[b] = d->Chance(0.5) ? kValuesPerUnit : 0;
    v[z] = Thousandths(d->Normal());
    treated += v[b] > 0 ? 1 : 0;
    eta.push_back(0.5 * static_cast<double>(v[z]) / kValuesPerUnit);
    values.push_back(v);
  }
  if (treated < 5 || treated > n - 5) return false;
  const int sign = d->Sign();
  SeparateFixed(d, draft, values, eta, {0, {sign, 0}, BinaryThreshold(d, sign)});
  return true;
}

// A four-level factor's level, every event before the first visit or none, the others the
// model's; or (few) the level right-censored but for 1 to 3 events between visits.
bool DrawFactor(Draws* d, Draft* draft, const bool few) {
  const int n = d->Int(120, 400);
  const int f = AddFactor(draft, "f$", 4);
  const int x = AddMain(draft, "x");
  const int level = d->Int(0, 3);
  const int sign = d->Sign();
  Direction direction{0, {0, 0, 0, 0}, 0};
  if (level > 0) {
    direction.coefficients[level - 1] = sign;
  } else {
    direction.coefficients = {-sign, -sign, -sign, 0};
    direction.threshold = -sign * kTermPerUnit;
  }
  std::vector<std::vector<int64_t>> values;
  std::vector<double> eta;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(2);
    v[f] = d->Int(0, 3);
    v[x] = Thousandths(d->Normal());
    eta.push_back(0.5 * static_cast<double>(v[x]) / kValuesPerUnit + 0.2 * v[f]);
    values.push_back(v);
  }
  if (!few) {
    SeparateFixed(d, draft, values, eta, direction);
    return true;
  }
  int events = d->Int(1, 3);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 3);
    int event = EventVisit(visits, EventTime(d, draft->r[0], eta[i]));
    if (values[i][f] == level) event = events-- > 0 ? d->Int(1, visits.size() - 1) : visits.size();
    draft->data.subjects.push_back({FixedRecord(visits, values[i], event)});
  }
  return events <= 0;
}

// Two event types sharing a normal effect of variance 0.5; one of them (drawn) separated along a
// direction over x and trt as `direction` draws it, the other the model's.
bool DrawOneOfTwo(Draws* d, Draft* draft) {
  const int n = d->Int(100, 300);
  const int x = AddMain(draft, "x");
  const int trt = AddMain(draft, "trt");
  const int separated = d->Int(0, 1);
  std::vector<std::vector<int64_t>> values;
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> v(2);
    v[x] = Thousandths(d->Normal());
    v[trt] = d->Chance(0.5) ? kValuesPerUnit : 0;
    values.push_back(v);
  }
  const int sign = d->Sign();
  const int kind = d->Int(0, 2);
  Direction direction{separated, {kind == 0 ? 0 : 1, kind == 1 ? 0 : sign}, 0};
  if (kind == 0) {
    direction.threshold = BinaryThreshold(d, sign);
  } else if (!QuantileThreshold(draft->data, values, d->Uniform(0.2, 0.8),
                                static_cast<size_t>(n / 3), &direction)) {
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const double shared = std::sqrt(0.5) * d->Normal();
    const double eta = 0.5 * static_cast<double>(values[i][x] + values[i][trt]) / kValuesPerUnit;
    std::vector<Record> records;
    for (int type = 0; type < 2; ++type) {
      const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 1);
      Record record = FixedRecord(visits, values[i], 0);
      record.event = EventVisit(visits, EventTime(d, draft->r[type], eta + shared));
      if (type == separated) {
        record.event = SeparatedEvent(Excess(draft->data, record, direction), false, record.event,
                                      draft->late_share, d);
      }
      records.push_back(record);
    }
    draft->data.subjects.push_back(records);
  }
  draft->directions.push_back(direction);
  return true;
}

// Pairs of subjects alike in covariates and visits: both events before the first visits, or
// neither.
bool DrawSigma(Draws* d, Draft* draft) {
  const int pairs = d->Int(20, 100);
  const int trt = AddMain(draft, "trt");
  const int x2 = AddMain(draft, "X_2");
  for (int i = 0; i < pairs; ++i) {
    std::vector<int64_t> v(2);
    v[trt] = d->Chance(0.5) ? kValuesPerUnit : 0;
    v[x2] = Thousandths(d->Normal());
    std::vector<Record> both;
    std::vector<Record> neither;
    for (int type = 0; type < 2; ++type) {
      const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 1);
      both.push_back(FixedRecord(visits, v, 0));
      neither.push_back(FixedRecord(visits, v, static_cast<int>(visits.size())));
    }
    draft->data.subjects.push_back(both);
    draft->data.subjects.push_back(neither);
  }
  draft->shared_effect = true;
  return true;
}

// A record whose time-dependent column z takes sign (a + slope t), in thousandths, at each visit;
// the other columns `values`.
Record LineRecord(const std::vector<int64_t>& visits, std::vector<int64_t> values, const int z,
                  const int sign, const double a, const double slope) {
  Record record;
  for (const int64_t time : visits) {
    values[z] = sign * Thousandths(a + slope * static_cast<double>(time) / kTicksPerUnit);
    record.visits.push_back({time, values});
  }
  record.event = static_cast<int>(visits.size());
  return record;
}

// A subject of a time-dependent design: z = sign (a + slope t) with a ~ N(0, 1) and slope in
// [0, 1.5], separated along `direction`; drawn again where it would sit at the threshold at some
// visits only.
void SeparatedLineSubject(Draws* d, Draft* draft, const std::vector<int64_t>& values, const int z,
                          const int sign, const double eta, const Direction& direction) {
  const bool crossings = draft->data.valuation != Valuation::kFirst;
  for (;;) {
    const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 2);
    Record record = LineRecord(visits, values, z, sign, d->Normal(), d->Uniform(0.0, 1.5));
    const int model = EventVisit(visits, EventTime(d, draft->r[0], eta));
    record.event = SeparatedEvent(Excess(draft->data, record, direction), crossings, model,
                                  draft->late_share, d);
    if (record.event < 0) continue;
    draft->data.subjects.push_back({record});
    return;
  }
}

// A time-dependent z above or below a threshold in [0.5, 1.5] (half a thousandth off the values,
// so that no subject sits at it); x of no effect.
bool DrawTdepThreshold(Draws* d, Draft* draft) {
  const int n = d->Int(100, 400);
  const int x = AddMain(draft, "x");
  const int z = AddMain(draft, "z", true);
  const int sign = d->Sign();
  const Direction direction{0, {0, sign}, Thousandths(d->Uniform(0.5, 1.5)) * 1000 + 500};
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> values(2, 0);
    values[x] = Thousandths(d->Normal());
    SeparatedLineSubject(d, draft, values, z, sign, 0.0, direction);
  }
  draft->directions.push_back(direction);
  return true;
}

// Directions with the time-dependent z: along z*g above a threshold in z (g = 0 follows the
// model), along z + k x, or along z + k g.
bool DrawTdepDirection(Draws* d, Draft* draft) {
  const int n = d->Int(100, 400);
  const int x = AddMain(draft, "x");
  const int g = AddMain(draft, "g");
  const int z = AddMain(draft, "z", true);
  AddProduct(draft, z, g);
  const int sign = d->Sign();
  const int64_t threshold = Thousandths(d->Uniform(0.5, 1.5));
  Direction direction{0, {0, 0, 0, 0}, 0};
  const int kind = d->Int(0, 2);
  if (kind == 0) {
    // 2000 (sign z - threshold - 0.0005) g, in millionths.
    direction.coefficients = {0, -(2 * threshold + 1), 0, 2000 * sign};
  } else {
    direction.coefficients = {kind == 1 ? d->Sign() * d->Int(1, 2) : 0, kind == 2 ? d->Sign() : 0,
                              sign, 0};
    direction.threshold = threshold * 1000 + 500;
  }
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> values(3, 0);
    values[x] = Thousandths(d->Normal());
    values[g] = d->Chance(0.5) ? kValuesPerUnit : 0;
    SeparatedLineSubject(d, draft, values, z, sign,
                         0.5 * static_cast<double>(values[x]) / kValuesPerUnit, direction);
  }
  draft->directions.push_back(direction);
  return true;
}

// X_1 (a binary of no effect), X_2 and X_3 = X_2 + (ramp at each visit) in thousandths.
Record RampRecord(const std::vector<int64_t>& visits, const std::vector<int>& ramp, const int x1,
                  const int x2, const int event) {
  Record record;
  record.event = event;
  for (size_t k = 0; k < visits.size(); ++k) {
    std::vector<int64_t> values(3);
    values[0] = x1;
    values[1] = x2;
    values[2] = x2 + ramp[k] * kValuesPerUnit;
    record.visits.push_back({visits[k], values});
  }
  return record;
}

// The ramps, one record per event type: two visits 0.1 to 1 apart, X_3 - X_2 going from 0 to 1
// at the second, which sees the event. With late crossings, of five visits: a share of subjects
// ramps up at the second and stays event-free two more visits, a share never ramps and has its
// event at a later visit, the rest ramp up at the event's visit.
bool DrawRamp(Draws* d, Draft* draft) {
  const int types = static_cast<int>(draft->r.size());
  const int n = d->Int(28, types > 1 ? 100 : 150);
  AddMain(draft, "X_1");
  AddMain(draft, "X_2");
  AddMain(draft, "X_3", true);
  for (int i = 0; i < n; ++i) {
    const int x1 = d->Chance(0.5) ? static_cast<int>(kValuesPerUnit) : 0;
    const int x2 = static_cast<int>(Thousandths(d->Normal()));
    std::vector<Record> records;
    for (int type = 0; type < types; ++type) {
      const bool late = draft->late_share > 0.0;
      std::vector<int64_t> visits;
      int64_t v = std::llround(d->Uniform(0.1, late ? 0.6 : 1.0) * kTicksPerUnit);
      for (int k = 0; k < (late ? 5 : 2); ++k) {
        visits.push_back(v);
        v += std::llround(d->Uniform(0.1, late ? 0.6 : 1.0) * kTicksPerUnit);
      }
      const double kind = d->Uniform();
      if (!late || kind >= 2.0 * draft->late_share) {
        records.push_back(RampRecord(visits, {0, 1, 1, 1, 1}, x1, x2, 1));
      } else if (kind < draft->late_share) {
        records.push_back(RampRecord(visits, {0, 1, 1, 1, 1}, x1, x2, d->Chance(0.3) ? 5 : 4));
      } else {
        records.push_back(RampRecord(visits, {0, 0, 0, 0, 0}, x1, x2, d->Int(1, 4)));
      }
    }
    draft->data.subjects.push_back(records);
  }
  for (int type = 0; type < types; ++type) {
    draft->directions.push_back({type, {0, -1, 1}, kTermPerUnit / 2});
  }
  return true;
}

// z = a + b t with a ~ N(0.5, 0.5) and b in [0, 1.2]: the event at the visit where z first
// exceeds 1.5, but for 15 % of the crossers three visits later (or none); none without a
// crossing.
bool DrawStep(Draws* d, Draft* draft) {
  const int n = d->Int(100, 300);
  const int z = AddMain(draft, "z", true);
  for (int i = 0; i < n; ++i) {
    const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, 3.0, 2);
    Record record = LineRecord(visits, {0}, z, 1, 0.5 + 0.5 * d->Normal(), d->Uniform(0.0, 1.2));
    const bool stays = d->Chance(0.15);
    for (size_t k = 0; k < visits.size(); ++k) {
      if (record.visits[k].values[z] > 1500) {
        record.event = static_cast<int>(std::min(visits.size(), stays ? k + 3 : k));
        break;
      }
    }
    draft->data.subjects.push_back({record});
  }
  return true;
}

// Fixed covariates of the model, one event type: `columns` N(0, 1) of the given log hazard
// ratios, then z ~ Bernoulli(0.5) of 0.5 where with_z; the baseline hazard `rate`.
void DrawModel(Draws* d, Draft* draft, const int n, const std::vector<double>& beta,
               const bool with_z, const double rate, const int outliers = 0) {
  for (size_t j = 0; j < beta.size(); ++j) AddMain(draft, "x" + std::to_string(j + 1));
  if (with_z) AddMain(draft, "z");
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> values;
    double eta = 0.0;
    for (const double b : beta) {
      values.push_back(Thousandths(d->Normal()));
      eta += b * static_cast<double>(values.back()) / kValuesPerUnit;
    }
    if (with_z) {
      values.push_back(d->Chance(0.5) ? kValuesPerUnit : 0);
      eta += 0.5 * static_cast<double>(values.back()) / kValuesPerUnit;
    }
    // 100 times the range of a standard normal sample, at no effect of its own.
    if (i < outliers) {
      values[0] = 600 * kValuesPerUnit * (i % 2 == 0 ? 1 : -1);
      eta = 0.0;
    }
    const std::vector<int64_t> visits = DrawVisits(d, 0.1, 0.5, d->Uniform(1.5, 3.0), 1);
    const int event = EventVisit(visits, EventTime(d, draft->r[0], eta, rate));
    draft->data.subjects.push_back({FixedRecord(visits, values, event)});
  }
}

bool DrawStrong(Draws* d, Draft* draft) {
  const int n = d->Int(100, 400);
  DrawModel(d, draft, n, {d->Sign() * d->Uniform(2.0, 6.0)}, true, 1.0);
  return true;
}

bool DrawCensored95(Draws* d, Draft* draft) {
  DrawModel(d, draft, d->Int(200, 500), {0.5}, true, 0.025);
  return true;
}

bool DrawTen(Draws* d, Draft* draft) {
  DrawModel(d, draft, 80, std::vector<double>(10, 0.3), false, 1.0);
  return true;
}

bool DrawOutlier(Draws* d, Draft* draft) {
  DrawModel(d, draft, d->Int(100, 300), {0.5}, true, 1.0, d->Int(1, 2));
  return true;
}

bool DrawFactorLevel(Draws* d, Draft* draft) { return DrawFactor(d, draft, false); }
bool DrawFactorFew(Draws* d, Draft* draft) { return DrawFactor(d, draft, true); }

using DrawFunction = bool (*)(Draws*, Draft*);

constexpr unsigned kFixedOnly = 1u << static_cast<int>(Valuation::kFixed);
constexpr unsigned kSteps = (1u << static_cast<int>(Valuation::kRight)) |
                            (1u << static_cast<int>(Valuation::kLeft)) |
                            (1u << static_cast<int>(Valuation::kNearest));
constexpr unsigned kCrossing = kSteps | (1u << static_cast<int>(Valuation::kLinInterp));
constexpr unsigned kEvery = kCrossing | (1u << static_cast<int>(Valuation::kFirst));

struct FamilyEntry {
  FamilyInfo info;
  DrawFunction draw;
  int event_types;
  // With late crossings (a finite family drawn by a separated family's draw).
  bool late;
  // The valuations it is drawn under, as bits of Valuation.
  unsigned valuations;
};

// Every family, the separated ones first.
const FamilyEntry kEntries[] = {
    {{"direction", false, "a random direction over random fixed terms"},
     DrawDirection,
     1,
     false,
     kFixedOnly},
    {{"subgroup", false, "x+g+x*g: g = 1 separated at x = 0.3"},
     DrawSubgroup,
     1,
     false,
     kFixedOnly},
    {{"sum_diff", false, "x1 + x2 or x1 - x2 above a threshold"},
     DrawSumDiff,
     1,
     false,
     kFixedOnly},
    {{"binary_small", false, "a separated binary at n = 30 or 50"},
     DrawBinarySmall,
     1,
     false,
     kFixedOnly},
    {{"factor_level", false, "a four-level factor's level, quasi-separated"},
     DrawFactorLevel,
     1,
     false,
     kFixedOnly},
    {{"one_of_two", false, "two event types, one separated"}, DrawOneOfTwo, 2, false, kFixedOnly},
    {{"sigma", false, "two event types, both events before the first visits or neither"},
     DrawSigma,
     2,
     false,
     kFixedOnly},
    {{"tdep_threshold", false, "a time-dependent z above a threshold"},
     DrawTdepThreshold,
     1,
     false,
     kEvery},
    {{"tdep_direction", false, "z*g, z + k x or z + k g above a threshold"},
     DrawTdepDirection,
     1,
     false,
     kEvery},
    {{"ramp", false, "X_3 = X_2, then X_2 + 1 at the event's row"}, DrawRamp, 1, false, kCrossing},
    {{"ramp_two", false, "the ramp for two event types"}, DrawRamp, 2, false, kCrossing},
    {{"direction_late", true, "direction with late crossings"}, DrawDirection, 1, true, kFixedOnly},
    {{"subgroup_late", true, "subgroup with late crossings"}, DrawSubgroup, 1, true, kFixedOnly},
    {{"sum_diff_late", true, "sum_diff with late crossings"}, DrawSumDiff, 1, true, kFixedOnly},
    {{"binary_small_late", true, "binary_small with late crossings"},
     DrawBinarySmall,
     1,
     true,
     kFixedOnly},
    {{"factor_few", true, "a four-level factor's level with 1 to 3 events"},
     DrawFactorFew,
     1,
     false,
     kFixedOnly},
    {{"one_of_two_late", true, "one_of_two with late crossings"},
     DrawOneOfTwo,
     2,
     true,
     kFixedOnly},
    {{"tdep_late", true, "tdep_threshold with late crossings"}, DrawTdepThreshold, 1, true, kEvery},
    {{"tdep_direction_late", true, "tdep_direction with late crossings"},
     DrawTdepDirection,
     1,
     true,
     kEvery},
    {{"ramp_late", true, "the ramp with late crossings"}, DrawRamp, 1, true, kCrossing},
    {{"strong", true, "log hazard ratio 2 to 6 per SD"}, DrawStrong, 1, false, kFixedOnly},
    {{"censored95", true, "about 95 % right-censored"}, DrawCensored95, 1, false, kFixedOnly},
    {{"ten", true, "ten covariates at n = 80"}, DrawTen, 1, false, kFixedOnly},
    {{"outlier", true, "one or two values at 100 times the range"},
     DrawOutlier,
     1,
     false,
     kFixedOnly},
    {{"step", true, "z crosses 1.5, the event at that visit but for 15 %"},
     DrawStep,
     1,
     false,
     kEvery},
};

// Thousandths or ten-thousandths as the file writes them: no trailing zeros.
std::string Decimal(const int64_t value, const int64_t unit) {
  std::string text = value < 0 ? "-" : "";
  const int64_t magnitude = value < 0 ? -value : value;
  text += std::to_string(magnitude / unit);
  std::string fraction = std::to_string(unit + magnitude % unit).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

void WriteValues(const DesignData& data, const Visit& visit, std::ostringstream* out) {
  for (size_t c = 0; c < data.columns.size(); ++c) {
    *out << "\t";
    if (data.columns[c].nominal) {
      *out << static_cast<char>('a' + visit.values[c]);
    } else {
      *out << Decimal(visit.values[c], kValuesPerUnit);
    }
  }
}

// The data file: one row per subject and event type with (L, R), or one row per visit up to the
// event's.
std::string DataText(const DesignData& data) {
  std::ostringstream out;
  const bool types = !data.type_names.empty();
  out << (data.visit_layout ? "id\ttime\tstatus" : "L\tR") << (types ? "\tEvent" : "");
  for (const Column& column : data.columns) out << "\t" << column.title;
  out << "\n";
  for (size_t i = 0; i < data.subjects.size(); ++i) {
    for (size_t t = 0; t < data.subjects[i].size(); ++t) {
      const Record& record = data.subjects[i][t];
      const std::string type = types ? "\t" + data.type_names[t] : "";
      const size_t visits = record.visits.size();
      const size_t event = static_cast<size_t>(record.event);
      if (!data.visit_layout) {
        out << (event == 0
                    ? "0"
                    : Decimal(record.visits[std::min(event, visits) - 1].time, kTicksPerUnit))
            << "\t" << (event < visits ? Decimal(record.visits[event].time, kTicksPerUnit) : "Inf")
            << type;
        WriteValues(data, record.visits[0], &out);
        out << "\n";
        continue;
      }
      for (size_t k = 0; k < std::min(visits, event + 1); ++k) {
        out << "S" << i + 1 << "\t" << Decimal(record.visits[k].time, kTicksPerUnit) << "\t"
            << (k == event ? 1 : 0) << type;
        WriteValues(data, record.visits[k], &out);
        out << "\n";
      }
    }
  }
  return out.str();
}

// A term's name as a refusal gives it: with several event types, "name@type".
std::string NameOf(const DesignData& data, const size_t term, const int type) {
  const std::string& name = data.terms[term].name;
  return data.type_names.empty() ? name : name + "@" + data.type_names[type];
}

// The direction's terms with their coefficients (in the covariates' units), the major ones (a
// move across their values at least a quarter of the largest) and the ones a refusal may name
// (the direction's, and an interaction's main terms).
void DescribeDirections(const Draft& draft, Design* design) {
  const DesignData& data = draft.data;
  for (const Direction& direction : draft.directions) {
    std::vector<double> moves(data.terms.size(), 0.0);
    for (size_t t = 0; t < data.terms.size(); ++t) {
      if (direction.coefficients[t] == 0) continue;
      int64_t low = INT64_MAX;
      int64_t high = INT64_MIN;
      for (const std::vector<Record>& subject : data.subjects) {
        for (const Visit& visit : subject[direction.type].visits) {
          const int64_t value = TermValues(data, visit)[t];
          low = std::min(low, value);
          high = std::max(high, value);
        }
      }
      moves[t] = std::abs(static_cast<double>(direction.coefficients[t])) *
                 static_cast<double>(high - low);
      design->direction.push_back(
          {NameOf(data, t, direction.type), static_cast<double>(direction.coefficients[t])});
      design->allowed.push_back(design->direction.back().first);
      const Term& term = data.terms[t];
      for (size_t m = 0; term.other >= 0 && m < data.terms.size(); ++m) {
        const Term& main = data.terms[m];
        if (main.other < 0 && main.level < 0 &&
            (main.column == term.column || main.column == term.other)) {
          design->allowed.push_back(NameOf(data, m, direction.type));
        }
      }
    }
    const double most = *std::max_element(moves.begin(), moves.end());
    for (size_t t = 0; t < data.terms.size(); ++t) {
      if (moves[t] > 0.0 && moves[t] >= 0.25 * most) {
        design->major.push_back(NameOf(data, t, direction.type));
      }
    }
    design->thresholds.push_back(static_cast<double>(direction.threshold) / kTermPerUnit);
  }
  std::vector<std::string>& allowed = design->allowed;
  for (size_t k = allowed.size(); k-- > 0;) {
    if (std::find(allowed.begin(), allowed.begin() + k, allowed[k]) != allowed.begin() + k) {
      allowed.erase(allowed.begin() + k);
    }
  }
  if (draft.shared_effect) {
    design->direction.push_back({"sigma^2", 1.0});
    design->major.push_back("sigma^2");
    design->allowed.push_back("sigma^2");
  }
}

std::string RText(const double r) {
  std::ostringstream text;
  text << r;
  return text.str();
}

// The program's options for the set.
std::vector<std::string> OptionsOf(const Draft& draft, const bool no_variance) {
  const DesignData& data = draft.data;
  std::string model = data.visit_layout ? "(time, status)=" : "(L, R)=";
  for (size_t w = 0; w < draft.model_words.size(); ++w) {
    model += (w > 0 ? "+" : "") + draft.model_words[w];
  }
  std::vector<std::string> options = {"--model", model};
  if (data.visit_layout) {
    options.insert(options.end(), {"--id_col", "id"});
  } else {
    options.insert(options.end(), {"--inf_char", "Inf"});
  }
  std::string valued;
  for (const Column& column : data.columns) {
    if (!column.time_dependent) continue;
    valued += (valued.empty() ? "" : ";") + column.title + "=" + ValuationWord(data.valuation);
  }
  if (!valued.empty()) options.insert(options.end(), {"--extrapolation", valued});
  if (!data.type_names.empty()) {
    options.insert(options.end(), {"--event_type", "Event", "--event_order", "A,B"});
  }
  std::string r;
  for (const double value : draft.r) r += (r.empty() ? "" : ",") + RText(value);
  options.insert(options.end(), {"--r", r});
  if (no_variance) options.push_back("--no_variance");
  return options;
}

const FamilyEntry* FindEntry(const std::string& family) {
  for (const FamilyEntry& entry : kEntries) {
    if (family == entry.info.name) return &entry;
  }
  return nullptr;
}

// The valuation and r of a draw: as chosen, else drawn. False for a choice the family cannot take.
bool Choose(const FamilyEntry& entry, const DrawChoices& choices, Draws* d, Valuation* valuation,
            std::vector<double>* r, std::string* error_msg) {
  std::vector<Valuation> allowed;
  for (const Valuation v : {Valuation::kFixed, Valuation::kRight, Valuation::kLeft,
                            Valuation::kNearest, Valuation::kLinInterp, Valuation::kFirst}) {
    if (entry.valuations & (1u << static_cast<int>(v))) allowed.push_back(v);
  }
  *valuation = allowed[static_cast<size_t>(d->Int(0, static_cast<int>(allowed.size()) - 1))];
  if (!choices.valuation.empty()) {
    auto named = std::find_if(allowed.begin(), allowed.end(), [&](const Valuation v) {
      return choices.valuation == ValuationWord(v);
    });
    if (named == allowed.end()) {
      *error_msg += std::string("family ") + entry.info.name + " is not drawn under valuation " +
                    choices.valuation;
      return false;
    }
    *valuation = *named;
  }
  const double kR[] = {0.0, 0.5, 1.0, 5.0};
  r->clear();
  for (int type = 0; type < entry.event_types; ++type) r->push_back(kR[d->Int(0, 3)]);
  if (choices.r.empty()) return true;
  std::istringstream text(choices.r);
  r->clear();
  for (std::string value; std::getline(text, value, ',');) {
    char* end = nullptr;
    r->push_back(std::strtod(value.c_str(), &end));
    if (value.empty() || *end != '\0' || !(r->back() >= 0.0)) r->clear();
    if (r->empty()) break;
  }
  if (static_cast<int>(r->size()) == entry.event_types) return true;
  *error_msg += "--r needs " + std::to_string(entry.event_types) + " value(s) for family " +
                std::string(entry.info.name);
  return false;
}

}  // namespace

const std::vector<FamilyInfo>& Families() {
  static const std::vector<FamilyInfo> families = [] {
    std::vector<FamilyInfo> infos;
    for (const FamilyEntry& entry : kEntries) infos.push_back(entry.info);
    return infos;
  }();
  return families;
}

namespace {

// A family's set as DrawDesign draws it, with the options of its run.
struct Drawn {
  const FamilyEntry* entry = nullptr;
  Draft draft;
  int redraws = 0;
  bool no_variance = false;
};

bool DrawDraft(const std::string& family, const uint64_t seed, const int64_t index,
               const DrawChoices& choices, Drawn* drawn, std::string* error_msg) {
  const FamilyEntry* entry = FindEntry(family);
  if (entry == nullptr) {
    *error_msg += "unknown family " + family;
    return false;
  }
  Draws d(SetSeed(family, seed, index));
  Valuation valuation = Valuation::kFixed;
  std::vector<double> r;
  if (!Choose(*entry, choices, &d, &valuation, &r, error_msg)) return false;
  drawn->entry = entry;
  drawn->no_variance = d.Chance(0.5);
  constexpr int kMostDraws = 50;
  std::string why;
  for (int draw = 0; draw < kMostDraws; ++draw) {
    Draft& draft = drawn->draft;
    draft = Draft();
    draft.r = r;
    draft.data.valuation = valuation;
    draft.data.visit_layout = entry->valuations != kFixedOnly;
    if (entry->event_types > 1) draft.data.type_names = {"A", "B"};
    if (entry->late) draft.late_share = d.Uniform(0.1, 0.3);
    if (!entry->draw(&d, &draft)) {
      why = "a draw without both sides";
      continue;
    }
    const bool holds =
        entry->info.finite
            ? NoSeparatingDirection(draft.data, SetSeed(family, seed, index) + 1, &why)
        : draft.shared_effect ? SharedEffectRunsOff(draft.data, &why)
                              : std::all_of(draft.directions.begin(), draft.directions.end(),
                                            [&](const Direction& direction) {
                                              return RunsOffAlong(draft.data, direction, &why);
                                            });
    if (holds) {
      drawn->redraws = draw;
      return true;
    }
  }
  *error_msg += "no draw of family " + family + " passed its check in " +
                std::to_string(kMostDraws) + " draws; the last: " + why;
  return false;
}

}  // namespace

bool DrawDesign(const std::string& family, const uint64_t seed, const int64_t index,
                const DrawChoices& choices, Design* design, std::string* error_msg) {
  std::string ignored;
  if (error_msg == nullptr) error_msg = &ignored;
  Drawn drawn;
  if (design == nullptr || !DrawDraft(family, seed, index, choices, &drawn, error_msg)) {
    return false;
  }
  const Draft& draft = drawn.draft;
  *design = Design();
  design->family = family;
  design->finite = drawn.entry->info.finite;
  design->valuation = ValuationWord(draft.data.valuation);
  design->r = OptionsOf(draft, false).back();
  design->subjects = static_cast<int>(draft.data.subjects.size());
  design->redraws = drawn.redraws;
  design->options = OptionsOf(draft, drawn.no_variance);
  if (!design->finite) DescribeDirections(draft, design);
  design->data = DataText(draft.data);
  return true;
}

bool NamedTermsMaySeparate(const std::string& family, const uint64_t seed, const int64_t index,
                           const DrawChoices& choices, const std::vector<std::string>& named,
                           bool* may_separate, std::string* error_msg) {
  std::string ignored;
  if (error_msg == nullptr) error_msg = &ignored;
  Drawn drawn;
  if (may_separate == nullptr || !DrawDraft(family, seed, index, choices, &drawn, error_msg)) {
    return false;
  }
  const DesignData& data = drawn.draft.data;
  const size_t types = std::max<size_t>(1, data.type_names.size());
  std::vector<std::vector<bool>> within(types, std::vector<bool>(data.terms.size(), false));
  bool any = false;
  for (size_t type = 0; type < types; ++type) {
    for (size_t t = 0; t < data.terms.size(); ++t) {
      const std::string name = NameOf(data, t, static_cast<int>(type));
      within[type][t] = std::find(named.begin(), named.end(), name) != named.end();
      any = any || within[type][t];
    }
  }
  *may_separate =
      !any || !NoSeparatingDirection(data, SetSeed(family, seed, index) + 2, nullptr, within);
  return true;
}

}  // namespace separation_designs
