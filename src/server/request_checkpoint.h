#pragma once
// What a request may change in memory, kept before it runs so that a request whose files could not
// be written leaves the server exactly as it was: the listings and their clients' change queues, the
// look-alike pairs, the numbering counters and reservations; the indexes are read back from their
// files, which the refused request left unchanged.
#include <string>
#include <vector>

#include "server/documents/numbering.h"

class TBorvanServer_Form;

class TRequestCheckpoint {
 public:
  explicit TRequestCheckpoint(TBorvanServer_Form& aForm);
  // Puts the memory back as it was at construction. False when an index could not be read back (the
  // server must then stop: its memory no longer matches its files).
  bool Restore();

 private:
  TBorvanServer_Form& fForm;
  std::vector<std::string> fSimilarityList;
  TNumbering::TState fNumbering{};
  bool fHasNumbering = false;
};
