#include "Regression/separation.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

const double kInf = std::numeric_limits<double>::infinity();

// Seeded draws, the same on every platform (the standard distributions are not).
class Draws {
 public:
  explicit Draws(const uint64_t seed) : engine_(seed) {}
  double Uniform() { return (engine_() >> 11) * 0x1.0p-53; }
  double Normal() {
    const double u = std::max(Uniform(), 1e-300);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * Uniform());
  }
  bool Coin() { return Uniform() < 0.5; }

 private:
  std::mt19937_64 engine_;
};

// One subject: its interval (L, U] (U infinite: right-censored after L; L = 0: event before U),
// its fixed covariates and, where `z` is set, a covariate that is a step function of time:
// z(t) its value at every distinct time t.
struct Subject {
  double lower;
  double upper;
  std::vector<double> x;
  std::function<double(double)> z;
};

// Visits Unif(0.1, 0.5) apart up to 2, and the interval of an event at t among them.
std::vector<double> Visits(Draws* draws) {
  std::vector<double> visits;
  for (double v = 0.1 + 0.4 * draws->Uniform(); v <= 2.0; v += 0.1 + 0.4 * draws->Uniform()) {
    visits.push_back(std::round(v * 1e4) / 1e4);
  }
  return visits;
}
std::pair<double, double> IntervalOf(const double t, const std::vector<double>& visits) {
  double lower = 0.0;
  for (const double v : visits) {
    if (t <= v) return {lower, v};
    lower = v;
  }
  return {lower, kInf};
}
// An event time of hazard exp(eta) (cumulative hazard t e^eta).
double EventTime(const double eta, Draws* draws) {
  return -std::log(std::max(draws->Uniform(), 1e-300)) / std::exp(eta);
}
// A subject with a fixed covariate x of no effect and a z that rises from N(0, 1) by up to 0.6 a
// visit: the event at the visit where z first exceeds 1.5, none without a crossing. With `late`,
// the crosser stays event-free two visits more (the event at the next, or none). z is the value
// seen at a visit, held since the visit before.
Subject CrossingSubject(Draws* d, const bool late) {
  const double x = d->Normal();
  const std::vector<double> visits = Visits(d);
  std::vector<double> z;
  double level = d->Normal();
  for (size_t v = 0; v < visits.size(); ++v) {
    z.push_back(level);
    level += 0.6 * d->Uniform();
  }
  std::pair<double, double> interval = {visits.back(), kInf};
  for (size_t v = 0; v < visits.size(); ++v) {
    if (z[v] > 1.5) {
      const size_t at = late ? std::min(v + 2, visits.size()) : v;
      interval = at == visits.size() ? std::make_pair(visits.back(), kInf)
                                     : std::make_pair(at == 0 ? 0.0 : visits[at - 1], visits[at]);
      break;
    }
  }
  return {interval.first, interval.second, {x}, [=](const double t) {
            for (size_t v = 0; v < visits.size(); ++v) {
              if (t <= visits[v]) return z[v];
            }
            return z.back();
          }};
}

struct Layout {
  CompactEventData data;
  std::vector<double> times;
};

bool Build(const std::vector<Subject>& subjects, Layout* layout) {
  std::set<double> times;
  for (const Subject& s : subjects) {
    if (s.lower > 0.0) times.insert(s.lower);
    if (s.upper < kInf) times.insert(s.upper);
  }
  layout->times.assign(times.begin(), times.end());
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::vector<bool>> flags;
  std::vector<std::pair<VectorXd, MatrixXd>> x;
  for (const Subject& s : subjects) {
    lower.push_back(s.lower);
    upper.push_back(s.upper);
    const int p = static_cast<int>(s.x.size()) + (s.z ? 1 : 0);
    std::vector<bool> f(p, true);
    VectorXd fixed = Eigen::Map<const VectorXd>(s.x.data(), s.x.size());
    MatrixXd z;
    if (s.z) {
      f[p - 1] = false;
      z.resize(1, layout->times.size());
      for (size_t m = 0; m < layout->times.size(); ++m) z(0, m) = s.z(layout->times[m]);
    }
    flags.push_back(f);
    x.emplace_back(fixed, z);
  }
  return BuildCompactEventData(times, lower, upper, flags, x, &layout->data);
}

