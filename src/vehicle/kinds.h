// The power plants and the mobility kinds as data: one row for each literal
// of engine_type and mobility_type, in declaration order, holding everything
// the program knows of it. The names, the choice screens, the legality check
// and the points cost all read these rows. A row out of place, a row fewer or
// more than engine_count and mobility_count (vehicle.h, kept with the
// enumerations), or a menu line whose number does not select its row fails
// to compile.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "vehicle/vehicle.h"

namespace vehicle_package {

struct engine_kind {
  engine_type literal;
  std::string_view name;       // as the summary and the design file write it
  std::string_view menu_line;  // on the engine screen, starting with its answer
  // The largest size at which the plant drives a mobility limited by the
  // plant; none: it drives every mobility at every size.
  std::optional<std::int32_t> largest_size;
};

// The sizes at which a plant with a largest size drives a mobility. A plant
// without one drives every mobility at every size.
enum class plant_rule : std::uint8_t {
  no_limit,       // any size
  plant_limit,    // up to the plant's largest size
  below_limit,    // up to one less than the plant's largest size
  not_supported,  // none
};

// The fields in the order a reader of the table wants them, not the tightest.
struct mobility_kind {  // NOLINT(clang-analyzer-optin.performance.Padding)
  mobility_type literal;
  std::string_view name;       // as the summary and the design file write it
  std::string_view menu_line;  // on the mobility screen, starting with its answer
  int blank_lines_after;       // between this line and the next one of the list
                               // (after the last, the screen adds its own before
                               // the prompt)
  float cost_factor;           // the single-precision value nearest the decimal
  plant_rule rule;
};

// The tables' short names stay inside this namespace.
namespace kind_tables {

using E = engine_type;
using M = mobility_type;
using R = plant_rule;

// clang-format off
inline constexpr engine_kind engine_kinds[] = {
//   literal  name   menu line                      largest size
    {E::CFE,  "CFE", "1. Chemicaly Fueled Engine",  3},
    {E::HMT,  "HMT", "2. Hydromagnetic Turbine",    4},
    {E::FGP,  "FGP", "3. Fusion Generation Plant",  std::nullopt},
};

inline constexpr mobility_kind mobility_kinds[] = {
//   literal                   name                     menu line                 blank  factor  power-plant rule
    {M::LOW_MOBILITY_WHEELED,  "LOW_MOBILITY_WHEELED",  "1 Low-Mobility Wheeled",   0,   0.1f,  R::no_limit},
    {M::HIGH_MOBILITY_WHEELED, "HIGH_MOBILITY_WHEELED", "2 High-Mobility Wheeled",  0,   0.3f,  R::no_limit},
    {M::SLOW_TRACKED,          "SLOW_TRACKED",          "3 Slow Tracked",           0,   0.2f,  R::no_limit},
    {M::FAST_TRACKED,          "FAST_TRACKED",          "4 Fast Tracked",           0,   0.4f,  R::no_limit},
    {M::SLOW_GEV,              "SLOW_GEV",              "5 Slow GEV",               0,   0.4f,  R::plant_limit},
    {M::FAST_GEV,              "FAST_GEV",              "6 Fast GEV",               0,   0.6f,  R::below_limit},
    {M::GRAV,                  "GRAV",                  "7 GRAV",                   1,   1.0f,  R::not_supported},
    {M::CONVENTIONAL_BOAT,     "CONVENTIONAL_BOAT",     "8 Convetional Boat",       0,   0.1f,  R::no_limit},
    {M::HYDROFOIL,             "HYDROFOIL",             "9 Hydrofoil",              0,   0.4f,  R::no_limit},
    {M::RSW,                   "RSW",                   "10 RSW Air Cusion",        1,   0.4f,  R::plant_limit},
    {M::VTOL,                  "VTOL",                  "11 VTOL",                  0,   5.0f,  R::not_supported},
    {M::AREOSPACE,             "AREOSPACE",             "12 Areospace",             1,  10.0f,  R::not_supported},
    {M::COMBAT_WALKER,         "COMBAT_WALKER",         "13 Combat Walker",         0,   1.0f,  R::not_supported},
    {M::TRANSPORT_WALKER,      "TRANSPORT_WALKER",      "14 Transport Walker",      0,   8.0f,  R::not_supported},
};
// clang-format on

}  // namespace kind_tables

using kind_tables::engine_kinds;
using kind_tables::mobility_kinds;

constexpr const engine_kind& kind_of(engine_type engine) noexcept {
  return engine_kinds[static_cast<int>(engine)];
}

constexpr const mobility_kind& kind_of(mobility_type mobility) noexcept {
  return mobility_kinds[static_cast<int>(mobility)];
}

namespace kinds_check {

// Whether `line` starts with the decimal `answer` and then `separator`.
constexpr bool numbered(std::string_view line, int answer, std::string_view separator) {
  int value = 0;
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
    value = value * 10 + (line[digits] - '0');
    ++digits;
  }
  return digits > 0 && value == answer && line.substr(digits, separator.size()) == separator;
}

// Whether row i holds the literal at position i, and its menu line starts
// with the answer that selects it, i + 1.
template <typename Row, std::size_t N>
constexpr bool in_order(const Row (&rows)[N], std::string_view separator) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].literal) != i) return false;
    if (!numbered(rows[i].menu_line, static_cast<int>(i) + 1, separator)) return false;
  }
  return true;
}

}  // namespace kinds_check

static_assert(std::size(engine_kinds) == engine_count, "one row for each engine_type literal");
static_assert(std::size(mobility_kinds) == mobility_count,
              "one row for each mobility_type literal");
static_assert(kinds_check::in_order(engine_kinds, ". "), "engine rows out of order");
static_assert(kinds_check::in_order(mobility_kinds, " "), "mobility rows out of order");

}  // namespace vehicle_package
