#include "records/record_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fakes/fake_file_system.h"
#include "errors/error.h"

namespace cb::records {
namespace {

using namespace std::string_literals;
using platform::FakeFileSystem;
using platform::SysError;

constexpr const char* record_file = "/work/CHECK.DAT";
// Kept as a string of its own and joined with +, because in a single literal a following hex digit
// would be taken into the escape: \x1A before c,d would be read as \x1Ac.
const std::string ctrl_z = "\x1A";

// One call on the reader and what it must give.
struct Step {
  // The kind decides which member below counts: text, number, at_end or, for both failing kinds,
  // error. The others keep their defaults and are not looked at.
  enum Kind { text_read, number_read, end_test, text_fails, number_fails } kind;
  std::string text{};
  float number = 0;
  bool at_end = false;
  errors::ErrorCode error = 0;
};

// These builders fill Step by position, so a new or moved member in Step shifts their values.
// E(true), for example, sets the kind, an empty text, the number 0 and then at_end to true.
Step T(std::string s) { return {Step::text_read, std::move(s)}; }
Step N(float v) { return {Step::number_read, {}, v}; }
Step E(bool v) { return {Step::end_test, {}, 0, v}; }
Step T_fails(errors::ErrorCode e) { return {Step::text_fails, {}, 0, false, e}; }
Step N_fails(errors::ErrorCode e) { return {Step::number_fails, {}, 0, false, e}; }

struct FieldCase {
  const char* name;
  std::string bytes;
  std::vector<Step> steps;
};

std::string describe(const Step& s) {
  switch (s.kind) {
    case Step::text_read: return "read_text \"" + s.text + "\"";
    case Step::number_read: return std::string("read_single ") + std::to_string(s.number);
    case Step::end_test: return s.at_end ? "at_end true" : "at_end false";
    // Both failing kinds end up here, told apart from a normal read only by the expected error
    // code.
    default: return std::string("read failing with ") + std::to_string(s.error);
  }
}

// Runs the steps against a reader; a failing step must be the last.
void run_steps(RecordInput& input, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(std::string("step ") + std::to_string(i + 1) + ": " + describe(s));
    switch (s.kind) {
      // The view is compared at once, before the next step reads again and ends its validity.
      case Step::text_read: EXPECT_EQ(input.read_text(), s.text); break;
      // Exact comparison of floats: the expected value has to be the nearest single, so cases
      // write 234.56f and not a rounded neighbour.
      case Step::number_read: EXPECT_EQ(input.read_single(), s.number); break;
      case Step::end_test: EXPECT_EQ(input.at_end(), s.at_end); break;
      case Step::text_fails:
      case Step::number_fails:
        try {
          if (s.kind == Step::text_fails) {
            // The read runs while the failure message is still being put together. If it throws,
            // as expected, no failure is recorded and the catch below checks the code; if it
            // returns, the failure shows the value it gave.
            ADD_FAILURE() << "read \"" << input.read_text() << "\"";
          } else {
            ADD_FAILURE() << "read " << input.read_single();
          }
        } catch (const errors::FatalError& e) {
          // Only FatalError is caught. Another exception, such as bad_alloc, leaves run_steps and
          // fails the test by itself.
          EXPECT_EQ(e.code, s.error);
        }
        // Steps listed after a failing one would be skipped without notice, which is why it has to
        // be the last.
        return;
    }
  }
}

// Gives 0 when the action raises nothing, so a missing error shows up as a mismatch with the
// expected code. Exceptions other than FatalError pass through.
errors::ErrorCode code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const errors::FatalError& e) {
    return e.code;
  }
  return 0;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in FieldCase's namespace. It
// prints the case name in place of a dump of the members.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Fields : public testing::TestWithParam<FieldCase> {};

TEST_P(Fields, ReadAsWritten) {
  FakeFileSystem fs;
  fs.add_file(record_file, GetParam().bytes);
  auto input = open_input(fs, record_file);
  run_steps(*input, GetParam().steps);
}

// GoogleTest accepts only letters, digits and underscores here and wants names unique within one
// suite. The same name may come back in another suite, as two_commas does in Text and Numbers.
std::string name_of(const testing::TestParamInfo<FieldCase>& info) { return info.param.name; }

const errors::ErrorCode past_end = errors::input_past_end;

// The end test looks at the next byte only, while a read first skips blanks. After "a\r\n " the
// end test is therefore false, yet the read finds no field and fails with past_end. A leftover LF
// or CR LF differs from blanks: it still gives one empty field, and only the read after that
// fails. A Ctrl-Z ends the field it stands in, quoted or not, and is not consumed: "ab", Ctrl-Z,
// "cd" gives "ab", and the next read fails.
INSTANTIATE_TEST_SUITE_P(FileEnd, Fields, testing::Values(
    FieldCase{"zero_bytes", "", {E(true), E(true), T_fails(past_end)}},
    FieldCase{"lone_ctrl_z", ctrl_z, {E(true), N_fails(past_end)}},
    FieldCase{"ctrl_z_first", ctrl_z + "a,b\r\n", {E(true), T_fails(past_end)}},
    FieldCase{"last_line_crlf", "a,b\r\n", {E(false), T("a"), T("b"), E(true)}},
    FieldCase{"last_line_no_end", "a,b", {E(false), T("a"), T("b"), E(true)}},
    FieldCase{"last_line_lone_cr", "a,b\r", {T("a"), T("b"), E(true)}},
    FieldCase{"ctrl_z_and_junk_after", "a,b\r\n" + ctrl_z + "c,d\r\n", {T("a"), T("b"), E(true), T_fails(past_end)}},
    FieldCase{"last_number_crlf", "1,2\r\n", {N(1), N(2), E(true)}},
    FieldCase{"last_quoted_crlf", "\"a\"\r\n", {T("a"), E(true)}},
    FieldCase{"one_more_crlf", "a\r\n\r\n", {T("a"), E(false), T(""), T_fails(past_end)}},
    FieldCase{"one_more_crlf_numbers", "1\r\n\r\n", {N(1), E(false), N(0), N_fails(past_end)}},
    FieldCase{"trailing_blank", "a\r\n ", {T("a"), E(false), T_fails(past_end)}},
    FieldCase{"trailing_lf", "a\r\n\n", {T("a"), E(false), T(""), T_fails(past_end)}},
    FieldCase{"ctrl_z_mid_record", "a,b" + ctrl_z + "c,d\r\n", {T("a"), T("b"), E(true), T_fails(past_end)}},
    FieldCase{"ctrl_z_mid_field", "ab" + ctrl_z + "cd", {T("ab"), N_fails(past_end)}},
    FieldCase{"ctrl_z_in_quotes", "\"ab" + ctrl_z + "cd\",e", {T("ab"), T_fails(past_end)}},
    FieldCase{"ctrl_z_in_number", "12" + ctrl_z + "3", {N(12), E(true)}},
    FieldCase{"blanks_only_left", "   ", {E(false), T_fails(past_end)}}),
    name_of);

