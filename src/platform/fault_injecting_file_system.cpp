#include "platform/fault_injecting_file_system.h"

#include <cerrno>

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
  errno = EIO;
  return true;
}

bool TFaultInjectingFileSystem::Crashed() {
  ++fChangeCount;
  if (fChangesBeforeCrash < 0 || fChangeCount <= fChangesBeforeCrash) return false;
  errno = EIO;
  return true;
}

bool TFaultInjectingFileSystem::WriteWithFaults(const std::string& path, std::string_view content, bool sync,
                                                TWriteKind kind) {
  const auto write = [&](std::string_view part) {
    switch (kind) {
      case TWriteKind::Append:
        return fBase.AppendFile(path, part, sync);
      case TWriteKind::InPlace:
        return fBase.WriteInPlace(path, part, sync);
      case TWriteKind::Replace:
        break;
    }
    return fBase.WriteFile(path, part, sync);
  };
  if (ShouldFail(kind == TWriteKind::Append ? TOperation::Append : TOperation::Write)) return false;
  if (Crashed()) {
    if (!fTornWriteDone) write(content.substr(0, content.size() / 2));
    fTornWriteDone = true;
    errno = EIO;
    return false;
  }
  if (content.size() > fDiskRoom) {
    write(content.substr(0, fDiskRoom));
    errno = ENOSPC;
    return false;
  }
  return write(content);
}

bool TFaultInjectingFileSystem::WriteFile(const std::string& path, std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::Replace);
}

bool TFaultInjectingFileSystem::AppendFile(const std::string& path, std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::Append);
}

bool TFaultInjectingFileSystem::WriteInPlace(const std::string& path, std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::InPlace);
}

std::optional<std::string> TFaultInjectingFileSystem::ReadWholeFile(const std::string& path) {
  if (ShouldFail(TOperation::Read)) return std::nullopt;
  return fBase.ReadWholeFile(path);
}

bool TFaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  if (ShouldFail(TOperation::SyncFolder) || Crashed()) return false;
  return fBase.SyncFolder(folder);
}

bool TFaultInjectingFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (ShouldFail(TOperation::Rename) || Crashed()) return false;
  return fBase.RenameFile(from, to);
}

bool TFaultInjectingFileSystem::RemoveFile(const std::string& path) {
  if (ShouldFail(TOperation::Remove) || Crashed()) return false;
  return fBase.RemoveFile(path);
}

bool TFaultInjectingFileSystem::CreateDirectory(const std::string& path) {
  if (ShouldFail(TOperation::CreateDirectory) || Crashed()) return false;
  return fBase.CreateDirectory(path);
}

bool TFaultInjectingFileSystem::LinkFile(const std::string& from, const std::string& to) {
  if (ShouldFail(TOperation::Link) || Crashed()) return false;
  return fBase.LinkFile(from, to);
}

}  // namespace platform
