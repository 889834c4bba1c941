#pragma once
// The main window run in-process on a data folder of its own, with its event loop under the test's
// control.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "server/borvan_server_unit.h"
#include "support/data_folder.h"

// Fixture: a fresh data folder entered as the working directory, quiet operator notices, an event loop
// and the window over them, not yet created: the test calls FormCreate, or sets up only the parts it
// needs.
class TWindowTest : public ::testing::Test {
 protected:
  // Runs what the event loop holds now (the work queued after a reply among it).
  void RunEventLoop() {
    fIo.restart();
    fIo.poll();
  }

  TTestDataFolder fFolder;
  TScopedWorkingDirectory fCwd{fFolder.Home()};
  TQuietNotices fNotices;
  asio::io_context fIo;
  TBorvanServer_Form fForm{fIo};
};
