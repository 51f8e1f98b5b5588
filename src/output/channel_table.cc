// Opening, finding and closing channels; holding back and writing out the
// printer's bytes. The print request itself is in print_request.cc.
#include "output/channel_table.h"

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

Channel* ChannelTable::Impl::find(int number) {
  const auto it = channels.find(number);
  return it == channels.end() ? nullptr : it->second.get();
}

PrinterPort& ChannelTable::Impl::port_of(const Channel& channel) {
  return printer_ports[static_cast<std::size_t>(printer_port_of(channel.device) - 1)];
}

ErrorCode ChannelTable::Impl::write_out(Channel& channel, bool& interrupted) {
  interrupted = false;
  if (channel.pending.empty() || channel.printer == nullptr) {
    channel.pending.clear();
    return 0;
  }
  const platform::PrinterDevice::WriteResult result = channel.printer->write(channel.pending);
  // Whatever did not get through is lost with the failure, never sent later.
  channel.pending.clear();
  if (result.interrupted) {
    interrupted = true;
    return 0;
  }
  if (result.error != platform::SysError::none) {
    return printer_write_error(channel.printer->kind() == platform::PrinterKind::device, result.error);
  }
  return 0;
}

void ChannelTable::Impl::write_pending(Channel& channel) {
  bool interrupted = false;
  const ErrorCode error = write_out(channel, interrupted);
  if (interrupted) cb::raise_interrupted();
  if (error != 0) cb::raise_fatal_error(error);
}

void ChannelTable::Impl::close_channel(Channel& channel) {
  if (channel.printer != nullptr) {
    bool interrupted = false;
    const ErrorCode write_error = write_out(channel, interrupted);
    // The destination is released even when its last bytes failed.
    const platform::PrinterKind kind = channel.printer->kind();
    const platform::SysError close_error = channel.printer->close();
    channel.printer.reset();
    if (interrupted || close_error == platform::SysError::interrupted) cb::raise_interrupted();
    if (write_error != 0) cb::raise_fatal_error(write_error);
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

ChannelTable::ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen)
    : impl_(std::make_unique<Impl>(files, ports, screen)) {}

ChannelTable::~ChannelTable() { abandon(); }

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
    if (result.interrupted) cb::raise_interrupted();
    if (result.error != platform::SysError::none || result.device == nullptr) {
      cb::raise_fatal_error(errors::device_unavailable);
    }
    opened->printer = std::move(result.device);
  } else if (device == Device::disk) {
    // Output, append, random and binary files are never asked for here.
    if (code != input_mode) cb::raise_fatal_error(errors::bad_file_mode);
    opened->width = 255;
    // The printer's own file is no record file.
    std::vector<platform::FileIdentity> printed_to;
    for (const auto& entry : t.channels) {
      if (entry.second->printer == nullptr) continue;
      if (const auto identity = entry.second->printer->identity()) printed_to.push_back(*identity);
    }
    opened->input = records::open_input(t.files, resolved, printed_to);
    opened->resolved_name = std::move(resolved);
  } else {
    // The keyboard, screen, console and serial lines are recognised but
    // not served, and neither is the pipe device.
    cb::raise_fatal_error(errors::device_unavailable);
  }

  try {
    t.channels.emplace(channel, std::move(opened));
  } catch (const std::bad_alloc&) {
    if (opened != nullptr) {
      try {
        t.close_channel(*opened);
      } catch (const FatalError&) {
      }
    }
    cb::raise_fatal_error(errors::out_of_memory);
  }
}

void ChannelTable::close_channels(std::span<const int> channels) {
  Impl& t = *impl_;
  std::vector<int> numbers(channels.begin(), channels.end());
  if (numbers.empty()) {
    for (const auto& entry : t.channels) numbers.push_back(entry.first);
  }
  t.selected = nullptr;
  // Every listed channel is released even when one fails; the first
  // failure is the one raised.
  std::optional<FatalError> first_failure;
  for (int number : numbers) {
    const auto it = t.channels.find(number);
    if (it == t.channels.end()) continue;
    std::unique_ptr<Channel> closing = std::move(it->second);
    t.channels.erase(it);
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

void ChannelTable::flush() {
  for (auto& entry : impl_->channels) impl_->write_pending(*entry.second);
}

void ChannelTable::abandon() {
  Impl& t = *impl_;
  t.selected = nullptr;
  t.picture.reset();
  std::map<int, std::unique_ptr<Channel>> channels = std::move(t.channels);
  t.channels.clear();
  for (auto& entry : channels) {
    Channel& channel = *entry.second;
    channel.pending.clear();
    // Dropped, not closed: a spooler command is not waited for when the run
    // must end at once (its destination gives a terminal's modes back).
    channel.printer.reset();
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
