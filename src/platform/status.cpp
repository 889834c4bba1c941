#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

TStatus TStatus::FileError(const std::string& path, int error) {
  // A call that failed without saying why (errno 0) still failed: the status must not read as ok.
  return TStatus(path, error != 0 ? std::strerror(error) : "erreur d'ecriture");
}

TStatus TStatus::LastFileError(const std::string& path) {
  return FileError(path, errno);
}

}  // namespace platform
