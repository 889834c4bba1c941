/*
 * Checks how delivery notes are appended to, read back, sorted and stored as text files under
 * ./Data/BonsDeLivraison/. The tests lay down raw files, run a request against the shared fFiles,
 * then compare the reply, the traces and the exact bytes left on disk. Adding a lot appends
 * blindly to each note named; repeats are removed and the order is set later, when a note is read.
 * Reading goes through a grid that outlives the call, so two reads in one test share it.
 */
#include "server/exports/delivery_notes.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/lmystringgrid_unit.h"
#include "platform/file_store.h"
#include "server/operation_reply.h"
#include "support/data_folder.h"

namespace {

const std::string kHeader = "code;designation;lot;peremption\r\n";

}  // namespace

class DeliveryNotesTest : public TDataFolderTest {
 protected:
  // Successive calls in a test load into the same grid, as
  // NoteTooBigForTheGridIsNeverOverwrittenWithAnotherNote needs.
  std::string InfoBL(const std::string& code) {
    return Replied(BuildBonDeLivraisonLignes(fFiles, code, fGridWrapper));
  }

  platform::TStringGrid fGrid;
  // Built from fGrid, which must stay declared above it because members are constructed in
  // declaration order.
  TMyStringGrid fGridWrapper{fGrid};
};

TEST_F(DeliveryNotesTest, NoteFileNames) {
  struct Case {
    std::string code;
    std::string name;
    bool names_a_file;
  };
  // The first two characters give way to BL and the rest is kept, so FA12345 and BL12345 lead to
  // one file. A name is made even for an unusable code; it is the path that is withheld when the
  // rest holds a slash. Dots alone are accepted, since BL...db is still a single file name.
  const Case cases[] = {{"FA12345", "BL12345.db", true},
                        {"BL12345", "BL12345.db", true},
                        {"FA", "BL.db", true},
                        {"", "BL.db", true},
                        {"FA/../../x", "BL/../../x.db", false},
                        {"FA..", "BL...db", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(BonDeLivraisonFileName(c.code), c.name) << c.code;
    EXPECT_EQ(BonDeLivraisonPath(c.code).has_value(), c.names_a_file) << c.code;
  }
  EXPECT_EQ(*BonDeLivraisonPath("FA12345"), "./Data/BonsDeLivraison/BL12345.db");
}

TEST_F(DeliveryNotesTest, AddAppendsToEveryNamedNoteCreatingMissingOnes) {
  WriteFile("Data/BonsDeLivraison/BL36050.db", kHeader + "1001;VITAMINE C;L22;12/2024\r\n");
  // Four values make the line and what follows names invoices. FA036052 keeps its leading zero,
  // giving BL036052.db.
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, "1002;ASPIRINE;A7;01/2025;FA36050;FA36051;FA036052"));
  // Sending the same lot again must add a second identical line: appending does not look for
  // repeats.
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, "1002;ASPIRINE;A7;01/2025;FA36050"));
  EXPECT_EQ(
      ReadFile("Data/BonsDeLivraison/BL36050.db"),
      kHeader + "1001;VITAMINE C;L22;12/2024\r\n1002;ASPIRINE;A7;01/2025\r\n1002;ASPIRINE;A7;01/2025\r\n");
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL36051.db"), kHeader + "1002;ASPIRINE;A7;01/2025\r\n");
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL036052.db"), kHeader + "1002;ASPIRINE;A7;01/2025\r\n");
}

TEST_F(DeliveryNotesTest, AnInvoiceNamedTwiceInOneRequestGetsTheLineTwice) {
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, "1;A;L;P;FA1;FA2;FA1"));
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL1.db"), kHeader + "1;A;L;P\r\n1;A;L;P\r\n");
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL2.db"), kHeader + "1;A;L;P\r\n");
}

