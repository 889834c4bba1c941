/*
 * Gives tests a temporary folder with small file helpers, and a scoped change of working
 * directory. The constructor creates the folder on disk, the helpers resolve names against it, and
 * the destructor deletes the tree. Reading treats a missing file as a normal result, while a
 * folder that cannot be created or entered throws.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/spare_files.h"

namespace fs = std::filesystem;

TScratchFolder::TScratchFolder(std::string_view aPrefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + std::string(aPrefix) + "-XXXXXX";
  // mkdtemp overwrites the six X in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  fRoot = pattern;
}

TScratchFolder::~TScratchFolder() {
  // Presence alone counts: an empty value also keeps the folder.
  if (std::getenv("BORVAN_KEEP_TEST_DATA") != nullptr) return;
  std::error_code ignored;
  fs::remove_all(fRoot, ignored);
}

std::optional<std::string> TScratchFolder::ReadFile(const std::string& aRelative) const {
  if (!fs::is_regular_file(Path(aRelative))) return std::nullopt;
  std::ifstream in(Path(aRelative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> TScratchFolder::ReadLines(const std::string& aRelative) const {
  std::vector<std::string> lines;
  std::optional<std::string> text = ReadFile(aRelative);
  if (!text) return lines;
  std::size_t start = 0;
  // A final line end adds no empty line, but blank lines inside are kept: "a", a blank line and
  // "b" give three entries.
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string TScratchFolder::WriteFile(const std::string& aRelative, const std::string& aContent) const {
  const std::string path = Path(aRelative);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << aContent;
  return path;
}

bool TScratchFolder::Exists(const std::string& aRelative) const {
  return fs::exists(Path(aRelative));
}

void TScratchFolder::Remove(const std::string& aRelative) const {
  std::error_code ignored;
  fs::remove(Path(aRelative), ignored);
}

std::vector<std::string> TScratchFolder::ListFiles(const std::string& aRelativeFolder) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing folder yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(Path(aRelativeFolder), ec))
    if (entry.is_regular_file() && !platform::IsSpareFileName(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TScopedWorkingDirectory::TScopedWorkingDirectory(const std::string& aFolder)
    : fPrevious(fs::current_path().string()) {
  fs::current_path(aFolder);
}

TScopedWorkingDirectory::~TScopedWorkingDirectory() {
  std::error_code ignored;
  // The working directory belongs to the whole process; the error code keeps the destructor from
  // throwing if the old folder is gone.
  fs::current_path(fPrevious, ignored);
}
