/*
 * Turns a document code into a file path, or into nothing when the code is not a plain file name.
 */
#include "server/document_files.h"

bool IsSingleFileNameComponent(const std::string& aName) {
  if (aName.empty() || aName == "." || aName == "..") return false;
  // The explicit length 4 keeps the NUL in the searched set.
  return aName.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::optional<std::string> DocumentFilePath(const std::string& aFolder, const std::string& aCode) {
  if (!IsSingleFileNameComponent(aCode)) return std::nullopt;
  return aFolder + aCode + ".db";
}