TEST_F(DeliveryNotesTest, AddWithoutInvoicesWritesNothing) {
  // Four values with no invoice after them, then a message with no value at all. The trace is
  // looked for after both, so it is not tied to one of them.
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, "1002;ASPIRINE;A7;01/2025"));
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, ""));
  EXPECT_TRUE(TraceHas("TStringManager.ExtractFields : Bad indexes"));
  EXPECT_TRUE(platform::RealFileSystem().ListFileNames("./Data/BonsDeLivraison/").empty());
}

TEST_F(DeliveryNotesTest, HostileInvoiceCodesNeverLeaveTheNotesFolder) {
  // The usable code comes last, which shows that a refused code is skipped without stopping the
  // ones after it.
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, "1;A;L;P;FA/../../escape;FA\\x;FA:y;FA12345"));
  EXPECT_FALSE(std::filesystem::exists("escape.db"));
  EXPECT_FALSE(std::filesystem::exists("Data/escape.db"));
  EXPECT_EQ(platform::RealFileSystem().ListFileNames("./Data/BonsDeLivraison/"),
            std::vector<std::string>{"BL12345.db"});
}

TEST_F(DeliveryNotesTest, LineBreaksInValuesKeepOneLinePerLot) {
  // Both CRLF and a lone line feed become a backslash followed by n, as a raw break would split
  // the lot over two lines. The bytes 01 and FF pass through unchanged.
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, std::string("1;VITA\r\nMINE\x01\xff;L\nX;P;FA1")));
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL1.db"), kHeader + "1;VITA\\nMINE\x01\xff;L\\nX;P\r\n");
}

TEST_F(DeliveryNotesTest, TooManyNotesInOneRequestAreRefusedWhole) {
  std::string msg = "1;A;L;P";
  // The bound is inclusive, so the message names one invoice more than CONST_MAX_BONS_PAR_LOT. No
  // note may be created, not even for the codes within the limit.
  for (int i = 0; i <= CONST_MAX_BONS_PAR_LOT; ++i) msg += ";FA" + std::to_string(i);
  Replied(BonsLivraisonAddLotEtPeremption(fFiles, msg));
  EXPECT_TRUE(platform::RealFileSystem().ListFileNames("./Data/BonsDeLivraison/").empty());
  EXPECT_TRUE(NoticeHas("trop de factures concernees"));
}

TEST_F(DeliveryNotesTest, InfoBLRemovesRepeatsAndStoresTheNoteSortedByDesignation) {
  WriteFile("Data/BonsDeLivraison/BL12345.db",
            kHeader +
                "1001;VITAMINE C;L22;12/2024\r\n1002;ASPIRINE;A7;01/2025\r\n1001;VITAMINE C;L22;12/2024\r\n" +
                "1002;aspirine;A7;01/2025\r\n1001;VITAMINE C;L22;12/2024\r\n");
  // Of the three identical VITAMINE C lines one stays. Case counts both for repeats and for order:
  // aspirine is not a repeat of ASPIRINE, and it sorts after VITAMINE C because capitals come
  // before small letters.
  EXPECT_EQ(InfoBL("FA12345"),
            "1002;ASPIRINE;A7;01/2025;1001;VITAMINE C;L22;12/2024;1002;aspirine;A7;01/2025");
  EXPECT_EQ(
      ReadFile("Data/BonsDeLivraison/BL12345.db"),
      kHeader + "1002;ASPIRINE;A7;01/2025\r\n1001;VITAMINE C;L22;12/2024\r\n1002;aspirine;A7;01/2025\r\n");
  // The same note is reached through its own number.
  EXPECT_EQ(InfoBL("BL12345"),
            "1002;ASPIRINE;A7;01/2025;1001;VITAMINE C;L22;12/2024;1002;aspirine;A7;01/2025");
}

