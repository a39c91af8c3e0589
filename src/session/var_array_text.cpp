/*
 * Converts between value arrays and a text form. In it, ';' ends a field, '\n' ends a row and a
 * backslash makes the next character literal. VarArrayToText writes a one-dimensional array as one
 * row of escaped fields. TextToVarArray reads such text into a string array of fixed size, built
 * up front by ArrayFiller, which places each finished field at the current column and row.
 */
#include "session/var_array_text.h"

#include <cstdint>
#include <string_view>

namespace xel2 {
namespace {

constexpr char kEscape = '\\';
constexpr char kFieldEnd = ';';
constexpr char kRowEnd = '\n';
constexpr char kSkipped = '\r';
constexpr std::string_view kEmptyArrayText = "emptyArray";
constexpr std::string_view kEscapedChars = "\n;\\";
constexpr std::string_view kSpecialChars = "\r\\;\n";

// Copies the runs between special characters in one piece. For example "a;b" becomes "a\;b". When
// nothing special is left, substr with npos takes the rest of the text.
void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t pos = 0;;) {
    const size_t special = text.find_first_of(kEscapedChars, pos);
    out.append(text.substr(pos, special - pos));
    if (special == std::string_view::npos) return;
    out += kEscape;
    out += text[special];
    pos = special + 1;
  }
}

// Stores the fields of a text into a new array of strings, column by column, row by row.
class ArrayFiller {
 public:
  // Every cell starts as an empty string, so cells the text never reaches read as "".
  ArrayFiller(int count1, int count2, bool oneDimensional)
      : array_(NewArray(count1, count2, oneDimensional)),
        oneDimensional_(oneDimensional),
        columns_(count1),
        rows_(count2) {
    if (oneDimensional_) {
      for (int column = 0; column < count1; ++column) array_.Put(column, Variant(""));
    } else {
      for (int column = 0; column < count1; ++column)
        for (int row = 0; row < count2; ++row) array_.Put(column, row, Variant(""));
    }
  }

  void EndField() {
    Store();
    ++column_;
  }
  // In the one-dimensional case the row is never used as an index, so each new row writes again
  // from column 0 over the previous row's values.
  void EndRow() {
    Store();
    column_ = 0;
    ++row_;
  }
  std::string& Field() noexcept { return field_; }
  VariantArray& Array() noexcept { return array_; }

 private:
  static VariantArray NewArray(int count1, int count2, bool oneDimensional) {
    // Checked here because count - 1 of the lowest int would overflow.
    if (count1 < 0 || (!oneDimensional && count2 < 0))
      throw EVariantError("Error creating variant or safe array");
    return oneDimensional ? VariantArray(0, count1 - 1)
                          : VariantArray({0, count1 - 1}, {0, count2 - 1});
  }

  // Bounds are checked before the cast, so the 64-bit column is narrowed only when it fits. With 2
  // columns, a third field in a row (column 2) throws.
  void Store() {
    const bool rowFits = oneDimensional_ || row_ < rows_;
    if (column_ >= columns_ || !rowFits) ThrowOutside();
    const int column = static_cast<int>(column_);
    if (oneDimensional_)
      array_.Put(column, Variant(std::move(field_)));
    else
      array_.Put(column, static_cast<int>(row_), Variant(std::move(field_)));
    field_.clear();
  }

  // For example: "(2 x 3): a field at column 2, row 0".
  [[noreturn]] void ThrowOutside() const {
    const std::string bounds = oneDimensional_
                                   ? std::to_string(columns_)
                                   : std::to_string(columns_) + " x " + std::to_string(rows_);
    throw EVariantBadIndexError("value array text does not fit its bounds (" + bounds +
                                "): a field at column " + std::to_string(column_) + ", row " +
                                std::to_string(row_));
  }

  VariantArray array_;
  bool oneDimensional_;
  int columns_;
  int rows_;
  int64_t column_ = 0;
  // Wide enough that no text can run it over; a one-dimensional read counts rows it never stores.
  int64_t row_ = 0;
  std::string field_;
};

}  // namespace

std::string VarArrayToText(const Variant& AArray) {
  // An empty or null value and an array with no elements all give the same marker text.
  if (AArray.IsEmpty() || AArray.IsNull()) return std::string(kEmptyArrayText);
  const VariantArray& array = AArray.AsArray();
  if (array.DimCount() != 1)
    throw EVariantBadIndexError("a value array text needs a one-dimensional array");
  const int low = array.LowBound(1);
  const int high = array.HighBound(1);
  if (high < low) return std::string(kEmptyArrayText);
  std::string text;
  for (int index = low; index <= high; ++index) {
    // The separator goes before every field but the first, so one row is written with no trailing
    // ';' or '\n'. For example, ["x", "y;z"] gives "x;y\;z".
    if (index != low) text += kFieldEnd;
    AppendEscaped(text, array.At(index).ToStringOr(""));
  }
  return text;
}

Variant TextToVarArray(const std::string& AText, int ACount1, int ACount2, bool AOneDimensional) {
  ArrayFiller filler(ACount1, ACount2, AOneDimensional);
  const std::string_view text(AText);
  for (size_t pos = 0; pos < text.size();) {
    // An unescaped '\r' is dropped, so "\r\n" line ends read like '\n'.
    const size_t special = text.find_first_of(kSpecialChars, pos);
    filler.Field().append(text.substr(pos, special - pos));
    // Text left after the last ';' or '\n' is never stored; only fields ended by a separator reach
    // the array.
    if (special == std::string_view::npos) break;
    pos = special + 1;
    switch (text[special]) {
      case kSkipped:
        break;
      case kEscape:
        // A backslash at the very end of the text adds nothing.
        if (pos < text.size()) filler.Field() += text[pos++];
        break;
      case kFieldEnd:
        filler.EndField();
        break;
      case kRowEnd:
        filler.EndRow();
        break;
    }
  }
  return Variant(std::move(filler.Array()));
}

}  // namespace xel2
