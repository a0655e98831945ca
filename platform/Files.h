#pragma once
// File operations with the run-time library's error behaviour: each failure throws IoError
// with its code, and a file that the failing operation had opened is closed again.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace files {

bool FileExists(const QString& path);       // a regular file of that name exists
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
// Creates the file or truncates it, then writes the record (short write: IoError 101).
void WriteRecord(const QString& path, const std::vector<uint8_t>& record);

// Creates an empty text file (replacing any) and writes text into it.
void CreateTextFile(const QString& path, const std::string& text);
// Opens an existing file for appending; lines are written one by one, each checked.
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
