/*
 * Decides whether a test name passes a filter: selects cuts the filter at its first '-',
 * matchesAny walks the ':' separated patterns of either half, and matchesPattern compares one
 * pattern with the whole name.
 */
#include "support/GTestFilter.h"

namespace QRV_GTestFilter {
namespace {

bool matchesPattern(std::string_view pattern, std::string_view name) {
    // Backtracking to the last '*' only: linear enough for test names.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // The last '*' takes one more character and the pattern behind it starts over: "*ab"
            // on "aab" first lets '*' take nothing, fails at the second 'a', then fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool matchesAny(std::string_view patterns, std::string_view name) {
    while (true) {
        const size_t colon = patterns.find(':');
        if (matchesPattern(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

} // namespace

bool selects(std::string_view filter, std::string_view fullName) {
    const size_t dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    if (!positive.empty() && !matchesAny(positive, fullName)) return false;
    // With nothing after the '-', the one empty pattern fits an empty name alone, so no real test
    // is excluded.
    return dash == std::string_view::npos || !matchesAny(filter.substr(dash + 1), fullName);
}

} // namespace QRV_GTestFilter
