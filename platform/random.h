// Random: the host's pseudo-random generator.
//
// A default-constructed generator takes its seed from the host's seed sequence: the sequence
// starts at the value the host sets with SetRandomSeedSequence (the program's --seed option,
// 0 when not given) and advances by one with every default construction. So one run of a
// script repeats bit for bit, while two generators made in the same run draw differently.
//
// rand() yields a uniform integer from 0 to Random::kMax (2^31 - 1), large enough to draw any
// index of a mesh with millions of elements as rand() % count.
#pragma once

#include <cstdint>

class Random {
  public:
    static constexpr int kMax = 0x7fffffff;

    // Seeds from the host's seed sequence (see above).
    Random();
    // Seeds explicitly; the seed sequence does not advance.
    explicit Random(std::uint64_t seed) { Seed(seed); }

    void Seed(std::uint64_t seed);
    // A uniform integer in [0, kMax].
    int rand();
    // A float in [0, 1) from the top 24 bits of one draw (rand() / (kMax + 1) rounded to a
    // float could give 1.0).
    float frand() { return float(rand() >> 7) * (1.0f / 16777216.0f); }

  private:
    std::uint64_t state_[2] = {0, 0};
};

// The host's seed sequence. SetRandomSeedSequence restarts it; NextRandomSeed returns the
// current value and advances it. The library never calls either.
void SetRandomSeedSequence(std::uint64_t start);
std::uint64_t NextRandomSeed();
