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

}  // namespace regression