// The log-likelihood at r = 0 worked from the subjects as written, at coefficients beta (the
// fixed covariates, then z), with the baseline's cumulative hazard scale * t: the direction's
// claim checked apart from the layout.
double LogLikelihood(const std::vector<Subject>& subjects, const std::vector<double>& times,
                     const VectorXd& beta, const double scale) {
  double sum = 0.0;
  for (const Subject& s : subjects) {
    double s_lower = 0.0;
    double s_upper = 0.0;
    double previous = 0.0;
    for (const double t : times) {
      if (t > s.upper) break;
      double eta = 0.0;
      for (size_t j = 0; j < s.x.size(); ++j) eta += beta(j) * s.x[j];
      if (s.z) eta += beta(s.x.size()) * s.z(t);
      const double share = std::exp(eta) * scale * (t - previous);
      previous = t;
      if (t <= s.lower) s_lower += share;
      s_upper += share;
    }
    sum += s.upper == kInf ? -s_lower : std::log(std::exp(-s_lower) - std::exp(-s_upper));
  }
  return sum;
}

// Families of data sets: separated ones (every subject on one side of a threshold in a
// combination of the terms has its event before its first visit, none on the other side has one)
// and ones with a finite maximum. Each term's name and whether the family is separated.
struct Family {
  const char* name;
  bool separated;
  // The terms that the direction cannot do without, with the sign of their move; it moves no
  // other.
  std::vector<int> major_signs;
  std::function<std::vector<Subject>(Draws*)> draw;
};

