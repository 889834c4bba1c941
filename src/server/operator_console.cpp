/*
 * A detached thread reads bytes from the descriptor, cuts them into lines and posts each one to
 * the event loop, where RunLine trims it and hands it to the window. The thread and the posted
 * steps share one TShared, whose mutex and fOpen flag stop both from using the loop or the window
 * once the console is destroyed.
 */
#include "server/operator_console.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/service_manager.h"
#include "server/borvan_server_unit.h"

// What the reader thread and the loop share: the thread only reads and posts; the window is touched
// on the loop alone, and only while the console exists.
struct TOperatorConsole::TShared {
  std::mutex fMutex;
  bool fOpen = true;
  asio::io_context* fIo;
  TBorvanServer_Form* fForm;
};

TOperatorConsole::TOperatorConsole(asio::io_context& io, TBorvanServer_Form& form, int fd)
    : fShared(std::make_shared<TShared>()), fFd(fd) {
  fShared->fIo = &io;
  fShared->fForm = &form;
}

TOperatorConsole::~TOperatorConsole() {
  std::lock_guard<std::mutex> lock(fShared->fMutex);
  fShared->fOpen = false;
}

void TOperatorConsole::Start() {
  // The thread holds the shared state and not this, because it may still be blocked in read after
  // the console is gone.
  std::shared_ptr<TShared> shared = fShared;
  const int fd = fFd;
  std::thread([shared, fd] {
    std::string line;
    bool overlong = false;
    char buffer[512];
    while (true) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // A last line without a newline is still run at the end of the input, but not after a read
        // error.
        if (got == 0 && !line.empty() && !overlong) {
          std::lock_guard<std::mutex> lock(shared->fMutex);
          if (shared->fOpen)
            asio::post(*shared->fIo, [shared, action = line] {
              // fOpen is tested again because the console may close between the post and this
              // step. The lock is held while the action runs, so an action must not destroy the
              // console: its destructor takes the same mutex.
              std::lock_guard<std::mutex> innerLock(shared->fMutex);
              if (shared->fOpen) RunLine(*shared->fForm, action);
            });
        }
        return;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          if (line.size() < CONST_MAX_ACTION_LINE)
            line += buffer[i];
          else
            overlong = true;
          continue;
        }
        std::lock_guard<std::mutex> lock(shared->fMutex);
        if (!shared->fOpen) return;
        // A line over 4096 bytes is dropped whole, not run cut short.
        if (!overlong)
          asio::post(*shared->fIo, [shared, action = line] {
            std::lock_guard<std::mutex> innerLock(shared->fMutex);
            if (shared->fOpen) RunLine(*shared->fForm, action);
          });
        line.clear();
        overlong = false;
      }
    }
  }).detach();
}

void TOperatorConsole::RunLine(TBorvanServer_Form& form, std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  line.erase(0, start);
  if (!form.RunOperatorAction(line))
    platform::WriteStandardError(platform::TJournalLevel::Warning, "Action inconnue : " + line);
}
