// Opening, finding and closing channels; holding back and writing out the
// printer's bytes. The print request itself is in print_request.cc.
#include "output/channel_table.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "errors/system_errors.h"
#include "output/channel_table_impl.h"
#include "output/device_names.h"
#include "output/file_names.h"
#include "output/printer_port.h"

namespace cb::output {

namespace {

constexpr int max_channel = 255;
constexpr int default_channel = -1;
constexpr int default_record_length = -1;
constexpr std::uint8_t input_mode = static_cast<std::uint8_t>(OpenMode::input);
constexpr std::uint8_t output_mode = static_cast<std::uint8_t>(OpenMode::output);
constexpr std::uint8_t random_mode = static_cast<std::uint8_t>(OpenMode::random);

}  // namespace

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

void ChannelTable::Impl::write_held(Channel& channel, std::size_t count) {
  PrinterBuffer& held = *channel.held;
  if (count == 0) return;
  if (channel.printer == nullptr) {
    held.clear();
    return;
  }
  platform::PrinterDevice::WriteResult result = write_in_whole_lines(*channel.printer, held.front(count));
  if (result.error == platform::SysError::interrupted) {
    // What did not get through is still a finished line the end may write.
    held.drop_front(result.written);
    cb::raise_interrupted();
  }
  if (result.error == platform::SysError::none) {
    held.drop_front(count);
    return;
  }
  // Reported as an unbuffered port would have: at the item that wrote the
  // first byte the printer did not take, with the screen as it stood then.
  const ItemMark& failed = held.mark_of(result.written);
  step = failed.step;
  screen.restore_cursor(failed.cursor);
  // Whatever did not get through is lost with the failure, never sent later.
  held.clear();
  cb::raise_fatal_error(
      printer_write_error(channel.printer->kind() == platform::PrinterKind::device, result.error));
}

void ChannelTable::Impl::flush_all() {
  for (auto& channel : channels) {
    if (channel != nullptr) write_all_held(*channel);
  }
}

void ChannelTable::Impl::close_channel(Channel& channel) {
  if (channel.printer != nullptr) {
    std::optional<FatalError> write_failure;
    bool interrupted = false;
    try {
      write_all_held(channel);
    } catch (const FatalError& failure) {
      write_failure = failure;
    } catch (const Interrupted&) {
      interrupted = true;
    }
    // The destination is released even when its last bytes failed.
    const platform::PrinterKind kind = channel.printer->kind();
    const platform::SysError close_error = channel.printer->close();
    channel.printer.reset();
    channel.takes_bytes_as_they_are = false;
    if (interrupted || close_error == platform::SysError::interrupted) cb::raise_interrupted();
    if (write_failure) cb::raise_fatal_error(write_failure->code);
    // A spooler that failed has lost the print.
    if (close_error != platform::SysError::none) {
      cb::raise_fatal_error(printer_write_error(kind == platform::PrinterKind::device, close_error));
    }
    return;
  }
  if (channel.input != nullptr) {
    std::unique_ptr<records::RecordInput> input = std::move(channel.input);
    input->close();
  }
}

ChannelTable::ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen,
                           std::uint16_t& step)
    : impl_(std::make_unique<Impl>(files, ports, screen, step)) {
  screen.set_before_drawing(impl_.get());
}

ChannelTable::~ChannelTable() {
  impl_->screen.set_before_drawing(nullptr);
  abandon();
}

