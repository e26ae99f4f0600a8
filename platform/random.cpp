#include "platform/random.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> seedSequence{0};

// SplitMix64 spreads neighbouring seeds apart before they fill the generator's state.
std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t RotateLeft(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

void SetRandomSeedSequence(std::uint64_t start) {
    seedSequence.store(start);
}

std::uint64_t NextRandomSeed() {
    return seedSequence.fetch_add(1);
}

Random::Random() {
    Seed(NextRandomSeed());
}

void Random::Seed(std::uint64_t seed) {
    std::uint64_t x = seed;
    state_[0] = SplitMix64(x);
    state_[1] = SplitMix64(x);
}

// xoroshiro128+; the top 31 bits of each output are the best distributed.
int Random::rand() {
    const std::uint64_t s0 = state_[0];
    std::uint64_t s1 = state_[1];
    const std::uint64_t result = s0 + s1;
    s1 ^= s0;
    state_[0] = RotateLeft(s0, 24) ^ s1 ^ (s1 << 16);
    state_[1] = RotateLeft(s1, 37);
    return int(result >> 33);
}