// LF and NUL are dropped from plain text, and so is one CR directly after an LF: "a\n\rb,c" gives
// "ab" and "c". A second CR, or a NUL between LF and CR, makes the CR end the field again. A quote
// that opens the field, or follows leading blanks, protects commas and line ends, and text behind
// the closing quote becomes the next field. After a leading tab or NUL the comma still cuts:
// "\t\"ab,c\"xyz" gives "ab" and then "c\"xyz", and what stands between a closing quote and the
// comma is lost.
INSTANTIATE_TEST_SUITE_P(Text, Fields, testing::Values(
    FieldCase{"empty_line", "\r\nx", {T(""), T("x")}},
    FieldCase{"two_commas", "a,,b", {T("a"), T(""), T("b")}},
    FieldCase{"smith_john_unquoted", "Smith, John\r\n", {T("Smith"), T("John"), E(true)}},
    FieldCase{"smith_john_quoted", "\"Smith, John\"\r\n", {T("Smith, John"), E(true)}},
    FieldCase{"quoted_then_more_text", "\"abc\"def,ghi", {T("abc"), T("def"), T("ghi")}},
    FieldCase{"quoted_then_blanks_and_text", "\"abc\"  def", {T("abc"), T("def")}},
    FieldCase{"quoted_then_blanks_and_crlf", "\"a\"  \r\nb", {T("a"), T("b"), E(true)}},
    FieldCase{"quoted_then_cr_only", "\"a\"\rb", {T("a"), T("b")}},
    FieldCase{"blanks_around", "  a b  ,\" a b \"\r\n", {T("a b"), T(" a b "), E(true)}},
    FieldCase{"tabs", "\ta\t,x", {T("a\t"), T("x")}},
    FieldCase{"blanks_and_tabs_lead", " \t x \t", {T("x \t")}},
    FieldCase{"lf_joins_lines", "a\nb,c", {T("ab"), T("c")}},
    FieldCase{"lf_only_lines", "a\nb\nc\n", {T("abc"), E(true)}},
    FieldCase{"lf_starts_field", "\nabc", {T("abc")}},
    FieldCase{"cr_after_lf_dropped", "a\n\rb,c", {T("ab"), T("c")}},
    FieldCase{"cr_after_lfs_dropped", "a\n\n\rb", {T("ab")}},
    FieldCase{"second_cr_after_lf_ends", "a\n\r\rb", {T("a"), T("b")}},
    FieldCase{"cr_after_lf_nul_ends", "a\n\0\rb"s, {T("a"), T("b")}},
    FieldCase{"lf_cr_lf_crlf", "a\n\r\nb\r\n", {T("ab"), E(true)}},
    FieldCase{"nul_dropped", "a\0b,\"c\0d\""s, {T("ab"), T("cd")}},
    FieldCase{"quote_after_leading_tab", "\t\"abc\"def,g", {T("abc"), T("g")}},
    FieldCase{"quote_after_tab_cut_by_comma", "\t\"ab,c\"xyz", {T("ab"), T("c\"xyz")}},
    FieldCase{"quote_after_nul", "\0\"abc\"def,g"s, {T("abc"), T("g")}},
    FieldCase{"quote_inside_plain", "a\"b\"c", {T("a\"b\"c")}},
    FieldCase{"quoted_keeps_line_ends", "\"a\r\nb\n\",c", {T("a\r\nb\n"), T("c")}},
    FieldCase{"quoted_without_close", "\"abc, def", {T("abc, def"), E(true)}},
    FieldCase{"empty_quoted", "\"\",x", {T(""), T("x")}},
    FieldCase{"text_read_as_number", "abc,12", {N(0), N(12)}}),
    name_of);

