// Value arrays as one text, the form in which the data-set fetch sends its parameter and field
// lists and reads back its rows: fields separated by ";", rows ended by a line feed, and a "\"
// before a line feed, ";" or "\" that belongs to a field.
#pragma once

#include <string>

#include "util/variant.h"

namespace xel2 {

// "emptyArray" for Empty, Null or a one-dimensional array without elements. Otherwise the
// elements of the one-dimensional array from its low to its high bound, each as its text (Null
// as ""), with a "\" put before every line feed, ";" and "\", joined with ";".
// Throws EVariantTypeCastError for a value that is no array or an element without a text (an
// array), EVariantBadIndexError for a two-dimensional array.
std::string VarArrayToText(const Variant& AArray);

// A new array of strings, every element "" at first: bounds [0 .. ACount1-1] when
// AOneDimensional (ACount2 is not used then), else [0 .. ACount1-1, 0 .. ACount2-1] indexed by
// column, then row. AText is read in order: a carriage return is skipped; "\" takes the next
// character as it stands; ";" stores the field read so far at the current column and moves to
// the next column; a line feed stores it, moves to the next row and back to column 0. Every row
// of the one-dimensional form writes over the same elements. What stands behind the last ";"
// or line feed is not stored.
// Throws EVariantError for a negative count or an array too large to create, and
// EVariantBadIndexError naming the column and row when the text stores a field outside the
// bounds (the counts and the text disagree; nothing is dropped silently).
Variant TextToVarArray(const std::string& AText, int ACount1, int ACount2, bool AOneDimensional);

}  // namespace xel2
