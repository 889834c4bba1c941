/*
 * Builds a missing data folder under a temporary name next to its final place and renames it as
 * the last step, so a failure on the way leaves nothing under the real name.
 */
#include "server/data_folder_creation.h"

#include <filesystem>

namespace fs = std::filesystem;

bool CreateDataFolderIfAbsent(const std::string& dataFolder, const std::string& defaults,
                              std::string* error) {
  std::error_code ec;
  if (fs::is_directory(dataFolder, ec)) return true;
  const std::string building = dataFolder + ".creation";
  // Clears what an interrupted creation may have left, which the copy would otherwise run into.
  fs::remove_all(building, ec);
  fs::copy(defaults, building, fs::copy_options::recursive, ec);
  for (const char* folder : {"Factures", "Devis", "Avoirs", "BonsDeLivraison", "Poubelle"})
    if (!ec) fs::create_directories(fs::path(building) / folder, ec);
  if (!ec) fs::rename(building, dataFolder, ec);
  if (!ec) return true;
  // The message is built before the cleanup below, which reuses ec and would overwrite the reason.
  if (error) *error = "creation de " + dataFolder + " depuis " + defaults + " impossible : " + ec.message();
  fs::remove_all(building, ec);
  return false;
}
