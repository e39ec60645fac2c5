#include "thumbprint_list.h"

#include "wide_text.h"

#include <algorithm>

namespace {

// Characters that do not show or show as blank space: a thumbprint pasted from a dialog or a
// mail can carry them, and the client's own parser is not known to skip them, so an entry that
// differs from ours only by them counts as ours (it is kept as it is, and ours is not added twice).
bool IsBlankOrInvisible(wchar_t c) {
    switch (c) {
        case L' ': case L'\t': case L'\r': case L'\n':
        case 0x00A0:  // no-break space
        case 0x200B: case 0x200C: case 0x200D:  // zero-width space, non-joiner, joiner
        case 0x200E: case 0x200F:  // left-to-right and right-to-left marks
        case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:  // embeddings, overrides
        case 0x2060:  // word joiner
        case 0x2066: case 0x2067: case 0x2068: case 0x2069:  // isolates
        case 0xFEFF:  // byte-order mark
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::wstring> PolicyEntries(const std::wstring& list) {
    std::vector<std::wstring> entries;
    std::wstring::size_type start = 0;
    while (start <= list.size()) {
        const std::wstring::size_type comma = std::min(list.find(L',', start), list.size());
        if (comma > start) entries.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return entries;
}

std::wstring ComparableEntry(const std::wstring& entry) {
    std::wstring visible;
    for (const wchar_t c : entry) {
        if (!IsBlankOrInvisible(c)) visible += c;
    }
    return AsciiUpperCase(visible);
}

bool ListHolds(const std::wstring& list, const std::wstring& thumbprint) {
    const std::wstring wanted = ComparableEntry(thumbprint);
    for (const std::wstring& entry : PolicyEntries(list)) {
        if (ComparableEntry(entry) == wanted) return true;
    }
    return false;
}

bool ListHoldsExactly(const std::wstring& list, const std::wstring& thumbprint) {
    const std::vector<std::wstring> entries = PolicyEntries(list);
    return std::find(entries.begin(), entries.end(), thumbprint) != entries.end();
}

ThumbprintMerge MergeThumbprints(const std::wstring& earlier, const std::vector<std::wstring>& thumbprints) {
    ThumbprintMerge merge;
    for (const std::wstring& entry : PolicyEntries(earlier)) {
        if (!merge.list.empty()) merge.list += L',';
        merge.list += entry;
    }
    for (const std::wstring& thumbprint : thumbprints) {
        if (ListHoldsExactly(merge.list, thumbprint)) continue;
        if (!merge.list.empty()) merge.list += L',';
        merge.list += thumbprint;
        merge.added.push_back(thumbprint);
    }
    return merge;
}

bool MergeKept(const std::wstring& readBack, const std::wstring& earlier, const std::vector<std::wstring>& thumbprints) {
    // Sorted, so that a list of tens of thousands of entries (a script that appended to it for
    // years) is compared in n log n, not entry by entry against every other.
    std::vector<std::wstring> kept = PolicyEntries(readBack);
    std::vector<std::wstring> wanted = PolicyEntries(earlier);
    std::sort(kept.begin(), kept.end());
    std::sort(wanted.begin(), wanted.end());
    if (!std::includes(kept.begin(), kept.end(), wanted.begin(), wanted.end())) return false;
    for (const std::wstring& thumbprint : thumbprints) {
        if (!ListHoldsExactly(readBack, thumbprint)) return false;
    }
    return true;
}

bool HoldsOnlyEntriesOf(const std::wstring& list, const std::wstring& written) {
    std::vector<std::wstring> ours = PolicyEntries(written);
    std::sort(ours.begin(), ours.end());
    for (const std::wstring& entry : PolicyEntries(list)) {
        if (!std::binary_search(ours.begin(), ours.end(), entry)) return false;
    }
    return true;
}

std::wstring WithoutEntries(const std::wstring& list, const std::vector<std::wstring>& entries) {
    std::wstring rest;
    bool first = true;
    std::wstring::size_type start = 0;
    while (start <= list.size()) {
        const std::wstring::size_type comma = std::min(list.find(L',', start), list.size());
        const std::wstring item = list.substr(start, comma - start);
        if (std::find(entries.begin(), entries.end(), item) == entries.end()) {
            rest += (first ? L"" : L",") + item;
            first = false;
        }
        start = comma + 1;
    }
    return rest;
}
