/*
 * Moves bytes between memory and Unix descriptors, and holds opened descriptors in an owner that
 * closes them. Inputs open a path into a TDescriptor, then read through ReadUntilEnd, which takes
 * an early end as normal; reads and writes of an exact count go through MoveAll, which takes it as
 * an error. Failures are built from errno, so nothing that may change errno can come between a
 * failed call and FailErrno.
 */
#include "descriptors.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace files {

namespace {

// Repeats a read or a write until count bytes have moved; call(at, n, done)
// moves at most n bytes at done bytes from the start. A call that moves
// nothing fails with the given error, since it would move nothing again.
// done counts the bytes moved, also when a call fails.
template <class Byte, class Call>
void MoveAll(Byte* at, std::int64_t count, Call call, EInOutError (*nothingMoved)(), std::int64_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t moved = call(at + done, static_cast<std::size_t>(count - done), done);
        // A signal came before any byte moved: done is unchanged, so the same call is simply made
        // again. errno means something only after a negative result.
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            FailErrno();
        if (moved == 0)
            throw nothingMoved();
        done += moved;
    }
}

EInOutError NoRoom() { return EInOutError::FromErrno(ENOSPC); }
EInOutError EndOfFile() { return EInOutError::FromCode(ReadBeyondEnd); }

}  // namespace

void WriteAt(int fd, std::int64_t offset, const char* bytes, std::int64_t count, std::int64_t& done) {
    // MoveAll counts from the start of the buffer, so the file offset is added here: with offset
    // 100 and 30 bytes moved, the next pwrite goes to 130. The descriptor's own position is
    // neither used nor changed.
    MoveAll(bytes, count,
            [fd, offset](const char* at, std::size_t n, std::int64_t moved) { return ::pwrite(fd, at, n, offset + moved); },
            NoRoom, done);
}

void ReadAt(int fd, char* bytes, std::int64_t count) {
    std::int64_t done;
    MoveAll(bytes, count, [fd](char* at, std::size_t n, std::int64_t offset) { return ::pread(fd, at, n, offset); },
            EndOfFile, done);
}

std::int64_t ReadUntilEnd(int fd, void* buffer, std::int64_t capacity) {
    std::int64_t done = 0;
    while (done < capacity) {
        const ssize_t moved = ::read(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(capacity - done));
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            FailErrno();
        // The end is no failure here: the caller learns of it from a count below capacity. A count
        // equal to capacity leaves open whether more follows.
        if (moved == 0)
            break;
        done += moved;
    }
    return done;
}

void WriteUntilDone(int fd, const char* bytes, std::int64_t count) {
    std::int64_t done;
    MoveAll(bytes, count, [fd](const char* at, std::size_t n, std::int64_t) { return ::write(fd, at, n); }, NoRoom,
            done);
}

void WriteFromStart(int fd, std::string_view bytes) {
    std::int64_t done;
    WriteAt(fd, 0, bytes.data(), static_cast<std::int64_t>(bytes.size()), done);
}

void Flush(int fd) {
    if (::fsync(fd) != 0)
        FailErrno();
}


}  // namespace files

using namespace files;

TDescriptor::~TDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

TDescriptor::TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The descriptor held before passes to other and is closed when other goes; moving an object onto
// itself changes nothing.
TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

void TDescriptor::Close() {
    // The holder is emptied before the result is known, because Linux frees the number even when
    // close reports an error; a second close could hit a descriptor opened since.
    if (::close(std::exchange(fd_, -1)) != 0)
        FailErrno();
}

TInputFile::TInputFile(const char* path)
    : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (!fd_)
        FailErrno();
    struct stat st;
    if (::fstat(fd_.Get(), &st) != 0)
        FailErrno();
    // The check is made on the open descriptor, not on the path, so it holds for the very file
    // that will be read. When it throws, fd_ is already built and closes itself.
    if (!S_ISREG(st.st_mode))
        throw EInOutError::NotAFile(st.st_mode);
}

std::int64_t TInputFile::Size() const {
    struct stat st;
    if (::fstat(fd_.Get(), &st) != 0)
        FailErrno();
    return st.st_size;
}

std::int64_t TInputFile::ReadToEnd(void* buffer, std::int64_t capacity) {
    return ReadUntilEnd(fd_.Get(), buffer, capacity);
}

void TInputFile::Close() { fd_.Close(); }

// owned_ stays empty, so standard input is read but not closed when this object goes.
TInputStream::TInputStream() : fd_(STDIN_FILENO) {}

namespace {

// The program's own descriptor of the socket st is, or -1.
int OwnDescriptorOf(const struct stat& st) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat held;
        const int fd = std::atoi(entry->d_name);
        // The entries "." and ".." would read as descriptor 0 through atoi, hence the test for a
        // dot. The descriptor that lists the folder is passed over too; device and inode together
        // identify the socket.
        if (entry->d_name[0] != '.' && fd != ::dirfd(fds) && ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace

TInputStream::TInputStream(const char* path) : owned_(::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC)) {
    struct stat st;
    // errno is tested first, since stat may overwrite it. ENXIO is what Linux reports when a
    // socket is opened by its path.
    if (!owned_ && errno == ENXIO && ::stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        const int own = OwnDescriptorOf(st);
        if (own < 0)
            throw EInOutError::FromErrno(ENXIO);
        // A duplicate, so that closing owned_ leaves the program's own descriptor open. If fcntl
        // fails, owned_ is empty and the next test reports its errno.
        owned_ = TDescriptor(::fcntl(own, F_DUPFD_CLOEXEC, 0));
    }
    if (!owned_)
        FailErrno();
    fd_ = owned_.Get();
}

bool TInputStream::IsTerminal() const { return ::isatty(fd_) == 1; }

std::int64_t TInputStream::ReadToEnd(void* buffer, std::int64_t capacity) {
    return ReadUntilEnd(fd_, buffer, capacity);
}

void WriteStandardOutput(const void* buffer, std::int64_t count) {
    // Nothing to write still needs an output there: a closed one fails, as
    // it does for cat.
    if (count == 0 && ::write(STDOUT_FILENO, buffer, 0) < 0)
        FailErrno();
    WriteUntilDone(STDOUT_FILENO, static_cast<const char*>(buffer), count);
}
