#include "econ/kelly.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ombrix::econ {

namespace {
constexpr double kStep = 0.35;
}  // namespace

void simplex_project(std::vector<double>& v) {
  const size_t n = v.size();
  if (n == 0) return;
  for (double& x : v)
    if (!std::isfinite(x)) x = 0;
  std::vector<double> u = v;
  std::sort(u.begin(), u.end(), std::greater<>());
  double sum = 0, rho_sum = u[0];
  size_t rho = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += u[i];
    if (u[i] > (sum - 1) / static_cast<double>(i + 1)) {
      rho = i;
      rho_sum = sum;
    }
  }
  const double theta = (rho_sum - 1) / static_cast<double>(rho + 1);
  for (double& x : v) {
    double d = x - theta;
    x = d > 0 ? d : 0;  // a NaN difference also gives 0
  }
  double s = 0;
  for (double x : v) s += x;
  if (s > kKellyFloor) {
    for (double& x : v) x /= s;
  } else {
    for (double& x : v) x = 1.0 / static_cast<double>(n);
  }
}

std::vector<double> kelly_weights(const std::vector<Window>& xs, uint32_t iterations) {
  if (xs.empty() || xs[0].empty()) return {};
  const size_t n = xs[0].size(), m = xs.size();
  std::vector<double> b(n, 1.0 / static_cast<double>(n));
  if (m == 1) return b;
  for (const auto& x : xs)
    if (x.size() != n) return b;
  const uint32_t steps = std::max<uint32_t>(iterations, 1);
  std::vector<double> g(n);
  for (uint32_t it = 0; it < steps; ++it) {
    std::fill(g.begin(), g.end(), 0.0);
    for (const auto& x : xs) {
      double d = 0;
      for (size_t j = 0; j < n; ++j) d += b[j] * x[j];
      double e = d > kKellyFloor ? d : kKellyFloor;
      for (size_t j = 0; j < n; ++j) g[j] += x[j] / e;
    }
    for (size_t j = 0; j < n; ++j) b[j] += (g[j] / static_cast<double>(m)) * kStep;
    simplex_project(b);
  }
  return b;
}

std::vector<double> best_asset(const std::vector<Window>& xs) {
  if (xs.empty() || xs[0].empty()) return {};
  const size_t n = xs[0].size();
  std::vector<double> sum(n, 0.0);
  for (const auto& x : xs) {
    if (x.size() != n) return std::vector<double>(n, 1.0 / static_cast<double>(n));
    for (size_t i = 0; i < n; ++i) sum[i] += x[i];
  }
  size_t best = 0;
  const double m = static_cast<double>(xs.size());
  for (size_t i = 1; i < n; ++i)
    if (sum[i] / m > sum[best] / m) best = i;
  std::vector<double> out(n, 0.0);
  out[best] = 1.0;
  return out;
}

}  // namespace ombrix::econ
