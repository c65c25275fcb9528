// Writes a simulated interval-censored data set with known truth, in either file layout. kUsage
// (printed by --help) states the model it simulates.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    R"(Usage: make_example_data --n N --r R --seed S --layout indep|dep --out PATH
                         [--event_types 1|2] [--sigma2 S2] [--visits grid|continuous]
                         [--x3 none|switch|linear] [--time_unit years|days]
                         [--collinear NOISE]
       make_example_data --help

Writes N simulated subjects in the time-independent (indep: L, R) or time-dependent (dep: one row
per visit) layout. Each subject has covariates X_1 ~ Bernoulli(0.5) and X_2 ~ N(0, 1) and an
event time T with survival exp(-G(Lambda(T) exp(beta . X))), G(x) = log(1 + r x) / r (x at
r = 0), baseline cumulative hazard Lambda(t) = t and beta = (0.5, -0.5). The interval (L, R]
holds T between two consecutive visits of the subject: L = 0 when T comes before the first
visit, R = Inf when it comes after the last. With two event types both share the covariates,
the visits and a normal random effect b ~ N(0, sigma^2) (default sigma^2 = 0.5) that is added to
the linear predictor of each.

Visit times (--visits):
  grid        each of 0.25, 0.5, 0.75, 1, 1.5, 2 and 3 is kept with probability 0.7 (1 alone when
              none is kept). The bundled examples/ files are --n 300 --r 0 --seed 7 of this mode.
  continuous  v_1 = g_1, v_2 = v_1 + g_2, ... while v <= 2, with gaps g ~ Unif(0.1, 0.5) rounded
              to 4 decimals, so every subject has 4 to 20 visits of its own. At r = 0, 0.5 and 1
              (one event type) T falls in (0, 2] for about 88%, 79% and 71% of the subjects,
              after the last visit (R = Inf) for about 13%, 23% and 31%, and before the first
              (L = 0) for about 34%, 30% and 29%. The number of distinct times is about 1.4 n at
              n = 1,000 and 0.95 n at 10,000; it levels off below the 19,001 four-decimal values
              in [0.1, 2] (about 18,900 at n = 100,000).

--x3 switch (dep layout only) adds a time-dependent covariate X_3(t), a column of the rows, and
T has survival exp(-G(integral from 0 to T of exp(beta . X(t)) dLambda(t))) with
beta = (0.5, -0.5, 0.5). X_3(t) = 0 up to the subject's switch time s and 1 after it; s is the
subject's last visit before a time W ~ Unif(0, 1), or s = 0 (X_3 = 1 throughout) when W comes
before the first visit. Each row holds X_3 at its time, so the switch shows at the first visit
after s, and the program's default valuation of a covariate between two rows (the later row's
value) gives back X_3(t) exactly: a fit of X_1+X_2+X_3 recovers beta. With continuous visits and
one event type a subject has about 2.6 rows at r = 0 (3.3 at r = 1), and X_3 changes among the
rows of about 38% (43%) of the subjects.

--x3 linear (dep layout only) adds instead a covariate measured at every visit, as a biomarker
is: the row at visit time v holds X_3 = z + g v rounded to 3 decimals, with z and g ~ N(0, 1)
drawn per subject, and beta = (0.5, -0.5, 0.5) as above. Between two visits X_3(t) is the
straight line between their values, before the first visit the first value and after the last
the last value: the program's valuation with --extrapolation "X_3 = lin_interp" (its defaults
outside the rows), under which a fit of X_1+X_2+X_3 recovers beta.

--collinear NOISE (indep layout only) makes the covariates nearly collinear: X_1 and X_2 ~ N(0, 1)
(rounded to 3 decimals) and X_3 = X_1 + X_2 + N(0, NOISE^2), beta = (0.5, -0.5, 0.5). Along
(1, 1, -1) the covariates vary only by the noise, so the estimates' spread there is large (about
3 for each coefficient at NOISE 0.01 and 1,000 subjects), which their standard errors must show.

--time_unit days rounds every visit time to a whole day, 365 to the unit of Lambda, and writes
times as whole numbers of days. The event times are drawn against the rounded visits, so the
truth above holds with Lambda(t) = t / 365 for t in days.
)";

