#pragma once
#include "server/listings/grille.h"

class TXMLDBManager;
namespace platform {
class TTextView;
class TProgressBar;
}  // namespace platform

// Start-up builds of the three listings from their XML indexes, one pass each. They log their title
// to aMemo and show progress on aProgress. When the index's field lists differ in size, or a code is
// empty or repeated, they report the stop message and return false with the listing left empty: the
// server must then stop.
bool FirstLoadGrilleFactures(TXMLDBManager& aFacturesXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                             platform::TProgressBar& aProgress);
bool FirstLoadGrilleDevis(TXMLDBManager& aDevisXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                          platform::TProgressBar& aProgress);
bool FirstLoadGrilleAvoirs(TXMLDBManager& anAvoirsXMLDBMgr, TGrille& aGrille, platform::TTextView& aMemo,
                           platform::TProgressBar& aProgress);
// The invoice listing from the usual index, where every record holds each field once with a value, read
// in one walk without any lookup by code (the store's code index may still be in the making). False,
// with nothing done, when the index is not of that shape: FirstLoadGrilleFactures then decides.
bool LoadUsualGrilleFactures(const TXMLDBManager& aFacturesXMLDBMgr, TGrille& aGrille,
                             platform::TTextView& aMemo, platform::TProgressBar& aProgress);
