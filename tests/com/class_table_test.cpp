/*
 * Tests the COM class table: registering a library's classes from its type library, and finding a
 * class ID by name in any letter case. It also covers finding a library path by class ID, creating
 * objects through the library's factory, and the error raised at each failing step. Test libraries
 * come from XEL2_TEST_COMPONENT_DIR. Through ICounter, Answer shows which build made an object (1
 * for counter.dll, 2 for counter_copy.dll) and Alive shows how many of its objects are alive. A
 * later registration of the same class replaces the earlier path. The process-wide table exists
 * only between CreateComClassTable and FreeComClassTable.
 */
#include "com/class_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "com/com_error.h"
#include "com/counter_interface.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "support/temp_dir.h"
#include "util/sys_utils.h"

namespace xel2::com {
namespace {

using namespace xel2::com::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

std::string Component(const std::string& file) {
  return std::string(XEL2_TEST_COMPONENT_DIR) + "/" + file;
}

// A copy of a test library at to, readable and writable by its owner only.
std::string CopyLibrary(const std::string& file, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(Component(file), to, fs::copy_options::overwrite_existing);
  // Owner-only permissions keep the copy clear of the load-time refusal of places others may
  // write, which the failure test below sets off on purpose.
  fs::permissions(to, fs::perms::owner_all);
  return to;
}

// The EXPECT records a failed call without stopping the test; 0 is returned then.
int32_t Answer(const ComPtr<IUnknown>& object) {
  int32_t value = 0;
  EXPECT_EQ(Supports<ICounter>(object)->get_Answer(&value), S_OK);
  return value;
}

int32_t Alive(const ComPtr<IUnknown>& object) {
  int32_t value = 0;
  EXPECT_EQ(Supports<ICounter>(object)->get_Alive(&value), S_OK);
  return value;
}

// The tail of every creation error: the library path and the class GUID on lines separated by
// '\r'.
std::string CreationContext(const std::string& path, const TGUID& classId) {
  return "\r\rОшибка при создании COM-объекта:\rБиблиотека: " + path +
         "\rКласс: " + GUIDToString(classId);
}

class ClassTableTest : public ::testing::Test {
 protected:
  // Each test gets its own table, so no registration carries over.
  TComClassTable table_;
  xel2::testing::TempDir dir_;
};

TEST_F(ClassTableTest, FindsARegisteredClassWhateverTheCaseOfItsName) {
  // The four names differ from the registered ones only in letter case.
  table_.RegisterLibraryClasses(Component("counter.dll"));
  const struct {
    const char* name;
    TGUID id;
  } cases[] = {
      {"TestCounter.Counter", CLSID_Counter},
      {"TESTCOUNTER.COUNTER", CLSID_Counter},
      {"testcounter.secondcounter", CLSID_SecondCounter},
      {"tEsTcOuNtEr.NullObject", CLSID_NullObject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_.FindClassID(c.name), c.id);
  }
  std::string path;
  ASSERT_TRUE(table_.FindLibraryPath(CLSID_SecondCounter, path));
  EXPECT_EQ(path, Component("counter.dll"));
}

TEST_F(ClassTableTest, UnknownNamesAndIdentifiersAreNotRegistered) {
  table_.RegisterLibraryClasses(Component("counter.dll"));
  // An unknown name, an interface name, a name without its library prefix and an empty name all
  // raise REGDB_E_CLASSNOTREG, with the name quoted in the message.
  const char* const names[] = {"Класс.Неизвестный", "TestCounter.ICounter", "Counter", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    try {
      table_.FindClassID(name);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_STREQ(e.ClassName(), "EOleSysError");
      EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
      EXPECT_EQ(e.Message(), std::string("Класс ") + name + " не зарегистрирован.");
    }
  }
  const TGUID unknown = Guid("{0A0B0C0D-1111-2222-3333-444455556666}");
  std::string path;
  EXPECT_FALSE(table_.FindLibraryPath(unknown, path));
  try {
    // For an unknown GUID the message quotes the GUID's text instead of a name.
    table_.CreateRegisteredObject(unknown);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.Message(), "Класс {0A0B0C0D-1111-2222-3333-444455556666} не зарегистрирован.");
  }
}

TEST_F(ClassTableTest, ACopiedLibraryIsUsedInsteadOfTheOneInTheProgramFolder) {
  const std::string inProgramFolder = platform::ProgramDir() + "counter.dll";
  // The program-folder build answers 1. Registering the copy afterwards moves both of its classes
  // to the copy, which answers 2.
  table_.RegisterLibraryClasses(inProgramFolder);
  EXPECT_EQ(Answer(table_.CreateRegisteredObject(CLSID_Counter)), 1);

  const std::string copy = CopyLibrary("counter_copy.dll", dir_ / "private/counter.dll");
  // The folder holding the copy is made owner-only too, so the copy can be loaded.
  fs::permissions(dir_ / "private", fs::perms::owner_all);
  table_.RegisterLibraryClasses(copy);
  std::string path;
  ASSERT_TRUE(table_.FindLibraryPath(CLSID_Counter, path));
  EXPECT_EQ(path, copy);
  EXPECT_EQ(Answer(table_.CreateObjectByName("TestCounter.Counter")), 2);
  EXPECT_EQ(Answer(table_.CreateRegisteredObject(CLSID_SecondCounter)), 2);
}

TEST_F(ClassTableTest, NoObjectOutlivesItsLastReference) {
  table_.RegisterLibraryClasses(Component("counter.dll"));
  ComPtr<IUnknown> first = table_.CreateRegisteredObject(CLSID_Counter);
  EXPECT_EQ(Alive(first), 1) << "the factory is gone once the object is made";
  {
    ComPtr<IUnknown> second = table_.CreateObjectByName("TestCounter.SecondCounter");
    const ComPtr<IUnknown> copy = second;
    const ComPtr<ICounter> counter = Supports<ICounter>(second);
    EXPECT_EQ(Alive(first), 2);
    // Reset drops only this reference; copy and counter still hold the object.
    second.Reset();
    EXPECT_EQ(Alive(first), 2) << "still held by the copies";
  }
  EXPECT_EQ(Alive(first), 1);
  first.Reset();
  // With first gone, the freshly created object is the only one alive.
  EXPECT_EQ(Alive(table_.CreateRegisteredObject(CLSID_Counter)), 1);
}

TEST_F(ClassTableTest, EveryFailingStepOfCreationNamesTheLibraryAndTheClass) {
  const std::string untrusted = CopyLibrary("counter.dll", dir_ / "shared/counter.dll");
  // A folder writable by its group (0770) makes loading fail with EACCES before any symbol is
  // looked up.
  ASSERT_EQ(chmod((dir_ / "shared").c_str(), 0770), 0);
  const struct {
    const char* name;
    std::string path;
    TGUID id;
    const char* className;
    HRESULT code;  // the error code, an errno for EOSError
    std::string head;
  } cases[] = {
      {"a folder others may write", untrusted, CLSID_Counter, "EOSError", EACCES,
       "load library \"" + fs::canonical(untrusted).string() + "\""},
      {"no DllGetClassObject", Component("exportless.dll"), CLSID_Exportless, "EOSError", ENOSYS,
       "no symbol \"DllGetClassObject\""},
      {"no factory for the class", Component("counter.dll"), CLSID_Unserved, "EOleSysError",
       CLASS_E_CLASSNOTAVAILABLE,
       "Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован"},
      {"a factory that fails with a description", Component("counter.dll"), CLSID_FailingFactory,
       "EOleException", E_OUTOFMEMORY, kFailingFactoryText},
      {"a factory that gives no object", Component("counter.dll"), CLSID_NullObject, "EOleSysError",
       E_POINTER, "Недопустимый указатель"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_.RegisterLibraryClasses(c.path);
    try {
      table_.CreateRegisteredObject(c.id);
      ADD_FAILURE() << "no exception";
    } catch (const EOSError& e) {
      EXPECT_STREQ(e.ClassName(), c.className);
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_THAT(e.Message(), StartsWith(c.head));
      EXPECT_THAT(e.Message(), EndsWith(CreationContext(c.path, c.id)));
    } catch (const EOleSysError& e) {
      EXPECT_STREQ(e.ClassName(), c.className);
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.head + CreationContext(c.path, c.id));
    }
  }
}

TEST_F(ClassTableTest, ALibraryWithoutATypeLibraryRegistersNothing) {
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"no type library section", Component("untyped.dll"), "в файле нет библиотеки типов"},
      {"not an ELF file", dir_.WriteFile("text.dll", "MZ, but not really"),
       "файл не является библиотекой ELF64 или повреждён"},
      {"no such file", dir_ / "missing.dll", "No such file or directory"},
      {"a folder", dir_.Path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      table_.RegisterLibraryClasses(c.path);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
      EXPECT_THAT(e.Message(), StartsWith("Ошибка при загрузке библиотеки типов/DLL"));
      EXPECT_THAT(e.Message(), HasSubstr(c.path));
      EXPECT_THAT(e.Message(), HasSubstr(c.reason));
    }
  }
  // Failed registrations leave nothing findable.
  EXPECT_THROW(table_.FindClassID("TestCounter.Counter"), EOleSysError);
}

