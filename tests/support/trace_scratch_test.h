#pragma once
// A test fixture with a scratch folder of its own, the trace file pointed into it, a trace window whose
// lines the test can read, and operator notices kept quiet and cleared after the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "platform/files.h"
#include "platform/operator_notices.h"
#include "support/scratch_folder.h"

class TTraceScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    M.SetTraceFolder(fScratch.Root());
    CreateTrace_Form();
    platform::OperatorNotices().SetPrintOnStandardError(false);
    platform::OperatorNotices().AcknowledgeAll();
  }
  void TearDown() override {
    platform::OperatorNotices().AcknowledgeAll();
    platform::OperatorNotices().SetPrintOnStandardError(true);
    FreeTrace_Form();
    M.SetTraceFolder("");
  }
  // Writes a file of the scratch folder and returns its path.
  std::string WriteFile(const std::string& name, const std::string& content) const {
    return fScratch.WriteFile(name, content);
  }
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < Trace_Form->Trace_Memo.LineCount(); ++i)
      lines.push_back(Trace_Form->Trace_Memo.Line(i));
    return lines;
  }
  int TraceCount(const std::string& line) const {
    const std::vector<std::string> lines = Trace();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  bool Traced(const std::string& line) const { return TraceCount(line) > 0; }

  TScratchFolder fScratch{"borvan-trace"};
  const std::filesystem::path fFolder{fScratch.Root()};
  // The files the test hands to what it tests.
  platform::TFiles fFiles;
};
