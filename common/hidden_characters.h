#pragma once

// Characters that text from outside (a copy's name, its record, a value read on a customer's PC)
// may not show as they are: the control characters (Unicode's category Cc: C0, DEL, C1), which
// move the cursor or end a line; the format characters (Cf), which do not show at all, among them
// the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) that
// make a line read in another order than it is stored; and the line and paragraph separators (Zl,
// Zp: U+2028, U+2029), which editors and viewers take for line ends. The tools show them escaped.
// The table is Unicode 15's.
bool IsHiddenCharacter(unsigned long codePoint);
