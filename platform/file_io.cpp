/*
 * Implements the file calls on POSIX. InputFile holds a read-only descriptor that is checked at
 * open to be a regular file or a block device, may be flock-locked, and is read at absolute
 * offsets with pread. OutputFile holds a write-only descriptor and writes until every byte is out.
 * The free helpers wrap single system calls. Every call sets the optional error code to 0 on
 * success and to errno (or a chosen code) on failure, and the open, flock, read and write loops
 * retry after EINTR.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace keelmend::platform {
namespace {

// A null `error` is allowed everywhere because every report goes through here.
void SetError(ErrorCode* error, ErrorCode code) {
  if (error) *error = code;
}

// A system call's result: true for 0, otherwise false with errno in `error`.
bool Succeeded(int result, ErrorCode* error) {
  SetError(error, result == 0 ? 0 : errno);
  return result == 0;
}

}  // namespace

// ---------------------------------------------------------------- InputFile

InputFile::~InputFile() { Close(); }

// The moved-from object is left closed (-1, size 0), so its destructor's Close does nothing.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Closing this object's own descriptor first also releases any lock it held, before it takes
    // over the other's.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool InputFile::Open(const std::filesystem::path& path, ErrorCode* error, bool exclusive) {
  // Any file already open is closed first, so a failed Open leaves the object closed.
  Close();
  int fd;
  do {
    // Without O_NONBLOCK a named pipe would hold the open until some
    // writer comes; it is refused below like every other non-file.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // errno is saved before close, which may overwrite it.
    const int code = errno;
    ::close(fd);
    SetError(error, code);
    return false;
  }
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    // A folder, a pipe, a socket or a character device (which may never end).
    ::close(fd);
    SetError(error, S_ISDIR(info.st_mode) ? EISDIR : kErrorNotAFile);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (exclusive) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Only a lock held elsewhere (EWOULDBLOCK or EAGAIN) refuses the open.
    if (rc != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
      const int code = errno;
      ::close(fd);
      SetError(error, code);
      return false;
    }
    // Other failures (ENOLCK, EOPNOTSUPP, EINVAL): the file system cannot
    // lock; read it unlocked rather than not at all.
  }
  fd_ = fd;
  // A block device's st_size does not give its length, so Size() is 0 for it.
  size_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  SetError(error, 0);
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also drops the flock
    fd_ = -1;
  }
  // size_ is reset even when nothing was open.
  size_ = 0;
}

std::int64_t InputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size,
                               ErrorCode* error) const {
  if (fd_ < 0) {
    SetError(error, EBADF);
    return -1;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  // pread may return fewer bytes than asked, so reading continues from the advanced offset until
  // `size` is filled, the end comes or a read fails. Example: 8192 bytes asked at offset 100 of a
  // 5000-byte file gives 4900 from the first pread, then 0, so the result is 4900.
  while (total < size) {
    const std::uint64_t at = offset + total;
    // An offset that would not fit the signed 64-bit off_t ends the loop, and the bytes read so
    // far are returned.
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;  // past any real file
    const ssize_t got = ::pread(fd_, out + total, size - total, static_cast<off_t>(at));
    if (got < 0) {
      // An interrupted read is retried with the bytes already read kept.
      if (errno == EINTR) continue;
      SetError(error, errno);
      return -1;
    }
    if (got == 0) break;  // end of file
    total += static_cast<std::size_t>(got);
  }
  SetError(error, 0);
  return static_cast<std::int64_t>(total);
}

void InputFile::AdviseSequential() const {
#if defined(POSIX_FADV_SEQUENTIAL)
  // Offset 0 with length 0 covers the whole file, and the advice's result is ignored. Where the
  // constant is missing, nothing is done.
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

// --------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() {
  // A close error is lost here, so callers that must know call Close(error) first.
  if (fd_ >= 0) ::close(fd_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool OutputFile::OpenWith(const std::filesystem::path& path, int flags, ErrorCode* error) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int fd;
  do {
    // 0666 is the creation mode before the umask, and O_WRONLY and O_CLOEXEC are added to the
    // caller's flags.
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  fd_ = fd;
  SetError(error, 0);
  return true;
}

bool OutputFile::Create(const std::filesystem::path& path, ErrorCode* error) {
  return OpenWith(path, O_CREAT | O_TRUNC, error);
}

bool OutputFile::CreateNew(const std::filesystem::path& path, ErrorCode* error) {
  // O_EXCL fails with EEXIST for any existing name, and O_NOFOLLOW keeps a symbolic link at the
  // name from being followed.
  return OpenWith(path, O_CREAT | O_EXCL | O_NOFOLLOW, error);
}

bool OutputFile::Write(const void* data, std::size_t size, ErrorCode* error) {
  if (fd_ < 0) {
    SetError(error, EBADF);
    return false;
  }
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd_, in + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      SetError(error, errno);
      return false;
    }
    // A write of 0 bytes makes no progress, so it is reported as ENOSPC instead of looping
    // forever.
    if (put == 0) {
      SetError(error, ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  SetError(error, 0);
  return true;
}

bool OutputFile::Close(ErrorCode* error) {
  if (fd_ < 0) {
    SetError(error, 0);
    return true;
  }
  const int rc = ::close(fd_);
  // The descriptor is forgotten before the result is checked, so the object is closed even when
  // close reports an error.
  fd_ = -1;
  // An interrupted close counts as success; only other errors, such as a delayed write error, are
  // reported.
  if (rc != 0 && errno != EINTR) {
    SetError(error, errno);
    return false;
  }
  SetError(error, 0);
  return true;
}

// ------------------------------------------------------------ free helpers

bool WriteWholeFile(const std::filesystem::path& path, const void* data, std::size_t size,
                    ErrorCode* error) {
  OutputFile file;
  // If Write fails, the destructor closes the file without reporting, and the partly written file
  // stays.
  if (!file.Create(path, error)) return false;
  if (!file.Write(data, size, error)) return false;
  return file.Close(error);
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     ErrorCode* error) {
  // On POSIX, rename replaces an existing `to` in one atomic step.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    SetError(error, errno);
    return false;
  }
  SetError(error, 0);
  return true;
}

bool RemoveFile(const std::filesystem::path& path, ErrorCode* error) {
  return Succeeded(::unlink(path.c_str()), error);
}

bool RemoveEmptyFolder(const std::filesystem::path& path, ErrorCode* error) {
  return Succeeded(::rmdir(path.c_str()), error);
}

bool CreateFolder(const std::filesystem::path& path, ErrorCode* error, bool* existed,
                  unsigned mode) {
  if (existed) *existed = false;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) {
    SetError(error, 0);
    return true;
  }
  const int code = errno;
  // lstat does not follow links, so a symbolic link to a folder does not count as an existing
  // folder: it gets ENOTDIR, and any other non-folder gets EEXIST.
  if (code == EEXIST) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      if (existed) *existed = true;
      SetError(error, 0);
      return true;
    }
    SetError(error, ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? ENOTDIR : EEXIST);
    return false;
  }
  SetError(error, code);
  return false;
}

}  // namespace keelmend::platform
