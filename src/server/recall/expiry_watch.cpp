/*
 * Finds the lots delivered over the last year whose expiry is near or past. FindExpiries walks the
 * delivery notes of the recall index, looks up the invoice of each for its date and client, and
 * gathers the lines into one row per product, lot, expiry text and client. Rows with a readable
 * expiry are then sorted and grouped by product, the others go to a separate list. Dates are
 * compared as whole day numbers throughout.
 */
#include "server/recall/expiry_watch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "server/recall/product_codes.h"

namespace {

using TId = TTextPool::TId;

// The whole number of the digits aText, or -1 when it is not exactly aDigits digits.
int Digits(std::string_view aText, std::size_t aDigits) {
  // The exact length is required, so "3" is refused where "03" is expected; a sign or a blank
  // gives -1 as well.
  if (aText.size() != aDigits) return -1;
  int value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<platform::TDateTime> EndOfMonth(int aYear, int aMonth) {
  if (aMonth < 1 || aMonth > 12) return std::nullopt;
  platform::TDateTime first = 0;
  // The month's last day is the day before the first of the next month, which settles leap years
  // too: 12/2024 gives 01/01/2025 less one day, 31/12/2024.
  const int nextYear = aMonth == 12 ? aYear + 1 : aYear;
  const int nextMonth = aMonth == 12 ? 1 : aMonth + 1;
  if (!platform::TryEncodeDate(nextYear, nextMonth, 1, first)) return std::nullopt;
  return first - 1;
}

std::optional<platform::TDateTime> DayOf(int aYear, int aMonth, int aDay) {
  platform::TDateTime value = 0;
  // The negative test catches the -1 of Digits; TryEncodeDate then refuses days the calendar does
  // not have.
  if (aYear < 0 || aMonth < 0 || aDay < 0 || !platform::TryEncodeDate(aYear, aMonth, aDay, value))
    return std::nullopt;
  return value;
}

int WholeDay(platform::TDateTime aValue) {
  // Drops the time of day, so that differences count whole days.
  return static_cast<int>(std::floor(aValue));
}

// fKey comes first, so a map on this key keeps a product's rows together. The expiry is compared
// as text: "03/2027" and "31/03/2027" of the same lot make two rows.
struct TKeyOfRow {
  TId fKey, fLot, fPeremption;
  std::string fClient;
  auto operator<=>(const TKeyOfRow&) const = default;
};

struct TGathered {
  TExpiryRow fRow;
  int fExpiryDay = 0;
  int fLastDelivery = 0;
  std::vector<std::pair<int, std::string>> fFactures;  // (day, code)
};

void Gather(TGathered& aGathered, int aDay, const std::string& aFacture, const std::string& aDate) {
  // An invoice with several lines of the same lot is listed once in the row.
  if (std::find_if(aGathered.fFactures.begin(), aGathered.fFactures.end(),
                   [&aFacture](const auto& f) { return f.second == aFacture; }) == aGathered.fFactures.end())
    aGathered.fFactures.emplace_back(aDay, aFacture);
  if (aDay >= aGathered.fLastDelivery) {
    aGathered.fLastDelivery = aDay;
    aGathered.fRow.fDerniereLivraison = aDate;
  }
}

TExpiryRow Finished(TGathered& aGathered) {
  // The pairs sort by day, then by code. The row is moved out at the end, so this may be called
  // only once for each gathered entry.
  std::sort(aGathered.fFactures.begin(), aGathered.fFactures.end());
  for (const auto& [day, code] : aGathered.fFactures) aGathered.fRow.fFactures.push_back(code);
  return std::move(aGathered.fRow);
}

}  // namespace

std::optional<platform::TDateTime> ExpiryDate(std::string_view anExpiry) {
  const std::string_view text = TrimmedValue(anExpiry);
  // Length and separator places choose the form. The two full dates return at once, and a bad
  // digit in them gives nullopt through DayOf.
  if (text.size() == 10 && text[2] == '/' && text[5] == '/')
    return DayOf(Digits(text.substr(6), 4), Digits(text.substr(3, 2), 2), Digits(text.substr(0, 2), 2));
  if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    return DayOf(Digits(text.substr(0, 4), 4), Digits(text.substr(5, 2), 2), Digits(text.substr(8), 2));
  if (text.size() == 7 && text[2] == '/') {
    const int year = Digits(text.substr(3), 4), month = Digits(text.substr(0, 2), 2);
    if (year > 0 && month > 0) return EndOfMonth(year, month);
  }
  if (text.size() == 5 && text[2] == '/') {
    const int year = Digits(text.substr(3), 2), month = Digits(text.substr(0, 2), 2);
    // "03/27" becomes 31/03/2027. Year 0 is accepted in this form, since "00" stands for 2000,
    // while the four-digit forms want a year above 0.
    if (year >= 0 && month > 0) return EndOfMonth(2000 + year, month);
  }
  if (text.size() == 7 && text[4] == '-') {
    const int year = Digits(text.substr(0, 4), 4), month = Digits(text.substr(5), 2);
    if (year > 0 && month > 0) return EndOfMonth(year, month);
  }
  return std::nullopt;
}

TExpiryWatch FindExpiries(const TRecallIndex& anIndex, const TInvoiceHeaderLookup& aHeaderOf,
                          platform::TDateTime aToday, int aJours) {
  const int today = WholeDay(aToday);
  TExpiryWatch watch;
  watch.fJours = aJours;
  watch.fAujourdhui = platform::DateToText(today);
  watch.fLimite = platform::DateToText(today + aJours);
  const TTextPool& texts = anIndex.Texts();

  std::map<TKeyOfRow, TGathered> near, notDates;
  for (const auto& [note, lines] : anIndex.Notes()) {
    const std::string facture = FactureOfNote(note);
    const std::optional<TInvoiceHeader> header = aHeaderOf(facture);
    platform::TDateTime delivered = 0;
    // Without a header and a readable invoice date the delivery cannot be placed in time, so the
    // whole note is skipped.
    if (!header || !platform::TextToDate(header->fDate, delivered)) continue;
    const int day = WholeDay(delivered);
    // Both ends are included: an invoice of today or of exactly 365 days ago is kept, one dated
    // tomorrow is not.
    if (day < today - CONST_JOURS_LIVRAISONS_SURVEILLEES || day > today) continue;
    for (const TRecallLotLine& line : lines) {
      const std::optional<platform::TDateTime> expiry = ExpiryDate(texts.Text(line.fPeremption));
      // Only an expiry beyond the limit is dropped; a past one stays, and a text that is not a
      // date goes on to notDates.
      if (expiry && WholeDay(*expiry) > today + aJours) continue;
      TGathered& gathered =
          (expiry ? near : notDates)[{line.fKey, line.fLotKey, line.fPeremption, header->fClient}];
      if (gathered.fRow.fCode.empty()) {
        gathered.fRow = {texts.Text(line.fCode),
                         texts.Text(line.fDesignation),
                         texts.Text(line.fLot),
                         texts.Text(line.fPeremption),
                         std::nullopt,
                         header->fClient,
                         header->fSociete,
                         {},
                         ""};
        if (expiry) {
          gathered.fExpiryDay = WholeDay(*expiry);
          // Negative once expired: an expiry 10 days before today gives -10.
          gathered.fRow.fJoursRestants = gathered.fExpiryDay - today;
        }
      }
      Gather(gathered, day, facture, header->fDate);
    }
  }

  std::map<TId, TExpiryProduct> products;
  std::map<TId, int> firstExpiry;
  std::vector<std::pair<std::tuple<int, std::string>, TId>> order;
  std::vector<std::pair<int, std::pair<TId, TExpiryRow>>> rows;
  for (auto& [key, gathered] : near) {
    TExpiryProduct& product = products[key.fKey];
    if (product.fCode.empty()) {
      product.fCode = gathered.fRow.fCode;
      product.fDesignation = gathered.fRow.fDesignation;
      // Set before the min below, which would otherwise start from the map's default 0 and stay
      // there.
      firstExpiry[key.fKey] = gathered.fExpiryDay;
    }
    // The map runs by lot and client, not by date, so the earliest expiry of a product may come at
    // any of its rows.
    firstExpiry[key.fKey] = std::min(firstExpiry[key.fKey], gathered.fExpiryDay);
    rows.push_back({gathered.fExpiryDay, {key.fKey, Finished(gathered)}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.second.fClient) < std::tie(b.first, b.second.second.fClient);
  });
  // The rows are handed out in sorted order, so each product receives its own by expiry, then
  // client, without another sort.
  for (auto& [day, keyAndRow] : rows) products[keyAndRow.first].fRows.push_back(std::move(keyAndRow.second));
  // Products with the same first expiry follow their code, then the number of their key.
  for (auto& [key, product] : products) order.push_back({{firstExpiry[key], product.fCode}, key});
  std::sort(order.begin(), order.end());
  for (const auto& [sortKey, key] : order) watch.fProduits.push_back(std::move(products[key]));

  for (auto& [key, gathered] : notDates) watch.fNonDates.push_back(Finished(gathered));
  // With no date to sort on, these rows follow code, client and lot; equal ones keep the map's
  // order.
  std::stable_sort(watch.fNonDates.begin(), watch.fNonDates.end(),
                   [](const TExpiryRow& a, const TExpiryRow& b) {
                     return std::tie(a.fCode, a.fClient, a.fLot) < std::tie(b.fCode, b.fClient, b.fLot);
                   });
  return watch;
}
