#pragma once
// Run-time errors that end an event handler at the failing step and reach the default
// error handler (ErrorHandler.h), which shows their text.
#include <QString>
#include <stdexcept>

class OvenError : public std::runtime_error {
 public:
  explicit OvenError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// File I/O error with the run-time library's code: 2, 3, 4, 5, 100, 101, 106, or for any other
// error of the system kOsErrorBase + errno, shown as "I/O error %d": an error number of the
// system can never be read as one of the listed codes (EIO is "I/O error 1005", not "File
// access denied").
class IoError : public OvenError {
 public:
  explicit IoError(int code);
  int code() const { return code_; }

  static constexpr int kFileNotFound = 2;
  static constexpr int kInvalidFilename = 3;
  static constexpr int kTooManyOpenFiles = 4;
  static constexpr int kAccessDenied = 5;
  static constexpr int kReadBeyondEnd = 100;
  static constexpr int kDiskFull = 101;
  static constexpr int kInvalidNumericInput = 106;
  static constexpr int kOsErrorBase = 1000;

  // The code for an errno value of a failed file operation.
  static int CodeFromErrno(int err);
  static QString TextFor(int code);

 private:
  int code_;
};

// A path that names something other than an ordinary file: a folder, a named pipe, a device.
class NotOrdinaryFileError : public OvenError {
 public:
  explicit NotOrdinaryFileError(const QString& path);
};

// Raised by the registry stand-in.
class RegistryError : public OvenError {
 public:
  using OvenError::OvenError;
};

// A text that is not a number where one was required.
class ConvertError : public OvenError {
 public:
  using OvenError::OvenError;
};

// The hardware refused or did not answer.
class HardwareError : public OvenError {
 public:
  using OvenError::OvenError;
};
