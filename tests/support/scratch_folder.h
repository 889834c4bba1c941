#pragma once
// Folders of one's own for a test, and a working directory entered for the life of an object.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A new empty folder made by mkdtemp under $TMPDIR (or /tmp), so that tests run side by side under
// `ctest -j` never share one; removed with its content when the object goes, unless the environment
// variable BORVAN_KEEP_TEST_DATA is set. Relative paths given to its methods start at the folder.
class TScratchFolder {
 public:
  explicit TScratchFolder(std::string_view aPrefix = "borvan-test");
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Root() const { return fRoot; }
  std::string Path(const std::string& aRelative) const { return fRoot + "/" + aRelative; }
  // Nothing when the file is missing.
  std::optional<std::string> ReadFile(const std::string& aRelative) const;
  // The file's lines without their CR LF / LF ends; empty when the file is missing.
  std::vector<std::string> ReadLines(const std::string& aRelative) const;
  // Writes the file whole, creating its folders; returns its path.
  std::string WriteFile(const std::string& aRelative, const std::string& aContent) const;
  bool Exists(const std::string& aRelative) const;
  void Remove(const std::string& aRelative) const;
  // Names of the files of a folder, sorted; the spares that keep replaced files' disk space (no data) are
  // left out.
  std::vector<std::string> ListFiles(const std::string& aRelativeFolder) const;

 private:
  std::string fRoot;
};

// Changes the working directory for the life of the object (the server and its subsystems work on
// ./Data/).
class TScopedWorkingDirectory {
 public:
  explicit TScopedWorkingDirectory(const std::string& aFolder);
  ~TScopedWorkingDirectory();
  TScopedWorkingDirectory(const TScopedWorkingDirectory&) = delete;
  TScopedWorkingDirectory& operator=(const TScopedWorkingDirectory&) = delete;

 private:
  std::string fPrevious;
};
