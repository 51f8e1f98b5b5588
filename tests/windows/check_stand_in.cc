// Stands in for the register program CHECK.EXE in the Windows build's
// tests: writes its arguments to check.ran (one a line), its working folder
// to check.cwd and the variable CHECK_PROBE to check.env, then ends with the
// status in CHECK_STATUS (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <direct.h>

int main(int argc, char** argv) {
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
  const char* status = std::getenv("CHECK_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
