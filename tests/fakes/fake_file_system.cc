/*
 * Keeps an in-memory tree of folders, files and devices in a map from normalised absolute path to
 * shared entry, and hands out input files that read from those entries. Tests add entries and plan
 * faults first; opening then checks planned failures, parents and kind before it makes a handle.
 * Each handle shares its entry with the tree and its log with the list in handles_, so what was
 * read, sought or closed can still be checked after the handle is gone.
 */
#include "fakes/fake_file_system.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace cb::platform {

namespace {
constexpr int folder_kind = 0;
constexpr int file_kind = 1;
constexpr int device_kind = 2;

// Needs a normalised path, which has at least one slash: "/a/b" gives "/a", "/a" gives "/", and
// the root is its own parent.
std::string parent_of(const std::string& normalised) {
  const auto slash = normalised.rfind('/');
  return slash == 0 ? std::string("/") : normalised.substr(0, slash);
}

bool is_under(const std::string& path, const std::string& folder) {
  if (folder == "/") return path != "/";
  // The slash check keeps "/ab" from counting as being under "/a".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}
}  // namespace

// Shared between the tree and open handles, so a handle goes on reading its bytes after the path
// is removed.
struct FakeFileSystem::Entry {
  int kind = folder_kind;
  std::uint64_t inode = 0;
  std::string bytes;
  FileFaults faults;
};

namespace {

class FakeInputFile : public InputFile {
 public:
  FakeInputFile(std::shared_ptr<FakeFileSystem::Entry> entry, std::shared_ptr<HandleLog> log, bool device)
      : entry_(std::move(entry)), log_(std::move(log)), device_(device) {}
  ~FakeInputFile() override {
    // A handle destroyed without close() leaves this mark in the log, which outlives it.
    if (!log_->closed) log_->dropped_open = true;
  }

  ReadResult read(std::span<std::uint8_t> buffer) override;
  SysError seek(std::uint64_t offset) override;
  SysError size(std::uint64_t& size) override;
  bool is_character_device() const override { return device_; }
  bool is_regular_file() const override { return !device_; }
  SysError set_raw_mode() override;
  SysError close() override;
  // The first number matches the one in identity_of, so two identities differ only by inode.
  std::optional<FileIdentity> identity() const override { return FileIdentity{1, entry_->inode}; }

 private:
  const FileFaults& faults() const;

  std::shared_ptr<FakeFileSystem::Entry> entry_;
  std::shared_ptr<HandleLog> log_;
  bool device_;
  std::size_t reads_ = 0;
};

}  // namespace

const FileFaults& FakeInputFile::faults() const { return entry_->faults; }

InputFile::ReadResult FakeInputFile::read(std::span<std::uint8_t> buffer) {
  log_->read_requests.push_back(buffer.size());
  // Counted from 1 and before any check, so failed reads count too and fail_read_at = 1 means the
  // very first read. Seeking does not reset the count.
  ++reads_;
  if (log_->closed) return {0, SysError::other};
  const FileFaults& f = faults();
  // With fail_read_at = 3, only the third read fails, or the third and all later ones if
  // reads_keep_failing is set. A failed read leaves the offset where it was.
  if (f.fail_read_at != 0 && (reads_ == f.fail_read_at || (f.reads_keep_failing && reads_ > f.fail_read_at))) {
    if (f.read_short_of_memory) throw std::bad_alloc();
    return {0, f.read_interrupted ? SysError::interrupted : f.read_error};
  }
  const std::uint64_t total = entry_->bytes.size();
  // Seek accepts offsets past the end, so this check must come before the subtraction below, which
  // would wrap around. Zero bytes without an error means the end.
  if (log_->offset >= total) return {0, SysError::none};
  std::size_t count = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(total - log_->offset));
  // Forces short reads: 10 bytes read with a large buffer and max_read = 4 arrive as 4, 4, 2 and
  // then 0.
  if (f.max_read != 0) count = std::min(count, f.max_read);
  const auto start = static_cast<std::size_t>(log_->offset);
  for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>(entry_->bytes[start + i]);
  log_->offset += count;
  return {count, SysError::none};
}

SysError FakeInputFile::seek(std::uint64_t offset) {
  ++log_->seeks;
  if (log_->closed || device_) return SysError::other;
  if (faults().seek_error != SysError::none) return faults().seek_error;
  log_->offset = offset;
  return SysError::none;
}

