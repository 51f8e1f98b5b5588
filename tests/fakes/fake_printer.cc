/*
 * Simulates three printer ports, each with a destination that holds both the configured behaviour
 * and the record of what happened. Opening a port creates a device that shares the destination and
 * writes into it. Bytes, call counts and faults therefore carry on across successive devices on
 * one port, while being closed is a matter of the single device.
 */
#include "fakes/fake_printer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cb::platform {

namespace {

class FakePrinterDevice : public PrinterDevice {
 public:
  explicit FakePrinterDevice(std::shared_ptr<FakePrinterDestination> destination)
      : destination_(std::move(destination)) {}
  ~FakePrinterDevice() override {
    if (!closed_) {
      ++destination_->dropped_open;
      destination_->is_open = false;
    }
  }

  PrinterKind kind() const override { return destination_->kind; }
  std::size_t whole_write_limit() const override { return destination_->whole_write_limit; }
  std::optional<FileIdentity> identity() const override { return destination_->identity; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    FakePrinterDestination& d = *destination_;
    // Recorded first, so the size of the list is the 1-based number of the current call when it is
    // compared with the fault below. Calls after close count as well.
    d.write_calls.emplace_back(bytes.begin(), bytes.end());
    if (closed_) {
      ++d.writes_after_close;
      return {SysError::other, 0};
    }
    const FakeWriteFault& fault = d.write_fault;
    std::size_t through = bytes.size();
    bool fails = false;
    if (fault.call != 0 && d.write_calls.size() == fault.call) {
      // With accepted 3, a failing call of 5 bytes stores the first 3 and then reports the error.
      through = std::min(fault.accepted, bytes.size());
      fails = true;
    }
    // With at_byte 10 and 8 bytes stored, a write of 5 lets 2 through and fails; the next
    // non-empty write lets none through.
    if (d.bytes.size() + through > fault.at_byte) {
      through = fault.at_byte > d.bytes.size() ? fault.at_byte - d.bytes.size() : 0;
      fails = true;
    }
    d.bytes.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(through));
    if (!fails) return {SysError::none, through};
    if (fault.interrupted) return {SysError::interrupted, through};
    return {fault.error, through};
  }

  // Reports a shortfall only through the count it returns. These calls are kept apart from
  // write_calls, so they do not shift the number of the call that is to fail, and of the write
  // faults only at_byte applies.
  std::size_t write_within_patience(std::span<const std::uint8_t> bytes) override {
    FakePrinterDestination& d = *destination_;
    d.patient_calls.emplace_back(bytes.begin(), bytes.end());
    if (closed_) {
      ++d.writes_after_close;
      return 0;
    }
    std::size_t through = std::min(bytes.size(), d.patient_limit);
    if (d.bytes.size() + through > d.write_fault.at_byte) {
      through = d.write_fault.at_byte > d.bytes.size() ? d.write_fault.at_byte - d.bytes.size() : 0;
    }
    d.bytes.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(through));
    return through;
  }

  SysError close() override {
    ++destination_->closes;
    if (closed_) return SysError::other;
    // Happens before close_error is returned, so the device is released even when its close
    // reports a failure.
    closed_ = true;
    destination_->is_open = false;
    return destination_->close_error;
  }

 private:
  std::shared_ptr<FakePrinterDestination> destination_;
  bool closed_ = false;
};

}  // namespace

FakePrinterPorts::FakePrinterPorts() {
  for (auto& p : ports_) p = std::make_shared<FakePrinterDestination>();
}

FakePrinterDestination& FakePrinterPorts::port(int n) {
  // A wrong number here is a mistake in the test and throws, whereas open answers the same number
  // with no_device.
  if (n < 1 || n > 3) throw std::out_of_range("printer port");
  return *ports_[static_cast<std::size_t>(n - 1)];
}

PrinterPorts::OpenResult FakePrinterPorts::open(int port) {
  open_calls_.push_back(port);
  OpenResult result;
  if (port < 1 || port > 3) {
    result.error = SysError::no_device;
    return result;
  }
  const auto& destination = ports_[static_cast<std::size_t>(port - 1)];
  // An interruption takes precedence over open_error. Neither refusal counts as an open.
  if (destination->open_interrupted) {
    result.error = SysError::interrupted;
    return result;
  }
  if (destination->open_error != SysError::none) {
    result.error = destination->open_error;
    return result;
  }
  ++destination->opens;
  destination->is_open = true;
  result.device = std::make_unique<FakePrinterDevice>(destination);
  return result;
}

}  // namespace cb::platform
