#include "tools/common/nearest_word.h"

#include <algorithm>

namespace tool_words {
namespace {

constexpr size_t kMostEdits = 2;

// Edit distance with swaps of neighbours (optimal string alignment).
size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The letters of a word, without the dashes of an option.
size_t letters(const std::string& word) {
    return word.size() - std::min(word.find_first_not_of('-'), word.size());
}

} // namespace

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t best_distance = kMostEdits + 1;
    for (const std::string& candidate : candidates) {
        const size_t edits = distance(word, candidate);
        if (edits < best_distance && edits * 2 < letters(word)) {
            best = candidate;
            best_distance = edits;
        }
    }
    return best;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string nearest = nearest_word(word, candidates);
    return nearest.empty() ? std::string() : " (did you mean '" + nearest + "'?)";
}

} // namespace tool_words
