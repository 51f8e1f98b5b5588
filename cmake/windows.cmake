# The Windows build's own settings: linked statically (no MinGW DLL beside
# the programs), the hardening that fits PE, and Windows 10 as the oldest
# system.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
add_compile_options(-fstack-protector-strong)
add_link_options(-static -fstack-protector-strong
                 LINKER:--dynamicbase,--nxcompat,--high-entropy-va)
