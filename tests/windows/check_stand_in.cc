// Stands in for the register program CHECK.EXE in the Windows build's
// tests: writes its arguments to check.ran (one a line), its working folder
// to check.cwd and the variable CHECK_PROBE to check.env, then ends with the
// status in CHECK_STATUS (0 when unset).
//
// With the arguments --copy-input FILE it is a printer command instead:
// its standard input appended to FILE, then the same status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <direct.h>

int main(int argc, char** argv) {
  const char* status = std::getenv("CHECK_STATUS");
  if (argc == 3 && std::strcmp(argv[1], "--copy-input") == 0) {
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* out = std::fopen(argv[2], "ab");
    if (out == nullptr) return 2;
    char buffer[4096];
    for (;;) {
      const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin);
      if (count == 0) break;
      std::fwrite(buffer, 1, count, out);
    }
    std::fclose(out);
    return status != nullptr ? std::atoi(status) : 0;
  }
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
  return status != nullptr ? std::atoi(status) : 0;
}
