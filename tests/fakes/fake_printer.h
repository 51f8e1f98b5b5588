// Printer ports for unit tests: per port a destination that keeps the exact
// bytes it received and every write call, and that can refuse to open, fail
// or be interrupted at the Nth write, and fail its close.
//
// The platform's write goes on after short writes by itself, so a short
// write shows here as a failing call that let `accepted` bytes through.
//
// Example:
//   FakePrinterPorts ports;
//   ports.port(1).write_fault = {.call = 2, .error = SysError::no_space, .accepted = 3};
//   ... run the code under test ...
//   ports.port(1).bytes          // what reached the printer
//   ports.port(1).write_calls    // the bytes asked for, call by call
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/printer_device.h"

namespace cb::platform {

struct FakeWriteFault {
  std::size_t call = 0;  // the Nth write call (1-based) on the destination; 0: none
  SysError error = SysError::io;
  std::size_t accepted = 0;  // bytes of that call that reach the destination first
  bool interrupted = false;  // a terminating signal stops it instead of an error
  // Counted over every byte the destination took: the write that would
  // carry byte number `at_byte` (0-based) lets the bytes before it through
  // and fails; so does every later one. Unset: none.
  std::size_t at_byte = static_cast<std::size_t>(-1);
};

struct FakePrinterDestination {
  // How it behaves.
  PrinterKind kind = PrinterKind::device;
  std::size_t whole_write_limit = 0;  // a pipe or a FIFO: PIPE_BUF
  SysError open_error = SysError::none;
  bool open_interrupted = false;
  FakeWriteFault write_fault;
  SysError close_error = SysError::none;  // released all the same
  // Bytes that a patient write (a run ending by a signal) takes; unset: all.
  std::size_t patient_limit = static_cast<std::size_t>(-1);
  std::optional<FileIdentity> identity;    // the file it writes to, if any

  // What happened, over every device opened on it.
  std::string bytes;                     // every byte that reached it
  std::vector<std::string> write_calls;  // the bytes of every write call, as asked
  std::vector<std::string> patient_calls;  // the same for the patient writes
  std::size_t opens = 0;
  std::size_t closes = 0;
  std::size_t writes_after_close = 0;  // breaks the PrinterDevice contract
  std::size_t dropped_open = 0;        // devices destroyed without close()
  bool is_open = false;
};

class FakePrinterPorts : public PrinterPorts {
 public:
  FakePrinterPorts();

  // The destination of port n, 1 to 3.
  FakePrinterDestination& port(int n);
  // Every open call, refused ones included, with its port.
  const std::vector<int>& open_calls() const { return open_calls_; }

  OpenResult open(int port) override;

 private:
  std::array<std::shared_ptr<FakePrinterDestination>, 3> ports_;
  std::vector<int> open_calls_;
};

}  // namespace cb::platform
