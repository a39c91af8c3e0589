// Form parameters of the HTTP client: an ordered list of name/value pairs and its encoding as a
// form body, with the percent-encoding and the date-time text that body uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "util/variant.h"

namespace xel2 {

// One form field. A Null value is written as the bare name.
struct TfxHttpParam {
  std::string Name;
  Variant Value;
};

// Fields in the order they were first set; names are unique ignoring case (SameText). A plain
// value: not thread-safe, one owner at a time.
class TfxHttpParams {
 public:
  void Clear() { FParams.clear(); }
  // Replaces the value of the field named AName ignoring case (keeping that field's place and
  // first spelling), else appends a new field.
  void SetParam(std::string_view AName, Variant AValue);
  // The position of the field named AName ignoring case; -1 when there is none.
  int IndexOfName(std::string_view AName) const;
  // SetParam for every field of AOther, in its order.
  void AddParams(const TfxHttpParams& AOther);
  // The form text: "name=value" joined by "&". Names go out as they are; a date-time value as
  // DateTimeParamText, any other value as UrlEncodeValue of its text form (integers in
  // decimal, Booleans "True"/"False"). A Null value gives the bare name, an empty name writes
  // no name (and no "&" for it). Throws EVariantTypeCastError for a value without a text form
  // (an array).
  std::string EncodeParams() const;

  int Count() const { return static_cast<int>(FParams.size()); }
  // AIndex in 0..Count()-1; std::out_of_range otherwise.
  const TfxHttpParam& Items(int AIndex) const { return FParams.at(AIndex); }

 private:
  std::vector<TfxHttpParam> FParams;
};

// Percent-encodes the ASCII punctuation of the codes 32-47, 58-63, 91-96 and 123-126 as "%XX"
// (upper-case hexadecimal); everything else, "@", control characters and every byte of a
// character above U+007E included, passes unchanged. Stops at the first NUL.
std::string UrlEncodeValue(std::string_view AText);

// "YYYY-MM-DD" when the day part of AValue is above zero, "HH:MM:SS.ZZZ" (24-hour, milliseconds)
// when the time part is above zero, both joined by "T". Empty when neither is above zero
// (zero itself and negative values).
std::string DateTimeParamText(TDateTime AValue);

}  // namespace xel2
