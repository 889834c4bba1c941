#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

class TFiles;

// Largest text file LoadLines accepts; anything bigger is refused rather than read into memory.
inline constexpr std::size_t CONST_TEXT_FILE_MAX_BYTES = 64u * 1024u * 1024u;

// Cuts a text into lines on CR LF, LF or CR. A last line without a line end counts; a final line end
// adds no empty line; an empty text gives no line.
std::vector<std::string> SplitLines(std::string_view text);

// Reads the whole file at `path` (a regular file of at most CONST_TEXT_FILE_MAX_BYTES) and cuts it
// with SplitLines into `lines`. Fails, with `lines` emptied, when the file cannot be read.
// Read through files, as their open transaction sees it.
TStatus LoadLines(TFiles& files, const std::string& path, std::vector<std::string>& lines);
// True when `path` names an existing regular file (not a folder) for files.
bool RegularFileExists(TFiles& files, const std::string& path);

}  // namespace platform
