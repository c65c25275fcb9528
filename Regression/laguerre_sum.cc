#include "Regression/laguerre_sum.h"

namespace regression {

void BuildLaguerreSumTable(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                           LaguerreSumTable* table) {
  const size_t num_points = points.size();
  table->abscissa_.resize(num_points);
  table->weight_times_abscissa_.resize(num_points);
  table->tail_.resize(num_points);
  table->has_zero_abscissa_ = false;
  for (size_t l = 0; l < num_points; ++l) {
    table->abscissa_[l] = points[l].abscissa_;
    table->weight_times_abscissa_[l] = points[l].weight_ * points[l].abscissa_;
    if (points[l].abscissa_ == 0.0) table->has_zero_abscissa_ = true;
  }
  double tail = 0.0;
  for (size_t l = num_points; l-- > 0;) {
    tail += table->weight_times_abscissa_[l];
    table->tail_[l] = tail;
  }
}

}  // namespace regression
