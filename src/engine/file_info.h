// One file of an inventory: where it lies, its size and last-write time as the folder listing
// gave them, and its CRC-32, read from the disk only when someone asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/file_system.h"
#include "util/exceptions.h"

namespace xel2 {

// A file mask or a file name that cannot name anything on the disk: an empty mask part, a mask
// with a character that no file name may hold, a path with a NUL character. Message() quotes
// the offending text.
class EArgumentException : public Exception {
 public:
  explicit EArgumentException(std::string message);
  const char* ClassName() const noexcept override;  // "EArgumentException"
};

// folder and name joined with one '\' as the protocol spells paths; nothing is added after a
// folder that already ends in either separator, and an empty folder gives just the name.
std::string JoinDataPath(std::string_view folder, std::string_view name);

// A record is filled once at construction; afterwards only Tag changes and the CRC is filled in
// on first demand. Records are neither copied nor moved: inventories find them by identity.
//
// Path() and FullPath() are data in the protocol's spelling (folder and name joined with '\');
// every disk access goes through the file-system seam, which takes either separator and
// resolves letter case. The seam must outlive the record.
//
// Threads: every const operation, CRC32() included, may run on several threads at once (the
// stored CRC is atomic; two threads that race compute the same value). The CRC switch is a
// process-wide atomic. SetTag needs the caller's own exclusion.
class TFileInfo {
 public:
  // From known values (Create(AFileName, AFilePath, ASize, AFileTime)); the CRC is not computed.
  TFileInfo(std::string fileName, std::string filePath, int64_t size, TDateTime fileTime,
            platform::IFileSystem& fs);
  // From a listing entry of folder path (Create(APath, ASearchRec)): name, size and local
  // last-write time from the entry.
  TFileInfo(std::string path, const platform::DirEntry& entry, platform::IFileSystem& fs);
  // Looks the file up by its full name (Create(AFullFileName)): the folder before the last
  // separator ('\' or '/') is listed for the name taken literally ('*', '?' and '[' match only
  // themselves) and ignoring case, preferring the exact spelling, as the path resolution of the
  // seam would find the file. A file of size 0, a folder, or no match leaves the record empty
  // (no name, no folder, size 0, time 0); so does a folder that does not exist. Throws
  // EArgumentException for a name holding NUL, std::system_error when the folder cannot be read
  // for any other reason.
  explicit TFileInfo(std::string_view fullFileName, platform::IFileSystem& fs);

  TFileInfo(const TFileInfo&) = delete;
  TFileInfo& operator=(const TFileInfo&) = delete;

  const std::string& FileName() const noexcept { return fileName_; }
  // The folder, without a trailing separator unless it was given with one.
  const std::string& Path() const noexcept { return path_; }
  int64_t Size() const noexcept { return size_; }
  // Local time, to the millisecond.
  TDateTime FileTime() const noexcept { return fileTime_; }
  // The full times and identity the listing gave; all zero for a record not made from one.
  const platform::FileStamp& Stamp() const noexcept { return stamp_; }
  int32_t Tag() const noexcept { return tag_; }
  void SetTag(int32_t tag) noexcept { tag_ = tag; }

  // JoinDataPath(Path(), FileName()).
  std::string FullPath() const;

  // zlib's CRC-32 of the contents. 0 marks "not computed": while the stored value is 0 every
  // call reads the file again (an empty file every time), and gives 0 without reading when no
  // file exists at FullPath() (a folder, a dangling link, a removed file). Read errors throw
  // std::system_error naming the file, and leave the value uncomputed.
  uint32_t CRC32() const;
  // Fills in a CRC known without reading the file (a trusted checksum cache entry); 0 leaves
  // the value uncomputed. Safe beside CRC32() on other threads.
  void SetKnownCRC(uint32_t crc) const noexcept;

  // The same record: true. nullptr (no file record): false. Otherwise equal when sizes and
  // times are exactly equal and, only while the CRC switch is on, the CRCs too (computed on
  // demand, so this may throw as CRC32() does). Names and folders are not compared.
  bool Equals(const TFileInfo* other) const;

  // False when either name is empty or names no existing file. Otherwise builds a record of
  // each by full name, sets the CRC switch to useCRC (for good, not just for this call) and
  // answers Equals. Two files of size 0 give two empty records and so compare equal. Throws
  // what the full-name constructor or CRC32() throws; never for a missing file.
  static bool CompareFilesEquals(std::string_view fileName1, std::string_view fileName2,
                                 bool useCRC, platform::IFileSystem& fs);

  // The CRC switch: false at start, changed only by CompareFilesEquals.
  static bool CrcSwitch() noexcept;

 private:
  platform::IFileSystem* fs_;
  std::string path_;
  std::string fileName_;
  TDateTime fileTime_ = 0;
  platform::FileStamp stamp_;
  mutable std::atomic<uint32_t> crc32_{0};
  int64_t size_ = 0;
  int32_t tag_ = 0;
};

}  // namespace xel2
