#pragma once

#include <QtGlobal>

#include <array>

// The four bytes that open every encrypted file: "XR", the version digit "4" and "_".
inline constexpr std::array<char, 4> kFileHeader { 'X', 'R', '4', '_' };
inline constexpr qint64 kHeaderSize = 4;

enum class HeaderCheck { Accepted, NotEncrypted, UnrecognizedVersion };

// Judges the first bytes of a file (as many as it has, up to four). The fourth byte is
// never examined.
[[nodiscard]] HeaderCheck checkHeader(const char* bytes, qint64 available);
