// SPDX-License-Identifier: Apache-2.0
// Request bodies in memory or in spool files, read back by range.
#include "request_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace skyquill::cloud {
namespace {

// Holds a body's bytes in a string until a cap is passed, then in a spool file, and reads ranges
// back from either. A writer fills one body through Append and hands it over with Finish. An empty
// path_ marks the in-memory state, and the range readers branch on it. The body removes the file
// when it is destroyed, while the writer owns the descriptor; reads open the path anew and go in
// pieces of at most this size.
constexpr size_t kCopyChunk = 256 * 1024;

// write may take only part of the data, so the loop advances by what was accepted; an interrupted
// call is repeated, and a zero result counts as failure so the loop can't spin.
bool WriteAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Calls `sink` with consecutive pieces of the range; false on a short file.
template <typename Sink>
bool ForEachPiece(int fd, size_t offset, size_t length, Sink sink) {
  // The buffer never exceeds the range: 600 KiB is read as 256, 256 and 88 KiB, and an empty range
  // reads nothing.
  std::vector<char> chunk(std::min(length, kCopyChunk));
  while (length > 0) {
    size_t want = std::min(length, chunk.size());
    ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the range did.
    if (n <= 0) return false;
    if (!sink(chunk.data(), static_cast<size_t>(n))) return false;
    offset += static_cast<size_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

template <typename Sink>
bool ForEachPieceOf(const std::string& path, size_t offset, size_t length,
                    Sink sink) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ForEachPiece(fd, offset, length, sink);
  ::close(fd);
  return ok;
}

}  // namespace

bool ReadFileRange(const std::string& path, size_t offset, size_t length,
                   std::string* out) {
  out->clear();
  return ForEachPieceOf(path, offset, length, [&](const char* p, size_t n) {
    out->append(p, n);
    return true;
  });
}

bool CopyFileRange(const std::string& path, size_t offset, size_t length,
                   int fd) {
  return ForEachPieceOf(path, offset, length, [&](const char* p, size_t n) {
    return WriteAllTo(fd, p, n);
  });
}

std::shared_ptr<const RequestBody> RequestBody::InMemory(std::string bytes) {
  std::shared_ptr<RequestBody> body(new RequestBody);
  // The size is taken before the move, which leaves `bytes` with unspecified contents.
  body->size_ = bytes.size();
  body->memory_ = std::move(bytes);
  return body;
}

RequestBody::~RequestBody() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool RequestBody::Read(size_t offset, size_t length, std::string* out) const {
  out->clear();
  // Checked first so that the subtraction below can't wrap. With size 10, offset 8 and length 5
  // the read is clipped to 2 bytes.
  if (offset >= size_) return true;
  length = std::min(length, size_ - offset);
  if (path_.empty()) {
    out->assign(memory_, offset, length);
    return true;
  }
  return ReadFileRange(path_, offset, length, out);
}

bool RequestBody::CopyTo(size_t offset, size_t length, int fd) const {
  // Unlike Read, a range beyond the body is refused, not clipped. Comparing with size_ - offset
  // avoids the overflow that offset + length could have.
  if (offset > size_ || length > size_ - offset) return false;
  if (path_.empty()) return WriteAllTo(fd, memory_.data() + offset, length);
  return CopyFileRange(path_, offset, length, fd);
}

const std::string& RequestBody::Text() const {
  if (path_.empty()) return memory_;
  // Concurrent first callers wait for a single load. A failed read leaves the text empty and is
  // not retried, since the callback still returns normally.
  std::call_once(loaded_, [this] {
    if (!ReadFileRange(path_, 0, size_, &loadedText_)) loadedText_.clear();
  });
  return loadedText_;
}

RequestBodyWriter::RequestBodyWriter(std::string spoolDir, size_t memoryCap)
    : spoolDir_(std::move(spoolDir)),
      memoryCap_(memoryCap),
      body_(new RequestBody) {}

RequestBodyWriter::~RequestBodyWriter() {
  if (fd_ >= 0) ::close(fd_);
}

size_t RequestBodyWriter::Size() const { return body_ ? body_->size_ : 0; }

bool RequestBodyWriter::Append(const char* data, size_t size,
                               std::string* error) {
  if (!body_) {
    *error = "body already finished";
    return false;
  }
  if (size == 0) return true;
  RequestBody& body = *body_;
  // A body of exactly the cap stays in memory: with a cap of 100 and 60 bytes held, 40 more fit
  // but 41 start the spool file. Once that file is open, all later bytes go there.
  if (fd_ < 0 && body.size_ + size <= memoryCap_) {
    body.memory_.append(data, size);
    body.size_ += size;
    return true;
  }
  if (fd_ < 0) {
    std::string pattern = spoolDir_ + "/body-XXXXXX";
    // mkostemp replaces the X's in place, so `pattern` then holds the real name.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot make a spool file in " + spoolDir_ + ": " +
               std::strerror(errno);
      return false;
    }
    body.path_ = pattern;
    bool moved = WriteAllTo(fd_, body.memory_.data(), body.memory_.size());
    // Swapping with a temporary gives the buffer back; clear() could keep its capacity.
    std::string().swap(body.memory_);
    if (!moved) {
      *error =
          "cannot write the spool file: " + std::string(std::strerror(errno));
      return false;
    }
  }
  if (!WriteAllTo(fd_, data, size)) {
    *error =
        "cannot write the spool file: " + std::string(std::strerror(errno));
    return false;
  }
  body.size_ += size;
  return true;
}

std::shared_ptr<const RequestBody> RequestBodyWriter::Finish() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Leaves body_ null, which makes later Append calls fail and Size return 0.
  return std::move(body_);
}

}  // namespace skyquill::cloud
