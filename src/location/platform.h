// The platform this library is compiled for, as the compiler tells it, so
// that the unit's sources build for any of its platforms with nothing
// generated beside them.
#ifndef OSTREL_PLATFORM_H
#define OSTREL_PLATFORM_H

#if defined(_WIN32)
// The platform's folder under "binaries" in an unpacked unit.
constexpr char platformFolder[] = "win64";
// The platform's path separator; only its first character is used.
constexpr char pathSeparator[] = "\\";
#elif defined(__aarch64__)
constexpr char platformFolder[] = "aarch64-linux";
constexpr char pathSeparator[] = "/";
#else
constexpr char platformFolder[] = "linux64";
constexpr char pathSeparator[] = "/";
#endif

#endif
