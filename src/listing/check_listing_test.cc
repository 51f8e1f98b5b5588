// The check listing against a printer file that fails at byte n: the report
// names the step of the item that wrote byte n, with the screen cursor of
// that step, and exactly the bytes before it are printed, wherever n falls
// (the listing is held back in large blocks, yet fails as an unbuffered
// port would).
#include "listing/check_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_console.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_printer.h"
#include "fakes/fake_process.h"

namespace cb::listing {
namespace {

using platform::FakeConsole;
using platform::FakeFileSystem;
using platform::FakePrinterPorts;
using platform::FakeProcess;
using platform::PrinterKind;
using platform::SysError;

constexpr int checks = 1000;  // well over one 64 KiB block of listing

// One item of the listing as an unbuffered port would send it.
struct Item {
  std::uint16_t step;
  int row;  // of the screen cursor at that step; the column is always 12
  std::string bytes;
};

std::string number_of(int i) { return std::to_string(1001 + i); }
std::string payee_of(int i) { return "Payee number " + std::to_string(i); }

std::string check_file() {
  std::string file;
  for (int i = 0; i < checks; ++i) {
    file += number_of(i) + "," + payee_of(i) + ",01/02/1989,12.5,Rent,Dana,1234.5\r\n";
  }
  return file;
}

// The listing item by item, with the steps of check_listing.cc.
std::vector<Item> listing_items() {
  const std::string banner = " PROCESSED CHECKS ON FILE ";
  const std::string crlf = "\r\n";
  std::vector<Item> items = {{5, 3, banner + crlf}};
  for (int i = 0; i < checks; ++i) {
    const std::vector<Item> block = {
        {20, 6, " CHECK # "},        {21, 6, number_of(i) + crlf},
        {24, 7, " PAYABLE TO: "},    {25, 7, payee_of(i) + crlf},
        {28, 8, " CHECK DATE "},     {29, 8, "01/02/1989" + crlf},
        {33, 9, " AMOUNT    $12.50 " + crlf},
        {36, 10, " FOR "},           {37, 10, "Rent" + crlf},
        {40, 11, " FROM "},          {41, 11, "Dana" + crlf},
        {45, 12, " BALANCE  $1234.50 " + crlf},
        {47, 12, crlf},
    };
    items.insert(items.end(), block.begin(), block.end());
    // Eight lines a check: the counter passes 60 after every eighth.
    if (i % 8 == 7) {
      items.insert(items.end(), {{49, 12, crlf}, {51, 12, crlf}, {54, 3, banner + crlf}});
    }
  }
  return items;
}

std::string whole_listing(const std::vector<Item>& items) {
  std::string all;
  for (const Item& item : items) all += item.bytes;
  return all;
}

// The item that holds byte n.
const Item& item_at(const std::vector<Item>& items, std::size_t n) {
  std::size_t start = 0;
  for (const Item& item : items) {
    if (n < start + item.bytes.size()) return item;
    start += item.bytes.size();
  }
  return items.back();
}

struct Outcome {
  std::string printed;
  std::vector<std::string> write_calls;
  std::vector<std::string> console_writes;
  bool ended = false;
};

Outcome list_checks(std::size_t fail_at_byte) {
  FakeConsole console;
  FakeFileSystem files;
  FakePrinterPorts ports;
  FakeProcess process;
  files.add_file("/work/CHECK.DAT", check_file());
  ports.port(1).kind = PrinterKind::file;
  ports.port(1).write_fault = {.error = SysError::no_space, .at_byte = fail_at_byte};
  lifecycle::Run run("KORVAT  ", console, files, ports, process);
  const platform::ProcessEnd end = platform::until_process_ends([&] { run.execute(check_listing); });
  return {ports.port(1).bytes, ports.port(1).write_calls, console.writes, end.status.has_value()};
}

// Where the held-back blocks of a listing that does not fail end.
std::vector<std::size_t> block_ends() {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  for (const std::string& call : list_checks(static_cast<std::size_t>(-1)).write_calls) {
    at += call.size();
    ends.push_back(at);
  }
  return ends;
}

std::string hex_step(std::uint16_t step) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "1000:";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(step >> shift) & 0xF];
  return text;
}

TEST(CheckListingPrinterFailure, IsReportedAtTheItemOfTheFirstByteNotWritten) {
  const std::vector<Item> items = listing_items();
  const std::string listing = whole_listing(items);
  ASSERT_EQ(list_checks(static_cast<std::size_t>(-1)).printed, listing);

  const std::vector<std::size_t> ends = block_ends();
  // The banner before the status line, then blocks of about 64 KiB.
  ASSERT_GE(ends.size(), 3u);
  const std::size_t boundary = ends[1];
  ASSERT_GT(boundary, 60000u);

  const std::size_t banner = items[0].bytes.size();
  const std::size_t check_label = banner;                        // " CHECK # " of the first check
  const std::size_t payee_label = banner + 9 + 4 + 2;            // " PAYABLE TO: "
  const std::size_t payee = payee_label + 13;                    // "Payee number 0"
  const std::size_t first_line_end = banner + 9 + 4;             // its CR
  const std::size_t page_break = listing.find("\r\n\r\n\r\n PROCESSED", banner) + 2;  // after a check's empty line
  struct Cut {
    const char* where;
    std::size_t n;
  };
  const Cut cuts[] = {
      {"at the banner's first byte", 0},
      {"inside the banner", 5},
      {"at a label's first byte", check_label},
      {"inside a label", payee_label + 4},
      {"inside a value", payee + 3},
      {"on a line end's CR", first_line_end},
      {"on a line end's LF", first_line_end + 1},
      {"on a page break's first empty line", page_break},
      {"on its second empty line", page_break + 2},
      {"inside its banner", page_break + 4 + 10},
      {"the last byte of a block", boundary - 1},
      {"the first byte of the next block", boundary},
      {"just after", boundary + 1},
      {"the last byte of the listing", listing.size() - 1},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.where);
    const Item& failing = item_at(items, cut.n);
    const Outcome outcome = list_checks(cut.n);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.printed, listing.substr(0, cut.n));
    const std::string report = "\r\nDevice fault in module KORVAT   at address " + hex_step(failing.step) + "\r\n";
    const auto at = std::find(outcome.console_writes.begin(), outcome.console_writes.end(), report);
    ASSERT_NE(at, outcome.console_writes.end()) << "step " << failing.step;
    // The report starts where the screen's cursor stood at that step.
    ASSERT_NE(at, outcome.console_writes.begin());
    EXPECT_EQ(*(at - 1), "\x1b[" + std::to_string(failing.row) + ";12H");
  }
}

}  // namespace
}  // namespace cb::listing
