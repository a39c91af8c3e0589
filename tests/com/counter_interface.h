// What the test component libraries of this folder serve (see CMakeLists.txt): their classes,
// their one interface and the name of their type library.
#pragma once

#include <cstdint>

#include "com/com_types.h"
#include "com/unknown.h"

namespace xel2::com::testing {

// The type library name of the counter libraries.
inline constexpr char kCounterLibraryName[] = "TestCounter";

// Two classes whose objects count.
inline constexpr TGUID CLSID_Counter = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E01}");
inline constexpr TGUID CLSID_SecondCounter = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E02}");
// Its factory's CreateInstance fails with E_OUTOFMEMORY and describes why
// (kFailingFactoryText).
inline constexpr TGUID CLSID_FailingFactory = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E03}");
// Its factory's CreateInstance answers S_OK without an object.
inline constexpr TGUID CLSID_NullObject = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E04}");
// In the type library, but DllGetClassObject has no factory for it.
inline constexpr TGUID CLSID_Unserved = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E05}");
// The class of the library that has a type library but no DllGetClassObject.
inline constexpr TGUID CLSID_Exportless = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E06}");

inline constexpr char kFailingFactoryText[] = "счётчик не создан";

struct ICounter : IUnknown {
  static constexpr TGUID IID = Guid("{3F6A1E20-7C41-4B0E-9D35-0A1B2C3D4E10}");
  // Which build of the library made the object: 1 for counter.dll, 2 for counter_copy.dll.
  virtual HRESULT get_Answer(int32_t* value) = 0;
  // How many objects (counters and factories) of this loaded module are alive now.
  virtual HRESULT get_Alive(int32_t* value) = 0;
};

}  // namespace xel2::com::testing
