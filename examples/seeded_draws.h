// Seeded raw draws (SplitMix64), so that a drawn data set is the same with every standard library:
// the generators and the tests that write their own files draw through this one class.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace seeded_draws {

class Draws {
 public:
  explicit Draws(const uint64_t seed) : state_(seed) {}
  // Uniform on (0, 1): never 0, so that its log is finite.
  double Uniform() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (static_cast<double>((z ^ (z >> 31)) >> 11) + 0.5) * 0x1p-53;
  }
  double Uniform(const double low, const double high) { return low + (high - low) * Uniform(); }
  // Standard normal (Box-Muller, one of the pair).
  double Normal() {
    const double u = Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  bool Chance(const double p) { return Uniform() < p; }
  // A whole number in [low, high].
  int Int(const int low, const int high) {
    return low + std::min(high - low, static_cast<int>(Uniform() * (high - low + 1)));
  }
  int Sign() { return Chance(0.5) ? 1 : -1; }

 private:
  uint64_t state_;
};

}  // namespace seeded_draws
