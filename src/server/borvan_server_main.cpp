// Program entry of the server: its working directory is the folder that holds ./Data/. Without
// arguments it serves; "--restore ARCHIVE DATA_FOLDER [--force]" puts a backup back instead.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <string>

#include "common/ltrace_unit.h"
#include "server/backup/backup_restore.h"
#include "server/borvan_server_unit.h"
#include "server/operator_console.h"

namespace {

int Restore(int argc, char** argv) {
  const bool force = argc == 5 && std::string(argv[4]) == "--force";
  if (argc != 4 && !force) {
    std::cerr << "Usage : borvan_server --restore ARCHIVE DOSSIER_DATA [--force]\n";
    return 1;
  }
  const TRestoreOutcome outcome = RestoreBackup(argv[2], argv[3], force);
  (outcome.fOk ? std::cout : std::cerr) << outcome.fMessage << std::endl;
  return outcome.fOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--restore") return Restore(argc, argv);
  if (argc > 1) {
    std::cerr << "Usage : borvan_server (sert le dossier ./Data)\n"
                 "        borvan_server --restore ARCHIVE DOSSIER_DATA [--force]\n";
    return 1;
  }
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

  io.run();
  signals.cancel();
  FreeTrace_Form();
  return form.ExitCode();
}