TEST_F(DeliveryNotesTest, ANoteAlreadyStoredSortedIsNotRewritten) {
  // Rewriting a sorted note would give the same bytes, so the content cannot reveal it. A file
  // replaced by a new one shows as another inode.
  const auto inode = [] {
    struct stat st {};
    return ::stat("Data/BonsDeLivraison/BL12345.db", &st) == 0 ? st.st_ino : 0;
  };
  WriteFile("Data/BonsDeLivraison/BL12345.db", kHeader + "2;B;L2;x\r\n1;A;L1;x\r\n");
  EXPECT_EQ(InfoBL("FA12345"), "1;A;L1;x;2;B;L2;x");
  const auto sorted = inode();
  EXPECT_EQ(InfoBL("FA12345"), "1;A;L1;x;2;B;L2;x");
  EXPECT_EQ(inode(), sorted);
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL12345.db"), kHeader + "1;A;L1;x\r\n2;B;L2;x\r\n");
}

TEST_F(DeliveryNotesTest, DesignationsSortAsNumbersOnlyWhenBothAreNumbers) {
  WriteFile("Data/BonsDeLivraison/BL1.db", kHeader + "a;10 ML;1;x\r\nb;9 ML;2;x\r\n");
  WriteFile("Data/BonsDeLivraison/BL2.db", kHeader + "a;10;1;x\r\nb;9;2;x\r\nc;B;3;x\r\nd;a;4;x\r\n");
  // As text, "10 ML" comes before "9 ML" because 1 is below 9.
  EXPECT_EQ(InfoBL("FA1"), "a;10 ML;1;x;b;9 ML;2;x");
  // Between 9 and 10 the comparison is numeric, so 9 leads. Against B or a it falls back to text,
  // where digits precede capitals and capitals precede small letters.
  EXPECT_EQ(InfoBL("FA2"), "b;9;2;x;a;10;1;x;c;B;3;x;d;a;4;x");
}

TEST_F(DeliveryNotesTest, HeaderOnlyNoteAnswersEmptyValuesAndGainsAnEmptyLine) {
  WriteFile("Data/BonsDeLivraison/BL7.db", kHeader);
  // Four empty values joined by three semicolons: the note is treated as having one blank line,
  // which is then stored too.
  EXPECT_EQ(InfoBL("FA7"), ";;;");
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL7.db"), kHeader + ";;;\r\n");
}

TEST_F(DeliveryNotesTest, MissingOrUnnamableNoteIsReportedAndAnsweredEmpty) {
  EXPECT_EQ(InfoBL("FA404"), "");
  EXPECT_TRUE(
      NoticeHas("TBorvanServer_Form.BuildBonDeLivraisonLignes : Bon de Livraison BL404.db introuvable"));
  WriteFile("Data/x.db", kHeader + "1;A;L;P\r\n");
  EXPECT_EQ(InfoBL("FA/../x"), "");
  EXPECT_EQ(ReadFile("Data/x.db"), kHeader + "1;A;L;P\r\n");
}

TEST_F(DeliveryNotesTest, NoteTooBigForTheGridIsNeverOverwrittenWithAnotherNote) {
  WriteFile("Data/BonsDeLivraison/BL1.db", kHeader + "1;A;L;P\r\n");
  // The grid must really hold BL1 at this point, otherwise the rest proves nothing: the danger is
  // storing these leftover cells into BL2 once its own load is refused.
  ASSERT_EQ(InfoBL("FA1"), "1;A;L;P");
  std::string big = kHeader;
  // At five cells a row, this exceeds the limit by about 50 cells.
  const int rows = static_cast<int>(CONST_MAX_GRID_CELLS / 5) + 10;
  for (int i = 0; i < rows; ++i) big += std::to_string(i) + ";D" + std::to_string(i) + ";L;P\r\n";
  WriteFile("Data/BonsDeLivraison/BL2.db", big);
  EXPECT_EQ(InfoBL("FA2"), "");
  EXPECT_EQ(ReadFile("Data/BonsDeLivraison/BL2.db"), big);
}
