#pragma once
// Files replaced by a rename stay allocated while a descriptor on them is open. The descriptors are
// kept here and closed once the reply of the request has been queued, so that freeing the old file's
// blocks (on a disk mounted with online discard, a synchronous trim of the device) is not part of the
// request's own path.

namespace platform {

// Keeps fd to be closed by CloseReleasedFiles; closes it at once when too many are already waiting.
// Safe from any thread.
void CloseLater(int fd);
// Closes every descriptor kept so far.
void CloseReleasedFiles();
// Hands every descriptor kept so far to a thread of its own that closes them: freeing a replaced index
// of tens of MB takes milliseconds that the event loop should spend answering.
void CloseReleasedFilesInBackground();

}  // namespace platform
