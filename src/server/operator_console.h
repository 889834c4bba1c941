#pragma once
// Operator actions from a terminal: one button caption per line (those of
// TBorvanServer_Form::OperatorActions), read without holding the event loop and run on the main window
// from the loop.
#include <asio/io_context.hpp>
#include <memory>
#include <string>

class TBorvanServer_Form;

class TOperatorConsole {
 public:
  // Longest line kept; the rest of a longer line is ignored.
  static constexpr std::size_t CONST_MAX_ACTION_LINE = 4096;

  // Reads from the file descriptor fd (standard input by default) once Start is called. The end of the
  // input stops the reading only; the server goes on.
  TOperatorConsole(asio::io_context& io, TBorvanServer_Form& form, int fd = 0);
  // Actions read afterwards are dropped; a reader blocked on its input is left to the process exit.
  ~TOperatorConsole();
  TOperatorConsole(const TOperatorConsole&) = delete;
  TOperatorConsole& operator=(const TOperatorConsole&) = delete;

  void Start();
  // Runs one line on the window; an unknown caption gives a line on standard error. Empty lines and
  // trailing CR or blanks are ignored.
  static void RunLine(TBorvanServer_Form& form, std::string line);

 private:
  struct TShared;
  std::shared_ptr<TShared> fShared;
  int fFd;
};