std::vector<Family> Families() {
  const int n = 120;
  auto model_interval = [](const double eta, Draws* d) {
    return IntervalOf(EventTime(eta, d), Visits(d));
  };
  std::vector<Family> families;
  families.push_back({"level, every event before the first visit", true, {1, 0}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double g = i % 2;
                          const double z = d->Normal();
                          const std::vector<double> visits = Visits(d);
                          const auto interval = g == 1.0
                                                    ? std::make_pair(0.0, visits.front())
                                                    : IntervalOf(EventTime(0.5 * z, d), visits);
                          s.push_back({interval.first, interval.second, {g, z}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"level without events", true, {-1, 0}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double g = i % 2;
                          const double z = d->Normal();
                          const std::vector<double> visits = Visits(d);
                          const auto interval = g == 1.0
                                                    ? std::make_pair(visits.back(), kInf)
                                                    : IntervalOf(EventTime(0.5 * z, d), visits);
                          s.push_back({interval.first, interval.second, {g, z}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"threshold in x", true, {1, 0}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double x = d->Normal();
                          const double z = i % 2;
                          const std::vector<double> visits = Visits(d);
                          const auto interval = x > 0.3 ? std::make_pair(0.0, visits.front())
                                                        : std::make_pair(visits.back(), kInf);
                          s.push_back({interval.first, interval.second, {x, z}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"threshold in x within g (x + g + x*g)", true, {0, -1, 1}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double g = i % 2;
                          const double x = d->Normal();
                          const std::vector<double> visits = Visits(d);
                          std::pair<double, double> interval;
                          if (g == 1.0) {
                            interval = x > 0.3 ? std::make_pair(0.0, visits.front())
                                               : std::make_pair(visits.back(), kInf);
                          } else {
                            interval = IntervalOf(EventTime(0.5 * x, d), visits);
                          }
                          s.push_back({interval.first, interval.second, {x, g, x * g}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"difference of two covariates", true, {1, -1}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double a = d->Normal();
                          const double b = d->Normal();
                          const std::vector<double> visits = Visits(d);
                          const auto interval = a - b > 0.2 ? std::make_pair(0.0, visits.front())
                                                            : std::make_pair(visits.back(), kInf);
                          s.push_back({interval.first, interval.second, {a, b}, nullptr});
                        }
                        return s;
                      }});
  families.push_back(
      {"a covariate that rises by 1 within each subject's interval", true, {-1, 1}, [&](Draws* d) {
         std::vector<Subject> s;
         for (int i = 0; i < n; ++i) {
           const double x = d->Normal();
           const std::vector<double> visits = Visits(d);
           const double from = visits[visits.size() / 3];
           const double to = visits[visits.size() / 3 + 1];
           // z = x up to the first visit of the interval, x + 1 after it.
           s.push_back({from, to, {x}, [=](const double t) { return t <= from ? x : x + 1.0; }});
         }
         return s;
       }});
  families.push_back({"events at the visit where z first exceeds 1.5", true, {0, 1}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) s.push_back(CrossingSubject(d, false));
                        return s;
                      }});
  families.push_back({"the model, log hazard ratios 0.5 and -0.5", false, {}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double g = i % 2;
                          const double x = d->Normal();
                          const auto interval = model_interval(0.5 * g - 0.5 * x, d);
                          s.push_back({interval.first, interval.second, {g, x}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"a strong effect, log hazard ratio 4 per unit", false, {}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double x = d->Normal();
                          const auto interval = model_interval(4.0 * x, d);
                          s.push_back({interval.first, interval.second, {x}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"a level whose subjects have no events but two", false, {}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double g = i % 2;
                          const double z = d->Normal();
                          const std::vector<double> visits = Visits(d);
                          std::pair<double, double> interval =
                              g == 1.0 ? std::make_pair(visits.back(), kInf)
                                       : IntervalOf(EventTime(0.5 * z, d), visits);
                          if (g == 1.0 && i < 4) interval = {visits[0], visits[1]};
                          s.push_back({interval.first, interval.second, {g, z}, nullptr});
                        }
                        return s;
                      }});
  families.push_back({"current status: one visit each, from the model", false, {}, [&](Draws* d) {
                        std::vector<Subject> s;
                        for (int i = 0; i < n; ++i) {
                          const double x = d->Normal();
                          const double visit = std::round((0.2 + 1.5 * d->Uniform()) * 1e4) / 1e4;
                          const bool before = EventTime(0.7 * x, d) <= visit;
                          s.push_back({before ? 0.0 : visit, before ? visit : kInf, {x}, nullptr});
                        }
                        return s;
                      }});
  families.push_back(
      {"a covariate of subjects that tell nothing (0, Inf)", false, {}, [&](Draws* d) {
         std::vector<Subject> s;
         for (int i = 0; i < n; ++i) {
           const double x = d->Normal();
           const double w = i % 5 == 0;
           const auto interval = w == 1.0 ? std::make_pair(0.0, kInf) : model_interval(0.5 * x, d);
           s.push_back({interval.first, interval.second, {x, w}, nullptr});
         }
         return s;
       }});
  families.push_back(
      {"z first exceeds 1.5 at the event's visit but for some", false, {}, [&](Draws* d) {
         std::vector<Subject> s;
         // Every fifth crosser stays event-free two visits more.
         for (int i = 0; i < n; ++i) s.push_back(CrossingSubject(d, i % 5 == 0));
         return s;
       }});
  return families;
}

// Each family over a few seeds: separated or not as drawn, and a separating direction moves the
// terms the threshold is in (and no other much), along which the log-likelihood worked from the
// subjects as written does not fall at any baseline it was asked at.
TEST(SeparationTest, FindsTheThresholdThatSeparatesAndNoneWhereTheMaximumIsFinite) {
  for (const Family& family : Families()) {
    for (const uint64_t seed : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << family.name << ", seed " << seed);
      Draws draws(seed);
      const std::vector<Subject> subjects = family.draw(&draws);
      Layout layout;
      ASSERT_TRUE(Build(subjects, &layout));
      const VectorXd spreads = CompactCovariateSpreads(layout.data);
      SeparatingDirection found;
      const SeparationAnswer answer = FindSeparation(layout.data, spreads, nullptr, &found);
      ASSERT_EQ(answer,
                family.separated ? SeparationAnswer::kSeparated : SeparationAnswer::kNotSeparated);
      if (!family.separated) continue;
      ASSERT_EQ(found.shares.size(), static_cast<Eigen::Index>(family.major_signs.size()));
      EXPECT_DOUBLE_EQ(found.shares.cwiseAbs().maxCoeff(), 1.0);
      for (size_t j = 0; j < family.major_signs.size(); ++j) {
        const double share = found.shares(j);
        if (family.major_signs[j] == 0) {
          EXPECT_EQ(share, 0.0) << "term " << j;
        } else {
          EXPECT_GT(share * family.major_signs[j], 0.0) << "term " << j;
        }
      }
      // The direction's own claim: at two baselines, the log-likelihood along it does not fall.
      for (const double scale : {0.3, 2.0}) {
        double previous = -kInf;
        for (const double t : {0.0, 5.0, 20.0, 80.0}) {
          const double value = LogLikelihood(subjects, layout.times, t * found.direction,
                                             scale * std::exp(-t * found.level));
          EXPECT_GE(value, previous - 1e-9 * std::abs(previous)) << "at " << t;
          previous = value;
        }
      }
    }
  }
}

// A term can be left out of the search: a level alone separates, a threshold within a group does
// not without the group's own term.
TEST(SeparationTest, AllowedTermsOnly) {
  Draws draws(7);
  std::vector<Subject> subjects;
  for (int i = 0; i < 100; ++i) {
    const double g = i % 2;
    const double x = draws.Normal();
    const std::vector<double> visits = Visits(&draws);
    std::pair<double, double> interval = g == 1.0 ? (x > 0.3 ? std::make_pair(0.0, visits.front())
                                                             : std::make_pair(visits.back(), kInf))
                                                  : IntervalOf(EventTime(0.5 * x, &draws), visits);
    subjects.push_back({interval.first, interval.second, {x, g, x * g}, nullptr});
  }
  Layout layout;
  ASSERT_TRUE(Build(subjects, &layout));
  const VectorXd spreads = CompactCovariateSpreads(layout.data);
  const std::vector<bool> interaction_alone = {false, false, true};
  const std::vector<bool> with_group = {false, true, true};
  SeparatingDirection found;
  EXPECT_EQ(FindSeparation(layout.data, spreads, &interaction_alone, &found),
            SeparationAnswer::kNotSeparated);
  ASSERT_EQ(FindSeparation(layout.data, spreads, &with_group, &found),
            SeparationAnswer::kSeparated);
  EXPECT_EQ(found.shares(0), 0.0);
}

// Once a separation is found, a further one is asked among the rows it leaves where they are:
// two levels without events are each a separation of their own, while a threshold in x leaves
// none for a group and its interaction with x, which separate only because x does.
TEST(SeparationTest, FurtherSeparationsAmongTheRowsTheFirstLeaves) {
  struct Case {
    const char* what;
    std::function<Subject(int, Draws*)> draw;
    // The terms that separate alone, each a separation of its own, and whether a second is found.
    std::vector<int> alone;
    bool second;
  };
  const Case cases[] = {
      {"levels b and c of a, b, c without events",
       [](const int i, Draws* d) {
         const int level = i % 3;
         const double z = d->Normal();
         const std::vector<double> visits = Visits(d);
         const auto interval = level > 0 ? std::make_pair(visits.back(), kInf)
                                         : IntervalOf(EventTime(0.5 * z, d), visits);
         return Subject{interval.first,
                        interval.second,
                        {level == 1 ? 1.0 : 0.0, level == 2 ? 1.0 : 0.0, z},
                        nullptr};
       },
       {0, 1},
       true},
      {"a threshold in x beside g and x * g",
       [](const int i, Draws* d) {
         const double g = i % 2;
         const double x = d->Normal();
         const std::vector<double> visits = Visits(d);
         const auto interval =
             x > 0.3 ? std::make_pair(0.0, visits.front()) : std::make_pair(visits.back(), kInf);
         return Subject{interval.first, interval.second, {x, g, x * g}, nullptr};
       },
       {0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Draws draws(9);
    std::vector<Subject> subjects;
    for (int i = 0; i < 150; ++i) subjects.push_back(c.draw(i, &draws));
    Layout layout;
    ASSERT_TRUE(Build(subjects, &layout));
    const VectorXd spreads = CompactCovariateSpreads(layout.data);
    SeparatingDirection found;
    ASSERT_EQ(FindSeparation(layout.data, spreads, nullptr, &found), SeparationAnswer::kSeparated);
    // One term alone, one of those that separate alone.
    ASSERT_EQ((found.shares.array() != 0.0).count(), 1);
    int first = -1;
    for (const int j : c.alone) first = found.shares(j) != 0.0 ? j : first;
    ASSERT_GE(first, 0);
    std::vector<bool> allowed(layout.data.p_, true);
    allowed[first] = false;
    std::vector<uint8_t> tied;
    KeepTiedRows(layout.data, spreads, found, SeparationClaim::kEveryBaseline, &tied);
    SeparatingDirection further;
    const SeparationAnswer again = FindSeparation(layout.data, spreads, &allowed, &further,
                                                  SeparationClaim::kEveryBaseline, &tied);
    if (!c.second) {
      EXPECT_EQ(again, SeparationAnswer::kNotSeparated);
      // Without the rows x leaves, g and x * g would separate too.
      EXPECT_EQ(FindSeparation(layout.data, spreads, &allowed, &further),
                SeparationAnswer::kSeparated);
    } else {
      ASSERT_EQ(again, SeparationAnswer::kSeparated);
      EXPECT_EQ((further.shares.array() != 0.0).count(), 1);
      const int other = c.alone[0] == first ? c.alone[1] : c.alone[0];
      EXPECT_NE(further.shares(other), 0.0);
      EXPECT_TRUE(
          SeparatesEveryRow(layout.data, spreads, SeparationClaim::kEveryBaseline, &further));
    }
  }
}

// A difference of two covariates on a grid of tenths leaves several subjects exactly at its
// threshold, among whom noise z separates too: that is no separation of the data on its own.
TEST(SeparationTest, AFurtherSeparationOfTheRowsAtAThresholdAloneIsNone) {
  Draws draws(4);
  std::vector<Subject> subjects;
  for (int i = 0; i < 200; ++i) {
    const double a = std::round(10.0 * draws.Normal()) / 10.0;
    const double b = std::round(10.0 * draws.Normal()) / 10.0;
    const double z = draws.Normal();
    const std::vector<double> visits = Visits(&draws);
    std::pair<double, double> interval =
        a - b > 0.2 ? std::make_pair(0.0, visits.front()) : std::make_pair(visits.back(), kInf);
    // At the threshold itself, z decides.
    if (std::abs(a - b - 0.2) < 1e-9) {
      interval =
          z > 0.0 ? std::make_pair(0.0, visits.front()) : std::make_pair(visits.back(), kInf);
    }
    subjects.push_back({interval.first, interval.second, {a, b, z}, nullptr});
  }
  Layout layout;
  ASSERT_TRUE(Build(subjects, &layout));
  const VectorXd spreads = CompactCovariateSpreads(layout.data);
  SeparatingDirection found;
  ASSERT_EQ(FindSeparation(layout.data, spreads, nullptr, &found), SeparationAnswer::kSeparated);
  ASSERT_NE(found.shares(0), 0.0);
  ASSERT_NE(found.shares(1), 0.0);
  std::vector<uint8_t> tied;
  KeepTiedRows(layout.data, spreads, found, SeparationClaim::kEveryBaseline, &tied);
  const std::vector<bool> z_alone = {false, false, true};
  SeparatingDirection further;
  ASSERT_EQ(FindSeparation(layout.data, spreads, &z_alone, &further,
                           SeparationClaim::kEveryBaseline, &tied),
            SeparationAnswer::kSeparated);
  EXPECT_FALSE(SeparatesEveryRow(layout.data, spreads, SeparationClaim::kEveryBaseline, &further));
}

// z valued as the last visit's ('left'), the event in the interval that ends at the visit where z
// first exceeds 1.5: inside the interval z is still the visit before's, so only the interval's
// right end moves with the threshold. Separated from baselines with jumps at the right ends, not
// from every baseline.
TEST(SeparationTest, ThresholdAtTheVisitThatEndsTheInterval) {
  Draws draws(5);
  std::vector<Subject> subjects;
  for (int i = 0; i < 120; ++i) {
    const double x = draws.Normal();
    const std::vector<double> visits = Visits(&draws);
    std::vector<double> z;
    double level = draws.Normal();
    for (size_t v = 0; v < visits.size(); ++v) {
      z.push_back(level);
      level += 0.6 * draws.Uniform();
    }
    std::pair<double, double> interval = {visits.back(), kInf};
    for (size_t v = 0; v < visits.size(); ++v) {
      if (z[v] > 1.5) {
        interval = {v == 0 ? 0.0 : visits[v - 1], visits[v]};
        break;
      }
    }
    subjects.push_back({interval.first, interval.second, {x}, [=](const double t) {
                          double value = z.front();
                          for (size_t v = 0; v < visits.size() && visits[v] <= t; ++v) {
                            value = z[v];
                          }
                          return value;
                        }});
  }
  Layout layout;
  ASSERT_TRUE(Build(subjects, &layout));
  const VectorXd spreads = CompactCovariateSpreads(layout.data);
  SeparatingDirection found;
  EXPECT_EQ(FindSeparation(layout.data, spreads, nullptr, &found, SeparationClaim::kEveryBaseline),
            SeparationAnswer::kNotSeparated);
  ASSERT_EQ(FindSeparation(layout.data, spreads, nullptr, &found, SeparationClaim::kRightEnds),
            SeparationAnswer::kSeparated);
  EXPECT_EQ(found.shares(0), 0.0);
  EXPECT_EQ(found.shares(1), 1.0);
}

}  // namespace
}  // namespace regression