// A number field also ends at a blank, so "1 234" gives 1 and 234, while LF and tab inside it are
// passed over: "1\n2" is 12. Quotes do not protect a comma here: "\"1,2\"" splits into "\"1",
// which reads as 0, and "2\"", which reads as 2. Text without a leading number gives 0, not an
// error. Errors come from values out of range, as 1E39 or 32768%, and from a fraction marked with
// a percent sign; 1E-50 is too small for a single and becomes 0.
INSTANTIATE_TEST_SUITE_P(Numbers, Fields, testing::Values(
    FieldCase{"point", "12.50\r\n", {N(12.5f), E(true)}},
    FieldCase{"blank_ends_number", "1 234", {N(1), N(234)}},
    FieldCase{"comma_ends_number", "1,234.56", {N(1), N(234.56f)}},
    FieldCase{"dollar", "$12.50", {N(0)}},
    FieldCase{"letters_after", "12abc", {N(12), E(true)}},
    FieldCase{"negative_fraction", "-.5", {N(-0.5f)}},
    FieldCase{"exponents", "1.5E2,1.5D2,1.5E", {N(150), N(150), N(1.5f), E(true)}},
    FieldCase{"in_quotes", "\"12\"", {N(0), E(true)}},
    FieldCase{"quoted_comma_splits_number", "\"1,2\"", {N(0), N(2)}},
    FieldCase{"overflow", "1E39", {N_fails(errors::overflow)}},
    FieldCase{"tiny", "1E-50", {N(0)}},
    FieldCase{"empty_line", "\r\n5", {N(0), N(5)}},
    FieldCase{"two_commas", "1,,2", {N(1), N(0), N(2)}},
    FieldCase{"blanks_around", "  12  ,  13  \r\n", {N(12), N(13), E(true)}},
    FieldCase{"blank_then_text", "12 abc", {N(12), T("abc")}},
    FieldCase{"lf_inside", "1\n2,3", {N(12), N(3)}},
    FieldCase{"lf_only_lines", "1\n2\n", {N(12), E(true)}},
    FieldCase{"cr_after_lf_dropped", "1\n\r2", {N(12)}},
    FieldCase{"cr_ends", "1\r2", {N(1), N(2)}},
    FieldCase{"tab_inside", "1\t2", {N(12)}},
    FieldCase{"radix_and_marks", "&HFFFF,&HFFFF&,32767%,32768%", {N(-1), N(65535), N(32767), N_fails(errors::type_mismatch)}},
    FieldCase{"fraction_with_percent", "1.5%", {N_fails(errors::type_mismatch)}},
    FieldCase{"record_of_mixed_fields", "1001,\"Smith, John\",01-02-88,12.50,Rent,Me,987.65\r\n",
              {T("1001"), T("Smith, John"), T("01-02-88"), N(12.5f), T("Rent"), T("Me"), N(987.65f), E(true)}}),
    name_of);

const errors::ErrorCode too_long = errors::illegal_function_call;

// The longest field is 32766 bytes; one more raises the error. Blanks at the end count although
// they would be trimmed: "x" and 32766 blanks make 32767 bytes. Dropped NUL and LF bytes do not
// count, so 80000 of them around an "x" do no harm. A number of 300 digits passes the length limit
// and fails on its value, while one of 40000 digits fails on its length first.
INSTANTIATE_TEST_SUITE_P(Length, Fields, testing::Values(
    FieldCase{"text_of_300", std::string(300, 'x') + ",y", {T(std::string(300, 'x')), T("y")}},
    FieldCase{"text_of_32766", std::string(32766, 'x') + "\r\n", {T(std::string(32766, 'x')), E(true)}},
    FieldCase{"text_of_32767", std::string(32767, 'x'), {T_fails(too_long)}},
    FieldCase{"text_of_40000", std::string(40000, 'x') + "\r\n", {T_fails(too_long)}},
    FieldCase{"quoted_of_40000", std::string("\"") + std::string(40000, 'x') + "\"", {T_fails(too_long)}},
    FieldCase{"trailing_blanks_count", std::string("x") + std::string(32766, ' '), {T_fails(too_long)}},
    FieldCase{"dropped_bytes_do_not_count", std::string(40000, '\0') + std::string("x\n") + std::string(40000, '\n'), {T("x")}},
    FieldCase{"number_of_300_digits", std::string(300, '1'), {N_fails(errors::overflow)}},
    FieldCase{"number_of_40000_digits", std::string(40000, '1'), {N_fails(too_long)}}),
    name_of);

// A file of records whose separators fall on every offset around the
// block boundaries, for each way the file can deliver its bytes.
struct Layout {
  std::string bytes;
  std::vector<Step> steps;
};

// The padding line moves all records by `pad` bytes. A record takes 17 bytes up to T9 and 18 from
// T10 on, so 60 of them make 1070 bytes and reach past the second boundary at 1024 even without
// padding.
Layout records_across_blocks(std::size_t pad) {
  Layout l;
  l.bytes = std::string(pad, 'P') + "\r\n";
  l.steps.push_back(T(std::string(pad, 'P')));
  for (int i = 0; i < 60; ++i) {
    // A quoted field given back behind, a number ended by a blank, CR LF.
    std::string last = "T";
    // The counter makes each record's last field different, so a record lost or read twice shows
    // at the step where it happens.
    last += std::to_string(i);
    l.bytes += "\"Q,R\" S,12 5," + last + "\r\n";
    for (auto s : {T("Q,R"), T("S"), N(12), N(5), T(last)}) l.steps.push_back(s);
  }
  l.steps.push_back(E(true));
  return l;
}

TEST(RecordInput, FieldsAcrossBlockBoundariesReadInBlocksOf512) {
  // 24 paddings are more than the 18 bytes of the longest record, so each byte of a record comes
  // to lie on either side of a boundary at least once.
  for (std::size_t pad = 0; pad < 24; ++pad) {
    SCOPED_TRACE(std::string("pad ") + std::to_string(pad));
    const Layout l = records_across_blocks(pad);
    ASSERT_GT(l.bytes.size(), 2 * 512u);
    FakeFileSystem fs;
    fs.add_file(record_file, l.bytes);
    auto input = open_input(fs, record_file);
    run_steps(*input, l.steps);
    const auto& requests = fs.handles().at(0)->read_requests;
    // Rounded up to whole blocks: without padding the file has 1072 bytes, (1072 + 511) / 512 is
    // 3, and one more request makes 4.
    EXPECT_EQ(requests.size(), (l.bytes.size() + 511) / 512 + 1);  // the last one finds the end
    for (const auto r : requests) EXPECT_EQ(r, 512u);
  }
}

