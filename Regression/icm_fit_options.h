#pragma once

// What a caller of the Newton road (icm_fit.h) asks of it beyond its data and start: handed to the
// fit when it is made, so that two fits in one process may take different roads side by side.

namespace regression {

struct IcmFitOptions {
  // Whether the block step forms its system whole where it has few blocks rather than multiply
  // subject by subject (both reach one maximum).
  bool assemble_blocks = true;
  // Whether the walks over a segment's times for S and its slopes visit only the times where the
  // cumulative hazard rises rather than every time (the same doubles either way).
  bool skip_flat_times = true;
  // Whether every iteration takes the log-jump step after the block step rather than only where
  // the block steps keep falling short.
  bool log_jumps_every_iteration = false;
  // A run-off probe: its iterations at fixed coefficients take the step on the baseline's scale
  // first, and whatever steps they can.
  bool probe = false;
};

// What one iteration of a fit is asked for, beyond the fit's own options: a profile likelihood
// holds the coefficients on every iteration and wants its levels moved first on its first.
struct IcmIterationOptions {
  // The coefficients held: the baseline's steps alone (a profile likelihood, a run-off probe).
  bool baseline_only = false;
  // The block step first, and alone where it rises the log-likelihood by at least the least tried
  // rise. A profile likelihood starts from the maximum's cumulative hazard at coefficients moved a
  // little: its flat blocks stay, and moving their levels takes nearly all of the climb, where the
  // baseline step takes a part of it for a pass and a trial.
  bool levels_first = false;
};

// A whole iteration, and one of the baseline's steps alone.
constexpr IcmIterationOptions kIcmWholeIteration{};
constexpr IcmIterationOptions kIcmBaselineOnly{true, false};

}  // namespace regression
