/*
 * Prints the checks of check.dat on the printer, one labelled block each, while the screen shows a
 * status line. Both channels are opened first, then each pass reads one whole record and prints
 * it, and a line counter decides when the banner is repeated. At the end both channels are closed
 * and control is handed to check.
 */
#include "listing/check_listing.h"

namespace cb::listing {

namespace {
constexpr const char* banner = " PROCESSED CHECKS ON FILE ";
constexpr const char* status_line = " PROCESSING CHECKS ON FILE TO PRINTER";
constexpr const char* amount_picture = " AMOUNT $$####.## ";
constexpr const char* balance_picture = " BALANCE $$####.## ";
constexpr int printer = 3;
constexpr int records = 2;
constexpr float line_limit = 60;
}  // namespace

// Each call site carries its own step number, which a failure report shows
// as the offset of its location (README: "Reading a report").
void check_listing(lifecycle::Run& run) {
  // Reused for all records; every pass assigns all seven fields before any is printed.
  CheckRecord record;
  float line_counter = 0;

  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);

  run.at(3).place_cursor(3, 12);
  run.at(4).select_output(printer);
  run.at(5).print_text(banner, true);

  // No select_output follows this cursor move, so the status line goes to the screen and stays out
  // of the printed listing.
  run.at(6).place_cursor(3, 12);
  run.at(7).print_text(status_line, true);

  // Tested before the first read, so an empty file prints the banner and no blocks.
  while (!run.at(8).at_end(records)) {
    run.at(9).begin_record(records);
    // The reads must follow the field order of the file, as in 1001,Payee number
    // 0,01/02/1989,12.5,Rent,Dana,1234.5.
    record.check_number = run.at(10).read_text();
    record.payee = run.at(11).read_text();
    record.check_date = run.at(12).read_text();
    record.amount = run.at(13).read_single();
    record.memo = run.at(14).read_text();
    record.drawer = run.at(15).read_text();
    record.balance = run.at(16).read_single();
    run.at(17).end_record();

    run.at(18).place_cursor(6, 12);
    // Selected again after each cursor move, or the text would follow the status line to the
    // screen.
    run.at(19).select_output(printer);
    // False leaves the line open for the value, so label and value count as one line.
    run.at(20).print_text(" CHECK # ", false);
    run.at(21).print_text(record.check_number, true);
    line_counter += 1;

    run.at(22).place_cursor(7, 12);
    run.at(23).select_output(printer);
    run.at(24).print_text(" PAYABLE TO: ", false);
    run.at(25).print_text(record.payee, true);
    line_counter += 1;

    run.at(26).place_cursor(8, 12);
    run.at(27).select_output(printer);
    run.at(28).print_text(" CHECK DATE ", false);
    run.at(29).print_text(record.check_date, true);
    line_counter += 1;

    run.at(30).place_cursor(9, 12);
    run.at(31).select_output(printer);
    run.at(32).set_picture(amount_picture);
    // The picture sets the width and decimals: 12.5 prints as " AMOUNT    $12.50 ".
    run.at(33).write_number_with_picture(record.amount, true);
    line_counter += 1;

    run.at(34).place_cursor(10, 12);
    run.at(35).select_output(printer);
    run.at(36).print_text(" FOR ", false);
    run.at(37).print_text(record.memo, true);
    line_counter += 1;

    run.at(38).place_cursor(11, 12);
    run.at(39).select_output(printer);
    run.at(40).print_text(" FROM ", false);
    run.at(41).print_text(record.drawer, true);
    line_counter += 1;

    run.at(42).place_cursor(12, 12);
    run.at(43).select_output(printer);
    run.at(44).set_picture(balance_picture);
    run.at(45).write_number_with_picture(record.balance, true);
    line_counter += 1;

    run.at(46).select_output(printer);
    run.at(47).print_text("", true);
    line_counter += 1;

    // A block adds 8 lines: seven checks give 56, the eighth gives 64 and triggers the break. The
    // break's own three lines are not counted. It also runs when the eighth check is the last,
    // leaving a closing banner.
    if (line_counter > line_limit) {
      run.at(48).select_output(printer);
      run.at(49).print_text("", true);
      run.at(50).select_output(printer);
      run.at(51).print_text("", true);
      run.at(52).place_cursor(3, 12);
      run.at(53).select_output(printer);
      run.at(54).print_text(banner, true);
      line_counter = 0;
    }
  }

  run.at(55).close_channels({printer, records});
  run.at(56).hand_over("check");
}

}  // namespace cb::listing
