/*
 * Checks the text exported from a stored document's line file: the code and quantity of its
 * articles in file order, joined by semicolons. The two Winpharma exports put the document code
 * and the supplier from the message in front. Tests write line files, call an export directly and
 * compare the whole string it returns. A document whose lines cannot be read gives an export
 * without articles, and a code of unusual shape leaves a trace without stopping the export.
 */
#include "server/exports/document_exports.h"

#include "support/data_folder.h"
#include "support/index_files.h"

using index_files::LineFile;
using DocumentExportsTest = TDataFolderTest;

TEST_F(DocumentExportsTest, ExportsCodesAndQuantitiesInFileOrder) {
  WriteFile("Data/Factures/FA36050.db", LineFile({"A1;ASPIRINE;2;1,5;3", "A2;DOLIPRANE;10;2;20"}));
  WriteFile("Data/Factures/FA36051.db", LineFile({}));
  WriteFile("Data/Devis/DE012345.db", LineFile({"B7;SIROP;3;4;12"}));
  struct Case {
    std::string id;
    std::string msg;
    std::string reply;
  };
  // Of A1;ASPIRINE;2;1,5;3 the first and third values are kept, giving A1;2. Message fields after
  // the supplier are dropped.
  const Case cases[] = {
      {"csv", "FA36050", "A1;2;A2;10"},
      {"winpharma", "FA36050;SUPPLIER", "FA36050;SUPPLIER;A1;2;A2;10"},
      {"winpharma", "FA36050;SUPPLIER;ignored", "FA36050;SUPPLIER;A1;2;A2;10"},
      {"csv", "FA36051", ""},
      {"winpharma", "FA36051;SUPPLIER", "FA36051;SUPPLIER"},
      // An empty supplier and no article: the trimming leaves the code alone.
      {"winpharma", "FA36051", "FA36051"},
      {"devis", "DE012345;LABO", "DE012345;LABO;B7;3"},
      // A missing line file, or a code that cannot name a file, is a document without lines.
      {"csv", "FA99999", ""},
      {"winpharma", "../Factures/FA36050;X", "../Factures/FA36050;X"},
      {"csv", "/etc/passwd", ""},
  };
  for (const Case& c : cases) {
    // Any id other than the two tested here goes to the quote export.
    const std::string reply = c.id == "csv"         ? FactureToCsv(fFiles, c.msg)
                              : c.id == "winpharma" ? FactureToWinpharmaTxt(fFiles, c.msg)
                                                    : DevisToWinpharmaTxt(fFiles, c.msg);
    EXPECT_EQ(reply, c.reply) << c.id << " " << c.msg;
  }
}

TEST_F(DocumentExportsTest, EmptyLastQuantityIsTrimmedAndEmptyMiddleFieldsStay) {
  WriteFile("Data/Factures/FA36050.db", LineFile({"A1;X;;1;1", "A2;Y;4;1;4", "A3;Z;;1;1"}));
  // Untrimmed, the text would end in "A3;" with an empty quantity. The last separator goes, while
  // the empty quantity of A1 keeps its place between two semicolons.
  EXPECT_EQ(FactureToCsv(fFiles, "FA36050"), "A1;;A2;4;A3");
}

TEST_F(DocumentExportsTest, WrongShapeIsWarnedAndExportedAnyway) {
  WriteFile("Data/Factures/X1.db", LineFile({"A1;X;5;1;5"}));
  EXPECT_EQ(FactureToCsv(fFiles, "X1"), "A1;5");
  EXPECT_TRUE(TraceHas("TBorvanServer_Form.FactureToCsv : mauvais nom de facture X1"));
  EXPECT_EQ(FactureToWinpharmaTxt(fFiles, "X1;S"), "X1;S;A1;5");
  EXPECT_TRUE(TraceHas("TBorvanServer_Form.FactureToWinpharmaTxt : mauvais nom de facture X1"));
  // The reply is ignored here because the trace is what matters.
  DevisToWinpharmaTxt(fFiles, "FA36050;S");
  EXPECT_TRUE(TraceHas("TBorvanServer_Form.DevisToWinpharmaTxt : mauvais nom de devis FA36050"));
}

TEST_F(DocumentExportsTest, WellShapedCodesAreNotWarned) {
  // No line files exist for these codes, so the shape is judged from the code alone: five or six
  // digits after FA, four to six after DE.
  for (const char* code : {"FA36050", "FA012345"}) FactureToCsv(fFiles, code);
  for (const char* msg : {"DE7413;S", "DE74130;S", "DE012345;S"}) DevisToWinpharmaTxt(fFiles, msg);
  // This fragment is common to the invoice and quote warnings, so one check covers both loops.
  EXPECT_FALSE(TraceHas("mauvais nom"));
}
