// Writes a server data folder of a chosen size for the benchmark and for trying the server out.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "generate_data/data_generator.h"
#include "platform/locale_format.h"

// Turns the command line into a TGeneratorOptions, settles the last document day, then calls
// GenerateDataFolder once and prints its summary with the elapsed time. Options are bound to the
// struct's fields, so parsing fills them directly; only the day goes through a string, because it
// must be checked and split. A bad date or a failed generation returns 1, success 0.
int main(int argc, char** argv) {
  CLI::App app{
      "Writes <out>/Data: the three indexes, one line file per document, delivery notes of the invoices "
      "of the last 15 months, Poubelle, Parametres.ini and the reference tables. The same seed and day "
      "give the same folder. Quotes, credit notes, clients and products are scaled from the invoice count "
      "(1/5, 1/20, 1/50, 1/20)."};
  TGeneratorOptions options;
  std::string today;
  // The source tree's path: __FILE__ may be relative to the build folder when the compiler cache rewrites it.
  options.fReferenceFolder = (std::filesystem::path(BORVAN_SOURCE_DIR) / "data/default/Data").string();
  app.add_option("--out", options.fOut, "Folder that receives Data/ (Data/ must not exist yet)")->required();
  app.add_option("--invoices", options.fInvoices, "Number of invoices")
      ->capture_default_str()
      ->check(CLI::Range(1, 900000));
  app.add_option("--seed", options.fSeed, "Seed of the generator")->capture_default_str();
  app.add_option("--today", today, "Last day of the documents, dd/mm/yyyy (default: today)");
  app.add_option("--port", options.fPort, "Port written to Parametres.ini")->capture_default_str();
  // capture_default_str copies the current value into the help text, so fReferenceFolder must be
  // set before this call.
  app.add_option("--reference", options.fReferenceFolder, "Folder holding the reference tables")
      ->capture_default_str();
  // This macro returns from main on --help or a bad argument, with CLI11's own exit code.
  CLI11_PARSE(app, argc, argv);

  // Used when --today is absent, so a repeatable run needs --today as well as --seed.
  platform::TDateTime day = platform::Today();
  if (!today.empty() && !platform::TextToDate(today, day)) {
    std::cerr << "generate_data: --today must be a date dd/mm/yyyy\n";
    return 1;
  }
  platform::DecodeDate(day, options.fTodayYear, options.fTodayMonth, options.fTodayDay);

  try {
    // The steady clock keeps the duration right even if the system time is changed meanwhile.
    const auto start = std::chrono::steady_clock::now();
    const TGenerationSummary summary = GenerateDataFolder(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << summary.Text() << "written in " << seconds << " s to " << options.fOut << "/Data\n";
  } catch (const std::exception& e) {
    std::cerr << "generate_data: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
