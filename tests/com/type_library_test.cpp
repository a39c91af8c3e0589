/*
 * Tests the text form of a type library. FormatTypeLib writes a version header, one library line
 * and one line per type description, each ending in LF. ParseTypeLib reads exactly that form back
 * in order and throws EOleSysError with TYPE_E_CANTLOADLIBRARY for anything else. LoadTypeLib
 * reads the description stamped into the built counter.dll.
 */
#include "com/type_library.h"

#include <gtest/gtest.h>

#include <string>

#include "com/com_error.h"
#include "com/counter_interface.h"

namespace xel2::com {
namespace {

using namespace xel2::com::testing;

constexpr TGUID kFirst = Guid("{11111111-2222-3333-4444-555555555555}");
constexpr TGUID kSecond = Guid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

// Two descriptions share kSecond under different kinds, and one name has an underscore and a
// digit, so both must survive formatting and parsing.
TTypeLibrary Sample() {
  return TTypeLibrary{"ServIntf",
                      {{TTypeKind::CoClass, "ORB", kFirst},
                       {TTypeKind::Interface, "IORBProvider", kSecond},
                       {TTypeKind::CoClass, "Session_Provider2", kSecond}}};
}

TEST(ParseTypeLib, ReadsWhatFormatTypeLibWrites) {
  const std::string text = FormatTypeLib(Sample());
  // Identifiers are written upper-case and the lines keep the order of Types.
  EXPECT_EQ(text,
            "XEL2-TYPELIB 1\n"
            "library ServIntf\n"
            "coclass ORB {11111111-2222-3333-4444-555555555555}\n"
            "interface IORBProvider {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n"
            "coclass Session_Provider2 {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n");
  // Parsing gives back the same library, so the two functions are inverses for valid input.
  EXPECT_EQ(ParseTypeLib(text), Sample());
}

TEST(ParseTypeLib, ReadsGoodTexts) {
  const struct {
    const char* name;
    const char* text;
    TTypeLibrary library;
  } cases[] = {
      {"no descriptions", "XEL2-TYPELIB 1\nlibrary L\n", {"L", {}}},
      {"no final line end",
       "XEL2-TYPELIB 1\nlibrary L\ncoclass C {11111111-2222-3333-4444-555555555555}",
       {"L", {{TTypeKind::CoClass, "C", kFirst}}}},
      {"lower-case identifier",
       "XEL2-TYPELIB 1\nlibrary L\ninterface I {aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\n",
       {"L", {{TTypeKind::Interface, "I", kSecond}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseTypeLib(c.text), c.library);
  }
}

TEST(ParseTypeLib, RefusesEveryOtherText) {
  const struct {
    const char* name;
    // A std::string rather than a char pointer, so the NUL case keeps its embedded NUL instead of
    // ending at it.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"header only", "XEL2-TYPELIB 1\n"},
      {"another version", "XEL2-TYPELIB 2\nlibrary L\n"},
      {"no header", "library L\n"},
      {"library line missing",
       "XEL2-TYPELIB 1\ncoclass C {11111111-2222-3333-4444-555555555555}\n"},
      {"repeated library line", "XEL2-TYPELIB 1\nlibrary L\nlibrary M\n"},
      {"empty library name", "XEL2-TYPELIB 1\nlibrary \n"},
      {"name with a dot", "XEL2-TYPELIB 1\nlibrary L.M\n"},
      {"name with a blank", "XEL2-TYPELIB 1\nlibrary L M\n"},
      {"CR LF line ends", "XEL2-TYPELIB 1\r\nlibrary L\r\n"},
      {"empty line", "XEL2-TYPELIB 1\nlibrary L\n\n"},
      {"unknown kind",
       "XEL2-TYPELIB 1\nlibrary L\nrecord R {11111111-2222-3333-4444-555555555555}\n"},
      {"no identifier", "XEL2-TYPELIB 1\nlibrary L\ncoclass C\n"},
      {"unbraced identifier",
       "XEL2-TYPELIB 1\nlibrary L\ncoclass C 11111111-2222-3333-4444-555555555555\n"},
      {"short identifier",
       "XEL2-TYPELIB 1\nlibrary L\ncoclass C {11111111-2222-3333-4444-55555555555}\n"},
      {"two blanks",
       "XEL2-TYPELIB 1\nlibrary L\ncoclass  C {11111111-2222-3333-4444-555555555555}\n"},
      {"trailing blank",
       "XEL2-TYPELIB 1\nlibrary L\ncoclass C {11111111-2222-3333-4444-555555555555} \n"},
      {"Cyrillic name", "XEL2-TYPELIB 1\nlibrary Библиотека\n"},
      {"NUL inside", std::string("XEL2-TYPELIB 1\nlibrary L\0\n", 27)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseTypeLib(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const EOleSysError& e) {
      // Every refusal uses this one code, and an exception of another type would escape the catch
      // and fail the test.
      EXPECT_EQ(e.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
    }
  }
}

TEST(LoadTypeLib, ReadsTheStampedSectionOfALibraryFile) {
  // The file is the built test component, found through the directory the build defines.
  const TTypeLibrary library = LoadTypeLib(std::string(XEL2_TEST_COMPONENT_DIR) + "/counter.dll");
  EXPECT_EQ(library.Name, kCounterLibraryName);
  // Unserved is listed because the stamped type library names it even though DllGetClassObject
  // serves no factory for it; the order is the stamped order.
  const TTypeDescription expected[] = {
      {TTypeKind::CoClass, "Counter", CLSID_Counter},
      {TTypeKind::CoClass, "SecondCounter", CLSID_SecondCounter},
      {TTypeKind::CoClass, "FailingFactory", CLSID_FailingFactory},
      {TTypeKind::CoClass, "NullObject", CLSID_NullObject},
      {TTypeKind::CoClass, "Unserved", CLSID_Unserved},
      {TTypeKind::Interface, "ICounter", ICounter::IID},
  };
  EXPECT_EQ(library.Types, std::vector<TTypeDescription>(std::begin(expected), std::end(expected)));
}

}  // namespace
}  // namespace xel2::com
