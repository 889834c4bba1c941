/*
 * Wraps another file system and answers chosen calls with an error instead of forwarding them.
 * Writes and appends pass through WriteWithFaults, which applies a planned failure first, then a
 * crash, then a full disk, and in the last two cases may store a part of the content. The other
 * changes make the first two checks themselves, while reads and permission changes make only the
 * first. A planned failure returns before the change counter moves, so it does not bring a crash
 * nearer.
 */
#include "platform/fault_injecting_file_system.h"

#include <algorithm>
#include <cerrno>

namespace platform {

// Includes the calls that were made to fail. An operation that was not called yet has no entry and
// gives 0.
int TFaultInjectingFileSystem::Calls(TOperation op) const {
  auto it = fCalls.find(op);
  return it == fCalls.end() ? 0 : it->second;
}

// A positive count goes down by one per failure and a negative one stays. After FailNext(op, 2)
// two calls fail, and the third finds 0 and passes.
bool TFaultInjectingFileSystem::ShouldFail(TOperation op) {
  ++fCalls[op];
  auto it = fFailures.find(op);
  if (it == fFailures.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

// A negative limit means that no crash is planned. With a limit of 2 on a new object, changes 1
// and 2 pass and change 3 is the first to fail.
bool TFaultInjectingFileSystem::Crashed() {
  ++fChangeCount;
  return fChangesBeforeCrash >= 0 && fChangeCount > fChangesBeforeCrash;
}

TStatus TFaultInjectingFileSystem::WriteWithFaults(const std::string& path, std::string_view content,
                                                   bool sync, TWriteKind kind, std::uint64_t offset) {
  const auto write = [&](std::string_view part) {
    switch (kind) {
      case TWriteKind::At:
        // Cut short, the write leaves what lay beyond its part (the file is cut once the write is whole).
        if (part.size() < content.size()) {
          // The base's WriteAt would cut the file after the part, so the whole text is rebuilt and
          // rewritten. Storing "ab" at offset 4 of "12345678" gives "1234ab78"; a gap before the
          // offset is filled with zero bytes.
          std::string text = fBase.ReadWholeFile(path).value_or("");
          text.resize(std::max<std::size_t>(text.size(), static_cast<std::size_t>(offset) + part.size()),
                      '\0');
          text.replace(static_cast<std::size_t>(offset), part.size(), part);
          return fBase.WriteFile(path, text, sync);
        }
        return fBase.WriteAt(path, offset, part, sync);
      case TWriteKind::Append:
        return fBase.AppendFile(path, part, sync);
      case TWriteKind::InPlace:
        return fBase.WriteInPlace(path, part, sync);
      case TWriteKind::Replace:
        break;
    }
    return fBase.WriteFile(path, part, sync);
  };
  // Append has its own operation, while the three other kinds all count as Write.
  if (ShouldFail(kind == TWriteKind::Append ? TOperation::Append : TOperation::Write))
    return TStatus::FileError(path, EIO);
  if (Crashed()) {
    // Half is rounded down: of 5 bytes, 2 are stored.
    if (!fTornWriteDone && !content.empty()) write(content.substr(0, content.size() / 2)).IgnoreFailure();
    fTornWriteDone = true;
    return TStatus::FileError(path, EIO);
  }
  // The room is compared with the content of this call alone. With room for 10 bytes, a write of
  // 12 stores 10 and fails, and a write of 10 passes.
  if (content.size() > fDiskRoom) {
    write(content.substr(0, fDiskRoom)).IgnoreFailure();
    return TStatus::FileError(path, ENOSPC);
  }
  return write(content);
}

TStatus TFaultInjectingFileSystem::WriteFile(const std::string& path, std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::Replace);
}

TStatus TFaultInjectingFileSystem::AppendFile(const std::string& path, std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::Append);
}

TStatus TFaultInjectingFileSystem::WriteInPlace(const std::string& path, std::string_view content,
                                                bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::InPlace);
}

TStatus TFaultInjectingFileSystem::WriteAt(const std::string& path, std::uint64_t offset,
                                           std::string_view content, bool sync) {
  return WriteWithFaults(path, content, sync, TWriteKind::At, offset);
}

TStatus TFaultInjectingFileSystem::ListEntries(const std::string& folder,
                                               std::vector<TFolderEntry>& entries) {
  // Cleared before the planned failure, so a failed call leaves no entries of an earlier listing.
  entries.clear();
  if (ShouldFail(TOperation::Read)) return TStatus::FileError(folder, EIO);
  return fBase.ListEntries(folder, entries);
}

TStatus TFaultInjectingFileSystem::ReadFile(const std::string& path, std::string& content) {
  if (ShouldFail(TOperation::Read)) return TStatus::FileError(path, EIO);
  return fBase.ReadFile(path, content);
}

TStatus TFaultInjectingFileSystem::ReadPart(const std::string& path, std::uint64_t offset, std::size_t size,
                                            std::string& content) {
  if (ShouldFail(TOperation::Read)) return TStatus::FileError(path, EIO);
  return fBase.ReadPart(path, offset, size, content);
}

TStatus TFaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  if (ShouldFail(TOperation::SyncFolder) || Crashed()) return TStatus::FileError(folder, EIO);
  return fBase.SyncFolder(folder);
}

TStatus TFaultInjectingFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (ShouldFail(TOperation::Rename) || Crashed()) return TStatus::FileError(from, EIO);
  return fBase.RenameFile(from, to);
}

TStatus TFaultInjectingFileSystem::RemoveFile(const std::string& path) {
  if (ShouldFail(TOperation::Remove) || Crashed()) return TStatus::FileError(path, EIO);
  return fBase.RemoveFile(path);
}

TStatus TFaultInjectingFileSystem::CreateDirectory(const std::string& path) {
  if (ShouldFail(TOperation::CreateDirectory) || Crashed()) return TStatus::FileError(path, EIO);
  return fBase.CreateDirectory(path);
}

TStatus TFaultInjectingFileSystem::LinkFile(const std::string& from, const std::string& to) {
  if (ShouldFail(TOperation::Link) || Crashed()) return TStatus::FileError(to, EIO);
  return fBase.LinkFile(from, to);
}

// Not counted as a change, so it still reaches the base after a crash.
TStatus TFaultInjectingFileSystem::RestrictToOwner(const std::string& path) {
  if (ShouldFail(TOperation::Permissions)) return TStatus::FileError(path, EIO);
  return fBase.RestrictToOwner(path);
}

// Fails as a Write but leaves no half content: after a crash the file is not created at all.
TStatus TFaultInjectingFileSystem::CreatePrivateFile(const std::string& path, std::string_view content) {
  if (ShouldFail(TOperation::Write) || Crashed()) return TStatus::FileError(path, EIO);
  return fBase.CreatePrivateFile(path, content);
}

}  // namespace platform
