// Writes a simulated interval-censored data set with known truth, in either file layout.
//
// Each subject has covariates X_1 ~ Bernoulli(0.5) and X_2 ~ N(0, 1) and an event time T with
// survival exp(-G(Lambda(T) exp(beta . X))), G(x) = log(1 + r x) / r (x at r = 0), baseline
// cumulative hazard Lambda(t) = t and beta = (0.5, -0.5). Subjects are seen at visit times on a
// fixed grid; the interval (L, R] holds T, with R = Inf when T lies past the last visit. With two
// event types both share the covariates and a normal random effect b ~ N(0, sigma^2) that is added
// to the linear predictor of each.
//
// Usage: make_example_data --n N --r R --seed S --layout indep|dep --out PATH
//                          [--event_types 1|2] [--sigma2 S2]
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
    } else {
      return false;
    }
    if (end == value || *end != '\0') return false;
  }
  return options->n > 0 && options->r >= 0.0 && !options->out.empty() &&
         (options->layout == "indep" || options->layout == "dep") &&
         (options->event_types == 1 || options->event_types == 2) && options->sigma2 >= 0.0;
}

// Inverse of G: the x with G(x) = y.
double InverseTransformation(double r, double y) {
  return r == 0.0 ? y : std::expm1(r * y) / r;
}

const double kVisitGrid[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};
const int kNumVisits = sizeof(kVisitGrid) / sizeof(kVisitGrid[0]);

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << "Usage: make_example_data --n N --r R --seed S --layout indep|dep --out PATH "
                 "[--event_types 1|2] [--sigma2 S2]\n";
    return 1;
  }
  std::ofstream out(options.out, std::ios::trunc);
  if (!out) {
    std::cerr << "Cannot write " << options.out << "\n";
    return 1;
  }
  std::mt19937_64 engine(options.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double beta[2] = {0.5, -0.5};
  const bool two = options.event_types == 2;

  if (options.layout == "indep") {
    out << (two ? "L\tR\tEvent\tX_1\tX_2\n" : "L\tR\tX_1\tX_2\n");
  } else {
    out << (two ? "id\ttime\tstatus\tEvent\tX_1\tX_2\n" : "id\ttime\tstatus\tX_1\tX_2\n");
  }
  out.precision(6);
  for (int64_t i = 0; i < options.n; ++i) {
    const int x1 = uniform(engine) < 0.5 ? 1 : 0;
    const double x2 = std::round(normal(engine) * 1000.0) / 1000.0;
    const double b = two ? std::sqrt(options.sigma2) * normal(engine) : 0.0;
    bool seen[kNumVisits];
    int num_seen = 0;
    for (int v = 0; v < kNumVisits; ++v) {
      seen[v] = uniform(engine) < 0.7;
      num_seen += seen[v] ? 1 : 0;
    }
    // A subject never seen carries no information; see it once mid-way.
    if (num_seen == 0) seen[3] = true;
    for (int k = 0; k < options.event_types; ++k) {
      const double linear = beta[0] * x1 + beta[1] * x2 + b;
      const double u = 1.0 - uniform(engine);  // in (0, 1]
      const double event_time = InverseTransformation(options.r, -std::log(u)) / std::exp(linear);
      const std::string event = k == 0 ? "A" : "B";
      if (options.layout == "indep") {
        double left = 0.0;
        double right = -1.0;
        for (int v = 0; v < kNumVisits; ++v) {
          if (!seen[v]) continue;
          if (kVisitGrid[v] < event_time) {
            left = kVisitGrid[v];
          } else {
            right = kVisitGrid[v];
            break;
          }
        }
        out << left << "\t";
        if (right < 0.0) {
          out << "Inf";
        } else {
          out << right;
        }
        if (two) out << "\t" << event;
        out << "\t" << x1 << "\t" << x2 << "\n";
      } else {
        for (int v = 0; v < kNumVisits; ++v) {
          if (!seen[v]) continue;
          const int status = kVisitGrid[v] >= event_time ? 1 : 0;
          out << "S" << (i + 1) << "\t" << kVisitGrid[v] << "\t" << status;
          if (two) out << "\t" << event;
          out << "\t" << x1 << "\t" << x2 << "\n";
          if (status == 1) break;
        }
      }
    }
  }
  out.close();
  if (!out) {
    std::cerr << "Failed writing " << options.out << "\n";
    return 1;
  }
  return 0;
}
