// Writes a simulated interval-censored data set with known truth, in either file layout.
//
// Each subject has covariates X_1 ~ Bernoulli(0.5) and X_2 ~ N(0, 1) and an event time T with
// survival exp(-G(Lambda(T) exp(beta . X))), G(x) = log(1 + r x) / r (x at r = 0), baseline
// cumulative hazard Lambda(t) = t and beta = (0.5, -0.5). The interval (L, R] holds T between two
// consecutive visits of the subject: L = 0 when T comes before the first visit, R = Inf when it
// comes after the last. With two event types both share the covariates, the visits and a normal
// random effect b ~ N(0, sigma^2) that is added to the linear predictor of each.
//
// Visit times (--visits):
//   grid        each of 0.25, 0.5, 0.75, 1, 1.5, 2 and 3 is kept with probability 0.7 (1 alone when
//               none is kept). The bundled examples/ files are --n 300 --r 0 --seed 7 of this mode.
//   continuous  v_1 = g_1, v_2 = v_1 + g_2, ... while v <= 2, with gaps g ~ Unif(0.1, 0.5) rounded
//               to 4 decimals, so every subject has 4 to 20 visits of its own. At r = 0, 0.5 and 1
//               (one event type) T falls in (0, 2] for about 88%, 79% and 71% of the subjects,
//               after the last visit (R = Inf) for about 13%, 23% and 31%, and before the first
//               (L = 0) for about 34%, 30% and 29%. The number of distinct times is about 1.4 n at
//               n = 1,000 and 0.95 n at 10,000; it levels off below the 19,001 four-decimal values
//               in [0.1, 2] (about 18,900 at n = 100,000).
//
// Usage: make_example_data --n N --r R --seed S --layout indep|dep --out PATH
//                          [--event_types 1|2] [--sigma2 S2] [--visits grid|continuous]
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

struct Options {
  int64_t n = 300;
  double r = 0.0;
  uint64_t seed = 20261214;
  std::string layout = "indep";
  std::string out;
  int event_types = 1;
  double sigma2 = 0.5;
  std::string visits = "grid";
};

bool ParseOptions(int argc, char** argv, Options* options) {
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
    } else {
      return false;
    }
    if (end == value || *end != '\0') return false;
  }
  return options->n > 0 && options->r >= 0.0 && !options->out.empty() &&
         (options->layout == "indep" || options->layout == "dep") &&
         (options->event_types == 1 || options->event_types == 2) && options->sigma2 >= 0.0 &&
         (options->visits == "grid" || options->visits == "continuous");
}

// Inverse of G: the x with G(x) = y.
double InverseTransformation(double r, double y) { return r == 0.0 ? y : std::expm1(r * y) / r; }

// Visit times are whole ten-thousandths, so that sums of rounded gaps stay exact.
constexpr int32_t kTicksPerUnit = 10000;

const int32_t kGridVisits[] = {2500, 5000, 7500, 10000, 15000, 20000, 30000};
constexpr int kNumGridVisits = sizeof(kGridVisits) / sizeof(kGridVisits[0]);
constexpr int kGridVisitWhenNoneKept = 3;
constexpr double kGridVisitKeepProbability = 0.7;

constexpr double kMinGap = 0.1;
constexpr double kMaxGap = 0.5;
constexpr int32_t kLastPossibleVisit = 2 * kTicksPerUnit;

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

double TicksToTime(int32_t ticks) { return static_cast<double>(ticks) / kTicksPerUnit; }

// Writes one subject's rows for one event type: the interval row of the time-independent layout,
// or one row per visit up to the first at or after the event in the time-dependent layout.
void WriteRows(bool time_independent, bool with_event_column, int64_t subject,
               const std::vector<int32_t>& visits, double event_time, const char* event, int x1,
               double x2, std::ostream& out) {
  if (time_independent) {
    double left = 0.0;
    double right = -1.0;
    for (const int32_t ticks : visits) {
      const double visit = TicksToTime(ticks);
      if (visit < event_time) {
        left = visit;
      } else {
        right = visit;
        break;
      }
    }
    out << left << "\t";
    if (right < 0.0) {
      out << "Inf";
    } else {
      out << right;
    }
    if (with_event_column) out << "\t" << event;
    out << "\t" << x1 << "\t" << x2 << "\n";
    return;
  }
  for (const int32_t ticks : visits) {
    const double visit = TicksToTime(ticks);
    const int status = visit >= event_time ? 1 : 0;
    out << "S" << subject << "\t" << visit << "\t" << status;
    if (with_event_column) out << "\t" << event;
    out << "\t" << x1 << "\t" << x2 << "\n";
    if (status == 1) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << "Usage: make_example_data --n N --r R --seed S --layout indep|dep --out PATH "
                 "[--event_types 1|2] [--sigma2 S2] [--visits grid|continuous]\n";
    return 1;
  }
  std::ofstream out(options.out, std::ios::trunc);
  if (!out) {
    std::cerr << "Cannot write " << options.out << "\n";
    return 1;
  }
  Random random(options.seed);
  const double beta[2] = {0.5, -0.5};
  const bool two = options.event_types == 2;
  const bool time_independent = options.layout == "indep";
  const bool continuous = options.visits == "continuous";
  const char* const event_names[2] = {"A", "B"};

  if (time_independent) {
    out << (two ? "L\tR\tEvent\tX_1\tX_2\n" : "L\tR\tX_1\tX_2\n");
  } else {
    out << (two ? "id\ttime\tstatus\tEvent\tX_1\tX_2\n" : "id\ttime\tstatus\tX_1\tX_2\n");
  }
  // Six significant digits print every four-decimal time up to 10 exactly.
  out.precision(6);
  std::vector<int32_t> visits;
  visits.reserve(kLastPossibleVisit / static_cast<int32_t>(kMinGap * kTicksPerUnit) + 1);
  for (int64_t i = 0; i < options.n; ++i) {
    const int x1 = random.Uniform() < 0.5 ? 1 : 0;
    const double x2 = std::round(random.Normal() * 1000.0) / 1000.0;
    const double b = two ? std::sqrt(options.sigma2) * random.Normal() : 0.0;
    if (continuous) {
      DrawContinuousVisits(&random, &visits);
    } else {
      DrawGridVisits(&random, &visits);
    }
    const double linear = beta[0] * x1 + beta[1] * x2 + b;
    for (int k = 0; k < options.event_types; ++k) {
      const double u = 1.0 - random.Uniform();  // in (0, 1]
      const double event_time = InverseTransformation(options.r, -std::log(u)) / std::exp(linear);
      WriteRows(time_independent, two, i + 1, visits, event_time, event_names[k], x1, x2, out);
    }
  }
  out.close();
  if (!out) {
    std::cerr << "Failed writing " << options.out << "\n";
    return 1;
  }
  return 0;
}