TEST(RecordInput, CrAndLfSplitByTheBlockBoundary) {
  // CR is byte 511, its LF byte 512: the LF still belongs to the line end.
  const std::string bytes = std::string(511, 'a') + "\r\nb\r\n";
  FakeFileSystem fs;
  fs.add_file(record_file, bytes);
  auto input = open_input(fs, record_file);
  run_steps(*input, {T(std::string(511, 'a')), T("b"), E(true)});
}

TEST(RecordInput, ShortReadsChangeNothing) {
  const Layout l = records_across_blocks(5);
  // A read that returns less than was asked for must not be taken for the end of the file. With
  // 511 each read falls one byte short of a block, so the refills drift away from the 512 grid.
  for (const std::size_t max_read : {1u, 7u, 511u}) {
    SCOPED_TRACE(std::string("at most ") + std::to_string(max_read));
    FakeFileSystem fs;
    fs.add_file(record_file, l.bytes).max_read = max_read;
    auto input = open_input(fs, record_file);
    run_steps(*input, l.steps);
  }
}

// What a sequence of reads gives, as one text: each text, each number's
// bits, the end tests and the error that stops it.
std::string reading_of(const std::string& bytes, const std::string& kinds, std::size_t max_read) {
  FakeFileSystem fs;
  fs.add_file(record_file, bytes).max_read = max_read;
  auto input = open_input(fs, record_file);
  std::string log;
  try {
    // The end test comes before each read, so a run normally stops at the end and not with
    // past_end; the error appears when only blanks are left. `kinds` is used in a circle: "TTN"
    // reads text, text, number, text and so on. The limit of 24 keeps a reader that never reaches
    // its end from looping forever.
    for (std::size_t i = 0; i < 24 && !input->at_end(); ++i) {
      if (kinds[i % kinds.size()] == 'T') {
        log += "T[" + std::string(input->read_text()) + "]";
      } else {
        // The bits are logged because to_string on a float shows six decimals: it would hide a
        // difference in the last place, or in a value as small as 0.0000000000000001.
        log += "N[" + std::to_string(std::bit_cast<std::uint32_t>(input->read_single())) + "]";
      }
    }
    log += "end";
  } catch (const errors::FatalError& e) {
    log += "error " + std::to_string(e.code);
  }
  return log;
}

// A field that lies whole in the buffer with its separator is taken where it
// lies; from a file that gives one byte per read none does, and every byte
// goes through the full scan. Both must read every record alike.
TEST(RecordInput, FieldsTakenWhereTheyLieReadAsTheFullScanReadsThem) {
  // The list mixes ordinary records with ones where a shortcut could go wrong: quotes without an
  // end, blanks behind a closing quote, a lone CR, more digits than a single can hold, and a field
  // of 600 bytes that cannot lie whole in a block of 512.
  const std::string records[] = {
      "a,b\r\n",
      "  a b  ,  c\r\n",
      "\"Q,R\",x\r\n",
      "\"Q,R\"  ,x",
      "\"Q\"x,y",
      "\"Q\"\rx",
      "\"\",\"\"\r\n\r\n",
      "\"a\0b\",c"s,
      "\"ab" + ctrl_z + "c\",d",
      "\"open, to the end",
      " \t\"Q,R\"x,y",
      "a\rb,c",
      "a\r",
      "a\r\r\n",
      "a\nb,c\r\n",
      "a\n\rb,c",
      "\tx\t,y",
      "a\0b,c"s,
      "a" + ctrl_z + ",b",
      ",,,\r\n,\r\n",
      "1234.56,7\r\n",
      "1 2,3 ,4\r\n",
      "-.5,+7.,.,-,+,\r\n",
      "12345678901234567,1\r\n",
      "0000000000000001.5,0.0000000000000001\r\n",
      "1e5,1.5D2,1.5%,2%,&H10,&HFFFF&\r\n",
      "\"12\",3",
      "12" + ctrl_z + "3,4",
      "1\n2,3\r\n",
      "1\t2,3",
      "1E39,2",
      " ",
      "a,",
      std::string(600, 'x') + ",y\r\n",
  };
  for (const std::string& bytes : records) {
    // Mixed patterns matter because a number read and a text read leave different remains behind:
    // in "1 2,3" a number stops at the blank, a text at the comma.
    for (const char* kinds : {"T", "N", "TN", "NT", "TTN"}) {
      SCOPED_TRACE(testing::Message() << "reads " << kinds << " of " << testing::PrintToString(bytes));
      // Only agreement is checked here; the right values are fixed by the suites above. The second
      // run gets one byte per read.
      EXPECT_EQ(reading_of(bytes, kinds, 0), reading_of(bytes, kinds, 1));
    }
  }
  // Every byte value, in the first and in a later word of a field, plain
  // and in quotes: the words passed over must hold no special byte.
  for (int b = 0; b < 256; ++b) {
    // Built from a count and a char, so byte 0 also gives a string of length one; from a literal
    // it would come out empty.
    const std::string c(1, static_cast<char>(b));
    // The byte under test stands at offset 2, 10, 11 and 0 of the four shapes.
    for (const std::string& bytes : {"12" + c + "4567.5,8\r\n", "abcdefghij" + c + "lmnopq,r\r\n",
                                     "\"abcdefghij" + c + "lmnopq\",r\r\n", c + "bc,d\r\n"}) {
      for (const char* kinds : {"T", "N"}) {
        SCOPED_TRACE(testing::Message() << "reads " << kinds << " of " << testing::PrintToString(bytes));
        EXPECT_EQ(reading_of(bytes, kinds, 0), reading_of(bytes, kinds, 1));
      }
    }
  }
}

