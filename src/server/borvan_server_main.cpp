// Program entry of the server: its working directory is the folder that holds ./Data/.
//   borvan_server                          serves ./Data
//   borvan_server --default-data DIR       the same, creating ./Data from DIR first when it is absent
//   borvan_server --restore ARCHIVE DATA_FOLDER [--force] [--owner USER]   puts a backup back instead of serving
//   borvan_server --verify-history         checks ./Data against its history of changes
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <string>

#include "common/ltrace_unit.h"
#include "console/http_console.h"
#include "platform/service_manager.h"
#include "server/backup/backup_restore.h"
#include "server/borvan_server_unit.h"
#include "server/data_folder_creation.h"
#include "server/history/history_verification.h"
#include "server/operator_console.h"
#include "server/service_notifications.h"

namespace {

int Usage() {
  std::cerr << platform::JournalPrefix(platform::TJournalLevel::Error)
            << "Usage : borvan_server [--default-data DOSSIER]  (sert le dossier ./Data)\n"
               "        borvan_server --restore ARCHIVE DOSSIER_DATA [--force] [--owner UTILISATEUR]\n"
               "        borvan_server --verify-history  (verifie ./Data contre son historique)\n";
  return 1;
}

int Restore(int argc, char** argv) {
  if (argc < 4) return Usage();
  TRestoreOptions options;
  for (int i = 4; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--force")
      options.fReplace = true;
    else if (flag == "--owner" && i + 1 < argc)
      options.fOwner = argv[++i];
    else
      return Usage();
  }
  const TRestoreOutcome outcome = RestoreBackup(argv[2], argv[3], options);
  if (outcome.fOk)
    std::cout << outcome.fMessage << std::endl;
  else
    std::cerr << platform::JournalPrefix(platform::TJournalLevel::Error) << outcome.fMessage << std::endl;
  return outcome.fOk ? 0 : 1;
}

// Prints what does not match its history, then the summary; status 1 when anything does not.
int VerifyHistoryCommand() {
  const THistoryVerification verification = VerifyHistoryOfDataFolder();
  for (const std::string& problem : verification.fProblems) std::cout << problem << "\n";
  std::cout << verification.Summary() << std::endl;
  return verification.Ok() ? 0 : 1;
}

int Serve() {
  asio::io_context io;
  std::signal(SIGPIPE, SIG_IGN);
  TServiceNotifications service(io, platform::TServiceNotifier::FromEnvironment());
  TBorvanServer_Form form(io);
  BorvanServer_Form = &form;
  form.OnServing = [&service, &form] {
    service.Ready();
    if (form.Sauvegardes) form.Sauvegardes->CatchUpMissedBackupAfter(TBackups::CONST_CATCH_UP_DELAY);
  };
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&form, &service](const asio::error_code& ec, int) {
    if (ec) return;
    service.Stopping();
    form.Close(0);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--restore") return Restore(argc, argv);
  if (first == "--verify-history" && argc == 2) return VerifyHistoryCommand();
  if (first == "--default-data" && argc == 3) {
    std::string error;
    if (!CreateDataFolderIfAbsent("./Data", argv[2], &error)) {
      std::cerr << platform::JournalPrefix(platform::TJournalLevel::Error) << error << std::endl;
      return 1;
    }
  } else if (argc > 1) {
    return Usage();
  }
  return Serve();
}
