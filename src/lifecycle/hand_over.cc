// Starting the program `check` in this process.
#include "lifecycle/hand_over.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "lifecycle/message_table.h"
#include "lifecycle/run.h"
#include "errors/system_errors.h"
#include "output/file_names.h"

namespace cb::lifecycle {

namespace {

constexpr std::size_t header_length = 28;
constexpr std::size_t image_probe_length = 48;
constexpr std::size_t header_paragraphs_at = 8;

// The program file, closed on every way out of the checks.
class ProgramFile {
 public:
  explicit ProgramFile(std::unique_ptr<platform::InputFile> file) : file_(std::move(file)) {}
  ~ProgramFile() { close(); }
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  platform::InputFile& operator*() { return *file_; }
  platform::InputFile* operator->() { return file_.get(); }
  // Only read, so a refused release loses nothing.
  void close() {
    if (file_ != nullptr) {
      file_->close();
      file_.reset();
    }
  }

 private:
  std::unique_ptr<platform::InputFile> file_;
};

// Reads until the buffer is full or the file ends; false when refused.
bool read_into(platform::InputFile& file, std::span<std::uint8_t> buffer, std::size_t& count) {
  count = 0;
  while (count < buffer.size()) {
    const platform::InputFile::ReadResult result = file.read(buffer.subspan(count));
    if (result.error != platform::SysError::none) return false;
    if (result.count == 0) break;
    count += result.count;
  }
  return true;
}

}  // namespace

std::string program_file_name(std::string_view program) {
  if (program.find_first_of("*?") != std::string_view::npos) {
    errors::raise_fatal_error(errors::bad_file_name);
  }
  std::string name{program};
  const std::size_t separator = name.find_last_of("\\/");
  const std::size_t last = separator == std::string::npos ? 0 : separator + 1;
  if (name.find('.', last) == std::string::npos) name += ".EXE";
  return name;
}

void check_program_file(platform::FileSystem& files, const std::string& path) {
  std::unique_ptr<platform::InputFile> opened;
  const platform::SysError refused = files.open_program(path, opened);
  if (refused != platform::SysError::none || opened == nullptr) {
    errors::raise_fatal_error(errors::open_program_error(refused));
  }
  ProgramFile file{std::move(opened)};

  std::array<std::uint8_t, header_length> header{};
  std::size_t count = 0;
  if (!read_into(*file, header, count) || count < header.size()) {
    errors::raise_fatal_error(errors::file_not_found);
  }
  if (header[0] == 'M' && header[1] == 'Z') {
    const auto paragraphs = static_cast<std::uint64_t>(
        header[header_paragraphs_at] | (header[header_paragraphs_at + 1] << 8));
    if (file->seek(paragraphs * 16) != platform::SysError::none) {
      errors::raise_fatal_error(errors::file_not_found);
    }
    // An image shorter than the probe is left for the system to judge.
    std::array<std::uint8_t, image_probe_length> probe{};
    if (!read_into(*file, probe, count)) errors::raise_fatal_error(errors::file_not_found);
  }
  std::uint64_t size = 0;
  if (file->size(size) != platform::SysError::none) {
    errors::raise_fatal_error(errors::file_not_found);
  }
  file.close();
}

void Run::hand_over(std::string_view program) {
  current_ = nullptr;
  const std::string path = output::resolve_file_name(files_, program_file_name(program));
  check_program_file(files_, path);

  std::vector<std::string> argv;
  argv.reserve(process_.arguments().size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), process_.arguments().begin(), process_.arguments().end());

  // Everything that can still fail is done before the screen is given back:
  // after that, nothing is reported through the fatal error path.
  channels_.flush();
  channels_.close_channels({});
  if (process_.pending_signal() != 0) errors::raise_interrupted();
  console_.take_late_cursor_report(true);
  screen_.give_back();

  const platform::SysError refusal = process_.execute(path, argv);
  if (refusal == platform::SysError::interrupted) end_by_signal();
  console_.write(load_refusal_text(refusal));
  process_.exit(255);
  std::abort();  // the process has ended; never reached
}

}  // namespace cb::lifecycle
