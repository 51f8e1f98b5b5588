/*
 * Keeps the open channels in an array indexed by channel number and connects printing and reading
 * to them. Opening classifies the name, checks the arguments in a fixed order and fills the slot
 * last, so a failed open leaves the number free. Selecting a channel stores a pointer to what was
 * found, and closing or abandoning clears that pointer before a channel is destroyed. The table
 * hooks itself into the screen and the record inputs, so held printer bytes go out before a
 * drawing or a waiting read. Closing reports errors, while abandoning, which the destructor uses
 * too, swallows them.
 */
#include "output/channel_table.h"

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "errors/error.h"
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

// Turns running out of memory into the program's own fatal error. The catch branch has no return,
// so this relies on raise_fatal_error not returning.
template <typename T, typename... Args>
std::unique_ptr<T> make_or_raise(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    errors::raise_fatal_error(errors::out_of_memory);
  }
}

}  // namespace

ChannelTable::ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen,
                           const std::uint32_t& step)
    : files_(files), ports_(ports), screen_(screen), request_(screen, step) {
  screen_.set_before_drawing(this);
}

ChannelTable::~ChannelTable() {
  // Unhooked first, so that no drawing calls back into a table being torn down.
  screen_.set_before_drawing(nullptr);
  abandon();
}

void ChannelTable::open_channel(std::string_view name, int channel, int record_length, int mode) {
  if (name.empty()) errors::raise_fatal_error(errors::bad_file_name_or_number);

  const Device device = classify_name(name);
  std::string resolved;
  // Resolved before the channel number is looked at, so ch?ck.dat on channel 0 is reported as a
  // bad name.
  if (device == Device::disk) resolved = resolve_file_name(files_, name);

  if (channel == default_channel) {
    // -1 names no channel: with a device it is a wrong call, with a file
    // a wrong number.
    errors::raise_fatal_error(device == Device::disk ? errors::bad_file_name_or_number
                                                     : errors::illegal_function_call);
  }
  if (channel < 1 || channel > max_channel) errors::raise_fatal_error(errors::bad_file_name_or_number);
  if (find_channel(channel) != nullptr) errors::raise_fatal_error(errors::file_already_open);
  // The length is checked but not used further: -1 and 128 pass, 0 and -2 raise.
  if (record_length != default_record_length && record_length <= 0) {
    errors::raise_fatal_error(errors::illegal_function_call);
  }

  ChannelInfo info;
  info.number = static_cast<std::uint8_t>(channel);
  // Drops the higher bits: 257 becomes 1, which is input.
  info.mode = static_cast<std::uint8_t>(mode & 0xFF);
  info.device = device;
  if (const int port = printer_port_of(device); port != 0) {
    open_printer(info, name, port);
  } else if (device == Device::disk) {
    open_input(info, resolved);
  } else {
    // The keyboard, screen, console and serial lines are recognised but
    // not served, and neither is the pipe device.
    errors::raise_fatal_error(errors::device_unavailable);
  }
}

void ChannelTable::open_printer(const ChannelInfo& opened, std::string_view name, int port) {
  if (opened.mode != output_mode && opened.mode != random_mode) errors::raise_fatal_error(errors::bad_file_mode);
  // Belongs to the table, not to the channel, so the column outlives the channels opened on this
  // port.
  PrinterPort& printer_port = printer_ports_[static_cast<std::size_t>(port - 1)];
  ChannelInfo info = opened;
  info.width = printer_port.width;
  info.bin_option = parse_bin_option(option_text(name));
  platform::PrinterPorts::OpenResult result = ports_.open(port);
  // Must come before the general test, which would report a signal as an unavailable device.
  if (result.error == platform::SysError::interrupted) errors::raise_interrupted();
  if (result.error != platform::SysError::none || result.device == nullptr) {
    errors::raise_fatal_error(errors::device_unavailable);
  }
  channels_[info.number] = make_or_raise<PrinterChannel>(info, std::move(result.device), printer_port);
}