// A file held in memory, each read handing out at most `most` bytes.
class MemoryFile : public platform::InputFile {
 public:
  SysError seek(std::uint64_t) override { return SysError::none; }
  SysError size(std::uint64_t& size) override {
    size = bytes_.size();
    return SysError::none;
  }
  bool is_character_device() const override { return false; }
  bool is_regular_file() const override { return regular_; }
  SysError set_raw_mode() override { return SysError::none; }
  SysError close() override { return SysError::none; }
  std::optional<platform::FileIdentity> identity() const override { return std::nullopt; }

 protected:
  MemoryFile(std::string bytes, bool regular) : bytes_(std::move(bytes)), regular_(regular) {}
  ReadResult hand_out(std::span<std::uint8_t> buffer, std::size_t most) {
    const std::size_t count = std::min({buffer.size(), most, bytes_.size() - offset_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    return {count};
  }
  std::size_t offset() const { return offset_; }

 private:
  std::string bytes_;
  bool regular_;
  std::size_t offset_ = 0;
};

// A FIFO that hands out its bytes in reads of the sizes given (the last one
// for every read after them), and tells how many it has handed out.
class ChunkedFile final : public MemoryFile {
 public:
  ChunkedFile(std::string bytes, std::vector<std::size_t> sizes, std::size_t& delivered)
      : MemoryFile(std::move(bytes), false), sizes_(std::move(sizes)), delivered_(delivered) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    const ReadResult result = hand_out(buffer, sizes_[std::min(reads_++, sizes_.size() - 1)]);
    delivered_ = offset();
    return result;
  }

 private:
  std::vector<std::size_t> sizes_;
  std::size_t reads_ = 0;
  std::size_t& delivered_;
};

// One step of reading records: what it gave, and how many bytes the file
// had handed out by then.
struct ReadStep {
  std::string what;
  std::size_t delivered;
};

// Reads whole records (their fields by `kinds`) until the end of the data
// or an error; with `in_records`, each record's texts are looked at only
// after its last field, as a listing holds them.
std::vector<ReadStep> read_records(std::string bytes, std::vector<std::size_t> sizes, const std::string& kinds,
                                   bool in_records) {
  std::size_t delivered = 0;
  RecordInput input(std::make_unique<ChunkedFile>(std::move(bytes), std::move(sizes), delivered));
  std::vector<ReadStep> steps;
  try {
    for (int r = 0; r < 8; ++r) {
      const bool end = input.at_end();
      steps.push_back({end ? "end" : "more", delivered});
      if (end) break;
      if (in_records) input.begin_record();
      std::vector<std::string_view> texts;
      std::vector<std::size_t> text_steps;
      for (const char kind : kinds) {
        if (kind == 'T') {
          texts.push_back(input.read_text());
          text_steps.push_back(steps.size());
          steps.push_back({in_records ? "" : "T[" + std::string(texts.back()) + "]", delivered});
        } else {
          const float value = input.read_single();
          steps.push_back({"N[" + std::to_string(std::bit_cast<std::uint32_t>(value)) + "]", delivered});
        }
      }
      if (in_records) {
        for (std::size_t t = 0; t < texts.size(); ++t) steps[text_steps[t]].what = "T[" + std::string(texts[t]) + "]";
      }
    }
  } catch (const errors::FatalError& e) {
    steps.push_back({"error " + std::to_string(e.code), delivered});
  }
  return steps;
}

// Records as the listings read them, and ones that take the full scan in
// places (blanks, a quote given back, a lone CR, an LF inside, a leading
// TAB, numbers in other forms), cut by a refill at each of their bytes: in
// the middle of a field, a number, a separator or a CR LF. Each must read as
// from a file that gives one byte per read, where every byte goes through
// the full scan, and no read may come before the full scan would make it
// (a FIFO's writer may wait for the reader to finish the record).
TEST(RecordInput, ARefillAtAnyByteOfARecordChangesNothing) {
  struct Records {
    std::string bytes;
    std::string kinds;
  };
  const std::string check =
      "1000,\"Hartwell Property Management, LLC\",01/01/1989,4999.99,Rent and utilities for unit 0,"
      "Dana M. Whitaker,69993.97\r\n";
  const std::string deposit = "D-0,02/01/1989,-4999.99,\"Payroll, Acme Tool & Die\",+.5\r\n";
  const std::string odd = "  a b  ,\"Q\"  ,\tx,12 ,-.5e1\r\n,\"a\r\nb\"x,1\n2\r\n\"\"\r1.25\rz\r\r\n";
  for (const Records& records : {Records{check + check, "TTTNTTN"}, Records{deposit + deposit + deposit, "TTNTN"},
                                 Records{odd + odd, "TTTNNTTNTNT"}, Records{check + "1001,\"", "TTTNTTN"}}) {
    for (const bool in_records : {true, false}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(records.bytes) << (in_records ? " in records" : ""));
      const std::vector<ReadStep> byte_by_byte = read_records(records.bytes, {1}, records.kinds, in_records);
      ASSERT_GT(byte_by_byte.size(), 2u);
      for (std::size_t cut = 1; cut <= records.bytes.size(); ++cut) {
        for (const std::size_t then : {std::size_t{512}, std::size_t{7}}) {
          SCOPED_TRACE(testing::Message() << "first read " << cut << ", then " << then);
          const std::vector<ReadStep> steps = read_records(records.bytes, {cut, then}, records.kinds, in_records);
          ASSERT_EQ(steps.size(), byte_by_byte.size());
          for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            EXPECT_EQ(steps[i].what, byte_by_byte[i].what);
            // As few reads as the full scan needs: the first boundary of a
            // read at or behind the bytes it had taken.
            std::size_t boundary = cut;
            while (boundary < byte_by_byte[i].delivered) boundary += then;
            EXPECT_EQ(steps[i].delivered, std::min(boundary, records.bytes.size()));
          }
        }
      }
    }
  }
}

