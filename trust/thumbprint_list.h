#pragma once

#include <string>
#include <vector>

// The list of trusted publishers' thumbprints that the Remote Desktop client reads from the
// policy value TrustedCertThumbprints: entries separated by commas. Text is UTF-16 as the
// registry holds it, one code unit per wchar_t.

// The entries of the list, each exactly as it stands (spaces, marks and case kept); items that
// are empty (",," or a comma at an end) are no entries.
std::vector<std::wstring> PolicyEntries(const std::wstring& list);

// The entry as the comparison sees it: spaces, tabs and invisible marks (U+200E, which a
// thumbprint copied from Windows' certificate dialog often begins with, and its kin) removed,
// ASCII letters in upper case.
std::wstring ComparableEntry(const std::wstring& entry);

// Whether one of the list's entries is the thumbprint, compared as ComparableEntry does.
bool ListHolds(const std::wstring& list, const std::wstring& thumbprint);

// Whether one of the list's entries is the thumbprint exactly as given. An entry that matches
// only with case, blanks and marks ignored may not be read by the client: administrators report
// that a thumbprint pasted with spaces, or in lower case, pinned nothing.
bool ListHoldsExactly(const std::wstring& list, const std::wstring& thumbprint);

struct ThumbprintMerge {
    std::wstring list;  // the earlier entries unchanged and in order, then the added ones
    std::vector<std::wstring> added;  // of the thumbprints given, those that were absent
};

// The earlier list with each thumbprint appended that it does not hold exactly as given. An
// entry in another spelling stays as it is: the client may not read it, so ours goes in beside it.
ThumbprintMerge MergeThumbprints(const std::wstring& earlier, const std::vector<std::wstring>& thumbprints);

// Whether the list read back after a write holds every entry of the earlier list, byte for byte,
// and every thumbprint exactly as given.
bool MergeKept(const std::wstring& readBack, const std::wstring& earlier, const std::vector<std::wstring>& thumbprints);

// Whether every entry of the list is one of WRITTEN's: nothing in it came from anyone else.
bool HoldsOnlyEntriesOf(const std::wstring& list, const std::wstring& written);

// The list without the items that are exactly one of ENTRIES; every other item, empty ones
// included, stays as it stands and in its place.
std::wstring WithoutEntries(const std::wstring& list, const std::vector<std::wstring>& entries);