TEST_F(ClassTableTest, RegistersTheLibrariesOfAFolderInTheOrderFound) {
  CopyLibrary("counter.dll", dir_ / "libs/a.dll");
  CopyLibrary("counter_copy.dll", dir_ / "libs/B.dll");
  dir_.WriteFile("libs/notes.txt", "not a library");
  // Paths registered from a folder search are the normalised folder joined to the file name with a
  // backslash. notes.txt does not match the mask.
  const std::string folder = NormalizePath(dir_ / "libs");
  table_.RegisterLibrariesInFolder(dir_ / "libs/", "*.dll");
  std::string path;
  ASSERT_TRUE(table_.FindLibraryPath(CLSID_Counter, path));
  // Sorting ignores case, so B.dll (the copy) is registered last and its classes win; creation
  // then answers 2.
  EXPECT_EQ(path, folder + "\\B.dll") << "B.dll comes after a.dll ignoring case";
  EXPECT_EQ(Answer(table_.CreateRegisteredObject(CLSID_Counter)), 2);
}

TEST_F(ClassTableTest, ASearchThatFindsNothingRegistersNothing) {
  CopyLibrary("counter.dll", dir_ / "libs/a.dll");
  const struct {
    const char* name;
    std::string folder;
    const char* mask;
  } cases[] = {
      {"no entry matches", dir_ / "libs", "*.none"},
      {"no such folder", dir_ / "missing", "*.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_.RegisterLibrariesInFolder(c.folder, c.mask);
    std::string path;
    EXPECT_FALSE(table_.FindLibraryPath(CLSID_Counter, path));
  }
}

TEST_F(ClassTableTest, AFolderMatchingTheMaskIsRegisteredLikeAFileAndRaises) {
  fs::create_directories(dir_ / "libs/folder.dll");
  // The mask may carry a subfolder; a matching folder is registered as if it were a file, and that
  // raises.
  EXPECT_THROW(table_.RegisterLibrariesInFolder(dir_.Path(), "libs\\*.dll"), EOleSysError);
}

TEST_F(ClassTableTest, UnloadsALibraryOnce) {
  const std::string path = CopyLibrary("counter.dll", dir_ / "own/counter.dll");
  table_.RegisterLibraryClasses(path);
  // Registration alone loads nothing, so there is nothing to unload until an object has been
  // created.
  EXPECT_FALSE(table_.UnloadLibrary(path)) << "nothing loaded yet";
  table_.CreateRegisteredObject(CLSID_Counter);
  EXPECT_TRUE(table_.UnloadLibrary(path));
  EXPECT_FALSE(table_.UnloadLibrary(path));
  // After the unload no handle to the library remains in the process.
  EXPECT_FALSE(platform::TSharedLibrary::FindLoaded(path).has_value()) << "no reference is left";
  // Creating again loads the library anew.
  EXPECT_EQ(Answer(table_.CreateRegisteredObject(CLSID_Counter)), 1) << "loaded again";
  EXPECT_TRUE(table_.UnloadLibrary(path));
}

TEST_F(ClassTableTest, UsesTheModuleTheProcessHasLoadedAlready) {
  const std::string path = CopyLibrary("counter.dll", dir_ / "later-shared/counter.dll");
  // The module is loaded while its folder is still owner-only; opening the folder to all
  // afterwards does not stop the table, which reuses the loaded module.
  platform::TSharedLibrary loaded = platform::TSharedLibrary::Load(path);
  ASSERT_EQ(chmod((dir_ / "later-shared").c_str(), 0777), 0);
  table_.RegisterLibraryClasses(path);
  EXPECT_EQ(Answer(table_.CreateRegisteredObject(CLSID_Counter)), 1)
      << "a loaded module is not loaded again, so not checked again";
  // Drops the handle this test took itself.
  loaded.Unload();
}

TEST_F(ClassTableTest, OneThreadMayCreateWhileAnotherRegisters) {
  const std::string first = Component("counter.dll");
  const std::string second = Component("counter_copy.dll");
  table_.RegisterLibraryClasses(first);
  // Registrations alternate between the two builds while this thread keeps creating, so each
  // object may come from either build.
  std::thread registering([&] {
    for (int i = 0; i < 100; ++i) table_.RegisterLibraryClasses(i % 2 ? first : second);
  });
  for (int i = 0; i < 100; ++i) {
    const int32_t answer = Answer(table_.CreateObjectByName("TestCounter.Counter"));
    EXPECT_TRUE(answer == 1 || answer == 2) << answer;
  }
  registering.join();
}

TEST(ProcessClassTable, ExistsOnceBetweenCreateAndFree) {
  // Before creation the accessor throws; a second creation also throws but leaves the table and
  // its registrations in place.
  EXPECT_THROW(ComClassTable(), std::logic_error);
  CreateComClassTable();
  ComClassTable().RegisterLibraryClasses(Component("counter.dll"));
  EXPECT_EQ(ComClassTable().FindClassID("TestCounter.Counter"), CLSID_Counter);
  EXPECT_THROW(CreateComClassTable(), std::logic_error);
  EXPECT_EQ(ComClassTable().FindClassID("TestCounter.Counter"), CLSID_Counter)
      << "a second creation keeps the table and what it holds";
  FreeComClassTable();
  EXPECT_THROW(ComClassTable(), std::logic_error);
}

}  // namespace
}  // namespace xel2::com
