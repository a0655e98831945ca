/*
 * Maps system error numbers to a small set of codes and the codes to texts, so an error gets its
 * wording once, when it is constructed.
 */
#include "platform/Errors.h"

#include <cerrno>

// TextFor is static, so it can supply the base class's text before code_ is set.
IoError::IoError(int code) : OvenError(TextFor(code)), code_(code) {}

NotOrdinaryFileError::NotOrdinaryFileError(const QString& path)
    : OvenError(QStringLiteral("%1 is not an ordinary file").arg(path)) {}

int IoError::CodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kInvalidFilename;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    // A file-size limit or a used-up quota also counts as a full disk.
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kDiskFull;
    // An unlisted number stays readable in the code: 19 becomes 1019, which TextFor shows as "I/O
    // error 1019".
    default: return kOsErrorBase + err;
  }
}

QString IoError::TextFor(int code) {
  switch (code) {
    case kFileNotFound: return QStringLiteral("File not found");
    case kInvalidFilename: return QStringLiteral("Invalid filename");
    case kTooManyOpenFiles: return QStringLiteral("Too many open files");
    case kAccessDenied: return QStringLiteral("File access denied");
    case kReadBeyondEnd: return QStringLiteral("Read beyond end of file");
    case kDiskFull: return QStringLiteral("Disk full");
    case kInvalidNumericInput: return QStringLiteral("Invalid numeric input");
    default: return QStringLiteral("I/O error %1").arg(code);
  }
}
