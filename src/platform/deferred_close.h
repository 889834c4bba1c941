#pragma once
// Closes file descriptors on a background thread. A file replaced by a rename stays allocated while a
// descriptor on it is open; closing that descriptor later frees its blocks (on a disk mounted with
// online discard, a synchronous trim of the device) away from the request that replaced it.

namespace platform {

// Hands fd over to the background closer; closes it at once when too many are already waiting.
void CloseLater(int fd);
// Waits until every descriptor handed over so far is closed.
void DrainDeferredCloses();

}  // namespace platform
