// A numbered channel: what every channel is opened as, and the kinds the
// channel table opens. Printer channels are in printer_channel.h.
#pragma once

#include <cstdint>
#include <memory>

#include "records/record_input.h"

namespace cb::output {

enum class OpenMode : std::uint8_t { input = 1, output = 2, random = 4, append = 8, binary = 32 };

enum class Device : std::uint8_t { disk, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

// One printer port, kept from start to end whatever channels come and go.
struct PrinterPort {
  std::uint8_t width = 80;
  std::uint8_t column = 0;  // modulo 256
  bool after_cr = false;    // text mode only
};

// What a channel was opened as; fixed until it is closed.
struct ChannelInfo {
  std::uint8_t number = 0;
  std::uint8_t mode = 0;  // OpenMode code, stored unchanged
  Device device = Device::disk;
  std::uint8_t width = 255;
  // A printer channel with the "BIN" option: its bytes go out as they are.
  bool bin_option = false;
};

class PrinterChannel;
class InputChannel;

class Channel {
 public:
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  const ChannelInfo& info() const { return info_; }
  // The channel as its kind, or null when it is the other kind (found at
  // every printed line: no virtual call, no cast).
  PrinterChannel* printer() { return printer_; }
  InputChannel* input() { return input_; }

 protected:
  // Each kind passes itself.
  Channel(const ChannelInfo& info, PrinterChannel* printer) : info_(info), printer_(printer) {}
  Channel(const ChannelInfo& info, InputChannel* input) : info_(info), input_(input) {}

 private:
  ChannelInfo info_;
  PrinterChannel* printer_ = nullptr;
  InputChannel* input_ = nullptr;
};

// A record file opened for input.
class InputChannel final : public Channel {
 public:
  InputChannel(const ChannelInfo& info, std::unique_ptr<records::RecordInput> records)
      : Channel(info, this), records_(std::move(records)) {}

  records::RecordInput& records() { return *records_; }

 private:
  std::unique_ptr<records::RecordInput> records_;
};

}  // namespace cb::output
