/*
 * Gives the fuzz targets one process-wide environment and the helpers that feed inputs into it.
 * PrepareProcess has to run first: it moves the process into a scratch folder, where the relative
 * paths of WriteFile then resolve, and puts the file system without flushes behind the shared
 * FuzzFiles object. ForgetNotices empties the notices and the trace memo, which otherwise carry
 * over from one input to the next.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/ltrace_unit.h"
#include "platform/files.h"
#include "platform/operator_notices.h"

namespace fuzz_support {

namespace {

// The real file system without its flushes to the disk: the scratch folder need not survive a
// crash, and an fsync per input would make the fuzzer a hundred times slower.
class TNoSyncFileSystem : public platform::TFileSystem {
 public:
  // The caller's last argument is ignored and false passed on, which is what leaves out the flush.
  platform::TStatus WriteFile(const std::string& path, std::string_view content, bool) override {
    return fReal.WriteFile(path, content, false);
  }
  platform::TStatus AppendFile(const std::string& path, std::string_view content, bool) override {
    return fReal.AppendFile(path, content, false);
  }
  platform::TStatus ReadFile(const std::string& path, std::string& content) override {
    return fReal.ReadFile(path, content);
  }
  std::optional<std::uint64_t> FileSize(const std::string& path) override { return fReal.FileSize(path); }
  // Reports success without touching the disk, so callers carry on as after a real sync.
  platform::TStatus SyncFolder(const std::string&) override { return platform::TStatus::Ok(); }
  platform::TStatus RenameFile(const std::string& from, const std::string& to) override {
    return fReal.RenameFile(from, to);
  }
  platform::TStatus RemoveFile(const std::string& path) override { return fReal.RemoveFile(path); }
  bool FileExists(const std::string& path) override { return fReal.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return fReal.DirectoryExists(path); }
  platform::TStatus CreateDirectory(const std::string& path) override { return fReal.CreateDirectory(path); }
  std::vector<std::string> ListFileNames(const std::string& folder) override {
    return fReal.ListFileNames(folder);
  }
  std::uint64_t NameCount(const std::string& path) override { return fReal.NameCount(path); }
  platform::TStatus LinkFile(const std::string& from, const std::string& to) override {
    return fReal.LinkFile(from, to);
  }

 private:
  platform::TFileSystem& fReal = platform::RealFileSystem();
};

}  // namespace

void PrepareProcess() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  // The process id keeps fuzzers running side by side out of each other's folders; a leftover
  // folder with the same id is removed next.
  const fs::path scratch = fs::temp_directory_path() / ("borvan_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  for (const char* folder : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    fs::create_directories(scratch / "Data" / folder);
  fs::current_path(scratch);
  // The handler captures nothing, so it finds the folder through the working directory. The prefix
  // check keeps it from deleting another folder if the directory has changed, and the error codes
  // keep exceptions from escaping during exit.
  std::atexit([] {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (!ec && here.filename().string().rfind("borvan_fuzz_", 0) == 0) {
      fs::current_path(here.parent_path(), ec);
      fs::remove_all(here, ec);
    }
  });
  // Static, because FuzzFiles goes on using it after this function returns.
  static TNoSyncFileSystem noSync;
  FuzzFiles().UseSystem(noSync);
  platform::OperatorNotices().SetPrintOnStandardError(false);
  CreateTrace_Form();
}

platform::TFiles& FuzzFiles() {
  static platform::TFiles files;
  return files;
}

// Empty pieces are kept: "a", NUL, NUL, "b" gives "a", "" and "b". Empty input gives one empty
// piece, so callers may read the first piece unchecked.
std::vector<std::string> Pieces(std::string_view input) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = input.find('\0', start);
    pieces.emplace_back(
        input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return pieces;
}

// Creates no folders: the parent must already exist. Binary mode keeps the input's bytes
// unchanged.
void WriteFile(const std::string& relative, std::string_view content) {
  std::ofstream out(relative, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void ForgetNotices() {
  platform::OperatorNotices().AcknowledgeAll();
  if (Trace_Form != nullptr) Trace_Form->Trace_Memo.Clear();
}

}  // namespace fuzz_support
