// A name is taken apart by the system's rules first ("." and ".." are
// text), then each of its components is looked up in its folder, since
// this file system tells upper from lower case and the names do not.
#include "output/file_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bytes/bytes.h"
#include "errors/error.h"

namespace cb::output {

namespace {

constexpr std::string_view forbidden = "\"+,:;<=>[]|*?";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string upper_cased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), bytes::ascii_upper);
  return result;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bytes::ascii_upper(a[i]) != bytes::ascii_upper(b[i])) return false;
  }
  return true;
}

std::string joined(const std::string& folder, std::string_view entry) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(entry);
  return path;
}

// One component of the path: the working directory's are used as they are,
// the name's are looked up.
struct Component {
  std::string text;
  bool from_name = false;
};

void check_component(std::string_view component) {
  for (char c : component) {
    if (static_cast<unsigned char>(c) < bytes::blank || forbidden.find(c) != std::string_view::npos) {
      errors::raise_fatal_error(errors::bad_file_name);
    }
  }
  if (std::count(component.begin(), component.end(), '.') > 1) {
    errors::raise_fatal_error(errors::bad_file_name);
  }
}

// The entry of `folder` that a component names: the upper-cased spelling,
// then the spelling as written, then the first entry in byte order equal to
// it without regard to case. A missing file keeps the upper-cased spelling,
// so that opening it reports the missing file.
std::string look_up(platform::FileSystem& files, const std::string& folder, const std::string& written,
                    bool is_file) {
  const std::string upper_spelling = upper_cased(written);
  // A missing folder is then the open's own "Path not found".
  if (files.finds_names_without_case()) return upper_spelling;
  if (files.exists(joined(folder, upper_spelling))) return upper_spelling;
  if (written != upper_spelling && files.exists(joined(folder, written))) return written;
  std::vector<std::string> names;
  const platform::SysError refusal = files.list_directory(folder, names);
  if (refusal == platform::SysError::name_too_long) errors::raise_fatal_error(errors::bad_file_name);
  if (refusal == platform::SysError::none) {
    std::optional<std::string> first;
    for (const std::string& entry : names) {
      if (equal_ignoring_case(entry, written) && (!first || entry < *first)) first = entry;
    }
    if (first) return *first;
  }
  if (is_file) return upper_spelling;
  errors::raise_fatal_error(errors::path_not_found);
}

// `system_path`: the working directory as the system gives it, where only a
// slash separates and a backslash is a byte of a folder's name.
void split_into(std::string_view text, bool system_path, std::vector<std::string>& parts) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && !(system_path ? text[end] == '/' : is_separator(text[end]))) ++end;
    // Repeated and trailing separators name nothing.
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// The length of a directory's root: "" of "/home", "C:" of "C:/DATA",
// "//server/share" of a network folder; ".." never climbs above it.
std::size_t root_length(std::string_view directory) {
  if (directory.starts_with("//")) {
    std::size_t end = directory.find('/', 2);
    if (end != std::string_view::npos) end = directory.find('/', end + 1);
    return end == std::string_view::npos ? directory.size() : end;
  }
  const std::size_t slash = directory.find('/');
  return slash == std::string_view::npos ? directory.size() : slash;
}

}  // namespace

std::string resolve_file_name(platform::FileSystem& files, std::string_view name) {
  // A drive letter picks the drive; a system without drives has none of them.
  std::optional<char> drive;
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') {
    drive = bytes::ascii_upper(name[0]);
    name.remove_prefix(2);
  }

  std::string root;
  std::vector<Component> path;
  const bool relative = name.empty() || !is_separator(name.front());
  if (relative || drive) {
    const std::optional<std::string> directory = files.current_directory(drive);
    if (!directory) errors::raise_fatal_error(errors::device_unavailable);
    const std::size_t root_end = root_length(*directory);
    root = directory->substr(0, root_end);
    if (relative) {
      std::vector<std::string> parts;
      split_into(std::string_view(*directory).substr(root_end), true, parts);
      for (std::string& part : parts) path.push_back({std::move(part), false});
    }
  }

  std::vector<std::string> parts;
  split_into(name, false, parts);
  for (std::string& part : parts) {
    check_component(part == "." || part == ".." ? std::string_view{} : std::string_view{part});
    if (part == ".") continue;
    if (part == "..") {
      if (path.empty()) errors::raise_fatal_error(errors::bad_file_name);
      path.pop_back();
      continue;
    }
    path.push_back({std::move(part), true});
  }

  std::string resolved = root + "/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Component& component = path[i];
    const bool is_file = i + 1 == path.size();
    if (component.from_name) {
      resolved = joined(resolved, look_up(files, resolved, component.text, is_file));
    } else {
      resolved = joined(resolved, component.text);
    }
  }
  return resolved;
}

}  // namespace cb::output
