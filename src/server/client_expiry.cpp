/*
 * Keeps per-client state bounded. NoteRequest runs a sweep when one is due, then records the
 * address. The sweep drops idle change queues, ages out quiet addresses, then cancels the
 * reservations whose address is no longer remembered; that last step must follow the ageing,
 * because it tests against what the ageing left. The age list and its index hold the same
 * addresses and have to change together.
 */
#include "server/client_expiry.h"

#include <algorithm>
#include <charconv>

#include "common/lini_manager_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "server/documents/numbering.h"

std::chrono::minutes ReadClientQueueIdleMinutes(const TIniManager& aParametres) {
  const std::chrono::minutes fallback{CONST_DEFAULT_CLIENT_QUEUE_IDLE_MINUTES};
  if (!aParametres.Has("general", "ClientQueueIdleMinutes")) return fallback;
  const std::string text = aParametres.Get("general", "ClientQueueIdleMinutes");
  int minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // from_chars stops without error at the first character that is not a digit, so the end test is
  // what refuses "90min". An empty text, a leading space or a number too large for int is caught
  // by the error code.
  if (error != std::errc() || end != text.data() + text.size() || minutes <= 0) {
    M.Warning("ReadClientQueueIdleMinutes: ClientQueueIdleMinutes doit etre un entier positif :", text,
              "valeur par defaut :", CONST_DEFAULT_CLIENT_QUEUE_IDLE_MINUTES);
    return fallback;
  }
  return std::chrono::minutes{minutes};
}

void TClientActivity::Touch(const std::string& anIP, std::chrono::steady_clock::time_point aNow) {
  auto it = fIndex.find(anIP);
  if (it != fIndex.end()) {
    it->second->second = aNow;
    // splice moves the node without copying it, so the iterator kept in fIndex stays valid and the
    // address becomes the most recent.
    fByAge.splice(fByAge.end(), fByAge, it->second);
    return;
  }
  fByAge.emplace_back(anIP, aNow);
  fIndex.emplace(anIP, std::prev(fByAge.end()));
  while (fIndex.size() > fCapacity) {
    // The index entry goes first: its key is read from the node that pop_front destroys.
    fIndex.erase(fByAge.front().first);
    fByAge.pop_front();
  }
}

void TClientActivity::ForgetIdle(std::chrono::steady_clock::time_point aNow,
                                 std::chrono::steady_clock::duration anIdleLimit) {
  // The list is in order of last request, so the walk can stop at the first address still within
  // the limit; one idle for exactly the limit is kept.
  while (!fByAge.empty() && aNow - fByAge.front().second > anIdleLimit) {
    fIndex.erase(fByAge.front().first);
    fByAge.pop_front();
  }
}

TClientExpiry::TClientExpiry(std::vector<TGrille*> aGrilles, TNumbering& aNumbering,
                             std::chrono::minutes anIdleTime, TSteadyClock aClock)
    : fGrilles(std::move(aGrilles)),
      fNumbering(aNumbering),
      fIdleTime(anIdleTime),
      fClock(std::move(aClock)),
      fLastSweep(fClock()) {}

void TClientExpiry::NoteRequest(const std::string& anIP) {
  const auto now = fClock();
  if (now - fLastSweep >=
      std::min<std::chrono::steady_clock::duration>(CONST_CLIENT_EXPIRY_PERIOD, fIdleTime))
    ForgetIdleClients();
  fActivity.Touch(anIP, now);
}

void TClientExpiry::ForgetIdleClients() {
  fLastSweep = fClock();
  for (TGrille* grille : fGrilles) grille->DropIdleQueues(fIdleTime);
  fActivity.ForgetIdle(fLastSweep, fIdleTime);
  ReleaseReservationsOfForgottenAddresses();
}

// The reservation a merge makes for the server itself (under 127.0.0.1, its record stored by the same
// request) goes at the next look unless 127.0.0.1 is a client too.
void TClientExpiry::ReleaseReservationsOfForgottenAddresses() {
  // Codes are copied out before the first cancellation, so the walk by index does not depend on
  // what cancelling does to the list.
  std::vector<std::string> codes;
  const TListOfPairOfStrings& reservations = fNumbering.CodesPieceReserves();
  for (int i = 0; i < reservations.GetCount(); ++i) {
    const TPairOfStrings* reservation = reservations.GetItem(i);
    if (reservation != nullptr && !fActivity.IsRemembered(reservation->Value))
      codes.push_back(reservation->Key);
  }
  for (const std::string& code : codes) fNumbering.CancelPieceCodeReservation(code);
}