// Random records from the bytes that have a role, and plain decimals of
// every length around the plain form's limits, read whole from the buffer,
// cut by refills at random places and from one-byte reads: all alike.
TEST(RecordInput, RandomRecordsReadAlikeHoweverTheyArrive) {
  std::mt19937_64 random(0x5EED'28);
  const std::string alphabet = "axZ ,\"\r\n\t0123456789.-+eE%&\0\x1A\xE9"s;
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int sample = 0; sample < 10000; ++sample) {
    std::string bytes;
    std::string kinds;
    const std::size_t fields = 1 + pick(8);
    for (std::size_t f = 0; f < fields; ++f) {
      kinds += pick(2) == 0 ? 'T' : 'N';
      if (pick(3) == 0) {
        // A plain decimal, perhaps one digit too long for the plain form.
        if (pick(3) == 0) bytes += pick(2) == 0 ? "-" : "+";
        const std::size_t digits = pick(18), point = pick(digits + 2);
        for (std::size_t d = 0; d < digits; ++d) {
          if (d == point) bytes += '.';
          bytes += static_cast<char>('0' + pick(10));
        }
        const char* behind[] = {",", "\r\n", "\r", " ,", "\n", "E2,", "%", ""};
        bytes += behind[pick(std::size(behind))];
      } else {
        for (std::size_t n = pick(12); n > 0; --n) bytes += alphabet[pick(alphabet.size())];
        bytes += pick(2) == 0 ? "," : "\r\n";
      }
    }
    bytes += bytes;  // a second record behind the first
    const bool in_records = pick(2) == 0;
    SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes) << " read " << kinds
                                    << (in_records ? " in records" : ""));
    const std::vector<ReadStep> byte_by_byte = read_records(bytes, {1}, kinds, in_records);
    for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{512},
                                                  std::vector<std::size_t>{1 + pick(bytes.size() + 1), 512},
                                                  std::vector<std::size_t>{1 + pick(5)}}) {
      const std::vector<ReadStep> steps = read_records(bytes, sizes, kinds, in_records);
      ASSERT_EQ(steps.size(), byte_by_byte.size());
      for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].what, byte_by_byte[i].what) << "step " << i;
    }
  }
}

// The reads of one block each land behind one another until the buffer is
// full (16 KiB); then the bytes not yet taken start another block, where the
// fields of the record read before it stay as they were. Each byte of a
// record comes to that place in turn.
TEST(RecordInput, ARecordOverTheEndOfTheBufferReadsAsAnyOther) {
  const std::string record =
      "1000,\"Hartwell Property Management, LLC\",01/01/1989,4999.99,Rent and utilities for unit 0,"
      "Dana M. Whitaker,69993.97\r\n";
  const std::string rest_of_record = record.substr(4);
  const std::string kinds = "TTTNTTN";
  const std::vector<ReadStep> expected = read_records(record + record + record, {512}, kinds, true);
  constexpr std::size_t buffer = 16 * 1024;
  for (std::size_t cut = 0; cut <= 2 * record.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << cut << " bytes before the end of the buffer");
    // A first record with a long first field puts the next at the place wanted.
    const std::string long_field(buffer - cut - rest_of_record.size(), 'P');
    const std::vector<ReadStep> steps = read_records(long_field + rest_of_record + record + record, {512}, kinds, true);
    ASSERT_EQ(steps.size(), expected.size());
    EXPECT_EQ(steps[1].what, "T[" + long_field + "]");
    for (std::size_t i = 2; i < steps.size(); ++i) EXPECT_EQ(steps[i].what, expected[i].what) << "step " << i;
  }
}

// Within a record every text read stays as read until the next record
// begins, however many refills came after it: fields in place, fields that
// cross a block boundary, quoted ones, long ones over several blocks, and
// numbers between them; from whole and from short reads.
TEST(RecordInput, TheTextsOfARecordHoldUntilTheNextRecord) {
  std::vector<std::vector<std::string>> records;
  std::string bytes;
  for (int r = 0; r < 40; ++r) {
    std::vector<std::string> texts;
    for (int f = 0; f < 5; ++f) {
      const std::size_t length = static_cast<std::size_t>((r * 37 + f * 101) % (f == 4 ? 1300 : 90));
      texts.push_back(std::string(length, static_cast<char>('a' + (r + f) % 26)));
    }
    texts[1] = "Q, " + texts[1];  // quoted: a comma inside
    bytes += texts[0] + ",\"" + texts[1] + "\"," + texts[2] + "," + std::to_string(r) + ".25," + texts[3] + "," +
             texts[4] + "\r\n";
    records.push_back(texts);
  }
  for (const std::size_t max_read : {0u, 1u, 7u, 511u}) {
    SCOPED_TRACE(testing::Message() << "at most " << max_read);
    FakeFileSystem fs;
    fs.add_file(record_file, bytes).max_read = max_read;
    auto input = open_input(fs, record_file);
    for (const std::vector<std::string>& texts : records) {
      ASSERT_FALSE(input->at_end());
      input->begin_record();
      std::vector<std::string_view> read;
      read.push_back(input->read_text());
      read.push_back(input->read_text());
      read.push_back(input->read_text());
      input->read_single();
      read.push_back(input->read_text());
      read.push_back(input->read_text());
      // The next record's first byte is looked at before it begins.
      input->at_end();
      for (std::size_t f = 0; f < texts.size(); ++f) ASSERT_EQ(read[f], texts[f]) << "field " << f;
    }
    EXPECT_TRUE(input->at_end());
  }
}