void ChannelTable::open_channel(std::string_view name, int channel, int record_length, int mode) {
  Impl& t = *impl_;
  if (name.empty()) cb::raise_fatal_error(errors::bad_file_name_or_number);

  const Device device = classify_name(name);
  std::string resolved;
  if (device == Device::disk) resolved = resolve_file_name(t.files, name);

  if (channel == default_channel) {
    // -1 names no channel: with a device it is a wrong call, with a file
    // a wrong number.
    cb::raise_fatal_error(device == Device::disk ? errors::bad_file_name_or_number
                                                 : errors::illegal_function_call);
  }
  if (channel < 1 || channel > max_channel) cb::raise_fatal_error(errors::bad_file_name_or_number);
  if (t.find(channel) != nullptr) cb::raise_fatal_error(errors::file_already_open);
  if (record_length != default_record_length && record_length <= 0) {
    cb::raise_fatal_error(errors::illegal_function_call);
  }

  const auto code = static_cast<std::uint8_t>(mode & 0xFF);
  std::unique_ptr<Channel> opened;
  try {
    opened = std::make_unique<Channel>();
  } catch (const std::bad_alloc&) {
    cb::raise_fatal_error(errors::out_of_memory);
  }
  opened->number = static_cast<std::uint8_t>(channel);
  opened->mode = code;
  opened->device = device;

  if (const int port = printer_port_of(device); port != 0) {
    if (code != output_mode && code != random_mode) cb::raise_fatal_error(errors::bad_file_mode);
    opened->width = t.printer_ports[static_cast<std::size_t>(port - 1)].width;
    opened->bin_option = parse_bin_option(option_text(name));
    platform::PrinterPorts::OpenResult result = t.ports.open(port);
    if (result.error == platform::SysError::interrupted) cb::raise_interrupted();
    if (result.error != platform::SysError::none || result.device == nullptr) {
      cb::raise_fatal_error(errors::device_unavailable);
    }
    opened->printer = std::move(result.device);
    opened->written_per_line = opened->printer->kind() == platform::PrinterKind::device;
    opened->takes_bytes_as_they_are = opened->bin_option;
    opened->held = std::make_unique<PrinterBuffer>(printer_buffer_size);
    opened->port = &t.printer_ports[static_cast<std::size_t>(port - 1)];
  } else if (device == Device::disk) {
    // Output, append, random and binary files are never asked for here.
    if (code != input_mode) cb::raise_fatal_error(errors::bad_file_mode);
    opened->width = 255;
    // The printer's own file is no record file.
    std::vector<platform::FileIdentity> printed_to;
    for (const auto& other : t.channels) {
      if (other == nullptr || other->printer == nullptr) continue;
      if (const auto identity = other->printer->identity()) printed_to.push_back(*identity);
    }
    opened->input = records::open_input(t.files, resolved, printed_to);
    opened->input->set_before_waiting_read(&t);
    opened->resolved_name = std::move(resolved);
  } else {
    // The keyboard, screen, console and serial lines are recognised but
    // not served, and neither is the pipe device.
    cb::raise_fatal_error(errors::device_unavailable);
  }

  t.channels[static_cast<std::size_t>(channel)] = std::move(opened);
}

void ChannelTable::close_channels(std::span<const int> channels) {
  Impl& t = *impl_;
  std::vector<int> numbers(channels.begin(), channels.end());
  if (numbers.empty()) {
    for (const auto& open : t.channels) {
      if (open != nullptr) numbers.push_back(open->number);
    }
  }
  t.selected = nullptr;
  // Every listed channel is released even when one fails; the first
  // failure is the one raised.
  std::optional<FatalError> first_failure;
  for (int number : numbers) {
    if (t.find(number) == nullptr) continue;
    std::unique_ptr<Channel> closing = std::move(t.channels[static_cast<std::size_t>(number)]);
    try {
      t.close_channel(*closing);
    } catch (const FatalError& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) cb::raise_fatal_error(first_failure->code);
}

Channel* ChannelTable::find_channel(int number) { return impl_->find(number); }

records::RecordInput& ChannelTable::input_of(int channel) {
  Channel* open = impl_->find(channel);
  if (open == nullptr) cb::raise_fatal_error(errors::bad_file_name_or_number);
  if (open->input == nullptr) cb::raise_fatal_error(errors::bad_file_mode);
  return *open->input;
}

const PrinterPort& ChannelTable::printer_port(int port) const {
  return impl_->printer_ports.at(static_cast<std::size_t>(port - 1));
}

void ChannelTable::flush() { impl_->flush_all(); }

void ChannelTable::write_finished_lines() {
  for (auto& channel : impl_->channels) {
    if (channel == nullptr || channel->held == nullptr || channel->printer == nullptr ||
        channel->held->finished() == 0) {
      continue;
    }
    PrinterBuffer& held = *channel->held;
    held.drop_front(channel->printer->write_within_patience(held.front(held.finished())));
  }
}

void ChannelTable::abandon() {
  Impl& t = *impl_;
  t.selected = nullptr;
  t.picture_active = false;
  std::array<std::unique_ptr<Channel>, 256> channels = std::move(t.channels);
  for (auto& open : channels) {
    if (open == nullptr) continue;
    Channel& channel = *open;
    if (channel.held != nullptr) channel.held->clear();
    // Dropped, not closed: a spooler command is not waited for when the run
    // must end at once (its destination gives a terminal's modes back).
    channel.printer.reset();
    channel.takes_bytes_as_they_are = false;
    if (channel.input != nullptr) {
      try {
        channel.input->close();
      } catch (const FatalError&) {
      } catch (const Interrupted&) {
      }
      channel.input.reset();
    }
  }
}

}  // namespace cb::output
