// Where long double is the x87 double-extended format, the points cost can be
// computed a second way, on the hardware, and the two must agree bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/error.h"
#include "vehicle/points_cost.h"

#include "x87_reference.h"

#ifdef VD_HAVE_X87_REFERENCE

using namespace vehicle_package;

namespace {

using x87_reference::outcome;

// Runs the program's own arithmetic and turns its thrown errors into the flags the hardware
// version sets. Fields not reached stay zero on both sides, so failed designs can be compared
// whole.
outcome portable(const vehicle& v) {
  outcome r{};
  cost_steps steps;
  try {
    steps = cost_intermediates(v);
  } catch (const text_stream::error&) {
    r.base_error = true;
    return r;
  }
  // Stored before the points are tried, because the hardware version also keeps T1 to T4 when the
  // total is out of range.
  r.t[0] = steps.t1;
  r.t[1] = steps.t2;
  r.t[2] = steps.t3;
  r.t[3] = steps.t4;
  try {
    r.points = points_from_total(steps.t4);
  } catch (const text_stream::error&) {
    r.total_error = true;
  }
  return r;
}

// Comparing bit patterns tells -0 from +0, which == on floats would not.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

bool same(const outcome& a, const outcome& b) {
  for (int i = 0; i < 4; ++i) {
    if (bits(a.t[i]) != bits(b.t[i])) return false;
  }
  return a.base_error == b.base_error && a.total_error == b.total_error && a.points == b.points;
}

// xorshift64*: small, fast and the same everywhere.
struct generator {
  // Must not start at zero, which the shifts would keep at zero.
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  // A 32-bit value whose magnitude is spread evenly over the powers of two.
  std::int32_t spread() {
    // The number of bits is drawn first: 5 bits give 16 to 31. With 32 bits the magnitude is at
    // least 2^31, so the clamps below turn it into one of the two extremes.
    const std::uint32_t bits = below(33);  // 0 gives zero
    std::int64_t v = bits == 0
                         ? 0
                         : (std::int64_t{1} << (bits - 1)) +
                               static_cast<std::int64_t>(next() % (std::uint64_t{1} << (bits - 1)));
    if ((next() & 1) != 0) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<std::int32_t>(v);
  }
};

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

}  // namespace

TEST(PointsCostDifferential, AgreesWithTheHardwareOnMillionsOfDesigns) {
  constexpr int kDesigns = 4000000;
  // A fixed seed makes each run try the same designs, so the index in a failure message can be
  // found again.
  constexpr std::uint64_t kSeed = 20261222;
  // Used only to aim sizes at the range limits; the expected results do not depend on it.
  const double exact_factor[mobility_count] = {0.1, 0.3, 0.2, 0.4, 0.4,  0.6, 1.0,
                                               0.1, 0.4, 0.4, 5.0, 10.0, 1.0, 8.0};
  generator random{kSeed};
  int base_errors = 0, total_errors = 0;
  for (int i = 0; i < kDesigns; ++i) {
    vehicle v{0, random.spread(), static_cast<engine_type>(random.below(engine_count)),
              static_cast<mobility_type>(random.below(mobility_count)), true};
    switch (random.below(4)) {
      case 0:
      case 1:
        v.size = random.spread();
        break;
      case 2: {  // around the limits of five times the size
        // Five times 429496729 is 2147483645, which fits, while five times -429496730 is
        // -2147483650, which does not. Offsets of -4 to 4 cover both sides.
        const std::int64_t edge = (random.next() & 1) != 0 ? 429496729 : -429496730;
        v.size = clamp32(edge + static_cast<std::int64_t>(random.below(9)) - 4);
        break;
      }
      default: {  // around the sizes whose total reaches -2^31 or 2^31
        v.armour = static_cast<std::int32_t>(random.below(1u << random.below(24))) - 5;
        // Without rounding, T4 is the size times this value. For armour 3, HMT and SLOW_TRACKED it
        // is 8 * (1.4 + 0.2) = 12.8, so size 5 costs 64.
        const double per_size = (v.armour + 5.0) * ((static_cast<int>(v.engine) + 6) / 5.0 +
                                                    exact_factor[static_cast<int>(v.mobility)]);
        // Armour -5 makes the cost zero at any size, so there is no edge to divide for and the
        // size stays 0.
        if (per_size == 0) break;
        const double edge = ((random.next() & 1) != 0 ? 2147483648.0 : -2147483648.0) / per_size;
        v.size = clamp32(std::llround(edge) + static_cast<std::int64_t>(random.below(9)) - 4);
        break;
      }
    }
    const outcome expected = x87_reference::cost(v);
    const outcome actual = portable(v);
    ASSERT_TRUE(same(expected, actual))
        << "design " << i << ": size " << v.size << " armour " << v.armour << " engine "
        << static_cast<int>(v.engine) << " mobility " << static_cast<int>(v.mobility)
        << "; hardware points " << expected.points << ", portable " << actual.points;
    base_errors += expected.base_error ? 1 : 0;
    total_errors += expected.total_error ? 1 : 0;
  }
  // The sample must reach both range errors often, or it proves little.
  EXPECT_GT(base_errors, kDesigns / 20);
  EXPECT_GT(total_errors, kDesigns / 20);
  RecordProperty("designs", kDesigns);
  RecordProperty("base_errors", base_errors);
  RecordProperty("total_errors", total_errors);
  std::printf("%d designs, seed %llu: %d base range errors, %d total range errors\n", kDesigns,
              static_cast<unsigned long long>(kSeed), base_errors, total_errors);
}

#endif
