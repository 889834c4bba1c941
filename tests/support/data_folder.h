#pragma once
// A server's data folder for one test, and the fixture of the tests that run server code in-process on
// one as their working directory.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/scratch_folder.h"

// A server home for one test: a scratch folder holding Data/ (a copy of data/default/Data, that is the
// three indexes without records, the reference tables and Parametres.ini; the folders Factures, Devis,
// Avoirs, BonsDeLivraison and Poubelle) with a free UDP port in Parametres.ini.
class TTestDataFolder : public TScratchFolder {
 public:
  TTestDataFolder();

  // The server's working directory (holds Data/).
  const std::string& Home() const { return Root(); }
  unsigned short Port() const { return fPort; }
  // Writes Parametres.ini with that port. The operator console is off unless SetConsolePort turns it
  // on (tests run many servers at once: none may take the console's default port). No daily backup is
  // set, so that none starts by itself in the middle of a test.
  void SetPort(unsigned short aPort);
  // 0 lets the server pick a free port (it prints it); -1 turns the console off.
  void SetConsolePort(int aPort);

  // A UDP port that nothing listens on now.
  static unsigned short FreeUdpPort();

 private:
  unsigned short fPort = 0;
  int fConsolePort = -1;
};

// Operator notices kept off standard error, and cleared when the object is made and when it goes.
class TQuietNotices {
 public:
  TQuietNotices();
  ~TQuietNotices();
  TQuietNotices(const TQuietNotices&) = delete;
  TQuietNotices& operator=(const TQuietNotices&) = delete;
};

// The trace window, created for the life of the object.
class TScopedTraceForm {
 public:
  TScopedTraceForm();
  ~TScopedTraceForm();
  TScopedTraceForm(const TScopedTraceForm&) = delete;
  TScopedTraceForm& operator=(const TScopedTraceForm&) = delete;
};

// Fixture: a fresh data folder entered as the working directory, quiet operator notices, and a trace
// window whose lines the test can read.
class TDataFolderTest : public ::testing::Test {
 protected:
  // Files of the data folder by path from it ("Data/Factures/FA36050.db"); a missing file reads empty.
  void WriteFile(const std::string& aPath, const std::string& aContent) const {
    fFolder.WriteFile(aPath, aContent);
  }
  std::string ReadFile(const std::string& aPath) const { return fFolder.ReadFile(aPath).value_or(""); }
  bool Exists(const std::string& aPath) const { return fFolder.Exists(aPath); }

  // The trace window's lines joined by "\n"; whether one of them, or an operator notice, holds a text.
  static std::string Trace();
  static bool TraceHas(const std::string& aText);
  static bool NoticeHas(const std::string& aText);

  TTestDataFolder fFolder;
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  TQuietNotices fNotices;
  TScopedTraceForm fTraceForm;
  // The files the test hands to what it tests.
  platform::TFiles fFiles;
};
