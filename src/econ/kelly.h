// Growth-optimal (Kelly) weights over windows of price relatives, by projected gradient ascent on
// the probability simplex, and the naive best-average allocation. Pure computation.
#pragma once
#include <cstdint>
#include <vector>

namespace ombrix::econ {

using Window = std::vector<double>;

// The least a sum, a divisor or a logarithm's argument is taken to be in the weight arithmetic.
inline constexpr double kKellyFloor = 1e-12;

// n from the first window; empty for no windows or an empty first one; uniform for one window or
// a window of another length; else `iterations` steps (at least 1) of length 0.35.
std::vector<double> kelly_weights(const std::vector<Window>& xs, uint32_t iterations);
// In place: non-finite entries become 0, then the Euclidean projection on the simplex, then a
// renormalisation (uniform when the sum is not above 1e-12).
void simplex_project(std::vector<double>& v);
// One-hot on the asset of the highest mean relative (the first of equal ones).
std::vector<double> best_asset(const std::vector<Window>& xs);

}  // namespace ombrix::econ
