/*
 * Keeps the list of owners whose state a request may change, checkpoints them before it and rolls
 * them back in the order they joined. An index goes back through its journal when it has one,
 * otherwise by reloading.
 */
#include "server/request_checkpoint.h"

#include <algorithm>

#include "common/lxmldbmanager_unit.h"
#include "server/index_checkpoints.h"

TRequestStateOwner::TRequestStateOwner(TRequestCheckpoint& aCheckpoint) : fCheckpoint(aCheckpoint) {
  fCheckpoint.fOwners.push_back(this);
}

TRequestStateOwner::~TRequestStateOwner() {
  std::vector<TRequestStateOwner*>& owners = fCheckpoint.fOwners;
  owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
}

void TRequestCheckpoint::Take() {
  for (TRequestStateOwner* owner : fOwners) owner->Checkpoint();
}

bool TRequestCheckpoint::Restore() {
  bool restored = true;
  // Rollback stands left of && so that it runs even once restored is false; swapped, the first
  // failure would skip the remaining owners.
  for (TRequestStateOwner* owner : fOwners) restored = owner->Rollback() && restored;
  return restored;
}

TIndexState::TIndexState(TRequestCheckpoint& aCheckpoint, const std::unique_ptr<TXMLDBManager>& aStore,
                         const std::unique_ptr<TIndexCheckpoints>& aJournal, std::size_t anIndex)
    : TRequestStateOwner(aCheckpoint), fStore(aStore), fJournal(aJournal), fIndex(anIndex) {}

bool TIndexState::Rollback() {
  if (fStore == nullptr) return true;
  return fJournal != nullptr ? fJournal->RestoreIndex(fIndex) : fStore->Reload();
}
