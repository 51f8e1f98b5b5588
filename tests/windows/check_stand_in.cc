// Stands in for the register program CHECK.EXE in the Windows build's
// tests: writes its arguments to check.ran (one a line), its working folder
// to check.cwd and the variable CHECK_PROBE to check.env, then ends with the
// status in CHECK_STATUS (0 when unset). With CHECK_WAIT_FOR set it first
// touches check.waiting and waits until that file is there, deaf to Ctrl+C
// but noting it in check.ctrl_c.
//
// Other roles, by the first argument:
//   --copy-input FILE      a printer command: standard input appended to FILE,
//                          then the same status; deaf to Ctrl+C, so that it
//                          takes what the listing writes after one.
//   --copy-slowly FILE     the same, 4 KiB each 10 ms: slower than a listing,
//                          fast enough for the second of patience.
//   --hold FILE            opens FILE sharing nothing, touches FILE.held,
//                          and keeps it until FILE.release is there.
//   --run FILE PROGRAM...  starts PROGRAM in this console, waits for it and
//                          writes its exit status to FILE: a Windows caller
//                          that sees the whole 32-bit status. It outlives a
//                          Ctrl+C by a handler of its own, which the program
//                          does not inherit.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

int chosen_status() {
  const char* status = std::getenv("CHECK_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}

BOOL WINAPI stay(DWORD) { return TRUE; }

void touch(const char* name) {
  if (std::FILE* f = std::fopen(name, "wb")) std::fclose(f);
}

BOOL WINAPI note_ctrl_c(DWORD) {
  touch("check.ctrl_c");
  return TRUE;
}

void wait_for(const char* name) {
  ::SetConsoleCtrlHandler(note_ctrl_c, TRUE);
  touch("check.waiting");
  while (::GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
}

int copy_input(const char* name, bool slowly) {
  ::SetConsoleCtrlHandler(stay, TRUE);
  _setmode(_fileno(stdin), _O_BINARY);
  std::FILE* out = std::fopen(name, "ab");
  if (out == nullptr) return 2;
  char buffer[4096];
  const std::size_t step = slowly ? 4096 : sizeof buffer;
  for (;;) {
    const std::size_t count = std::fread(buffer, 1, step, stdin);
    if (count == 0) break;
    std::fwrite(buffer, 1, count, out);
    std::fflush(out);
    if (slowly) ::Sleep(10);
  }
  std::fclose(out);
  return chosen_status();
}

int hold(const std::string& name) {
  HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  touch((name + ".held").c_str());
  while (::GetFileAttributesA((name + ".release").c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
  ::CloseHandle(file);
  return 0;
}

int run(const char* note, int argc, char** argv) {
  ::SetConsoleCtrlHandler(stay, TRUE);
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION started{};
  if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &started) == 0) {
    return 2;
  }
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  if (std::FILE* out = std::fopen(note, "wb")) {
    std::fprintf(out, "%lu\n", static_cast<unsigned long>(status));
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--copy-input") == 0) return copy_input(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--copy-slowly") == 0) return copy_input(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--run") == 0) return run(argv[2], argc - 3, argv + 3);
  if (const char* go = std::getenv("CHECK_WAIT_FOR")) wait_for(go);
  if (std::FILE* ran = std::fopen("check.ran", "wb")) {
    for (int i = 1; i < argc; ++i) std::fprintf(ran, "%s\n", argv[i]);
    std::fclose(ran);
  }
  char folder[4096];
  if (_getcwd(folder, sizeof folder) != nullptr) {
    if (std::FILE* cwd = std::fopen("check.cwd", "wb")) {
      std::fprintf(cwd, "%s\n", folder);
      std::fclose(cwd);
    }
  }
  if (const char* probe = std::getenv("CHECK_PROBE")) {
    if (std::FILE* env = std::fopen("check.env", "wb")) {
      std::fprintf(env, "%s\n", probe);
      std::fclose(env);
    }
  }
  return chosen_status();
}
