#pragma once
// Shared by the fuzz targets: a quiet messenger and a private scratch folder that holds ./Data/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace fuzz_support {

// Once per process: reports go nowhere visible (no standard error, no trace file in the source tree),
// and the working directory becomes a fresh scratch folder with Data/ and its document folders.
void PrepareProcess();

// The input as text.
inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each NUL byte: several texts from one input (datagrams, paths, lines).
std::vector<std::string> Pieces(std::string_view input);

// Writes the file (relative to the scratch folder), replacing it.
void WriteFile(const std::string& relative, std::string_view content);

// The files every target reads and writes through (the scratch folder, without flushes).
platform::TFiles& FuzzFiles();

// Drops the pending operator notices that the input may have provoked (they are bounded anyway).
void ForgetNotices();

}  // namespace fuzz_support
