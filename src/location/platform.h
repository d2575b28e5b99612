// The platform this library is compiled for, as the compiler tells it, so
// that the unit's sources build for any of its platforms with nothing
// generated beside them. Inline, so that every translation unit shares the
// one object that the inline nativeStyle refers to.
#ifndef OSTREL_PLATFORM_H
#define OSTREL_PLATFORM_H

#if defined(_WIN32)
// The platform's folder under "binaries" in an unpacked unit.
inline constexpr char platformFolder[] = "win64";
// The platform's path separator; only its first character is used.
inline constexpr char pathSeparator[] = "\\";
#elif defined(__aarch64__)
inline constexpr char platformFolder[] = "aarch64-linux";
inline constexpr char pathSeparator[] = "/";
#else
inline constexpr char platformFolder[] = "linux64";
inline constexpr char pathSeparator[] = "/";
#endif

#endif
