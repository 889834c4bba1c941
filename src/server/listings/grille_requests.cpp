/*
 * Answers the clients' listing requests: the Build functions return the whole listing and make
 * sure the caller has a change queue, and the Update functions return and empty that queue. A
 * client is thus expected to build once, then poll for updates.
 */
#include "server/listings/grille_requests.h"

#include <algorithm>

#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"

std::string BuildGrilleFactures(TGrille& aGrille, const std::string& aSrcIP) {
  std::string result = aGrille.JoinedLines();
  // From here on, changes are queued for this address; entries already pending are not cleared.
  aGrille.GetUpdateListIdx(aSrcIP);
  return result;
}

std::string BuildGrilleDevis(TGrille& aGrille, const std::string& aSrcIP) {
  std::string result = aGrille.JoinedLines();
  // The field count of the reply so far, line after line: a line that does not carry eight fields
  // breaks the multiple of 8 from there on.
  long long separators = 0;
  bool replyEmpty = true;
  for (int i = 0; i < aGrille.Count(); ++i) {
    const std::string& line = aGrille.Line(i);
    if (i > 0) ++separators;
    // Two lines of eight fields give 7 + 1 + 7 = 15 separators, hence 16 fields. A second line of
    // seven gives 15 and is reported, as are full lines after it; the reply itself is not altered.
    separators += static_cast<long long>(std::count(line.begin(), line.end(), ';'));
    replyEmpty = replyEmpty && line.empty();
    const long long fieldCount = replyEmpty ? 0 : separators + 1;
    if (fieldCount % 8 != 0)
      M.Show("BORVAN SERVEUR, probleme a l'ajout de : ", line, "NOUVEAU NB DE CHAMPS", fieldCount);
  }
  aGrille.GetUpdateListIdx(aSrcIP);
  return result;
}

// Has no multiple-of-8 check, as these lines are loaded with five fields.
std::string BuildGrilleAvoirs(TGrille& aGrille, const std::string& aSrcIP) {
  return BuildGrilleFactures(aGrille, aSrcIP);
}

std::string UpdateGrilleFactures(TGrille& aGrille, const std::string& aSrcIP) {
  DM.DeclareBegin("TBorvanServer_Form.UpdateGrilleFactures");
  std::string result = aGrille.TakeUpdates(aSrcIP);
  DM.DeclareEnd("TBorvanServer_Form.UpdateGrilleFactures");
  return result;
}

std::string UpdateGrilleDevis(TGrille& aGrille, const std::string& aSrcIP) {
  return aGrille.TakeUpdates(aSrcIP);
}

std::string UpdateGrilleAvoirs(TGrille& aGrille, const std::string& aSrcIP) {
  return aGrille.TakeUpdates(aSrcIP);
}
