#pragma once
// The texts a client receives when it opens one document: header values from the kind's index in the
// plain, print or accounting layout, and the document's lines from its line file. Nothing is changed.
#include <string>

#include "platform/files.h"
#include "platform/status.h"

class TXMLDBManager;

class TDocumentReads {
 public:
  TDocumentReads(platform::TFiles& aFiles, TXMLDBManager& aFactures, TXMLDBManager& aDevis,
                 TXMLDBManager& aAvoirs);

  // Header texts; a code without a record gives empty values. The "INFO..." ids answer a header text
  // followed by the document's lines, "INFOCOMPTABLEFACTURE" the accounting header alone.
  std::string BuildFactureMetaDatas(const std::string& aFactNum) const;            // "INFOFACTURE"
  std::string BuildFactureComptableMetaDatas(const std::string& aFactNum) const;   // "INFOCOMPTABLEFACTURE"
  std::string BuildFactureImpressionMetaDatas(const std::string& aFactNum) const;  // "INFOIMPRESSIONFACTURE"
  std::string BuildDevisMetaDatas(const std::string& aDevisNum) const;             // "INFODEVIS"
  std::string BuildDevisImpressionMetaDatas(const std::string& aDevisNum) const;   // "INFOIMPRESSIONDEVIS"
  std::string BuildAvoirMetaDatas(const std::string& aAvoirNum) const;             // "INFOAVOIR"
  std::string BuildAvoirImpressionMetaDatas(const std::string& aAvoirNum) const;   // "INFOIMPRESSIONAVOIR"

  // Every line of the document's line file but its header, joined by ";"; empty when the file is
  // missing, holds only its header, or the code cannot name a file.
  std::string BuildFactureLignes(const std::string& aFactNum) const;
  // The same text into aLignes; fails when the line file is there but cannot be read.
  platform::TStatus ReadFactureLignes(const std::string& aFactNum, std::string& aLignes) const;
  std::string BuildDevisLignes(const std::string& aDevisNum) const;
  std::string BuildAvoirLignes(const std::string& aAvoirNum) const;

  // A search answers with the code it was given.
  std::string RechercheFacture(const std::string& aMsg) const { return aMsg; }  // "RECHERCHEFACTURE"
  std::string RechercheDevis(const std::string& aMsg) const { return aMsg; }    // "RECHERCHEDEVIS"
  std::string RechercheAvoir(const std::string& aMsg) const { return aMsg; }    // "RECHERCHEAVOIR"

 private:
  platform::TFiles& fFiles;
  TXMLDBManager& fFactures;
  TXMLDBManager& fDevis;
  TXMLDBManager& fAvoirs;
};

// The lines of the line file aFolder + aCode + ".db" but the first, joined by ";", read through aFiles.
std::string BuildDocumentLignes(platform::TFiles& aFiles, const std::string& aFolder,
                                const std::string& aCode);
// The same text into aLignes; fails when the line file is missing or cannot be read.
platform::TStatus ReadDocumentLignes(platform::TFiles& aFiles, const std::string& aFolder,
                                     const std::string& aCode, std::string& aLignes);