struct Options {
  int64_t n = 300;
  double r = 0.0;
  uint64_t seed = 20261214;
  std::string layout = "indep";
  std::string out;
  int event_types = 1;
  double sigma2 = 0.5;
  std::string visits = "grid";
  std::string x3 = "none";
  std::string time_unit = "years";
  // Negative: no collinear X_3.
  double collinear = -1.0;
  bool help = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    options->help = true;
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    char* end = nullptr;
    if (word == "--n") {
      options->n = std::strtoll(value, &end, 10);
    } else if (word == "--r") {
      options->r = std::strtod(value, &end);
    } else if (word == "--seed") {
      options->seed = std::strtoull(value, &end, 10);
    } else if (word == "--event_types") {
      options->event_types = static_cast<int>(std::strtol(value, &end, 10));
    } else if (word == "--collinear") {
      options->collinear = std::strtod(value, &end);
      if (!(options->collinear >= 0.0)) return false;
    } else if (word == "--sigma2") {
      options->sigma2 = std::strtod(value, &end);
    } else if (word == "--layout") {
      options->layout = value;
      continue;
    } else if (word == "--out") {
      options->out = value;
      continue;
    } else if (word == "--visits") {
      options->visits = value;
      continue;
    } else if (word == "--x3") {
      options->x3 = value;
      continue;
    } else if (word == "--time_unit") {
      options->time_unit = value;
      continue;
    } else {
      return false;
    }
    if (end == value || *end != '\0') return false;
  }
  return options->n > 0 && options->r >= 0.0 && !options->out.empty() &&
         (options->layout == "indep" || options->layout == "dep") &&
         (options->event_types == 1 || options->event_types == 2) && options->sigma2 >= 0.0 &&
         (options->visits == "grid" || options->visits == "continuous") &&
         (options->x3 == "none" ||
          ((options->x3 == "switch" || options->x3 == "linear") && options->layout == "dep")) &&
         (options->time_unit == "years" || options->time_unit == "days") &&
         (options->collinear < 0.0 || (options->layout == "indep" && options->x3 == "none"));
}

// Inverse of G: the x with G(x) = y.
double InverseTransformation(double r, double y) { return r == 0.0 ? y : std::expm1(r * y) / r; }

// Visit times are whole ten-thousandths, so that sums of rounded gaps stay exact.
constexpr int32_t kTicksPerUnit = 10000;
constexpr int32_t kDaysPerUnit = 365;

const int32_t kGridVisits[] = {2500, 5000, 7500, 10000, 15000, 20000, 30000};
constexpr int kNumGridVisits = sizeof(kGridVisits) / sizeof(kGridVisits[0]);
constexpr int kGridVisitWhenNoneKept = 3;
constexpr double kGridVisitKeepProbability = 0.7;

constexpr double kMinGap = 0.1;
constexpr double kMaxGap = 0.5;
constexpr int32_t kLastPossibleVisit = 2 * kTicksPerUnit;

constexpr double kBeta[3] = {0.5, -0.5, 0.5};
// W ~ Unif(0, kSwitchSpan); the switch comes at the last visit before W.
constexpr double kSwitchSpan = 1.0;

// One random stream for the whole file: the normal distribution keeps state between draws.
struct Random {
  explicit Random(uint64_t seed) : engine(seed) {}
  std::mt19937_64 engine;
  std::uniform_real_distribution<double> uniform{0.0, 1.0};
  std::normal_distribution<double> normal{0.0, 1.0};
  double Uniform() { return uniform(engine); }
  double Normal() { return normal(engine); }
};

void DrawGridVisits(Random* random, std::vector<int32_t>* visits) {
  bool kept[kNumGridVisits];
  bool any_kept = false;
  for (int v = 0; v < kNumGridVisits; ++v) {
    kept[v] = random->Uniform() < kGridVisitKeepProbability;
    any_kept = any_kept || kept[v];
  }
  // A subject never seen carries no information; see it once mid-way.
  if (!any_kept) kept[kGridVisitWhenNoneKept] = true;
  visits->clear();
  for (int v = 0; v < kNumGridVisits; ++v) {
    if (kept[v]) visits->push_back(kGridVisits[v]);
  }
}

void DrawContinuousVisits(Random* random, std::vector<int32_t>* visits) {
  visits->clear();
  int32_t visit = 0;
  while (true) {
    const double gap = kMinGap + (kMaxGap - kMinGap) * random->Uniform();
    visit += static_cast<int32_t>(std::lround(gap * kTicksPerUnit));
    if (visit > kLastPossibleVisit) break;
    visits->push_back(visit);
  }
}

