#include "com/class_table.h"

#include <memory>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "com/com_error.h"
#include "com/type_library.h"
#include "platform/file_system.h"
#include "platform/unicode.h"
#include "util/sys_utils.h"

namespace xel2::com {
namespace {

[[noreturn]] void RaiseNotRegistered(const std::string& name) {
  throw EOleSysError("Класс " + name + " не зарегистрирован.", REGDB_E_CLASSNOTREG);
}

// The new object of classId from the class object function of its library.
ComPtr<IUnknown> CreateFromClassObject(DllGetClassObjectProc proc, const TGUID& classId) {
  ComPtr<IClassFactory> factory;
  const HRESULT found = proc(&classId, &IClassFactory::IID, factory.Out());
  if (Failed(found) || !factory) {
    throw EOleSysError(
        "Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован",
        Failed(found) ? found : E_POINTER);
  }
  ComPtr<IUnknown> object;
  OleCheck(factory->CreateInstance(nullptr, IUnknown::IID, object.Out()), factory.Get());
  // The caller must never go on with an absent object, whatever the factory answered.
  if (!object) throw EOleSysError(ComErrorText(E_POINTER), E_POINTER);
  return object;
}

std::string CreationContext(const std::string& path, const TGUID& classId) {
  return "\r\rОшибка при создании COM-объекта:\rБиблиотека: " + path +
         "\rКласс: " + GUIDToString(classId);
}

// Raises the exception in flight again as the same class, its message extended by context.
[[noreturn]] void RaiseExtended(const std::string& context) {
  try {
    throw;
  } catch (const EOleException& e) {
    throw EOleException(e.Message() + context, e.ErrorCode(), e.Source());
  } catch (const EOleSysError& e) {
    throw EOleSysError(e.Message() + context, e.ErrorCode());
  } catch (const EOSError& e) {
    throw EOSError(e.Message() + context, e.ErrorCode());
  } catch (const std::system_error& e) {
    throw EOSError(e.what() + context, e.code().value());
  }
}

// The search of Folder + Mask split at its last separator: the folder to list and the mask of
// its entries. No separator lists the current folder.
std::pair<std::string, std::string> SearchFolderAndMask(const std::string& search) {
  const size_t slash = search.rfind('\\');
  if (slash == std::string::npos) return {".", search};
  return {slash == 0 ? "\\" : search.substr(0, slash), search.substr(slash + 1)};
}

std::unique_ptr<TComClassTable>& TableSlot() {
  static std::unique_ptr<TComClassTable> table;
  return table;
}

}  // namespace

bool TComClassTable::TGuidLess::operator()(const TGUID& a, const TGUID& b) const noexcept {
  return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
         (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
          std::lexicographical_compare(a.Data4, a.Data4 + 8, b.Data4, b.Data4 + 8));
}

void TComClassTable::RegisterLibraryClasses(const std::string& path) {
  const TTypeLibrary library = LoadTypeLib(path);
  const std::lock_guard lock(mutex_);
  for (const TTypeDescription& type : library.Types) {
    if (type.Kind != TTypeKind::CoClass) continue;
    names_[UpperCase(library.Name + "." + type.Name)] = type.Guid;
    paths_[type.Guid] = path;
  }
}

bool TComClassTable::FindLibraryPath(const TGUID& classId, std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = paths_.find(classId);
  if (found == paths_.end()) return false;
  path = found->second;
  return true;
}

TGUID TComClassTable::FindClassID(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = names_.find(UpperCase(name));
  if (found == names_.end()) RaiseNotRegistered(name);
  return found->second;
}

DllGetClassObjectProc TComClassTable::ClassObjectProc(const std::string& path) {
  auto module = modules_.find(path);
  if (module == modules_.end()) {
    std::optional<platform::TSharedLibrary> loaded = platform::TSharedLibrary::FindLoaded(path);
    if (!loaded) loaded = platform::TSharedLibrary::Load(path);
    module = modules_.emplace(path, std::move(*loaded)).first;
  }
  return reinterpret_cast<DllGetClassObjectProc>(module->second.Symbol(kDllGetClassObjectName));
}

ComPtr<IUnknown> TComClassTable::CreateRegisteredObject(const TGUID& classId) {
  std::string path;
  // This platform has no system-wide registration to fall back on.
  if (!FindLibraryPath(classId, path)) RaiseNotRegistered(GUIDToString(classId));
  try {
    DllGetClassObjectProc proc;
    {
      const std::lock_guard lock(mutex_);
      proc = ClassObjectProc(path);
    }
    // The library's own code runs outside the lock: it may take long or call back.
    return CreateFromClassObject(proc, classId);
  } catch (...) {
    RaiseExtended(CreationContext(path, classId));
  }
}

ComPtr<IUnknown> TComClassTable::CreateObjectByName(const std::string& name) {
  return CreateRegisteredObject(FindClassID(name));
}

void TComClassTable::RegisterLibrariesInFolder(const std::string& folder, const std::string& mask) {
  const std::string normalMask = NormalizePath(mask);
  const std::string normalFolder = AddPathSeparator(NormalizePath(folder));
  const auto [searchFolder, entryMask] = SearchFolderAndMask(normalFolder + normalMask);
  std::vector<platform::DirEntry> entries;
  try {
    entries = platform::RealFileSystem().List(searchFolder, entryMask);
  } catch (const std::system_error&) {
    return;  // a folder that cannot be searched finds nothing
  }
  for (const platform::DirEntry& entry : entries) {
    RegisterLibraryClasses(normalFolder + entry.Name);
  }
}

bool TComClassTable::UnloadLibrary(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const auto module = modules_.find(path);
  if (module == modules_.end()) return false;
  module->second.Unload();
  modules_.erase(module);
  return true;
}

TComClassTable& ComClassTable() {
  const std::unique_ptr<TComClassTable>& table = TableSlot();
  if (!table) throw std::logic_error("ComClassTable used before CreateComClassTable");
  return *table;
}

void CreateComClassTable() {
  // A second table would drop the classes registered in the first, the library copy's among
  // them, and the transport would then load the library of the program folder.
  if (TableSlot()) throw std::logic_error("ComClassTable created twice");
  TableSlot() = std::make_unique<TComClassTable>();
}

void FreeComClassTable() {
  TableSlot().reset();
}

}  // namespace xel2::com