void ChannelTable::open_input(const ChannelInfo& opened, const std::string& resolved) {
  // Output, append, random and binary files are never asked for here.
  if (opened.mode != input_mode) errors::raise_fatal_error(errors::bad_file_mode);
  // The printer's own file is no record file.
  std::vector<platform::FileIdentity> printed_to;
  for (const auto& other : channels_) {
    if (other == nullptr || other->printer() == nullptr) continue;
    if (const auto identity = other->printer()->identity()) printed_to.push_back(*identity);
  }
  // Raises when the file is one of those being printed to, while the slot is still empty.
  std::unique_ptr<records::RecordInput> records = records::open_input(files_, resolved, printed_to);
  records->set_before_waiting_read(this);
  channels_[opened.number] = make_or_raise<InputChannel>(opened, std::move(records));
}

Channel& ChannelTable::open_channel_or_raise(int channel) {
  Channel* open = find_channel(channel);
  if (open == nullptr) errors::raise_fatal_error(errors::bad_file_name_or_number);
  return *open;
}

void ChannelTable::choose_output(int channel) {
  // Only printer channels are ever open for output here.
  PrinterChannel* printer = open_channel_or_raise(channel).printer();
  if (printer == nullptr) errors::raise_fatal_error(errors::bad_file_mode);
  // Set after both checks, so a failed selection keeps the earlier choice.
  chosen_number_ = channel;
  chosen_ = printer;
}

void ChannelTable::choose_input(int channel) {
  InputChannel* input = open_channel_or_raise(channel).input();
  if (input == nullptr) errors::raise_fatal_error(errors::bad_file_mode);
  read_number_ = channel;
  read_ = &input->records();
}

void ChannelTable::close_channels(std::span<const int> channels) {
  std::vector<int> numbers(channels.begin(), channels.end());
  if (numbers.empty()) {
    for (const auto& open : channels_) {
      if (open != nullptr) numbers.push_back(open->info().number);
    }
  }
  // Done even when the selected channel is not in the list: the request goes back to the screen.
  request_.drop_output();
  forget_chosen();
  std::optional<errors::FatalError> first_failure;
  for (int number : numbers) {
    if (find_channel(number) == nullptr) continue;
    // Taken out of its slot before closing, so the number is free and the channel is destroyed
    // even if closing throws. A repeated number then finds an empty slot and is skipped.
    std::unique_ptr<Channel> closing = std::move(channels_[static_cast<std::size_t>(number)]);
    try {
      if (PrinterChannel* printer = closing->printer()) {
        printer->close();
      } else if (InputChannel* input = closing->input()) {
        input->records().close();
      }
    } catch (const errors::FatalError& failure) {
      // Later failures are dropped. Interrupted is not caught here and ends the loop at once.
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
}

const PrinterPort& ChannelTable::printer_port(int port) const {
  // Port 0 or 4 makes at() throw std::out_of_range; for 0 the index wraps to a huge value.
  return printer_ports_.at(static_cast<std::size_t>(port - 1));
}

// Goes in channel number order; an error stops it, and the channels with higher numbers keep their
// held bytes.
void ChannelTable::flush() {
  for (auto& channel : channels_) {
    if (channel == nullptr) continue;
    if (PrinterChannel* printer = channel->printer()) printer->write_all_held();
  }
}

void ChannelTable::write_finished_lines() {
  for (auto& channel : channels_) {
    if (channel == nullptr) continue;
    if (PrinterChannel* printer = channel->printer()) printer->write_finished_lines();
  }
}

void ChannelTable::abandon() {
  request_.abandon();
  forget_chosen();
  // Moving leaves null slots, so the table is already empty while the channels are closed, and a
  // second call, as from the destructor, finds none.
  std::array<std::unique_ptr<Channel>, 256> channels = std::move(channels_);
  for (auto& open : channels) {
    if (open == nullptr) continue;
    if (PrinterChannel* printer = open->printer()) printer->drop();
    if (InputChannel* input = open->input()) {
      try {
        input->records().close();
      } catch (const errors::FatalError&) {
      } catch (const errors::Interrupted&) {
      }
    }
  }
}

}  // namespace cb::output
