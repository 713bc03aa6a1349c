// Character classes of the text filters that the one word-character
// classifier of platform/utf8.h does not give: the Unicode symbols (Sm, Sc,
// Sk, So), the numbers that are not decimal digits (Nl, No) and the combining
// marks (Mn, Mc, Me, which belong to the letter before them). Pure functions
// over a constant table: safe from any thread.
#pragma once

// For a code point from U+00A1 up: true for a letter, a digit, a number, a
// symbol or a combining mark; false for spaces, punctuation, format
// characters and unassigned or private code points. False for every code
// point up to U+00A0 (ASCII, the C1 controls and the no-break space): the
// filters classify ASCII by their own byte sets.
bool IsLetterDigitOrSymbol(char32_t C);