// A subject's visits: their times in the unit of Lambda and the texts that the file shows.
struct Clock {
  bool days = false;
  // Ticks become whole days; visits at least 0.1 apart stay apart.
  void Round(std::vector<int32_t>* visits) const {
    if (!days) return;
    for (int32_t& visit : *visits) {
      visit = static_cast<int32_t>(
          std::lround(static_cast<double>(visit) * kDaysPerUnit / kTicksPerUnit));
    }
  }
  double Time(int32_t visit) const {
    return static_cast<double>(visit) / (days ? kDaysPerUnit : kTicksPerUnit);
  }
  void Write(int32_t visit, std::ostream& out) const {
    if (days) {
      out << visit;
    } else {
      out << Time(visit);
    }
  }
};

// What one subject shares across its event types.
struct Subject {
  int64_t id = 0;
  double x1 = 0.0;
  // With --collinear, X_3 of the time-independent layout.
  double x3 = 0.0;
  bool collinear = false;
  double x2 = 0.0;
  // X_3 is 1 after this time: one of the visits, or 0 when X_3 is 1 throughout; negative without
  // X_3.
  double switch_time = -1.0;
  // With --x3 linear: X_3 at each visit (the rows' values), and the visits' times.
  std::vector<double> x3_at_visits;
  std::vector<double> visit_times;
};

// Writes one subject's rows for one event type: the interval row of the time-independent layout,
// or one row per visit up to the first at or after the event in the time-dependent layout.
void WriteRows(bool time_independent, bool with_event_column, const Clock& clock,
               const Subject& subject, const std::vector<int32_t>& visits, double event_time,
               const char* event, std::ostream& out) {
  if (time_independent) {
    int32_t left = 0;
    int32_t right = -1;
    for (const int32_t visit : visits) {
      if (clock.Time(visit) < event_time) {
        left = visit;
      } else {
        right = visit;
        break;
      }
    }
    clock.Write(left, out);
    out << "\t";
    if (right < 0) {
      out << "Inf";
    } else {
      clock.Write(right, out);
    }
    if (with_event_column) out << "\t" << event;
    out << "\t" << subject.x1 << "\t" << subject.x2;
    if (subject.collinear) out << "\t" << subject.x3;
    out << "\n";
    return;
  }
  const bool with_x3 = subject.switch_time >= 0.0;
  const bool linear_x3 = !subject.x3_at_visits.empty();
  for (size_t v = 0; v < visits.size(); ++v) {
    const int32_t visit = visits[v];
    const double time = clock.Time(visit);
    const int status = time >= event_time ? 1 : 0;
    out << "S" << subject.id << "\t";
    clock.Write(visit, out);
    out << "\t" << status;
    if (with_event_column) out << "\t" << event;
    out << "\t" << subject.x1 << "\t" << subject.x2;
    if (with_x3) out << "\t" << (time > subject.switch_time ? 1 : 0);
    if (linear_x3) out << "\t" << subject.x3_at_visits[v];
    out << "\n";
    if (status == 1) break;
  }
}

// The subject's last visit before w, or 0 when w comes before the first.
double SwitchTime(const Clock& clock, const std::vector<int32_t>& visits, double w) {
  double switch_time = 0.0;
  for (const int32_t visit : visits) {
    const double time = clock.Time(visit);
    if (time >= w) break;
    switch_time = time;
  }
  return switch_time;
}

// The event time whose integral of exp(beta_3 X_3(t)) dLambda(t) is y, for X_3 switching from 0
// to 1 at switch_time (y itself without X_3).
double EventTime(double y, double switch_time) {
  if (switch_time < 0.0 || y <= switch_time) return y;
  return switch_time + (y - switch_time) * std::exp(-kBeta[2]);
}

// The same for X_3 of --x3 linear: x[j] at times[j] (ascending, at least one), the straight line
// between two of them, x[0] before the first and the last value after the last. Over a stretch
// where X_3 = a + k (t - t_j), exp(beta_3 X_3) integrates to (e^(beta_3 X_3(t)) - e^(beta_3 a)) /
// (beta_3 k), which is inverted in closed form.
double LinearX3EventTime(double y, const std::vector<double>& times, const std::vector<double>& x) {
  const double b = kBeta[2];
  const size_t last = times.size() - 1;
  double remaining = y;
  const double first_rate = std::exp(b * x[0]);
  if (remaining <= first_rate * times[0]) return remaining / first_rate;
  remaining -= first_rate * times[0];
  for (size_t j = 0; j < last; ++j) {
    const double span = times[j + 1] - times[j];
    const double slope = (x[j + 1] - x[j]) / span;
    const double start_rate = std::exp(b * x[j]);
    const double integral =
        slope == 0.0 ? start_rate * span : (std::exp(b * x[j + 1]) - start_rate) / (b * slope);
    if (remaining <= integral) {
      if (slope == 0.0) return times[j] + remaining / start_rate;
      return times[j] + std::log1p(remaining * b * slope / start_rate) / (b * slope);
    }
    remaining -= integral;
  }
  return times[last] + remaining / std::exp(b * x[last]);
}

