// Nearest names for a name that a script got wrong: the registered names a misspelling most
// likely meant, for error messages ("did you mean TarvLoop?").
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Case-insensitive edit distance (insertions, deletions, substitutions and swaps of two
// neighbouring letters each count one).
int NameDistance(std::string_view a, std::string_view b);

// Up to `count` candidates nearest to `name`, nearest first (ties in the candidates' order);
// only candidates close enough to be a plausible misspelling are kept.
std::vector<std::string> NearestNames(std::string_view name,
                                      const std::vector<std::string>& candidates,
                                      std::size_t count = 3);

// " (did you mean A, B or C?)", or empty when nothing is near.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates);
