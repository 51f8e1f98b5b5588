// The numbered channels of a run: opened, found and closed here, the
// record channels and the printer channels alike, with the printer ports
// and the print request over them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "output/channel.h"
#include "output/print_request.h"
#include "output/printer_channel.h"
#include "output/screen.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "records/read_buffer.h"
#include "records/record_input.h"

namespace cb::output {

class ChannelTable final : BeforeDrawing, records::BeforeWaitingRead {
 public:
  // `step` is the main routine's current step, which each printed item's
  // mark keeps. It is read for as long as the table lasts: a step of another
  // type would be a temporary copy.
  ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen,
               const std::uint32_t& step);
  template <typename Other>
  ChannelTable(platform::FileSystem&, platform::PrinterPorts&, Screen&, const Other&) = delete;
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Opens a device or file as a channel; mode's low byte is the OpenMode code.
  void open_channel(std::string_view name, int channel, int record_length, int mode);
  // Closes the listed open channels in order; an empty list closes all.
  // Every one is released even when one fails; the first failure is raised.
  void close_channels(std::span<const int> channels);
  // The channel open under a number, or null.
  Channel* find_channel(int number) {
    if (number < 0 || number >= static_cast<int>(channels_.size())) return nullptr;
    return channels_[static_cast<std::size_t>(number)].get();
  }
  // The record input of an open input channel; raises "Bad file name or
  // number" for a number that is not open, "Bad file mode" for another kind.
  // A listing reads one channel: while it stays open, it is not looked up
  // again.
  records::RecordInput& input_channel(int number) {
    if (number != read_number_) [[unlikely]] choose_input(number);
    return *read_;
  }
  // Printer port 1 to 3 as it stands (column, text-mode flag).
  const PrinterPort& printer_port(int port) const;

  // Makes an open output channel the print request's output. A listing
  // selects the same channel before every line: while it stays open, it is
  // not looked up again.
  void select_output(int channel) {
    if (channel != chosen_number_) [[unlikely]] choose_output(channel);
    request_.select(chosen_);
  }
  // The selection when it writes nothing and raises nothing (the channel
  // found before), else false and nothing done. The request's output is
  // then the screen or that channel: only select_output sets it, always to
  // the channel found (chosen_), and the rest only ever forget it.
  bool select_output_at_once(int channel) {
    if (channel != chosen_number_) [[unlikely]] return false;
    request_.select_again(chosen_);
    return true;
  }
  PrintRequest& request() { return request_; }

  // Writes what the printer channels hold back; raises the printer's error
  // at the step (and with the screen cursor) of the first byte not written.
  void flush();
  // Writes the finished lines held back, as far as the destinations take
  // them within about a second, raising nothing (a run that a signal ends or
  // stops). What is left stays held.
  void write_finished_lines();
  // Drops every channel without writing or raising (a run ended by a signal).
  void abandon();

 private:
  // Look the channel up for select_output or input_channel, or raise.
  Channel& open_channel_or_raise(int channel);
  void choose_output(int channel);
  void choose_input(int channel);
  // Forgets the channels found: one of them may be closing.
  void forget_chosen() {
    chosen_number_ = none_chosen;
    chosen_ = nullptr;
    read_number_ = none_chosen;
    read_ = nullptr;
  }
  void before_drawing() override { flush(); }
  void before_waiting_read() override { flush(); }
  void open_printer(const ChannelInfo& info, std::string_view name, int port);
  void open_input(const ChannelInfo& info, const std::string& resolved);

  platform::FileSystem& files_;
  platform::PrinterPorts& ports_;
  Screen& screen_;
  std::array<PrinterPort, 3> printer_ports_{};  // LPT1 to LPT3, for the whole run
  // The open channels by number (1 to 255; slot 0 stays empty).
  std::array<std::unique_ptr<Channel>, 256> channels_{};
  // The last printer channel select_output found and the last record input
  // input_channel found, while they are open. Their numbers are wider than
  // an int, so that none_chosen is no channel number.
  static constexpr std::int64_t none_chosen = std::int64_t{1} << 32;
  std::int64_t chosen_number_ = none_chosen;
  PrinterChannel* chosen_ = nullptr;
  std::int64_t read_number_ = none_chosen;
  records::RecordInput* read_ = nullptr;
  PrintRequest request_;
};

}  // namespace cb::output