// X_3 of --x3 linear at the visits: z + g t rounded to 3 decimals.
void DrawLinearX3(Random* random, const Clock& clock, const std::vector<int32_t>& visits,
                  Subject* subject) {
  const double level = random->Normal();
  const double slope = random->Normal();
  subject->visit_times.clear();
  subject->x3_at_visits.clear();
  for (const int32_t visit : visits) {
    const double time = clock.Time(visit);
    subject->visit_times.push_back(time);
    subject->x3_at_visits.push_back(std::round((level + slope * time) * 1000.0) / 1000.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 1;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  std::ofstream out(options.out, std::ios::trunc);
  if (!out) {
    std::cerr << "Cannot write " << options.out << "\n";
    return 1;
  }
  Random random(options.seed);
  const bool two = options.event_types == 2;
  const bool time_independent = options.layout == "indep";
  const bool continuous = options.visits == "continuous";
  const bool with_x3 = options.x3 == "switch";
  const bool linear_x3 = options.x3 == "linear";
  Clock clock;
  clock.days = options.time_unit == "days";
  const char* const event_names[2] = {"A", "B"};

  if (time_independent) {
    out << (two ? "L\tR\tEvent\tX_1\tX_2" : "L\tR\tX_1\tX_2")
        << (options.collinear >= 0.0 ? "\tX_3\n" : "\n");
  } else {
    out << (two ? "id\ttime\tstatus\tEvent\tX_1\tX_2" : "id\ttime\tstatus\tX_1\tX_2")
        << (with_x3 || linear_x3 ? "\tX_3\n" : "\n");
  }
  // Six significant digits print every four-decimal time up to 10 exactly.
  out.precision(6);
  std::vector<int32_t> visits;
  visits.reserve(kLastPossibleVisit / static_cast<int32_t>(kMinGap * kTicksPerUnit) + 1);
  Subject subject;
  for (int64_t i = 0; i < options.n; ++i) {
    subject.id = i + 1;
    subject.collinear = options.collinear >= 0.0;
    if (subject.collinear) {
      subject.x1 = std::round(random.Normal() * 1000.0) / 1000.0;
    } else {
      subject.x1 = random.Uniform() < 0.5 ? 1 : 0;
    }
    subject.x2 = std::round(random.Normal() * 1000.0) / 1000.0;
    if (subject.collinear) {
      // Four decimals, which the file shows exactly, so that the truth holds for its values.
      subject.x3 =
          std::round((subject.x1 + subject.x2 + options.collinear * random.Normal()) * 1e4) / 1e4;
    }
    const double b = two ? std::sqrt(options.sigma2) * random.Normal() : 0.0;
    if (continuous) {
      DrawContinuousVisits(&random, &visits);
    } else {
      DrawGridVisits(&random, &visits);
    }
    clock.Round(&visits);
    if (with_x3) subject.switch_time = SwitchTime(clock, visits, kSwitchSpan * random.Uniform());
    if (linear_x3) DrawLinearX3(&random, clock, visits, &subject);
    const double linear = kBeta[0] * subject.x1 + kBeta[1] * subject.x2 +
                          (subject.collinear ? kBeta[2] * subject.x3 : 0.0) + b;
    for (int k = 0; k < options.event_types; ++k) {
      const double u = 1.0 - random.Uniform();  // in (0, 1]
      const double y = InverseTransformation(options.r, -std::log(u)) / std::exp(linear);
      const double event_time =
          linear_x3 ? LinearX3EventTime(y, subject.visit_times, subject.x3_at_visits)
                    : EventTime(y, subject.switch_time);
      WriteRows(time_independent, two, clock, subject, visits, event_time, event_names[k], out);
    }
  }
  out.close();
  if (!out) {
    std::cerr << "Failed writing " << options.out << "\n";
    return 1;
  }
  return 0;
}
