// Reading comma-delimited record files: one open input channel's file side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/field_take.h"
#include "records/number_value.h"
#include "records/read_buffer.h"

namespace cb::records {

// A record file open for reading, with its read buffer. Every operation
// does its work or raises the fatal error (errors/error.h).
class RecordInput {
 public:
  // `file` is an open file, not null; `buffer_size` is 512 for a disk file
  // and 1 for a character device.
  explicit RecordInput(std::unique_ptr<platform::InputFile> file, std::size_t buffer_size = 512);
  ~RecordInput();
  RecordInput(const RecordInput&) = delete;
  RecordInput& operator=(const RecordInput&) = delete;

  // True when the next byte is a Ctrl-Z or the file has no more; stays true.
  bool at_end() {
    if (buffer_.byte_ready()) [[likely]] return false;
    return at_end_by_reading();
  }
  // Begins a record: the texts read from now on hold until the next
  // begin_record (or the close), whatever is read in between. A field that
  // lies in the read buffer is a view of it, kept in place across a
  // refill; only one that crosses a refill, or whose quotes or dropped
  // bytes make its text differ from its bytes, is a copy.
  void begin_record() {
    buffer_.hold_record();
    in_record_ = true;
    record_fields_used_ = 0;
  }
  // The next field as text; the view holds until the next read, or within a
  // record until the next begin_record.
  std::string_view read_text() {
    if (const TakenText text = take_text_in_place(buffer_); text.taken == Taken::yes) [[likely]] {
      return {text.data, text.length};
    }
    return read_text_by_scan();
  }
  // The next field as a single-precision number.
  float read_single() {
    if (const TakenNumber number = take_plain_number(buffer_); number.taken == Taken::yes) [[likely]] {
      return number.value;
    }
    return read_single_by_scan();
  }
  // Who hears of a read that may wait for a writer (read_buffer.h).
  void set_before_waiting_read(BeforeWaitingRead* listener);
  // Releases the file; raises the close errors. Afterwards no byte is read,
  // and a second close does nothing. Destroying an open reader closes it
  // quietly.
  void close();

 private:
  bool at_end_by_reading();
  // The fields that are not taken where they lie at once: after a read,
  // or by the full scan.
  std::string_view read_text_by_scan();
  float read_single_by_scan();

  // ... owned by the reader's implementation: the file among them, which
  // the buffer reads.
  struct State;
  std::unique_ptr<State> state_;
  ReadBuffer buffer_;
  // Within a record, each copied text keeps a field of its own until the
  // next record.
  bool in_record_ = false;
  std::size_t record_fields_used_ = 0;
};

// Opens an already resolved path for reading: raises "File not found",
// "Path not found", "Permission denied", "Path/File access error", ...
// A character device is switched to raw mode and read a byte at a time.
// A file that is one of `in_use` (the files the printers write to) is
// refused with "File already open": reading it back would grow it without end.
std::unique_ptr<RecordInput> open_input(platform::FileSystem& files, const std::string& path,
                                        std::span<const platform::FileIdentity> in_use = {});

}  // namespace cb::records
