/*
 * Ranks candidate names by edit distance to a mistyped one and words the best as a hint.
 * DidYouMean calls NearestNames, which drops candidates by length before paying for NameDistance's
 * table, then sorts the survivors and keeps distinct ones. No state is kept between calls.
 */
#include "platform/name_suggestions.h"

#include <algorithm>
#include <cctype>

namespace {

// std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
// char.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Names this far apart are not offered: a third of the name's length, at least two.
int MaxDistance(std::string_view name) {
    // 5 letters give 5 / 3 = 1, raised to 2; 12 letters give 4.
    return std::max<int>(2, static_cast<int>(name.size()) / 3);
}

}  // namespace

int NameDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    // Three rows of the optimal-string-alignment table.
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            int d =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // A swap of neighbours builds on the row two back, so "ab" against "ba" costs 1
            // instead of 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            current[j] = d;
        }
        // After both swaps `previous` holds the row just filled, `before` the one above it, and
        // `current` a stale row to overwrite.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

std::vector<std::string> NearestNames(std::string_view name,
                                      const std::vector<std::string>& candidates,
                                      std::size_t count) {
    const int limit = MaxDistance(name);
    std::vector<std::pair<int, std::size_t>> near;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& c = candidates[i];
        // Lengths this different cannot be within the limit.
        if (std::abs(static_cast<int>(c.size()) - static_cast<int>(name.size())) > limit) continue;
        int d = NameDistance(name, c);
        if (d <= limit) near.emplace_back(d, i);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    for (const auto& [d, i] : near) {
        if (out.size() == count) break;
        // Exact repeats don't use up `count`; spellings differing only in case are both kept.
        if (std::find(out.begin(), out.end(), candidates[i]) == out.end())
            out.push_back(candidates[i]);
    }
    return out;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates) {
    std::vector<std::string> near = NearestNames(name, candidates);
    if (near.empty()) return {};
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i) {
        // Three names read "A, B or C", two read "A or B".
        if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
        text += near[i];
    }
    return text + "?)";
}
