/*
 * Runs the index build on its own thread and hands the result to the event loop through fBuilt,
 * under the mutex. The loop's thread alone uses fIndex and fChanged, so they need no lock. Changed
 * paths gather in fChanged until Refresh reads them into the index, and Index catches up on both
 * the build and the changes before giving the index out.
 */
#include "server/recall/recall_service.h"

#include "platform/file_store.h"
#include "platform/thread_priority.h"
#include "server/listings/grille.h"

namespace {

// The table name of aPath when it is a ".db" file directly in aFolder; empty otherwise.
std::string NameIn(const std::string& aPath, const std::string& aFolder) {
  // The folder must end with '/': with "factures/", the path "factures/FA36001.db" gives
  // "FA36001", while a file in a subfolder gives an empty name.
  if (aPath.size() <= aFolder.size() || aPath.compare(0, aFolder.size(), aFolder) != 0) return {};
  const std::string_view name = std::string_view(aPath).substr(aFolder.size());
  return name.find('/') == std::string_view::npos ? TableFileStem(name) : std::string();
}

}  // namespace

TRecallService::TRecallService(platform::TFiles& aFiles, TPost aPost, std::string aFacturesFolder,
                               std::string aNotesFolder)
    : fFiles(aFiles),
      fPost(std::move(aPost)),
      fFacturesFolder(std::move(aFacturesFolder)),
      fNotesFolder(std::move(aNotesFolder)) {}

TRecallService::~TRecallService() {
  // The flag goes first so that the build ends early. The join must follow, since the thread uses
  // this object's members.
  fStop = true;
  if (fThread.joinable()) fThread.join();
}

void TRecallService::StartBuild() {
  // A finished thread stays joinable until joined, so this also holds between the end of the build
  // and the taking of its index.
  if (fThread.joinable() || fIndex) return;
  fThread = std::thread([this, alive = std::weak_ptr<TRecallService*>(fAlive)] {
    platform::YieldToTheEventLoop();
    auto index = std::make_unique<TRecallIndex>(BuildRecallIndex(fFacturesFolder, fNotesFolder, fStop));
    {
      std::lock_guard<std::mutex> lock(fBuiltMutex);
      fBuilt = std::move(index);
    }
    if (fStop) return;
    // This may run after the service is gone, so it holds a weak pointer instead of this.
    fPost([alive] {
      if (std::shared_ptr<TRecallService*> self = alive.lock()) (*self)->TakeBuilt();
    });
  });
}

void TRecallService::TakeBuilt() {
  if (fIndex) return;
  std::unique_ptr<TRecallIndex> built;
  {
    std::lock_guard<std::mutex> lock(fBuiltMutex);
    built = std::move(fBuilt);
  }
  if (!built) return;
  fIndex = std::move(built);
  // Files changed during the build may have been read in their old state, so they are read again
  // now.
  Refresh();
}

void TRecallService::WaitUntilBuilt() {
  if (fThread.joinable()) fThread.join();
  TakeBuilt();
}

void TRecallService::NoteChangedFiles(const std::vector<std::string>& aPaths) {
  for (const std::string& path : aPaths)
    if (!NameIn(path, fFacturesFolder).empty() || !NameIn(path, fNotesFolder).empty()) fChanged.insert(path);
  // Before the index exists, paths just collect for TakeBuilt. Afterwards one posted refresh
  // serves all the changes noted before it runs.
  if (fChanged.empty() || fRefreshPosted || !fIndex) return;
  fRefreshPosted = true;
  fPost([alive = std::weak_ptr<TRecallService*>(fAlive)] {
    if (std::shared_ptr<TRecallService*> self = alive.lock()) {
      (*self)->fRefreshPosted = false;
      (*self)->Refresh();
    }
  });
}

void TRecallService::Refresh() {
  if (!fIndex) return;
  for (const std::string& path : fChanged) {
    // A file that gives no text is passed on as nothing, which removes its invoice or note from
    // the index.
    const std::optional<std::string> text = fFiles.ReadWholeFile(path);
    const std::optional<std::string_view> file = text ? std::optional<std::string_view>(*text) : std::nullopt;
    if (const std::string invoice = NameIn(path, fFacturesFolder); !invoice.empty())
      fIndex->SetInvoice(invoice, file);
    else
      fIndex->SetNote(NameIn(path, fNotesFolder), file);
  }
  fChanged.clear();
}

const TRecallIndex* TRecallService::Index() {
  // The build may be over while its posted function still waits; taking the index here makes that
  // function find nothing to do.
  TakeBuilt();
  if (!fIndex) return nullptr;
  Refresh();
  return fIndex.get();
}

// The lookup keeps a reference to the listing, which must outlive it. Fields missing at the end of
// a line come out empty.
TInvoiceHeaderLookup HeadersFromListing(const TGrille& aGrilleFactures) {
  return [&aGrilleFactures](const std::string& aFactNum) -> std::optional<TInvoiceHeader> {
    const std::string* line = aGrilleFactures.FindLineOfCode(aFactNum);
    if (line == nullptr) return std::nullopt;
    std::string_view rest(*line);
    std::string fields[4];
    for (std::string& field : fields) {
      const std::size_t at = rest.find(';');
      field = std::string(rest.substr(0, at));
      rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    }
    return TInvoiceHeader{fields[1], fields[2], fields[3]};
  };
}
