// The COM class table: which library file serves which class, read from the libraries' type
// libraries, so that objects are created straight from the file that was registered, without
// any system-wide registration. Registering a copy of a library thus makes every later object
// of its classes come from the copy, whatever lies in the program folder.
//
// Loading code: a library file is loaded only when the file and the folder it lies in belong
// to this user (or to root) and no one else may write either (see platform/shared_library.h);
// anything else is refused with the operating system's error before a byte of it runs.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "com/com_types.h"
#include "com/unknown.h"
#include "platform/shared_library.h"

namespace xel2::com {

// What the CORBA transport asks of the class table; the process-wide TComClassTable is the
// real one, a test may give its own.
class IComClassTable {
 public:
  virtual ~IComClassTable() = default;
  // Enters every component class of path's type library: the name L + "." + C upper-cased to
  // its identifier, the identifier to path. A later registration of the same name or identifier
  // replaces the earlier one. Raises what LoadTypeLib raises; nothing is entered then.
  virtual void RegisterLibraryClasses(const std::string& path) = 0;
  // The file registered for classId, when there is one.
  virtual bool FindLibraryPath(const TGUID& classId, std::string& path) const = 0;
  // The identifier registered for name, compared upper-cased; raises EOleSysError
  // (REGDB_E_CLASSNOTREG) "Класс " + name as given + " не зарегистрирован." when there is none.
  virtual TGUID FindClassID(const std::string& name) const = 0;
  // A new object of classId as IUnknown, never null: from its registered library file, or for
  // an identifier no library registered through the system's registration, which this platform
  // does not have, so that always raises EOleSysError(REGDB_E_CLASSNOTREG) "Класс " + the
  // braced identifier + " не зарегистрирован.".
  //
  // From a library file F: the module of F when the process has it loaded already, else F
  // loaded (a refused or failed load raises EOSError); its export DllGetClassObject (missing:
  // EOSError); the class factory for classId (a failing result: EOleSysError "Не найдена
  // подходящая class factory. Возможно, класс неправильно зарегистрирован"); a new instance
  // (a failing result raises EOleSysError with it, and so does a success that gives no
  // object). Whatever raises on that road has its message extended by "\r\rОшибка при создании
  // COM-объекта:\rБиблиотека: " + F + "\rКласс: " + the braced identifier, and is raised again
  // as the same class. A loaded library stays loaded.
  virtual ComPtr<IUnknown> CreateRegisteredObject(const TGUID& classId) = 0;
  // FindClassID, then CreateRegisteredObject.
  virtual ComPtr<IUnknown> CreateObjectByName(const std::string& name) = 0;
};

// The real table. Thread-safe: the job thread may create objects while the GUI thread
// registers.
class TComClassTable final : public IComClassTable {
 public:
  void RegisterLibraryClasses(const std::string& path) override;
  bool FindLibraryPath(const TGUID& classId, std::string& path) const override;
  TGUID FindClassID(const std::string& name) const override;
  ComPtr<IUnknown> CreateRegisteredObject(const TGUID& classId) override;
  ComPtr<IUnknown> CreateObjectByName(const std::string& name) override;

  // Mask := NormalizePath(mask); Folder := AddPathSeparator(NormalizePath(folder)) (an empty
  // folder stays empty, so names are relative to the current folder); RegisterLibraryClasses of
  // Folder + name for every entry (files and folders alike) that the search of Folder + Mask
  // finds, in the order found. Nothing found registers nothing; the first registration that
  // raises ends it.
  void RegisterLibrariesInFolder(const std::string& folder, const std::string& mask);

  // Gives back the table's reference to the module of path (path as registered), once: true
  // when the table held one (it loaded the module, or found it loaded, to create an object),
  // false otherwise. The module goes when no one else holds it; the objects of that library
  // must all be released before.
  bool UnloadLibrary(const std::string& path);

 private:
  struct TGuidLess {
    bool operator()(const TGUID& a, const TGUID& b) const noexcept;
  };
  // The address of path's DllGetClassObject, from the module the table holds for path, else
  // the one the process has loaded, else path loaded now. Under the lock.
  DllGetClassObjectProc ClassObjectProc(const std::string& path);

  mutable std::mutex mutex_;
  std::map<std::string, TGUID> names_;
  std::map<TGUID, std::string, TGuidLess> paths_;
  // The modules this table took a reference to, by the registered path: never unloaded but by
  // UnloadLibrary, so a library outlives the table for the objects it may still have.
  std::map<std::string, platform::TSharedLibrary> modules_;
};

// The process-wide table, made once and freed once by the program's start-up routine
// (CreateComClassTable and FreeComClassTable). ComClassTable() raises std::logic_error when
// there is none, CreateComClassTable when there is one already.
TComClassTable& ComClassTable();
void CreateComClassTable();
void FreeComClassTable();

}  // namespace xel2::com