SysError FakeInputFile::size(std::uint64_t& size) {
  if (log_->closed || device_) return SysError::other;
  if (faults().size_error != SysError::none) return faults().size_error;
  size = entry_->bytes.size();
  return SysError::none;
}

SysError FakeInputFile::set_raw_mode() {
  if (log_->closed) return SysError::other;
  if (faults().raw_mode_error != SysError::none) return faults().raw_mode_error;
  log_->raw_mode = true;
  return SysError::none;
}

SysError FakeInputFile::close() {
  ++log_->close_calls;
  if (log_->closed) return SysError::other;
  // The handle counts as closed even when a planned close_error is returned; a second close gets
  // SysError::other instead.
  log_->closed = true;
  log_->raw_mode = false;
  return faults().close_error;
}

FakeFileSystem::FakeFileSystem(std::optional<std::string> working_directory)
    : working_directory_(std::move(working_directory)) {
  // The root must exist from the start: the upward walk in add_entry ends only at a folder it can
  // find.
  entries_["/"] = std::make_shared<Entry>();
  if (working_directory_) add_folder(*working_directory_);
}

FakeFileSystem::~FakeFileSystem() = default;

// Makes the key used for every lookup: a relative path is joined to the working directory, or to
// the root if there is none, then repeated and trailing slashes go. With "/home" as working
// directory, "a//b/" becomes "/home/a/b". "." and ".." are kept as plain names. Normalising a
// result again changes nothing.
std::string FakeFileSystem::normalise(std::string_view path) const {
  std::string joined;
  if (path.empty() || path.front() != '/') joined = working_directory_.value_or("/") + "/";
  joined.append(path);
  std::string out;
  for (const char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void FakeFileSystem::set_current_directory(std::optional<std::string> path) {
  working_directory_ = std::move(path);
  if (working_directory_) add_folder(*working_directory_);
}

std::shared_ptr<FakeFileSystem::Entry> FakeFileSystem::find(const std::string& normalised) const {
  const auto it = entries_.find(normalised);
  return it == entries_.end() ? nullptr : it->second;
}

// An entry of the same kind is reused, keeping its inode and staying shared with open handles. One
// of another kind is replaced under a new inode, and everything below it goes too.
std::shared_ptr<FakeFileSystem::Entry> FakeFileSystem::add_entry(std::string_view path, int kind) {
  const std::string name = normalise(path);
  // Missing parent folders come first, so that a listing sees them.
  for (std::string folder = parent_of(name); !find(folder); folder = parent_of(folder)) {
    entries_[folder] = std::make_shared<Entry>();
  }
  auto entry = find(name);
  if (!entry || entry->kind != kind) {
    remove(name);
    entry = std::make_shared<Entry>();
    entry->kind = kind;
    entry->inode = ++last_inode_;
    entries_[name] = entry;
  }
  return entry;
}

void FakeFileSystem::add_folder(std::string_view path) {
  if (auto entry = find(normalise(path)); entry && entry->kind == folder_kind) return;
  add_entry(path, folder_kind);
}

// Adding a file again replaces its bytes and clears its faults, also for handles already open on
// it. The returned reference lasts as long as the entry does.
FileFaults& FakeFileSystem::add_file(std::string_view path, std::string_view bytes) {
  auto entry = add_entry(path, file_kind);
  entry->bytes.assign(bytes);
  entry->faults = {};
  return entry->faults;
}

FileFaults& FakeFileSystem::add_device(std::string_view path, std::string_view bytes) {
  auto entry = add_entry(path, device_kind);
  entry->bytes.assign(bytes);
  entry->faults = {};
  return entry->faults;
}

FileFaults& FakeFileSystem::faults(std::string_view path) {
  auto entry = find(normalise(path));
  if (!entry || entry->kind == folder_kind) throw std::logic_error("FakeFileSystem: no file " + std::string(path));
  return entry->faults;
}

void FakeFileSystem::remove(std::string_view path) {
  const std::string name = normalise(path);
  // The root stays, since the parent walks rely on it.
  if (name == "/") return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == name || is_under(it->first, name)) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// The failure is tied to the normalised path, not to an entry, so it can be planned for a path
// that does not exist and it outlasts remove(). SysError::none lifts it.
void FakeFileSystem::fail_open(std::string_view path, SysError error) {
  const std::string name = normalise(path);
  if (error == SysError::none) {
    open_failures_.erase(name);
  } else {
    open_failures_[name] = error;
  }
}

void FakeFileSystem::fail_list(std::string_view path, SysError error) {
  const std::string name = normalise(path);
  if (error == SysError::none) {
    list_failures_.erase(name);
  } else {
    list_failures_[name] = error;
  }
}

std::vector<std::string> FakeFileSystem::opened_paths() const {
  std::vector<std::string> paths;
  for (const auto& h : handles_) paths.push_back(h->path);
  return paths;
}

std::size_t FakeFileSystem::open_handles() const {
  // Handles destroyed without being closed are not counted here; their logs show dropped_open
  // instead.
  return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(),
                                                [](const auto& h) { return !h->closed && !h->dropped_open; }));
}

