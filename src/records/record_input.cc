#include "records/record_input.h"

#include <algorithm>
#include <deque>
#include <new>
#include <optional>
#include <utility>

#include "errors/error.h"
#include "errors/system_errors.h"
#include "records/field_scan.h"
#include "records/field_take.h"
#include "records/read_buffer.h"

namespace cb::records {

struct RecordInput::State {
  explicit State(std::unique_ptr<platform::InputFile> f)
      : file(std::move(f)) {}

  std::unique_ptr<platform::InputFile> file;
  bool open = true;
  Field field;  // reused, so memory stays flat over the whole file
  // The fields of a record's copied texts; their storage is reused from
  // record to record (a deque: adding one moves none).
  std::deque<Field> record_fields;
};

RecordInput::RecordInput(std::unique_ptr<platform::InputFile> file, std::size_t buffer_size)
    : state_(std::make_unique<State>(std::move(file))), buffer_(*state_->file, buffer_size) {}

RecordInput::~RecordInput() {
  // Left open only when the run ends by an error or a signal; a read-only
  // handle loses nothing, so its close result has nobody to tell.
  if (state_->open) static_cast<void>(state_->file->close());
}

bool RecordInput::at_end_by_reading() {
  if (!buffer_.take()) return true;
  buffer_.give_back();
  return false;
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

// A field that ran past the ready bytes is looked at again after each of a
// few reads, while it stays in one piece; beyond that the full scan takes it.
template <typename Take>
auto take_reading_on(ReadBuffer& buffer, Take take) {
  constexpr int reads_on = 8;
  for (int reads = 0;; ++reads) {
    const auto taken = take(buffer);
    if (taken.taken != Taken::more || reads == reads_on || !buffer.read_on()) return taken;
  }
}

}  // namespace

std::string_view RecordInput::read_text_by_scan() {
  std::string_view text;
  collect([&] {
    if (const TakenText taken = take_reading_on(buffer_, take_text_in_place); taken.taken == Taken::yes) {
      text = std::string_view(taken.data, taken.length);
      return;
    }
    Field* field = &state_->field;
    if (in_record_) {
      if (record_fields_used_ == state_->record_fields.size()) state_->record_fields.emplace_back();
      field = &state_->record_fields[record_fields_used_++];
    }
    scan_field(buffer_, ScanMode::text, *field);
    text = text_value(*field);
  });
  return text;
}

float RecordInput::read_single_by_scan() {
  std::optional<float> value;
  collect([&] {
    if (const TakenNumber taken = take_reading_on(buffer_, take_plain_number); taken.taken == Taken::yes) {
      value = taken.value;
    } else {
      scan_field(buffer_, ScanMode::number, state_->field);
    }
  });
  // Outside the collection: a shortage of memory while the value is worked
  // out is not the field's.
  return value ? *value : number_value(state_->field.bytes);
}

void RecordInput::set_before_waiting_read(BeforeWaitingRead* listener) {
  buffer_.set_before_waiting_read(listener);
}

void RecordInput::close() {
  if (!state_->open) return;
  // The handle counts as released even when the system complains.
  state_->open = false;
  buffer_.stop();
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
