// SPDX-License-Identifier: Apache-2.0
// A request body as it arrived: in memory up to a small cap, beyond that in
// a spool file written while the bytes arrive, so no upload ever needs a
// buffer of its own size.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace skyquill::cloud {

class RequestBody {
 public:
  // A body held in memory, whatever its size (parsers, fuzzing, tests).
  static std::shared_ptr<const RequestBody> InMemory(std::string bytes);

  ~RequestBody();  // removes its spool file
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  size_t Size() const { return size_; }
  bool Spooled() const { return !path_.empty(); }

  // Bytes [offset, offset + length), clipped to the body; false when the
  // spool file cannot be read.
  bool Read(size_t offset, size_t length, std::string* out) const;
  // Appends bytes [offset, offset + length) to the open file `fd`.
  bool CopyTo(size_t offset, size_t length, int fd) const;
  // The whole body, read from the spool file on first use and kept from
  // then on: for small bodies and tests, never for an upload's file part.
  const std::string& Text() const;

 private:
  friend class RequestBodyWriter;
  RequestBody() = default;

  std::string memory_;
  std::string path_;  // the spool file; empty while in memory
  size_t size_ = 0;
  mutable std::once_flag loaded_;
  mutable std::string loadedText_;
};

// Collects a body as it arrives.
class RequestBodyWriter {
 public:
  // Bytes beyond `memoryCap` move to a new file in `spoolDir`.
  RequestBodyWriter(std::string spoolDir, size_t memoryCap);
  ~RequestBodyWriter();
  RequestBodyWriter(const RequestBodyWriter&) = delete;
  RequestBodyWriter& operator=(const RequestBodyWriter&) = delete;

  // False (with the reason) when the spool file cannot be made or written.
  bool Append(const char* data, size_t size, std::string* error);
  size_t Size() const;
  // The body so far; the writer is spent afterwards.
  std::shared_ptr<const RequestBody> Finish();

 private:
  std::string spoolDir_;
  size_t memoryCap_;
  std::shared_ptr<RequestBody> body_;
  int fd_ = -1;
};

// Bytes [offset, offset + length) of the file at `path`.
bool ReadFileRange(const std::string& path, size_t offset, size_t length,
                   std::string* out);
// Appends bytes [offset, offset + length) of the file at `path` to `fd`.
bool CopyFileRange(const std::string& path, size_t offset, size_t length,
                   int fd);

}  // namespace skyquill::cloud
