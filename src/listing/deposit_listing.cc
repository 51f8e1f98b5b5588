/*
 * Prints a banner on the printer channel and a status line, then reads deposit.dat one record at a
 * time and prints each as a labelled block of seven lines. A line counter decides when a block is
 * followed by two empty lines and a fresh banner. At end of file both channels are closed and the
 * run is handed over to check.
 */
#include "listing/deposit_listing.h"

namespace cb::listing {

namespace {
constexpr const char* banner = " PROCESSED DEPOSITS ON FILE ";
constexpr const char* status_line = " PROCESSING DEPOSITS ON FILE TO PRINTER";
constexpr const char* amount_picture = " AMOUNT $$####.## ";
constexpr int printer = 3;
constexpr int records = 2;
constexpr float line_limit = 60;
}  // namespace

// Each call site carries its own step number, which a failure report shows
// as the offset of its location (README: "Reading a report").
void deposit_listing(lifecycle::Run& run) {
  DepositRecord record;
  // Nothing in deposit.dat feeds the TYPE line, so it prints its label alone.
  constexpr std::string_view deposit_type;
  float line_counter = 0;

  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(2).open_channel("deposit.dat", records, -1, output::OpenMode::input);

  run.at(3).place_cursor(3, 12);
  run.at(4).select_output(printer);
  run.at(5).print_text(banner, true);

  run.at(6).place_cursor(3, 12);
  run.at(7).print_text(status_line, true);

  // The test comes before the first read, so a file with no records gives the banner alone.
  while (!run.at(8).at_end(records)) {
    run.at(9).begin_record(records);
    // The reads follow the field order within the record. The texts must be printed before the
    // next begin_record, which ends their lifetime.
    record.deposit_number = run.at(10).read_text();
    record.deposit_date = run.at(11).read_text();
    record.amount = run.at(12).read_single();
    record.memo = run.at(13).read_text();
    record.balance = run.at(14).read_single();
    run.at(15).end_record();

    run.at(16).place_cursor(6, 12);
    // The printer is selected again after each cursor placement that precedes printer output.
    run.at(17).select_output(printer);
    run.at(18).print_text(" DEPOSIT # ", false);
    run.at(19).print_text(record.deposit_number, true);
    line_counter += 1;

    run.at(20).place_cursor(8, 12);
    run.at(21).select_output(printer);
    run.at(22).print_text(" DEPOSIT DATE ", false);
    run.at(23).print_text(record.deposit_date, true);
    line_counter += 1;

    run.at(24).place_cursor(9, 12);
    run.at(25).select_output(printer);
    run.at(26).set_picture(amount_picture);
    run.at(27).write_number_with_picture(record.amount, true);
    line_counter += 1;

    run.at(28).place_cursor(10, 12);
    run.at(29).select_output(printer);
    run.at(30).print_text(" FOR ", false);
    run.at(31).print_text(record.memo, true);
    line_counter += 1;

    run.at(32).place_cursor(12, 12);
    run.at(33).select_output(printer);
    run.at(34).print_text(" TYPE ", false);
    run.at(35).print_text(deposit_type, true);
    line_counter += 1;

    run.at(36).place_cursor(13, 12);
    run.at(37).select_output(printer);
    run.at(38).print_text(" BALANCE ", false);
    run.at(39).print_number(record.balance, true);
    line_counter += 1;

    run.at(40).select_output(printer);
    run.at(41).print_text("", true);
    line_counter += 1;

    // Checked only between deposits, so no block is split: eight deposits give 56 and go on, the
    // ninth gives 63 and breaks.
    if (line_counter > line_limit) {
      run.at(42).select_output(printer);
      run.at(43).print_text("", true);
      run.at(44).select_output(printer);
      run.at(45).print_text("", true);
      run.at(46).place_cursor(3, 12);
      run.at(47).select_output(printer);
      run.at(48).print_text(banner, true);
      // The banner and the empty lines before it are not counted.
      line_counter = 0;
    }
  }

  run.at(49).close_channels({printer, records});
  run.at(50).hand_over("check");
}

}  // namespace cb::listing