TEST(RecordInput, CharacterDeviceIsRawAndReadByteByByte) {
  const Layout l = records_across_blocks(3);
  FakeFileSystem fs;
  fs.add_device("/dev/ttyS0", l.bytes);
  auto input = open_input(fs, "/dev/ttyS0");
  // The handle's log belongs to the fake and not to the reader, so it can still be read after
  // close.
  const auto& log = *fs.handles().at(0);
  EXPECT_TRUE(log.raw_mode);
  run_steps(*input, l.steps);
  // Asking for a single byte keeps a read from waiting for more input than the current field
  // needs.
  for (const auto r : log.read_requests) EXPECT_EQ(r, 1u);
  input->close();
  EXPECT_TRUE(log.closed);
}

TEST(RecordInput, DeviceThatRefusesRawModeIsClosed) {
  FakeFileSystem fs;
  fs.add_device("/dev/ttyS0", "1,2").raw_mode_error = SysError::io;
  // Here the open itself succeeds and the next step fails, so open_input has a file in hand that
  // it must give up before the error leaves it.
  EXPECT_EQ(code_of([&] { open_input(fs, "/dev/ttyS0"); }), errors::device_io_error);
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_TRUE(fs.handles().at(0)->closed);
}

TEST(RecordInput, NothingAfterCtrlZIsRead) {
  FakeFileSystem fs;
  fs.add_file(record_file, "a,b\r\n" + ctrl_z + std::string(5000, 'x'));
  auto input = open_input(fs, record_file);
  run_steps(*input, {T("a"), T("b"), E(true), E(true)});
  // The Ctrl-Z lies at offset 5, inside the first block of 512. Asking for the end again must not
  // fetch another block, though about 4500 bytes are left.
  EXPECT_EQ(fs.handles().at(0)->read_requests.size(), 1u);
}

TEST(RecordInput, EndOfFileIsNotAskedAgain) {
  FakeFileSystem fs;
  fs.add_file(record_file, "a");
  auto input = open_input(fs, record_file);
  run_steps(*input, {T("a"), E(true), E(true), T_fails(past_end)});
  // The first request brings the one byte, the second brings none and marks the end. The reader
  // remembers that, so the second end test and the failing read add no request.
  EXPECT_EQ(fs.handles().at(0)->read_requests.size(), 2u);
}

// A file whose reads from the Nth on find no memory left, as a read that
// needs a buffer would.
class MemoryShortFile final : public MemoryFile {
 public:
  MemoryShortFile(std::string bytes, int failing_read)
      : MemoryFile(std::move(bytes), true), failing_read_(failing_read) {}
  ReadResult read(std::span<std::uint8_t> buffer) override {
    if (++reads_ >= failing_read_) throw std::bad_alloc();
    return hand_out(buffer, buffer.size());
  }

 private:
  int failing_read_;
  int reads_ = 0;
};

TEST(RecordInput, MemoryRunningOutInAFieldIsOutOfStringSpace) {
  // The second read comes in the middle of the field.
  const std::string long_text = std::string(600, 'm') + "\r\n";
  const std::string long_number = std::string(600, '1') + "\r\n";
  // Built without open_input, so the default buffer of 512 applies; the 600-byte field cannot be
  // finished from the first block.
  RecordInput text_input(std::make_unique<MemoryShortFile>(long_text, 2));
  EXPECT_EQ(code_of([&] { text_input.read_text(); }), errors::out_of_string_space);
  RecordInput number_input(std::make_unique<MemoryShortFile>(long_number, 2));
  EXPECT_EQ(code_of([&] { number_input.read_single(); }), errors::out_of_string_space);
}

TEST(RecordInput, MemoryRunningOutOutsideAFieldStaysAShortageOfMemory) {
  RecordInput input(std::make_unique<MemoryShortFile>("a\r\n", 2));
  EXPECT_EQ(input.read_text(), "a");
  // The field "a" and its line end came with the first read, so the failing one belongs to the end
  // test. With no field being gathered, bad_alloc comes out unchanged instead of as
  // out_of_string_space.
  EXPECT_THROW(input.at_end(), std::bad_alloc);
}

TEST(OpenInput, RefusalsByReason) {
  struct Case {
    SysError refusal;
    errors::ErrorCode error;
  };
  // An io refusal on opening counts as a missing file, unlike one on reading, which gives
  // device_io_error in ReadRefusals.
  for (const Case c : {Case{SysError::not_found, errors::file_not_found},
                       Case{SysError::path_not_found, errors::path_not_found},
                       Case{SysError::access, errors::path_file_access_error},
                       Case{SysError::lock, errors::permission_denied},
                       Case{SysError::too_many_files, errors::too_many_files},
                       Case{SysError::io, errors::file_not_found},
                       Case{SysError::other, errors::file_not_found}}) {
    SCOPED_TRACE(static_cast<int>(c.refusal));
    FakeFileSystem fs;
    // The file does exist, so the error can only come from the refusal set on the next line.
    fs.add_file(record_file, "a");
    fs.fail_open(record_file, c.refusal);
    EXPECT_EQ(code_of([&] { open_input(fs, record_file); }), c.error);
  }
}

