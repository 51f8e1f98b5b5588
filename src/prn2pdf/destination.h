// Where the PDF goes: standard output, or a new file that is complete or
// absent. A new file is written under a temporary name in its folder and
// renamed at the end without overwriting (or, where the file system can
// neither rename so nor link, copied into a file created as new); it is
// removed on every failure and by a terminating signal, which then ends
// the process as it would have. Writes are gathered in a buffer of 64 KiB.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cb::prn2pdf {

class Destination {
 public:
  // Standard output.
  Destination();
  // A new file. Throws Failure when something stands under the name (a
  // file, a folder, a link, even a dangling one) or the temporary file
  // cannot be created.
  explicit Destination(const std::string& path);
  ~Destination();  // removes the temporary file unless committed
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Makes the signals whose default ends the process remove the files of
  // -o first; once a run, before any Destination is made. Signals ignored
  // at start stay ignored.
  static void catch_signals();

  // Refuses a path where something stands already, before anything else
  // is done. Throws Failure.
  static void refuse_existing(const std::string& path);

  // Buffers the bytes, writing when the buffer is full. False when a write
  // failed (now or before): error() then says why.
  bool write(const void* bytes, std::size_t size);
  // Writes the rest, and for a new file makes it durable and gives it its
  // name. Throws Failure naming what failed.
  void commit();
  // Drops the buffered bytes and every later write: a run that failed must
  // not end its PDF as if it were whole. commit() then fails.
  void abandon();
  // The system's error of the first failed write, or 0 (ECANCELED after
  // abandon()).
  int error() const { return error_; }
  // "standard output", or the file's name as given.
  const std::string& name() const { return name_; }

 private:
  bool flush();
  // The target made with O_EXCL and filled from the temporary file; the
  // system's error, or 0. Removed again on failure.
  int copy_to_new_file(const sigset_t& unblocked);

  std::string name_;
  int fd_ = 1;
  std::string temp_;  // the temporary name; empty for standard output
  std::vector<unsigned char> buffer_;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace cb::prn2pdf
