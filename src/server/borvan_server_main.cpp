// Program entry of the server: its working directory is the folder that holds ./Data/.
//   borvan_server                          serves ./Data
//   borvan_server --default-data DIR       the same, creating ./Data from DIR first when it is absent
//   borvan_server --restore ARCHIVE DATA_FOLDER [--force] [--owner USER]   puts a backup back instead of
//   serving borvan_server --verify-history         checks ./Data against its history of changes borvan_server
//   --help | --version
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <exception>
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
#include "server/service_status.h"

namespace {

constexpr const char* kUsage =
    "Usage: borvan_server [--default-data DIR]\n"
    "       borvan_server --restore ARCHIVE DATA_FOLDER [--force] [--owner USER]\n"
    "       borvan_server --verify-history\n"
    "       borvan_server --help | --version\n";

constexpr const char* kHelp =
    "Serves the back-office data folder ./Data of the working directory: the desktop clients over UDP\n"
    "(GestionServerPort of Data/Parametres.ini), the operator console over HTTP (ConsoleAddress and\n"
    "ConsolePort), the daily backups (section [sauvegarde]). Operator actions are read on standard input,\n"
    "one per line; SIGINT or SIGTERM closes the server in order.\n"
    "\n"
    "Options:\n"
    "  --default-data DIR   create ./Data from the default data folder DIR first, when it is absent\n"
    "  --restore ARCHIVE DATA_FOLDER\n"
    "                       put the backup ARCHIVE back into DATA_FOLDER instead of serving; a folder\n"
    "                       that is not empty is refused\n"
    "  --force              with --restore: move the content of a folder that is not empty aside first,\n"
    "                       to DATA_FOLDER.avant-restauration-<date>-<time>\n"
    "  --owner USER         with --restore: the restored files belong to USER (root only), instead of\n"
    "                       the owner of the folder's parent\n"
    "  --verify-history     check ./Data against its history of changes instead of serving: print\n"
    "                       what does not match, then a summary (status 1 when anything does not)\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n";

// Returns the exit status itself, so a caller can refuse a command line with a single return of
// this call. The text goes to standard error, unlike the answer to --help, which is printed on
// standard output.
int Usage() {
  platform::WriteStandardError(platform::TJournalLevel::Error, kUsage);
  return 1;
}

// The archive and the folder are argv[2] and argv[3], so argc is at least 4 and the options start
// at index 4. They may come in either order; an unknown word refuses the whole command before
// anything is restored.
int Restore(int argc, char** argv) {
  if (argc < 4) return Usage();
  TRestoreOptions options;
  for (int i = 4; i < argc; ++i) {
    const std::string flag = argv[i];
    // The bound on --owner refuses a flag without its value: with "--restore A D --owner", argc is
    // 5 and i is 4, so 5 < 5 fails and the usage is printed instead of argv being read past its
    // last argument.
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
    platform::WriteStandardError(platform::TJournalLevel::Error, outcome.fMessage);
  return outcome.fOk ? 0 : 1;
}

// Prints what does not match its history, then the summary; status 1 when anything does not.
int VerifyHistoryCommand() {
  const THistoryVerification verification = VerifyHistoryOfDataFolder(platform::RealFileSystem());
  for (const std::string& problem : verification.fProblems) std::cout << problem << "\n";
  std::cout << verification.Summary() << std::endl;
  return verification.Ok() ? 0 : 1;
}

// The declaration order matters here: locals are destroyed in reverse, so the service, the signals
// and the consoles, which hold references to the form or the loop, go before the form, and the
// loop goes last.
int Serve() {
  asio::io_context io;
  // With SIGPIPE ignored, writing to a pipe or socket whose reader has gone returns an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  TBorvanServer_Form form(io);
  TServiceNotifications service(io, platform::TServiceNotifier::FromEnvironment(),
                                [&form] { return ServiceStatusText(form); });
  BorvanServer_Form = &form;
  // Set before FormCreate so that it is in place before the form starts any work. Sauvegardes is
  // only created inside FormCreate, hence the test.
  form.OnServing = [&service, &form] {
    service.Ready();
    if (form.Sauvegardes) form.Sauvegardes->CatchUpMissedBackupAfter(TBackups::CONST_CATCH_UP_DELAY);
  };
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // This handler runs from io.run() as ordinary code, not in signal context, so it may write files
  // and close the form. A cancelled wait arrives with an error code and must not close anything.
  signals.async_wait([&form, &service](const asio::error_code& ec, int) {
    if (ec) return;
    service.Stopping();
    form.Close(0);
  });
  // On a failed start the loop has never run and no console exists; the exit code is the one
  // StopStartup recorded.
  if (!form.FormCreate()) return form.ExitCode();
  CreateTrace_Form();

  TOperatorConsole console(io, form);
  console.Start();
  std::unique_ptr<THttpConsole> httpConsole = StartHttpConsole(io, form, Trace_Form);

  // Returns once Close has stopped the loop. The HTTP console was given Trace_Form, so it is
  // destroyed before that form is freed.
  io.run();
  httpConsole.reset();
  signals.cancel();
  FreeTrace_Form();
  return form.ExitCode();
}

// Counts are compared exactly, so "--verify-history x" (argc 3) matches no command and ends in
// Usage. Only --restore checks its own arguments, and --default-data is the one option that goes
// on to Serve.
int Run(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--help") {
    std::cout << kUsage << "\n" << kHelp;
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::cout << "borvan_server " << BORVAN_VERSION << "\n";
    return 0;
  }
  if (first == "--restore") return Restore(argc, argv);
  if (first == "--verify-history" && argc == 2) return VerifyHistoryCommand();
  if (first == "--default-data" && argc == 3) {
    std::string error;
    if (!CreateDataFolderIfAbsent("./Data", argv[2], &error)) {
      platform::WriteStandardError(platform::TJournalLevel::Error, error);
      return 1;
    }
  } else if (argc > 1) {
    return Usage();
  }
  return Serve();
}

}  // namespace

// An exception that reaches this point has already unwound Serve, so the form's destructor has
// finished the answered writes before the message is printed.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    platform::WriteStandardError(platform::TJournalLevel::Error,
                                 std::string("Arret sur une exception : ") + e.what());
    return 1;
  }
}
