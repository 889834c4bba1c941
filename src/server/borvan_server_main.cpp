// Program entry of the server: its working directory is the folder that holds ./Data/.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>

#include "common/ltrace_unit.h"
#include "console/http_console.h"
#include "server/borvan_server_unit.h"
#include "server/operator_console.h"

int main() {
  asio::io_context io;
  std::signal(SIGPIPE, SIG_IGN);
  TBorvanServer_Form form(io);
  BorvanServer_Form = &form;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&form](const asio::error_code& ec, int) {
    if (!ec) form.Close(0);
  });
  if (!form.FormCreate()) return form.ExitCode();
  CreateTrace_Form();

  TOperatorConsole console(io, form);
  console.Start();
  std::unique_ptr<THttpConsole> httpConsole = StartHttpConsole(io, form, Trace_Form);

  io.run();
  httpConsole.reset();
  signals.cancel();
  FreeTrace_Form();
  return form.ExitCode();
}
