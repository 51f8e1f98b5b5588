#include "records/record_input.h"

#include <algorithm>
#include <deque>
#include <new>
#include <optional>
#include <utility>

#include "errors/error.h"
#include "errors/system_errors.h"
#include "records/field_scan.h"
#include "records/read_buffer.h"

namespace cb::records {

struct RecordInput::State {
  State(std::unique_ptr<platform::InputFile> f, std::size_t buffer_size)
      : file(std::move(f)), buffer(*file, buffer_size) {}

  std::unique_ptr<platform::InputFile> file;
  ReadBuffer buffer;
  bool open = true;
  Field field;  // reused, so memory stays flat over the whole file
  // Within a record, each copied text keeps a field of its own until the
  // next record; their storage is reused from record to record (a deque:
  // adding one moves none).
  bool in_record = false;
  std::deque<Field> record_fields;
  std::size_t record_fields_used = 0;
};

RecordInput::RecordInput(std::unique_ptr<platform::InputFile> file, std::size_t buffer_size)
    : state_(std::make_unique<State>(std::move(file), buffer_size)) {}

RecordInput::~RecordInput() {
  // Left open only when the run ends by an error or a signal; a read-only
  // handle loses nothing, so its close result has nobody to tell.
  if (state_->open) static_cast<void>(state_->file->close());
}

bool RecordInput::at_end() {
  if (!state_->buffer.take()) return true;
  state_->buffer.give_back();
  return false;
}

void RecordInput::begin_record() {
  state_->buffer.hold_record();
  state_->in_record = true;
  state_->record_fields_used = 0;
}

namespace {

// Memory that runs out while a field's text is collected is the reader's
// own shortage; anywhere else it stays "Out of memory".
template <typename Scan>
void collect(Scan scan) {
  try {
    scan();
  } catch (const std::bad_alloc&) {
    errors::raise_fatal_error(errors::out_of_string_space);
  }
}

}  // namespace

std::string_view RecordInput::read_text() {
  if (std::string_view text; take_text_in_place(state_->buffer, text)) [[likely]] return text;
  return read_text_by_scan();
}

std::string_view RecordInput::read_text_by_scan() {
  Field* field = &state_->field;
  collect([&] {
    if (state_->in_record) {
      if (state_->record_fields_used == state_->record_fields.size()) state_->record_fields.emplace_back();
      field = &state_->record_fields[state_->record_fields_used++];
    }
    scan_field(state_->buffer, ScanMode::text, *field);
  });
  return text_value(*field);
}

float RecordInput::read_single() {
  if (const PlainDecimal plain = take_plain_number(state_->buffer); plain.length > 0) [[likely]] return plain.value;
  return read_single_by_scan();
}

float RecordInput::read_single_by_scan() {
  collect([&] { scan_field(state_->buffer, ScanMode::number, state_->field); });
  return number_value(state_->field.bytes);
}

void RecordInput::set_before_waiting_read(BeforeWaitingRead* listener) {
  state_->buffer.set_before_waiting_read(listener);
}

void RecordInput::close() {
  if (!state_->open) return;
  // The handle counts as released even when the system complains.
  state_->open = false;
  state_->buffer.stop();
  const bool device = state_->file->is_character_device();
  if (const auto e = state_->file->close(); e != platform::SysError::none) {
    errors::raise_fatal_error(errors::close_input_error(e, device));
  }
}

std::unique_ptr<RecordInput> open_input(platform::FileSystem& files, const std::string& path,
                                        std::span<const platform::FileIdentity> in_use) {
  std::unique_ptr<platform::InputFile> file;
  if (const auto e = files.open_for_reading(path, file); e != platform::SysError::none) {
    errors::raise_fatal_error(errors::open_input_error(e));
  }
  if (!file) errors::raise_fatal_error(errors::open_input_error(platform::SysError::other));
  if (const auto identity = file->identity();
      identity && std::find(in_use.begin(), in_use.end(), *identity) != in_use.end()) {
    static_cast<void>(file->close());
    errors::raise_fatal_error(errors::file_already_open);
  }
  std::size_t buffer_size = 512;
  if (file->is_character_device()) {
    if (file->set_raw_mode() != platform::SysError::none) {
      static_cast<void>(file->close());
      errors::raise_fatal_error(errors::device_io_error);
    }
    buffer_size = 1;
  }
  return std::make_unique<RecordInput>(std::move(file), buffer_size);
}

}  // namespace cb::records
