#include "output/printer_channel.h"

#include <optional>
#include <utility>

#include "errors/error.h"
#include "errors/system_errors.h"

namespace cb::output {

namespace {

// A pipe or a FIFO takes a write up to its limit whole or not at all: in
// pieces that end at a line end, a stalled reader never leaves a line cut.
platform::PrinterDevice::WriteResult write_in_whole_lines(platform::PrinterDevice& printer,
                                                         std::span<const std::uint8_t> bytes) {
  const std::size_t limit = printer.whole_write_limit();
  if (limit == 0 || bytes.size() <= limit) return printer.write(bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = platform::whole_line_piece(bytes.subspan(done), limit);
    platform::PrinterDevice::WriteResult result = printer.write(bytes.subspan(done, piece));
    result.written += done;
    if (result.error != platform::SysError::none) return result;
    done += piece;
  }
  return {platform::SysError::none, done};
}

}  // namespace

PrinterChannel::PrinterChannel(const ChannelInfo& info, std::unique_ptr<platform::PrinterDevice> device,
                               PrinterPort& port)
    : Channel(info, this),
      device_(std::move(device)),
      port_(port),
      written_per_line_(device_->kind() == platform::PrinterKind::device),
      as_is_(info.bin_option),
      in_place_limit_(as_is_ && !written_per_line_ ? std::size_t{info.width} + 1 : 0) {}

void PrinterChannel::write_held(std::size_t count) {
  if (count == 0) return;
  if (device_ == nullptr) {
    held_.clear();
    return;
  }
  const platform::PrinterDevice::WriteResult result = write_in_whole_lines(*device_, held_.front(count));
  if (result.error == platform::SysError::interrupted) {
    // What did not get through is still a finished line the end may write.
    held_.drop_front(result.written);
    errors::raise_interrupted();
  }
  if (result.error == platform::SysError::none) {
    held_.drop_front(count);
    return;
  }
  // Reported as an unbuffered port would have: at the item that wrote the
  // first byte the printer did not take, with the screen as it stood then.
  const ItemMark failed = held_.mark_of(result.written);
  // Whatever did not get through is lost with the failure, never sent later.
  held_.clear();
  errors::raise_fatal_error(errors::printer_write_error(written_per_line_, result.error),
                            {failed.step, failed.cursor.row, failed.cursor.column});
}

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void PrinterChannel::put_translated(std::string_view bytes) {
  translated_.clear();
  send_printer_text(port_, info(), bytes, translated_);
  put_held(as_text(translated_));
}

void PrinterChannel::line_end_translated() {
  translated_.clear();
  send_printer_byte(port_, info(), bytes::cr, false, translated_);
  send_printer_byte(port_, info(), bytes::lf, true, translated_);
  put_held(as_text(translated_));
  held_.note_line_end();
}

void PrinterChannel::put_in_pieces(std::string_view bytes) {
  for (;;) {
    bytes.remove_prefix(held_.append_some(bytes));
    if (bytes.empty()) return;
    // Full: out go the finished lines, or all of it for a line this long.
    write_held(held_.finished() > 0 ? held_.finished() : held_.size());
  }
}

void PrinterChannel::write_finished_lines() {
  if (device_ == nullptr || held_.finished() == 0) return;
  held_.drop_front(device_->write_within_patience(held_.front(held_.finished())));
}

void PrinterChannel::close() {
  std::optional<errors::FatalError> write_failure;
  bool interrupted = false;
  try {
    write_all_held();
  } catch (const errors::FatalError& failure) {
    write_failure = failure;
  } catch (const errors::Interrupted&) {
    interrupted = true;
  }
  if (device_ == nullptr) return;
  // The destination is released even when its last bytes failed.
  const platform::SysError close_error = device_->close();
  device_.reset();
  if (interrupted || close_error == platform::SysError::interrupted) errors::raise_interrupted();
  if (write_failure) throw *write_failure;
  // A spooler that failed has lost the print.
  if (close_error != platform::SysError::none) {
    errors::raise_fatal_error(errors::printer_write_error(written_per_line_, close_error));
  }
}

void PrinterChannel::drop() {
  held_.clear();
  // Dropped, not closed: a spooler command is not waited for when the run
  // must end at once (its destination gives a terminal's modes back).
  device_.reset();
}

}  // namespace cb::output
