// Stands in for the register program that the listings hand over to: says
// where it was started and with what.
#include <windows.h>

#include <cstdio>

int main() {
  wchar_t folder[MAX_PATH] = L"";
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  const wchar_t* line = ::GetCommandLineW();
  std::printf("check: started in %ls as process %lu with the command line: %ls\n", folder,
              static_cast<unsigned long>(::GetCurrentProcessId()), line);
  return 0;
}
