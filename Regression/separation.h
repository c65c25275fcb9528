#pragma once

// Whether one event type's data are separated: whether along some direction of its coefficients
// the log-likelihood rises without end whatever the baseline, so that it has no finite maximum.
//
// A subject's log-likelihood log(exp(-G(S_L)) - exp(-G(S_U))) falls as S_L grows at a fixed
// interval mass S_U - S_L and rises as the mass grows at a fixed S_L, for every transformation r
// (and so does the mixture over a shared effect's nodes, node by node). S_L sums
// exp(beta . X(t_m)) lambda_m over the distinct times at or below the subject's left end, the mass
// over those in its interval. Along beta + t d, the baseline scaled by exp(-t c), the subject's
// share of time t_m moves by exp(t (d . X(t_m) - c)): where d . X - c <= 0 at every time that
// counts below its left end and >= 0 at every time in its interval, neither S_L rises nor the mass
// falls, whatever the baseline. Which times count: a likelihood at its largest puts the baseline's
// jumps at intervals' right ends alone (a jump elsewhere moved on to the next right end lowers no
// subject's likelihood), so those. Where every subject is held so and some strictly, the
// likelihood rises along d from any baseline that has a jump where the strict ones are: no finite
// point is the maximum. Finding d is a linear programme in the terms and c, whose constraints
// come a subject (or a piece of a subject's time-dependent covariates) at a time: an interval
// whose covariates hold over it and below its left end pins d . X - c to 0, which leaves no room
// once the data have more such subjects in general position than terms (the programme then
// ends after reading a few of them).
//
// This finds a separation with one threshold: subjects above it with every event before their
// left end's times count, below it none. Separations of several thresholds at once (events
// ordered exactly by a covariate) and a shared effect that grows without bound are not its: the
// run-off probes (run_off_rule.h) ask for those.

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "Regression/compact_sums.h"

namespace regression {

// A direction of one event type's coefficients in the layout's units (`direction`) and the move
// of the log hazard's level that goes with it (`level`: the baseline scaled by exp(-t level) at
// beta + t direction), scaled so that the term it moves most moves the log hazard by 1 across the
// term's values (its spread).
struct SeparatingDirection {
  Eigen::VectorXd direction;
  double level = 0.0;
  // Per term, its move in the log hazard across its values: direction times spread, the largest
  // 1 in size.
  Eigen::VectorXd shares;
};

// What a separation holds to. kEveryBaseline: no subject's S_L rises and no part of its interval's
// mass falls, at every time that counts, so that the likelihood rises along it from every
// baseline. kRightEnds: the interval's mass need not fall nowhere, only rise at the interval's
// right end, its last time that counts (a time-dependent covariate that crosses the threshold at
// the visit that ends the interval, valued before it by the visit before, as 'left' does): far
// out the mass there outweighs the rest, and the likelihood rises along it from a baseline with
// a jump at those right ends, not from every baseline. Both are the same for covariates that do
// not change in time.
enum class SeparationClaim { kEveryBaseline, kRightEnds };

enum class SeparationAnswer {
  // The data are separated along *found.
  kSeparated,
  // They are not, with one threshold.
  kNotSeparated,
  // Not told: the data leave the baseline's level alone free (no subject's left end or no
  // subject's interval counts), or the programme did not settle.
  kUndecided,
};

// Asks whether the layout's data are separated along a direction of the terms that `allowed`
// marks (null: every term), given each term's spread (its largest less its smallest value; a term
// without spread takes no part). The direction moves as few terms as it can: a term that separates
// alone where there is one (the most moved first), else each term it moves is left out in turn,
// the least moved first, while the others still separate.
// `kept_rows` (null or empty: every row) limits the rows read to those marked: KeepTiedRows'.
SeparationAnswer FindSeparation(const CompactEventData& data, const Eigen::VectorXd& spreads,
                                const std::vector<bool>* allowed, SeparatingDirection* found,
                                SeparationClaim claim = SeparationClaim::kEveryBaseline,
                                const std::vector<uint8_t>* kept_rows = nullptr);

// Of the rows FindSeparation reads under `claim` (those *kept_rows marks, every one where it is
// empty), marks those that `direction` leaves where they are (d . X - c is 0 there): the rows
// that a further separation must hold, where the data are separated again once every subject
// that `direction` moves is certain.
void KeepTiedRows(const CompactEventData& data, const Eigen::VectorXd& spreads,
                  const SeparatingDirection& direction, SeparationClaim claim,
                  std::vector<uint8_t>* kept_rows);

// Whether `direction`'s terms hold every row FindSeparation reads under `claim` at some level: a
// separation found among tied rows that also separates the data on its own (a second level
// without events), not one that separates only the few subjects a first leaves at its threshold.
// Where it does, its level becomes the middle of those that hold.
bool SeparatesEveryRow(const CompactEventData& data, const Eigen::VectorXd& spreads,
                       SeparationClaim claim, SeparatingDirection* direction);

// Moves each jump of `jumps` (one per distinct time of the layout) at a time that is no
// interval's right end on to the next time that is one, and drops it where none follows: no
// subject's likelihood falls (a jump moved later leaves every interval that held it and lowers
// S_L of the subjects whose left ends it passes). A jump held at infinity and those after it stay.
void MoveJumpsToRightEnds(const CompactEventData& data, Eigen::VectorXd* jumps);

}  // namespace regression