TEST(OpenInput, WhatIsThereDecides) {
  FakeFileSystem fs;
  fs.add_folder("/work/DIR");
  // A missing name in an existing folder and a missing folder give different errors, and a folder
  // in place of a file gives a third.
  EXPECT_EQ(code_of([&] { open_input(fs, "/work/CHECK.DAT"); }), errors::file_not_found);
  EXPECT_EQ(code_of([&] { open_input(fs, "/work/NONE/CHECK.DAT"); }), errors::path_not_found);
  EXPECT_EQ(code_of([&] { open_input(fs, "/work/DIR"); }), errors::path_file_access_error);
  // All three are refused before a handle exists, so there is nothing to close.
  EXPECT_TRUE(fs.handles().empty());
}

TEST(OpenInput, ReadsNothingYet) {
  FakeFileSystem fs;
  fs.add_file(record_file, "a");
  auto input = open_input(fs, record_file);
  EXPECT_EQ(fs.opened_paths(), std::vector<std::string>{record_file});
  // The first read waits until a field or the end is asked for, so read errors surface there and
  // not in open_input.
  EXPECT_TRUE(fs.handles().at(0)->read_requests.empty());
}

TEST(RecordInput, ReadRefusals) {
  struct Case {
    SysError refusal;
    errors::ErrorCode error;
  };
  for (const Case c : {Case{SysError::lock, errors::permission_denied},
                       Case{SysError::io, errors::device_io_error},
                       Case{SysError::access, errors::path_file_access_error},
                       Case{SysError::other, errors::path_file_access_error}}) {
    SCOPED_TRACE(static_cast<int>(c.refusal));
    FakeFileSystem fs;
    auto& faults = fs.add_file(record_file, "a\r\n");
    // Reads are counted from 1 here, so the very first one fails. The end test triggers it,
    // because opening reads nothing.
    faults.fail_read_at = 1;
    faults.read_error = c.refusal;
    auto input = open_input(fs, record_file);
    EXPECT_EQ(code_of([&] { input->at_end(); }), c.error);
  }
}

TEST(RecordInput, ReadStoppedBySignalEndsTheRunBySignal) {
  FakeFileSystem fs;
  auto& faults = fs.add_file(record_file, "a\r\n");
  faults.fail_read_at = 1;
  faults.read_error = SysError::other;
  // The interrupted flag outranks the error code: the same SysError::other without it gives
  // path_file_access_error in ReadRefusals.
  faults.read_interrupted = true;
  auto input = open_input(fs, record_file);
  EXPECT_THROW(input->at_end(), errors::Interrupted);
}

TEST(RecordInput, ReadRefusedInsideAField) {
  FakeFileSystem fs;
  auto& faults = fs.add_file(record_file, std::string("a,") + std::string(600, 'b'));
  // The file has 602 bytes, so "a" comes from the first block and the second read falls among the
  // b's. The part already gathered is given up, and the device error keeps its own code, unlike a
  // memory shortage at the same place.
  faults.fail_read_at = 2;
  faults.read_error = SysError::io;
  auto input = open_input(fs, record_file);
  run_steps(*input, {T("a"), T_fails(errors::device_io_error)});
}

TEST(RecordInput, CloseReleasesOnce) {
  FakeFileSystem fs;
  fs.add_file(record_file, "a,b");
  auto input = open_input(fs, record_file);
  input->read_text();
  input->close();
  input->close();
  input.reset();
  const auto& log = *fs.handles().at(0);
  EXPECT_TRUE(log.closed);
  EXPECT_EQ(log.close_calls, 1u);
  // The single request served read_text; closing does not read the rest of the file.
  EXPECT_EQ(log.read_requests.size(), 1u);
}

TEST(RecordInput, CloseRefusals) {
  struct Case {
    bool device;
    SysError refusal;
    errors::ErrorCode error;
  };
  // An io refusal on closing depends on the kind of file: path_file_access_error for a disk file,
  // device_io_error for a device. A lock refusal gives permission_denied for both.
  for (const Case c : {Case{false, SysError::lock, errors::permission_denied},
                       Case{false, SysError::io, errors::path_file_access_error},
                       Case{false, SysError::other, errors::path_file_access_error},
                       Case{true, SysError::lock, errors::permission_denied},
                       Case{true, SysError::io, errors::device_io_error}}) {
    SCOPED_TRACE(testing::Message() << c.device << " " << static_cast<int>(c.refusal));
    FakeFileSystem fs;
    if (c.device) {
      fs.add_device(record_file, "a").close_error = c.refusal;
    } else {
      fs.add_file(record_file, "a").close_error = c.refusal;
    }
    auto input = open_input(fs, record_file);
    EXPECT_EQ(code_of([&] { input->close(); }), c.error);
    // The handle is gone all the same: no second close, no further read.
    input.reset();
    EXPECT_EQ(fs.handles().at(0)->close_calls, 1u);
  }
}

TEST(RecordInput, ReaderLeftOpenIsClosedWhenDropped) {
  FakeFileSystem fs;
  fs.add_file(record_file, "a");
  {
    auto input = open_input(fs, record_file);
    // The first read turns "a" into 0, the second finds nothing left. The error leaves the reader
    // open, so the end of the scope has to close it.
    EXPECT_EQ(code_of([&] { input->read_single(), input->read_single(); }), past_end);
  }
  EXPECT_TRUE(fs.handles().at(0)->closed);
  // Closed means an explicit close call; letting the handle go while still open would be logged as
  // dropped_open.
  EXPECT_FALSE(fs.handles().at(0)->dropped_open);
}

}  // namespace
}  // namespace cb::records
