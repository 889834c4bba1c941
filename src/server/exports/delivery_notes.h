#pragma once
#include <optional>
#include <string>

#include "platform/files.h"

class TMyStringGrid;

// Delivery notes (bons de livraison): one table file per invoice in CONST_BONSDELIVRAISON_REP, named
// "BL" + the invoice code less its first two characters + ".db", with the header
// CONST_ENTETE_BON_DE_LIVRAISON and one line per product lot delivered.
inline constexpr const char* CONST_ENTETE_BON_DE_LIVRAISON = "code;designation;lot;peremption";
// Most delivery notes one "ADDLOTETPEREMPTION" request may change; a longer list of invoices is refused
// whole, so that one datagram cannot make the server write files without end.
inline constexpr int CONST_MAX_BONS_PAR_LOT = 1000;

// "BL" + aFactNum from its third character + ".db" ("BL.db" for a code of two characters or fewer).
std::string BonDeLivraisonFileName(const std::string& aFactNum);
// The note file of an invoice under CONST_BONSDELIVRAISON_REP, or nothing when the name built from the
// code is not a single file-name component.
std::optional<std::string> BonDeLivraisonPath(const std::string& aFactNum);

// "ADDLOTETPEREMPTION" with aMsg = code;designation;lot;peremption;invoice;invoice;...: appends the lot
// line at the end of the note of each invoice named (creating the note with its header), once per time
// the invoice is named. Values are stored as received, a line break as backslash + "n". Each note is
// replaced durably; a note that exists but cannot be read or written is left alone and reported. The
// failure, with nothing written, when too many invoices are named.
platform::TStatus BonsLivraisonAddLotEtPeremption(platform::TFiles& aFiles, const std::string& aMsg);

// "INFOBL": the note of the invoice aFactNum without repeated lines and sorted by designation, stored
// back in that form, and answered as code;designation;lot;peremption of every line in a row. A missing
// note, or one that cannot be read, sorted or written, is the failure. aTriGrid is the server's grid that
// sorts the notes.
platform::TStatusOr<std::string> BuildBonDeLivraisonLignes(platform::TFiles& aFiles,
                                                           const std::string& aFactNum,
                                                           TMyStringGrid& aTriGrid);
