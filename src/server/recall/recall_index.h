#pragma once
// What a recall searches, kept in memory for the whole history: the product lines of every invoice's
// line file and the lot lines of every delivery note, their texts interned so that an office's
// 1.5 million invoice lines take a few tens of MB and one query walks them all in milliseconds.
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Texts stored once, named by a number.
class TTextPool {
 public:
  using TId = std::uint32_t;
  TId Intern(std::string_view aText);
  // The id of a text already interned, or nothing.
  std::optional<TId> Find(std::string_view aText) const;
  const std::string& Text(TId anId) const { return fTexts[anId]; }

 private:
  std::deque<std::string> fTexts;  // a deque never moves its strings, so the views below stay valid
  std::unordered_map<std::string_view, TId> fIds;
};

// A product as invoice lines name it: its code as written, the product's key (product_codes.h) and
// the designation.
struct TRecallProduct {
  TTextPool::TId fCode;
  TTextPool::TId fKey;
  TTextPool::TId fDesignation;
};

// One product line of an invoice: its product (TRecallIndex::Product) and the quantity (0 when not a
// whole number). An office's invoices hold millions of lines and a few thousand products.
struct TRecallInvoiceLine {
  std::uint32_t fProduct;
  std::int32_t fQuantite;
};

// One lot line of a delivery note, values as the client sent them; fLotKey is the lot compared
// (blanks at both ends removed, letters in capitals).
struct TRecallLotLine {
  TTextPool::TId fCode;
  TTextPool::TId fKey;
  TTextPool::TId fDesignation;
  TTextPool::TId fLot;
  TTextPool::TId fLotKey;
  TTextPool::TId fPeremption;
};

// The lot as a recall compares it.
std::string LotKey(std::string_view aLot);

class TRecallIndex {
 public:
  // Sets the invoice aFactNum from the text of its line file (header line first), or removes it.
  void SetInvoice(const std::string& aFactNum, const std::optional<std::string_view>& aLineFile);
  // Sets the delivery note aNoteName ("BL12345") from its file's text, or removes it.
  void SetNote(const std::string& aNoteName, const std::optional<std::string_view>& aNoteFile);

  const TTextPool& Texts() const { return fTexts; }
  const TRecallProduct& Product(std::uint32_t anId) const { return fProducts[anId]; }
  const std::unordered_map<std::string, std::vector<TRecallInvoiceLine>>& Invoices() const {
    return fInvoices;
  }
  const std::unordered_map<std::string, std::vector<TRecallLotLine>>& Notes() const { return fNotes; }
  std::size_t InvoiceLineCount() const { return fInvoiceLines; }
  std::size_t LotLineCount() const { return fLotLines; }

 private:
  std::uint32_t ProductOf(std::string_view aCode, std::string_view aDesignation);
  // The key of the product code aCode (interned as aCodeText), found once per code.
  TTextPool::TId KeyOf(TTextPool::TId aCode, std::string_view aCodeText);

  TTextPool fTexts;
  std::vector<TRecallProduct> fProducts;
  std::unordered_map<std::uint64_t, std::uint32_t> fProductIds;  // by code id and designation id
  std::vector<TTextPool::TId> fKeyOfCode;                        // by code id
  // The lines of the file being read, before they are given their own vector of the right size.
  std::vector<TRecallInvoiceLine> fReadInvoiceLines;
  std::vector<TRecallLotLine> fReadLotLines;
  std::unordered_map<std::string, std::vector<TRecallInvoiceLine>> fInvoices;
  std::unordered_map<std::string, std::vector<TRecallLotLine>> fNotes;
  std::size_t fInvoiceLines = 0;
  std::size_t fLotLines = 0;
};

// The ".db" files of the invoices' folder and of the delivery notes' folder read into an index. Pure
// file work on the real file system, safe on a thread of its own; stops early (returning what it
// has) once aStop is set.
TRecallIndex BuildRecallIndex(const std::string& aFacturesFolder, const std::string& aNotesFolder,
                              const std::atomic<bool>& aStop);

// The name of a table file without its ".db" ("FA36001.db" -> "FA36001"); empty for any other name.
std::string TableFileStem(std::string_view aFileName);

// The invoice code whose delivery note is aNoteName ("BL12345" -> "FA12345"), and back.
std::string FactureOfNote(std::string_view aNoteName);
std::string NoteOfFacture(std::string_view aFactNum);
