/*
 * Runs two functions at once, one on a new thread, and returns after both have ended.
 */
#include "platform/run_beside.h"

#include <exception>
#include <thread>

namespace platform {

void RunBeside(const std::function<void()>& aBeside, const std::function<void()>& aHere) {
  std::exception_ptr besideError;
  std::exception_ptr hereError;
  {
    std::jthread beside([&aBeside, &besideError] {
      try {
        aBeside();
      } catch (...) {
        besideError = std::current_exception();
      }
    });
    try {
      aHere();
    } catch (...) {
      hereError = std::current_exception();
    }
  }  // joined here
  // Thrown only after the join; if both functions failed, the calling thread's exception wins and
  // the other is dropped.
  if (hereError) std::rethrow_exception(hereError);
  if (besideError) std::rethrow_exception(besideError);
}

}  // namespace platform
