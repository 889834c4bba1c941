#pragma once
// The recall index of the running server: built once on a thread of its own (reading every invoice's
// line file and every delivery note takes seconds at an office's size, which the event loop must not
// wait for), then kept in step on the event loop with each file that a request changes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "server/recall/recall_index.h"
#include "server/recall/recall_query.h"

class TGrille;

// Invoice headers (date, client, company) as the invoice listing has them.
TInvoiceHeaderLookup HeadersFromListing(const TGrille& aGrilleFactures);

class TRecallService {
 public:
  // aPost runs a function later on the event loop's thread; every other call is made on that thread.
  using TPost = std::function<void(std::function<void()>)>;
  TRecallService(platform::TFiles& aFiles, TPost aPost, std::string aFacturesFolder,
                 std::string aNotesFolder);
  // Stops a build in progress and waits for its thread.
  ~TRecallService();
  TRecallService(const TRecallService&) = delete;
  TRecallService& operator=(const TRecallService&) = delete;

  // Starts the build (once; later calls do nothing).
  void StartBuild();
  // The files a request changed (committed): those of invoices and delivery notes are read again
  // soon after, and in any case before the index is next given out.
  void NoteChangedFiles(const std::vector<std::string>& aPaths);
  // The index with every change noted so far read in; nullptr while it is being built (or before
  // StartBuild).
  const TRecallIndex* Index();
  // Waits until the build is over and takes its result (tests and the benchmark).
  void WaitUntilBuilt();

 private:
  platform::TFiles& fFiles;
  // Takes the finished build's index, if any.
  void TakeBuilt();
  // Reads again the files noted since the last refresh.
  void Refresh();

  TPost fPost;
  std::string fFacturesFolder;
  std::string fNotesFolder;
  std::unique_ptr<TRecallIndex> fIndex;
  std::set<std::string> fChanged;
  bool fRefreshPosted = false;
  // Lives as long as this object: a function posted to the loop does nothing once it is gone.
  std::shared_ptr<TRecallService*> fAlive = std::make_shared<TRecallService*>(this);

  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::mutex fBuiltMutex;
  std::unique_ptr<TRecallIndex> fBuilt;  // the build's result, until taken (guarded by fBuiltMutex)
};
