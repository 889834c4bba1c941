#include "platform/fault_injecting_file_system.h"

namespace platform {

int TFaultInjectingFileSystem::Calls(TOperation op) const {
  auto it = fCalls.find(op);
  return it == fCalls.end() ? 0 : it->second;
}

bool TFaultInjectingFileSystem::ShouldFail(TOperation op) {
  ++fCalls[op];
  auto it = fFailures.find(op);
  if (it == fFailures.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

bool TFaultInjectingFileSystem::WriteFile(const std::string& path, std::string_view content, bool sync) {
  if (ShouldFail(TOperation::Write)) return false;
  if (content.size() > fDiskRoom) {
    fBase.WriteFile(path, content.substr(0, fDiskRoom), sync);
    return false;
  }
  return fBase.WriteFile(path, content, sync);
}

bool TFaultInjectingFileSystem::AppendFile(const std::string& path, std::string_view content, bool sync) {
  if (ShouldFail(TOperation::Append)) return false;
  if (content.size() > fDiskRoom) {
    fBase.AppendFile(path, content.substr(0, fDiskRoom), sync);
    return false;
  }
  return fBase.AppendFile(path, content, sync);
}

std::optional<std::string> TFaultInjectingFileSystem::ReadWholeFile(const std::string& path) {
  if (ShouldFail(TOperation::Read)) return std::nullopt;
  return fBase.ReadWholeFile(path);
}

bool TFaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  if (ShouldFail(TOperation::SyncFolder)) return false;
  return fBase.SyncFolder(folder);
}

bool TFaultInjectingFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (ShouldFail(TOperation::Rename)) return false;
  return fBase.RenameFile(from, to);
}

bool TFaultInjectingFileSystem::RemoveFile(const std::string& path) {
  if (ShouldFail(TOperation::Remove)) return false;
  return fBase.RemoveFile(path);
}

bool TFaultInjectingFileSystem::CreateDirectory(const std::string& path) {
  if (ShouldFail(TOperation::CreateDirectory)) return false;
  return fBase.CreateDirectory(path);
}

}  // namespace platform
