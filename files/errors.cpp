/*
 * Turns error numbers into exceptions that carry two wordings, a short one from a fixed table and
 * a sentence for the shell. An errno goes through TableCode to a table code, whose text
 * TableMessage gives; a number without an entry becomes "I/O error N". Damaged and NotDurable
 * build on an earlier error, keeping its numbers and extending both texts.
 */
#include "errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace files {

[[noreturn]] void FailErrno() { throw EInOutError::FromErrno(errno); }

}  // namespace files

namespace {

using namespace files;

// Where a code of the table is named, its message.
const char* TableMessage(int code) {
    switch (code) {
    case FileNotFound: return "File not found";
    case InvalidFilename: return "Invalid filename";
    case TooManyOpenFiles: return "Too many open files";
    case AccessDenied: return "File access denied";
    case ReadBeyondEnd: return "Read beyond end of file";
    case DiskFull: return "Disk full";
    case InvalidNumericInput: return "Invalid numeric input";
    default: return nullptr;
    }
}

// 0 means that the table has no code for this errno; no code of the table is 0, so callers can
// test the result as a truth value.
int TableCode(int err) {
    switch (err) {
    case ENOENT: return FileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EINVAL: return InvalidFilename;
    case EMFILE: case ENFILE: return TooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: return AccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return DiskFull;
    default: return 0;
    }
}

}  // namespace

EInOutError EInOutError::FromCode(int code) {
    const char* message = TableMessage(code);
    // No sentence is passed, so the constructor uses the message for both wordings.
    return {code, 0, message ? message : "I/O error " + std::to_string(code)};
}

// An errno that equals a code of the table but means something else (EIO is
// 5) still reads "I/O error N"; a file that another program holds (one being
// run, one under a lease) is named as such.
EInOutError EInOutError::FromErrno(int err) {
    if (err == ETXTBSY || err == EAGAIN || err == EWOULDBLOCK)
        return {err, err, "File is in use"};
    if (err == EEXIST)
        return {err, err, "File already exists"};
    const int code = TableCode(err);
    // ErrorCode alone can be ambiguous: EIO gives 5, and so does EACCES (13) through AccessDenied.
    // SystemError tells them apart, 5 against 13.
    return code ? FromErrno(err, code) : EInOutError(err, err, "I/O error " + std::to_string(err), std::strerror(err));
}

// With ENOENT and InvalidFilename, ErrorCode is 3, SystemError is 2, what() says "Invalid
// filename" and the sentence is strerror's. The temporary behind what() lives until the
// constructor has copied its text.
EInOutError EInOutError::FromErrno(int err, int code) { return {code, err, FromCode(code).what(), std::strerror(err)}; }

EInOutError EInOutError::NotAFile(mode_t mode) {
    // SystemError is 0 because no call failed: the type found in mode is the whole reason.
    return {AccessDenied, 0, TableMessage(AccessDenied),
            S_ISDIR(mode)   ? "is a directory"
            : S_ISFIFO(mode) ? "is a FIFO"
            : S_ISCHR(mode)  ? "is a character device"
            : S_ISBLK(mode)  ? "is a block device"
            : S_ISSOCK(mode) ? "is a socket"
                             : "is not a file"};
}

EInOutError EInOutError::Damaged(const EInOutError& cause, std::int64_t length, std::int64_t newBytes) {
    return Followed(cause, ", and the file could not be put back as it was: it is damaged (" + std::to_string(length) +
                               " bytes long, of which the first " + std::to_string(newBytes) + " may be new)");
}

EInOutError EInOutError::NotDurable(const EInOutError& cause) {
    return Followed(cause, ", at the folder's flush: the new file has its name, which may not outlast a power cut");
}

EInOutError EInOutError::Followed(const EInOutError& cause, const std::string& state) {
    // The state is added to each wording separately, since what() and Sentence() may differ in the
    // cause.
    return {cause.ErrorCode, cause.SystemError, cause.what() + state, cause.Sentence() + state};
}
