#pragma once
#include <string>

#include "server/listings/grille.h"

// "GRILLEFACTURES", "GRILLEDEVIS", "GRILLEAVOIRS": full listing for a client, every line joined by ';'. The
// client gets a change queue from now on; its pending entries are left as they are.
std::string BuildGrilleFactures(TGrille& aGrille, const std::string& aSrcIP);
// As BuildGrilleFactures; also reports every line after which the reply's field count is not a
// multiple of 8.
std::string BuildGrilleDevis(TGrille& aGrille, const std::string& aSrcIP);
std::string BuildGrilleAvoirs(TGrille& aGrille, const std::string& aSrcIP);

// "UPDATEGRILLEFACTURES", "UPDATEGRILLEDEVIS", "UPDATEGRILLEAVOIRS": the client's pending changes
// joined by ';'; its queue is emptied (created empty on first call).
std::string UpdateGrilleFactures(TGrille& aGrille, const std::string& aSrcIP);
std::string UpdateGrilleDevis(TGrille& aGrille, const std::string& aSrcIP);
std::string UpdateGrilleAvoirs(TGrille& aGrille, const std::string& aSrcIP);
