// The word an operator most likely meant, for a mistyped command or option
// ("stauts": "status"), as git and kubectl suggest one.
#pragma once

#include <string>
#include <vector>

namespace tool_words {

// The candidate nearest to `word` by edit distance (an insertion, a deletion,
// a change or two neighbours swapped each count one), when it is near enough
// to be a slip: at most two edits, and fewer than half the word's letters.
// Empty when none is; the first of equally near ones otherwise.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'status'?)", or empty when no candidate is near.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates);

} // namespace tool_words
