/*
 * Answers a recall by looking up the product code and the lot as interned ids, then gathering
 * deliveries in a map keyed by invoice and product key. Notes are walked before invoice lines,
 * because the lot is named on notes and so decides which invoices count. The finished deliveries
 * become rows grouped by client, and the same rows feed the sums per lot. Deliveries point at lot
 * lines inside the index, so the index must not change while a recall runs. The CSV is written
 * from the result alone.
 */
#include "server/recall/recall_query.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "server/recall/product_codes.h"

namespace {

using TId = TTextPool::TId;

// A product delivered on one invoice: the invoice's quantity of it and the note's lot lines.
struct TDelivery {
  std::string fNote;  // empty when the invoice has no note
  std::optional<TId> fCode, fDesignation;
  std::optional<long long> fQuantite;
  std::vector<const TRecallLotLine*> fLots;  // without repeated lines
};
using TDeliveries = std::map<std::pair<std::string, TId>, TDelivery>;  // (invoice, product key)

// "dd/mm/yyyy" as yyyymmdd, for sorting; 0 when not in that form.
int SortableDate(const std::string& aDate) {
  if (aDate.size() != 10 || aDate[2] != '/' || aDate[5] != '/') return 0;
  int value = 0;
  // Year digits first, then month, then day, so comparing numbers compares dates: "05/03/2024"
  // gives 20240305.
  for (int i : {6, 7, 8, 9, 3, 4, 0, 1}) {
    if (aDate[i] < '0' || aDate[i] > '9') return 0;
    value = value * 10 + (aDate[i] - '0');
  }
  return value;
}

// A key left unset matches every line; with both set, a line must match both.
void AddLotLines(const TRecallIndex& anIndex, std::optional<TId> aKey, std::optional<TId> aLotKey,
                 TDeliveries& aDeliveries) {
  for (const auto& [note, lines] : anIndex.Notes()) {
    for (const TRecallLotLine& line : lines) {
      if ((aKey && line.fKey != *aKey) || (aLotKey && line.fLotKey != *aLotKey)) continue;
      // Creates the delivery at its first matching line; later lines of the same product on that
      // note join it.
      TDelivery& delivery = aDeliveries[{FactureOfNote(note), line.fKey}];
      delivery.fNote = note;
      // Compares the texts as written, so two spellings of one lot stay two rows although their
      // lot keys are equal.
      const bool repeated =
          std::any_of(delivery.fLots.begin(), delivery.fLots.end(), [&line](const TRecallLotLine* l) {
            return l->fCode == line.fCode && l->fLot == line.fLot && l->fPeremption == line.fPeremption;
          });
      if (!repeated) delivery.fLots.push_back(&line);
    }
  }
}

void AddInvoiceLine(TDelivery& aDelivery, const TRecallProduct& aProduct, const TRecallInvoiceLine& aLine) {
  // Lines of the same product add up: 3 and 5 give 8. The quantity stays unset until a first line
  // arrives, which keeps "no invoice line" apart from a quantity of 0.
  aDelivery.fQuantite = aDelivery.fQuantite.value_or(0) + aLine.fQuantite;
  if (!aDelivery.fCode) aDelivery.fCode = aProduct.fCode;
  if (!aDelivery.fDesignation) aDelivery.fDesignation = aProduct.fDesignation;
}

// The invoice lines of the product on every invoice (a product asked for), or on the invoices whose
// notes name the lot (a lot asked for).
void AddInvoiceLines(const TRecallIndex& anIndex, std::optional<TId> aKey, bool aLotAsked,
                     TDeliveries& aDeliveries) {
  // Only completes deliveries that AddLotLines found and adds none. An invoice missing from the
  // index leaves its delivery without a quantity.
  if (aLotAsked) {
    for (auto& [invoiceAndKey, delivery] : aDeliveries) {
      auto invoice = anIndex.Invoices().find(invoiceAndKey.first);
      if (invoice == anIndex.Invoices().end()) continue;
      for (const TRecallInvoiceLine& line : invoice->second) {
        const TRecallProduct& product = anIndex.Product(line.fProduct);
        if (product.fKey == invoiceAndKey.second) AddInvoiceLine(delivery, product, line);
      }
    }
    return;
  }
  // No lot was asked for, so aKey must be set here; FindRecall returns earlier when both are
  // missing.
  for (const auto& [invoice, lines] : anIndex.Invoices()) {
    for (const TRecallInvoiceLine& line : lines) {
      const TRecallProduct& product = anIndex.Product(line.fProduct);
      if (product.fKey == *aKey) AddInvoiceLine(aDeliveries[{invoice, product.fKey}], product, line);
    }
  }
}

// Lots the note names for the product, whether asked for or not: the invoice's quantity is theirs together.
int DistinctLots(const TRecallIndex& anIndex, const TDelivery& aDelivery, TId aKey) {
  auto note = anIndex.Notes().find(aDelivery.fNote);
  if (note == anIndex.Notes().end()) return 0;
  // The whole note is read again because fLots holds just the lines that matched the request.
  // Counting lot keys makes two spellings of a lot count once.
  std::set<TId> lots;
  for (const TRecallLotLine& line : note->second)
    if (line.fKey == aKey) lots.insert(line.fLotKey);
  return static_cast<int>(lots.size());
}

// The sets keep a client or invoice met on several rows from counting twice; FindRecall copies
// their sizes into fTotal at the end.
struct TLotSums {
  TRecallLotTotal fTotal;
  std::set<std::string> fClients, fFactures;
  std::set<std::pair<std::string, std::string>> fLinesCounted;  // (invoice, product code)
};

// Adds one row to the sums of its lot, which is shown as its first row spells it. If an invoice
// has 10 of a product and its note names lots A and B for it, 10 goes to fQuantiteLotsMultiples of
// each lot found, so that sum must not be added up across lots.
void AddToLot(TLotSums& aSums, const TRecallRow& aRow, const std::string& aClient) {
  if (aSums.fTotal.fLot.empty()) aSums.fTotal.fLot = aRow.fLot;
  auto& peremptions = aSums.fTotal.fPeremptions;
  if (std::find(peremptions.begin(), peremptions.end(), aRow.fPeremption) == peremptions.end())
    peremptions.push_back(aRow.fPeremption);
  aSums.fFactures.insert(aRow.fFacture);
  aSums.fClients.insert(aClient);
  // The quantity of an invoice's product counts once per lot, whatever the expiry texts beside it.
  if (!aRow.fQuantite || !aSums.fLinesCounted.insert({aRow.fFacture, aRow.fCode}).second) return;
  (aRow.fLotsOfLine > 1 ? aSums.fTotal.fQuantiteLotsMultiples : aSums.fTotal.fQuantite) += *aRow.fQuantite;
}

// Quotes inside a quoted field are doubled: a"b becomes "a""b".
std::string CsvField(const std::string& aValue) {
  if (aValue.find_first_of(";\"\r\n") == std::string::npos) return aValue;
  std::string quoted = "\"";
  for (char c : aValue) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

TRecallResult FindRecall(const TRecallIndex& anIndex, const TRecallRequest& aRequest,
                         const TInvoiceHeaderLookup& aHeaderOf) {
  TRecallResult result;
  result.fCip = std::string(TrimmedValue(aRequest.fCip));
  result.fLot = std::string(TrimmedValue(aRequest.fLot));
  const TTextPool& texts = anIndex.Texts();
  std::optional<TId> key, lotKey;
  if (!result.fCip.empty()) {
    const std::string productKey = ProductKey(result.fCip);
    // Both code forms are set before the index is searched, so the result carries them even when
    // the product is not found.
    if (productKey.size() == 7 && Cip13OfCip7(productKey)) {
      result.fCip7 = productKey;
      result.fCip13 = Cip13OfCip7(productKey);
    }
    // A text that was never interned cannot be on any line, so the search ends with an empty
    // result. The lot below follows the same rule.
    key = texts.Find(productKey);
    if (!key) return result;
  }
  if (!result.fLot.empty()) {
    lotKey = texts.Find(LotKey(result.fLot));
    if (!lotKey) return result;
  }
  if (!key && !lotKey) return result;

  TDeliveries deliveries;
  // This order matters: with a lot asked for, AddInvoiceLines walks the deliveries that
  // AddLotLines has put in the map.
  AddLotLines(anIndex, key, lotKey, deliveries);
  AddInvoiceLines(anIndex, key, lotKey.has_value(), deliveries);

  std::map<std::string, TRecallClient> clients;
  std::map<std::string, TLotSums> lots;  // by the lot as compared; "" for lines without a lot recorded
  // Each invoice's header is looked up once, even when several of its products were delivered; a
  // missing header is remembered too.
  std::map<std::string, std::optional<TInvoiceHeader>> headers;
  const TInvoiceHeader unknown;
  for (const auto& [invoiceAndKey, delivery] : deliveries) {
    const std::string& facture = invoiceAndKey.first;
    auto header = headers.find(facture);
    if (header == headers.end()) header = headers.emplace(facture, aHeaderOf(facture)).first;
    const TInvoiceHeader& h = header->second ? *header->second : unknown;
    TRecallClient& client = clients[h.fClient];
    client.fClient = h.fClient;
    if (client.fSociete.empty()) client.fSociete = h.fSociete;
    // An invoice whose note names other products only still shows which note it has.
    std::string note = delivery.fNote;
    if (note.empty() && anIndex.Notes().count(NoteOfFacture(facture)) > 0) note = NoteOfFacture(facture);
    // Filled by position, so the values must follow the field order of TRecallRow. The empty texts
    // are code, designation, lot and expiry, set below.
    TRecallRow row{facture, note, h.fDate,
                   "",      "",   delivery.fQuantite,
                   "",      "",   DistinctLots(anIndex, delivery, invoiceAndKey.second)};
    // AddLotLines leaves at least one lot in each delivery it creates, so one without lots came
    // from an invoice line and has its code and designation set.
    if (delivery.fLots.empty()) {
      row.fCode = texts.Text(*delivery.fCode);
      row.fDesignation = texts.Text(*delivery.fDesignation);
      AddToLot(lots[""], row, h.fClient);
      client.fRows.push_back(std::move(row));
      continue;
    }
    // One row per lot line, each repeating the invoice's whole quantity. The row is reused, hence
    // copied into the client's rows, not moved.
    for (const TRecallLotLine* line : delivery.fLots) {
      row.fCode = texts.Text(line->fCode);
      row.fDesignation = texts.Text(line->fDesignation);
      row.fLot = texts.Text(line->fLot);
      row.fPeremption = texts.Text(line->fPeremption);
      AddToLot(lots[texts.Text(line->fLotKey)], row, h.fClient);
      client.fRows.push_back(row);
    }
  }

  for (auto& [code, client] : clients) {
    // A date that cannot be read sorts as 0, before the others; rows equal on date, invoice and
    // lot keep the order they were added in.
    std::stable_sort(client.fRows.begin(), client.fRows.end(), [](const TRecallRow& a, const TRecallRow& b) {
      return std::make_tuple(SortableDate(a.fDate), a.fFacture, a.fLot) <
             std::make_tuple(SortableDate(b.fDate), b.fFacture, b.fLot);
    });
    // Counted before the client is moved away. The map already yields clients by code, with the
    // empty code first.
    result.fRows += client.fRows.size();
    result.fClients.push_back(std::move(client));
  }
  // Deliveries whose invoice is no longer listed come last.
  if (!result.fClients.empty() && result.fClients.front().fClient.empty())
    std::rotate(result.fClients.begin(), result.fClients.begin() + 1, result.fClients.end());
  for (auto& [lot, sums] : lots) {
    sums.fTotal.fClients = static_cast<int>(sums.fClients.size());
    sums.fTotal.fFactures = static_cast<int>(sums.fFactures.size());
    result.fLots.push_back(std::move(sums.fTotal));
  }
  return result;
}

std::string RecallCsv(const TRecallResult& aResult) {
  std::string csv =
      "client;societe;facture;bon_de_livraison;date;code;designation;quantite;lot;peremption\r\n";
  for (const TRecallClient& client : aResult.fClients) {
    for (const TRecallRow& row : client.fRows) {
      for (const std::string* value : {&client.fClient, &client.fSociete, &row.fFacture, &row.fBonDeLivraison,
                                       &row.fDate, &row.fCode, &row.fDesignation}) {
        csv += CsvField(*value);
        csv += ';';
      }
      // A missing quantity leaves the field empty, while a quantity of 0 is written as 0.
      if (row.fQuantite) csv += std::to_string(*row.fQuantite);
      csv += ';' + CsvField(row.fLot) + ';' + CsvField(row.fPeremption) + "\r\n";
    }
  }
  return csv;
}
