#pragma once
// Writes a complete, consistent server data folder of a chosen size, seeded and deterministic: the
// three indexes in their written layout, one line file per document, delivery notes for the invoices
// of the last 15 months (456 days), the trash folder, the parameters file and the reference tables.
#include <cstdint>
#include <string>

struct TGeneratorOptions {
  std::string fOut;              // the server home; Data/ is created inside it and must not exist
  std::string fReferenceFolder;  // Pays.db, PaysFCFA.db, Psychotropes.db and Stupefiants.db are copied
  int fInvoices = 100000;        // the other counts are scaled from it
  std::uint64_t fSeed = 1;
  int fTodayYear = 0, fTodayMonth = 0, fTodayDay = 0;  // the last day of the eight years of documents
  unsigned short fPort = 9000;
};

// What was written; also saved as generate_data.txt in the home folder.
struct TGenerationSummary {
  int fInvoices = 0;
  int fQuotes = 0;
  int fCreditNotes = 0;
  int fClients = 0;
  int fProducts = 0;
  long long fInvoiceLines = 0;
  int fInvoicesLast45Days = 0;
  int fLookAlikes = 0;
  int fDeliveryNotes = 0;
  long long fBytesWritten = 0;
  std::string fToday;  // dd/mm/yyyy
  std::string Text() const;
};

// Counts derived from the invoice count: quotes 1/5, credit notes 1/20, clients 1/50 (at least 20),
// products 1/20 (at least 100), invoices of the last 45 days 1.5 %.
struct TGeneratedCounts {
  int fQuotes, fCreditNotes, fClients, fProducts, fRecentInvoices;
};
TGeneratedCounts CountsFor(int invoices);

// Writes the folder. Throws std::runtime_error naming the path on any failure.
TGenerationSummary GenerateDataFolder(const TGeneratorOptions& options);

// Check digit of a CIP code whose first n-1 digits are given: the weighted sum 2*d1 + 3*d2 + ...
// taken modulo 11, then modulo 10.
int CipCheckDigit(const std::string& digitsWithoutCheck);
