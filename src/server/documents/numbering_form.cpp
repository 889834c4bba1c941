/*
 * Passes the main form's document-code requests unchanged to the Numbering object, which holds the
 * counters and reservations and must exist before any of these calls.
 */
#include "server/borvan_server_unit.h"

// The window's document-code operations: allocation, reservations and the FA0 counterpart code.

std::string TBorvanServer_Form::CreateNewFactureCode(const std::string& anIP) {
  return Numbering->CreateNewFactureCode(anIP);
}

std::string TBorvanServer_Form::CreateNewDevisCode(const std::string& anIP) {
  return Numbering->CreateNewDevisCode(anIP);
}

std::string TBorvanServer_Form::CreateNewAvoirCode(const std::string& anIP) {
  return Numbering->CreateNewAvoirCode(anIP);
}

void TBorvanServer_Form::CancelPieceCodeReservation(const std::string& aPieceCode) {
  Numbering->CancelPieceCodeReservation(aPieceCode);
}

// Affects the reservations of all three kinds, since Numbering keeps them in a single list.
void TBorvanServer_Form::PurgeAllReservationsFromIP(const std::string& anIP) {
  Numbering->PurgeAllReservationsFromIP(anIP);
}

std::string TBorvanServer_Form::FactNumToFA0FactNum(const std::string& aFact) {
  return Numbering->FactNumToFA0FactNum(aFact);
}
