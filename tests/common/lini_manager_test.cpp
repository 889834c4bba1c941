/*
 * Checks how a parameters file is split into sections and keys, and how lookups answer for good,
 * malformed, missing and binary content. Each test writes a small file through the fixture, builds
 * a TIniManager on its path, then compares the values returned with the lines found in the trace.
 * A failed lookup returns "" or 0, so the trace is what tells a real failure from a stored value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/lini_manager_unit.h"
#include "common/ltrace_unit.h"
#include "support/trace_scratch_test.h"

namespace {

namespace fs = std::filesystem;

// A temp folder for parameters files, and the trace lines the messenger writes during the test.
class LIniManagerTest : public TTraceScratchTest {
 protected:
  // The base call must be qualified: this one-argument overload hides the base's two-argument
  // WriteFile.
  std::string WriteFile(const std::string& content) const {
    return TTraceScratchTest::WriteFile("Parametres.ini", content);
  }
};

TEST_F(LIniManagerTest, ReadsThePort) {
  TIniManager ini(fFiles, WriteFile("[general]\r\nGestionServerPort=9000\r\n"));
  EXPECT_EQ(ini.GetInt("general", "GestionServerPort"), 9000);
  EXPECT_EQ(ini.Get("general", "GestionServerPort"), "9000");
  EXPECT_TRUE(Trace().empty());
}

TEST_F(LIniManagerTest, LineRules) {
  // "[general] ; serveur" opens no second section: the count below stays at 3, and Double, set
  // before it, is still found along with Apres, set after it.
  const std::string file =
      "Avant=1\n"  // before any section: ignored
      "   [general]   \n"
      "GestionServerPort = 9000\n"
      "Vide=\n"
      "Double=a=b\n"
      "x\n"
      "; commentaire\n"
      "'commentaire\n"
      "#commentaire\n"
      "#a=b\n"
      "Repete=1\n"
      "Repete=2\n"
      "[general] ; serveur\n"
      "Apres=ok\n"
      "Port2=9000 ; port\n"
      "Zero=09000\n"
      "[ autre ]\n"
      "cle=valeur\n"
      "[]\n"
      "perdue=1\n"
      "[vide]\n";
  TIniManager ini(fFiles, WriteFile(file));
  // Only the text between the first two equal signs is kept, so "Double=a=b" gives "a". "#a=b" is
  // an ordinary key, while the "#commentaire" line has no equal sign and adds nothing.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"general", "GestionServerPort", "9000"},
      {"general", "Double", "a"},
      {"general", "#a", "b"},
      {"general", "Repete", "2"},
      {"general", "Apres", "ok"},
      {"general", "Port2", "9000 ; port"},
      {"autre", "cle", "valeur"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.Get(c.section, c.key), c.value) << c.section << "/" << c.key;
  // This check comes before the failing lookups, because a missing key can itself write to the
  // trace.
  EXPECT_TRUE(Trace().empty());
  // general, autre and vide; the unnamed section and its key are dropped.
  EXPECT_EQ(ini.SectionCount(), 3);
  const struct {
    const char* section;
    const char* key;
  } absent[] = {{"general", "Avant"}, {"general", "Vide"}, {"general", "x"}, {"", "perdue"}};
  for (const auto& c : absent) EXPECT_EQ(ini.Get(c.section, c.key), "") << c.section << "/" << c.key;
  EXPECT_EQ(ini.Get("inconnue", "cle"), "");
}

TEST_F(LIniManagerTest, GetIntRefusesWhatIsNoInteger) {
  TIniManager ini(fFiles,
                  WriteFile("[general]\nZero=09000\nComment=9000 ; port\nNeg=-12\nBig=99999999999\n"));
  EXPECT_EQ(ini.GetInt("general", "Neg"), -12);
  // A leading zero, trailing text and a number above 2147483647 are refused like an absent key:
  // GetInt returns 0 and reports "Can't Find", even though the key is there.
  const struct {
    const char* key;
    const char* error;
  } cases[] = {
      {"Zero", "Ini_Manager_Unit:TIniManager:GetInt:Can't Find general Zero"},
      {"Comment", "Ini_Manager_Unit:TIniManager:GetInt:Can't Find general Comment"},
      {"Big", "Ini_Manager_Unit:TIniManager:GetInt:Can't Find general Big"},
      {"Absent", "Ini_Manager_Unit:TIniManager:GetInt:Can't Find general Absent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.GetInt("general", c.key), 0) << c.key;
    EXPECT_TRUE(Traced(c.error)) << c.key;
  }
  EXPECT_TRUE(Traced("TListOfPairOfStrings.getValue: parametre n'existe pas : Absent"));
}

TEST_F(LIniManagerTest, RepeatedSectionsKeepTheLaterOne) {
  TIniManager ini(fFiles,
                  WriteFile("[general]\nGestionServerPort=1\n[b]\nk=v\n[general]\nGestionServerPort=2\n"));
  EXPECT_EQ(ini.SectionCount(), 3);
  EXPECT_EQ(ini.GetInt("general", "GestionServerPort"), 2);
  // The sections sort as b, general, general, and the index is the place where a name would be
  // inserted: "a" goes before them at 0, "c" after b at 1, "z" at the end, 3.
  EXPECT_EQ(ini.FindSectionNormalIndex("a"), 0);
  EXPECT_EQ(ini.FindSectionNormalIndex("c"), 1);
  EXPECT_EQ(ini.FindSectionNormalIndex("z"), 3);
}

TEST_F(LIniManagerTest, MissingOrEmptyFileLeavesEveryLookupEmpty) {
  const std::string missing = (fFolder / "absent.ini").string();
  TIniManager none(fFiles, missing);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"", "----------ERROR----------",
                                               "Ini_Manager_Unit:LoadFromFile:Bad filename : " + missing}));
  EXPECT_EQ(none.GetInt("general", "GestionServerPort"), 0);
  EXPECT_TRUE(Traced("Ini_Manager_Unit:TIniManager:GetInt:Can't Find general GestionServerPort"));

  TIniManager empty(fFiles, WriteFile(""));
  EXPECT_TRUE(Traced("Ini_Manager_Unit:LoadFromFile:Fichier ini vide"));
  EXPECT_EQ(empty.SectionCount(), 0);
  EXPECT_EQ(empty.Get("general", "GestionServerPort"), "");
}

TEST_F(LIniManagerTest, BinaryFileIsSurvived) {
  std::string binary;
  // 131 is odd, so i * 131 % 256 runs through all 256 byte values, NUL and line ends included, 16
  // times in 4096 steps. The line break added next keeps the section header off the last binary
  // line.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 131 % 256));
  binary += "\n[general]\nGestionServerPort=9000\n";
  TIniManager ini(fFiles, WriteFile(binary));
  EXPECT_EQ(ini.GetInt("general", "GestionServerPort"), 9000);
}

}  // namespace
