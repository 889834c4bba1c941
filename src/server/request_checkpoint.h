#pragma once
// What a request may change in memory is kept by the owner of that state: each owner joins the request
// checkpoint of its server when it is built (its constructor asks for it), and from each checkpoint on
// keeps what it needs to put itself back. A request whose files could not be written is undone by
// rolling every owner back, so that it leaves the server exactly as it was.
#include <memory>
#include <vector>

class TIndexCheckpoints;
class TRequestCheckpoint;
class TXMLDBManager;

class TRequestStateOwner {
 public:
  TRequestStateOwner(const TRequestStateOwner&) = delete;
  TRequestStateOwner& operator=(const TRequestStateOwner&) = delete;

  // Starts keeping what the coming request changes (forgetting what the previous one kept).
  virtual void Checkpoint() = 0;
  // Puts the state back as it was at the last checkpoint. False when it could not: memory no longer
  // matches the files, and the server must stop.
  virtual bool Rollback() = 0;

 protected:
  // Joins aCheckpoint for the owner's whole life.
  explicit TRequestStateOwner(TRequestCheckpoint& aCheckpoint);
  virtual ~TRequestStateOwner();

 private:
  TRequestCheckpoint& fCheckpoint;
};

// The owners of the state requests change, in the order they joined. Outlives its owners.
class TRequestCheckpoint {
 public:
  TRequestCheckpoint() = default;
  TRequestCheckpoint(const TRequestCheckpoint&) = delete;
  TRequestCheckpoint& operator=(const TRequestCheckpoint&) = delete;

  // Checkpoints every owner before a request.
  void Take();
  // Rolls every owner back, even after one failed; false when one failed.
  bool Restore();
  std::size_t OwnerCount() const { return fOwners.size(); }

 private:
  friend class TRequestStateOwner;
  std::vector<TRequestStateOwner*> fOwners;
};

// A document index as a request leaves it: a refused request left its file and its journal unchanged,
// so the index is put back by reading that file again and making again the changes its journal keeps
// (the journal's index number anIndex), or by reading the file alone when it has no journal.
class TIndexState : public TRequestStateOwner {
 public:
  // aStore and aJournal may be empty or replaced later: they are looked at on rollback.
  TIndexState(TRequestCheckpoint& aCheckpoint, const std::unique_ptr<TXMLDBManager>& aStore,
              const std::unique_ptr<TIndexCheckpoints>& aJournal, std::size_t anIndex);
  void Checkpoint() override {}
  bool Rollback() override;

 private:
  const std::unique_ptr<TXMLDBManager>& fStore;
  const std::unique_ptr<TIndexCheckpoints>& fJournal;
  std::size_t fIndex;
};
