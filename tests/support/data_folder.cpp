/*
 * Prepares the data one server or in-process test works on, and searches what server code reports.
 * The constructor copies the default data, adds the document folders and then writes the settings;
 * both port setters end in the same rewrite of Parametres.ini. The trace helpers read the global
 * Trace_Form, so the trace window must exist when they are called.
 */
#include "support/data_folder.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <filesystem>

#include "common/ltrace_unit.h"
#include "platform/operator_notices.h"

namespace fs = std::filesystem;

TTestDataFolder::TTestDataFolder() : TScratchFolder("borvan-data") {
  fs::copy(fs::path(BORVAN_SOURCE_DIR) / "data/default/Data", Path("Data"), fs::copy_options::recursive);
  for (const char* folder : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    fs::create_directories(Path("Data/") + folder);
  // Must follow the copy: fs::copy has no overwrite option here and would throw on a
  // Parametres.ini already in place.
  SetPort(FreeUdpPort());
}

void TTestDataFolder::SetPort(unsigned short aPort) {
  // Kept so that SetConsolePort can rewrite the whole file without losing the UDP port.
  fPort = aPort;
  WriteFile("Data/Parametres.ini",
            "[general]\r\nGestionServerPort=" + std::to_string(aPort) +
                "\r\nConsoleAddress=127.0.0.1\r\nConsolePort=" + std::to_string(fConsolePort) +
                "\r\n[sauvegarde]\r\nBackupTime=aucune\r\n");
}

void TTestDataFolder::SetConsolePort(int aPort) {
  fConsolePort = aPort;
  SetPort(fPort);
}

unsigned short TTestDataFolder::FreeUdpPort() {
  asio::io_context io;
  // Port 0 makes the system choose a free port; the probe closes on return, which frees the port
  // for the server.
  asio::ip::udp::socket probe(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  return probe.local_endpoint().port();
}

TQuietNotices::TQuietNotices() {
  platform::OperatorNotices().SetPrintOnStandardError(false);
  platform::OperatorNotices().AcknowledgeAll();
}

TQuietNotices::~TQuietNotices() {
  platform::OperatorNotices().AcknowledgeAll();
  platform::OperatorNotices().SetPrintOnStandardError(true);
}

TScopedTraceForm::TScopedTraceForm() {
  CreateTrace_Form();
}

TScopedTraceForm::~TScopedTraceForm() {
  FreeTrace_Form();
}

std::string TDataFolderTest::Trace() {
  return Trace_Form->Trace_Memo.Text("\n");
}

bool TDataFolderTest::TraceHas(const std::string& aText) {
  // Lines are searched one at a time, so a text that spans two lines is not found.
  for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i)
    if (Trace_Form->Trace_Memo.Line(i).find(aText) != std::string::npos) return true;
  return false;
}

bool TDataFolderTest::NoticeHas(const std::string& aText) {
  for (const auto& notice : platform::OperatorNotices().Pending())
    if (notice.fText.find(aText) != std::string::npos) return true;
  return false;
}