std::optional<std::string> FakeFileSystem::current_directory(std::optional<char> drive) {
  if (!drive) return working_directory_;
  const auto it = drive_directories_.find(*drive);
  if (it == drive_directories_.end()) return std::nullopt;
  return it->second;
}

void FakeFileSystem::set_drive_directory(char drive, std::optional<std::string> path) {
  if (path) {
    drive_directories_[drive] = std::move(*path);
  } else {
    drive_directories_.erase(drive);
  }
}

bool FakeFileSystem::exists(const std::string& path) { return find(normalise(path)) != nullptr; }

// Checks each parent up to the root, so a path below a file or device is refused just like one
// below a missing folder.
SysError FakeFileSystem::folder_refusal(const std::string& normalised) const {
  if (normalised == "/") return SysError::none;
  for (std::string folder = parent_of(normalised);; folder = parent_of(folder)) {
    const auto entry = find(folder);
    if (!entry || entry->kind != folder_kind) return SysError::path_not_found;
    if (folder == "/") return SysError::none;
  }
}

SysError FakeFileSystem::list_directory(const std::string& path, std::vector<std::string>& names) {
  const std::string name = normalise(path);
  if (const auto it = list_failures_.find(name); it != list_failures_.end()) return it->second;
  const auto entry = find(name);
  if (!entry || entry->kind != folder_kind || folder_refusal(name) != SysError::none) {
    return SysError::path_not_found;
  }
  // Cleared only on success; on an error the caller's list is left as it was.
  names.clear();
  for (const auto& [child, e] : entries_) {
    // The root is its own parent and would otherwise be listed inside itself. Only direct children
    // match.
    if (child != "/" && parent_of(child) == name) names.push_back(child.substr(child.rfind('/') + 1));
  }
  return SysError::none;
}

SysError FakeFileSystem::open_for_reading(const std::string& path, std::unique_ptr<InputFile>& file) {
  return open_entry(path, file, false);
}

SysError FakeFileSystem::open_program(const std::string& path, std::unique_ptr<InputFile>& file) {
  return open_entry(path, file, true);
}

SysError FakeFileSystem::open_entry(const std::string& path, std::unique_ptr<InputFile>& file, bool regular_only) {
  // Records the path as the caller gave it, even if the open fails, whereas opened_paths() holds
  // normalised paths of successful opens only.
  open_attempts_.push_back(path);
  const std::string name = normalise(path);
  if (const auto it = open_failures_.find(name); it != open_failures_.end()) return it->second;
  // Checked before the entry itself, so a missing parent gives path_not_found and only a missing
  // last name gives not_found.
  if (const SysError e = folder_refusal(name); e != SysError::none) return e;
  const auto entry = find(name);
  if (!entry) return SysError::not_found;
  // Folders can't be opened at all, and open_program also turns devices away.
  if (entry->kind == folder_kind || (regular_only && entry->kind != file_kind)) return SysError::access;
  auto log = std::make_shared<HandleLog>();
  log->path = name;
  handles_.push_back(log);
  file = std::make_unique<FakeInputFile>(entry, std::move(log), entry->kind == device_kind);
  return SysError::none;
}

FileIdentity FakeFileSystem::identity_of(std::string_view path) const {
  const auto entry = find(normalise(path));
  // A missing path gets inode 0, which entries made by add_entry under their own name never have,
  // as their numbers start at 1.
  return FileIdentity{1, entry ? entry->inode : 0};
}

}  // namespace cb::platform
