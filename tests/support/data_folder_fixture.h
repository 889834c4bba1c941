#pragma once
// A fresh working directory holding an empty ./Data/ tree, entered for the test and left afterwards,
// with a trace window whose lines the test can search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "platform/operator_notices.h"

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fOldDir = std::filesystem::current_path();
    char tmpl[] = "/tmp/borvan_exports_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fDir = tmpl;
    std::filesystem::current_path(fDir);
    for (const char* d :
         {"Data", "Data/Factures", "Data/Devis", "Data/Avoirs", "Data/BonsDeLivraison", "Data/Poubelle"}) {
      std::filesystem::create_directories(d);
    }
    CreateTrace_Form();
    platform::OperatorNotices().SetPrintOnStandardError(false);
    platform::OperatorNotices().AcknowledgeAll();
  }
  void TearDown() override {
    FreeTrace_Form();
    platform::OperatorNotices().AcknowledgeAll();
    std::filesystem::current_path(fOldDir);
    std::filesystem::remove_all(fDir);
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes a line file with its header and the given lines, each ended by CR LF.
  static void WriteLineFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string content = "code;designation;quantite;prix_unit;total_ligne\r\n";
    for (const auto& l : lines) content += l + "\r\n";
    WriteFile(path, content);
  }
  // Whether some trace line contains the text.
  static bool TraceHas(const std::string& text) {
    for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i) {
      if (Trace_Form->Trace_Memo.Line(i).find(text) != std::string::npos) return true;
    }
    return false;
  }
  static bool NoticeHas(const std::string& text) {
    for (const auto& n : platform::OperatorNotices().Pending()) {
      if (n.fText.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path fOldDir;
  std::filesystem::path fDir;
};
