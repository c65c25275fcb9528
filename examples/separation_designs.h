// Seeded random designs for the separation sweep (bench/separation_sweep.sh): data sets whose
// likelihood has no finite maximum by construction (a direction over the terms separates the
// subjects) and data sets that have one (the same designs with the separation broken, and strong
// but finite effects). Each set says how to run the program on it and what a right answer is.
// docs/performance.md ("The separation sweep") lists the families and why each is what it claims.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace separation_designs {

struct FamilyInfo {
  const char* name;
  // The likelihood has a finite maximum.
  bool finite;
  // One line on what the family draws.
  const char* summary;
};

// Every family, the separated ones first.
const std::vector<FamilyInfo>& Families();

// What a draw may be told instead of drawing it: the valuation word (for families with a
// time-dependent covariate) and --r (one value per event type); empty to draw.
struct DrawChoices {
  std::string valuation;
  std::string r;
};

// One drawn set.
struct Design {
  std::string family;
  bool finite = false;
  // The valuation word of the time-dependent covariate, "-" without one.
  std::string valuation = "-";
  // As --r takes it: one value per event type.
  std::string r;
  int subjects = 0;
  // Draws of the family rejected before this one: a finite family's draw that the check of
  // NoSeparatingDirection could not show finite (a chance separation at a small n or a rare
  // level, or a set too odd for the check), or a draw too small to hold both sides.
  int redraws = 0;
  // The program's options after --in and --out.
  std::vector<std::string> options;
  // A separated set: the direction's terms as the program names them ("x", "I_(f$=b)",
  // "(x) * (g)", "sigma^2" for the shared effect; with several event types "x@A"), each with its
  // coefficient over the terms' values in their units, and the threshold ("x@A" reads 'x' of
  // event type 'A').
  std::vector<std::pair<std::string, double>> direction;
  std::vector<double> thresholds;
  // The direction's terms that move the log hazard by at least a quarter as much as the one that
  // moves it most, across their values: a refusal should name them.
  std::vector<std::string> major;
  // The terms a refusal may name: the direction's, and the main terms of an interaction in it.
  std::vector<std::string> allowed;
  // The data file's text.
  std::string data;
};

// Draws set `index` of `family` from `seed`: the same three always give the same set. Fails,
// saying why, for an unknown family or choice, or when no draw of the family passes its check
// (which would be a fault of the generator).
bool DrawDesign(const std::string& family, uint64_t seed, int64_t index, const DrawChoices& choices,
                Design* design, std::string* error_msg);

// Sets *may_separate to whether some direction within the `named` terms (named as
// Design::direction names them; "sigma^2" and names outside the model are passed over) could
// separate set `index` of `family`, drawn as DrawDesign draws it: false when
// NoSeparatingDirection shows that none does, even weakly, so that a refusal naming those terms
// alone names the wrong ones; true when it cannot show that, or when no named term is in the
// model. Fails as DrawDesign fails.
bool NamedTermsMaySeparate(const std::string& family, uint64_t seed, int64_t index,
                           const DrawChoices& choices, const std::vector<std::string>& named,
                           bool* may_separate, std::string* error_msg);

}  // namespace separation_designs
