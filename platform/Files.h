#pragma once
// File operations with the run-time library's error behaviour: each failure throws IoError
// with its code, and a file that the failing operation had opened is closed again.
//
// Files are ordinary files only: a path that names a folder, a named pipe or a device is
// refused with NotOrdinaryFileError before it is opened, and no open ever waits (a named pipe
// swapped in at the last moment cannot block the program).
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace files {

bool FileExists(const QString& path);       // an ordinary file of that name exists
bool DirectoryExists(const QString& path);
void CreateDirectoryLevel(const QString& path);  // one level; the result is not reported

// The entry of directory whose name equals name regardless of letter case, or the
// plain path directory/name when there is none.
QString FindCaseInsensitive(const QString& directory, const QString& name);

// Opens an existing file for reading and writing and reads size bytes.
// On a short file throws IoError 100; partial then holds the bytes that were read.
std::vector<uint8_t> ReadRecord(const QString& path, std::size_t size, std::vector<uint8_t>* partial = nullptr);
// Opens an existing file read-only and reads size bytes (short file: IoError 100).
std::vector<uint8_t> ReadRecordReadOnly(const QString& path, std::size_t size);
// Replaces the file with the record atomically: the record goes to a temporary file in the same
// folder, is flushed to the disk and renamed over the path (a symbolic link there is replaced,
// never followed); the folder is flushed too. A crash at any moment leaves either the old file
// or the new one, never a short one. A read-only file is refused with "File access denied";
// a short write is IoError 101. On failure the old file is untouched and no temporary is left.
void WriteRecord(const QString& path, const std::vector<uint8_t>& record);

// Creates the file with text in it unless a file of that name exists; returns whether it
// created it. A text that cannot be written whole leaves no file behind.
bool CreateTextFileIfMissing(const QString& path, const std::string& text);
// Appends the pieces to the existing file at path, each whole or not at all (AppendFile); a
// failure leaves the pieces before it in the file and throws.
void AppendPieces(const QString& path, const std::vector<std::string>& pieces);

// Opens an existing file for appending; each Write is one whole piece (a line) or nothing: a
// write that fails part way is cut back, so the file always ends where the last whole piece
// ended.
class AppendFile {
 public:
  explicit AppendFile(const QString& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  void Write(const std::string& bytes);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace files
