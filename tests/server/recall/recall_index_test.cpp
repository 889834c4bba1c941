// The recall index's invoice lines against a plain reading of the line files: each line's code, key,
// designation and quantity, whatever the shape of the file.
#include "server/recall/recall_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "server/recall/product_codes.h"

namespace {

struct TPlainLine {
  std::string fCode, fKey, fDesignation;
  std::int32_t fQuantite;
  bool operator==(const TPlainLine&) const = default;
};

std::string FieldOf(const std::string& aLine, int aNumber) {
  std::size_t from = 0;
  for (int i = 1; i < aNumber; ++i) {
    from = aLine.find(';', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  return aLine.substr(from, aLine.find(';', from) - from);
}

// What a line file says, read the plain way: its lines but the header, each field looked up by number.
std::vector<TPlainLine> PlainReading(const std::string& aText) {
  std::vector<TPlainLine> lines;
  std::vector<std::string> all = platform::SplitLines(aText);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::string code = FieldOf(all[i], 1);
    const std::string quantite = FieldOf(all[i], 3);
    std::int32_t value = 0;
    const bool whole = !quantite.empty() && quantite.find_first_not_of("0123456789") == std::string::npos &&
                       quantite.size() < 9;
    if (whole) value = std::stoi(quantite);
    lines.push_back({code, ProductKey(code), FieldOf(all[i], 2), value});
  }
  return lines;
}

std::vector<TPlainLine> IndexReading(const TRecallIndex& anIndex, const std::string& aFactNum) {
  std::vector<TPlainLine> lines;
  for (const TRecallInvoiceLine& line : anIndex.Invoices().at(aFactNum)) {
    const TRecallProduct& product = anIndex.Product(line.fProduct);
    lines.push_back({anIndex.Texts().Text(product.fCode), anIndex.Texts().Text(product.fKey),
                     anIndex.Texts().Text(product.fDesignation), line.fQuantite});
  }
  return lines;
}

// Files of every shape: CR LF, LF or CR ends, no end after the last line, empty lines, missing fields,
// quantities that are not whole numbers, products under both codes, the same code under two designations.
std::string RandomLineFile(std::mt19937& aRandom) {
  static const std::vector<std::string> codes{"3595583", "3400935955838", "3400930000002", " 3595583 ", "X1",
                                              ""};
  static const std::vector<std::string> designations{"DOLIPRANE 1G", "doliprane", "", "AUTRE"};
  static const std::vector<std::string> quantites{"1", "12", "2,5", "", "abc", "007"};
  static const std::vector<std::string> ends{"\r\n", "\n", "\r"};
  std::string text = "code;designation;quantite;prix;total";
  const int count = static_cast<int>(aRandom() % 6);
  for (int i = 0; i < count; ++i) {
    text += ends[aRandom() % ends.size()];
    if (aRandom() % 8 == 0) continue;  // an empty line
    text += codes[aRandom() % codes.size()];
    if (aRandom() % 6 == 0) continue;  // the code alone
    text +=
        ";" + designations[aRandom() % designations.size()] + ";" + quantites[aRandom() % quantites.size()];
    text += ";1;1";
  }
  if (aRandom() % 2 == 0) text += ends[aRandom() % ends.size()];
  return text;
}

TEST(RecallIndexTest, InvoiceLinesReadAsThePlainReadingOfTheirFiles) {
  std::mt19937 random(29);
  TRecallIndex index;
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(RandomLineFile(random));
    index.SetInvoice("FA" + std::to_string(i), files.back());
  }
  // Stored again, shorter or longer: the index holds the last version only.
  for (int i = 0; i < 300; i += 7) {
    files[static_cast<std::size_t>(i)] = RandomLineFile(random);
    index.SetInvoice("FA" + std::to_string(i), files[static_cast<std::size_t>(i)]);
  }
  std::size_t lines = 0;
  for (int i = 0; i < 300; ++i) {
    const std::vector<TPlainLine> plain = PlainReading(files[static_cast<std::size_t>(i)]);
    EXPECT_EQ(IndexReading(index, "FA" + std::to_string(i)), plain) << files[static_cast<std::size_t>(i)];
    lines += plain.size();
  }
  EXPECT_EQ(index.InvoiceLineCount(), lines);
  index.SetInvoice("FA3", std::nullopt);
  EXPECT_EQ(index.Invoices().count("FA3"), 0u);
  EXPECT_EQ(index.InvoiceLineCount(), lines - PlainReading(files[3]).size());
}

// The queries break ties by the texts' numbers: a line's texts are numbered in the order of its fields,
// a code's key right after the code.
TEST(RecallIndexTest, ALinesTextsAreNumberedInTheOrderOfItsFields) {
  const std::string first = *Cip13OfCip7("3595583");
  const std::string second = *Cip13OfCip7("1234567");
  TRecallIndex index;
  index.SetInvoice("FA1", "code;designation\r\n" + first + ";KEYLESS\r\n" + first + ";AUTRE\r\n");
  index.SetNote("BL1", "code;designation;lot;peremption\r\n" + second + ";D2;l1;01/2030\r\n");
  const TTextPool& texts = index.Texts();
  const std::vector<std::string> inOrder{first,     "3595583", "KEYLESS", "AUTRE", second,
                                         "1234567", "D2",      "l1",      "L1",    "01/2030"};
  for (std::size_t i = 0; i + 1 < inOrder.size(); ++i) {
    ASSERT_TRUE(texts.Find(inOrder[i]) && texts.Find(inOrder[i + 1])) << inOrder[i];
    EXPECT_LT(*texts.Find(inOrder[i]), *texts.Find(inOrder[i + 1]))
        << inOrder[i] << " before " << inOrder[i + 1];
  }
}

}  // namespace
