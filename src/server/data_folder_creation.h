#pragma once
// A new installation's data folder: ./Data made from the shipped defaults (indexes, Parametres.ini,
// reference tables) with the empty document, delivery-note and trash folders, when it does not exist.
#include <string>

// Creates dataFolder from defaults when absent (built beside it, then renamed: never half made). True
// when dataFolder exists afterwards; false with the reason in error.
bool CreateDataFolderIfAbsent(const std::string& dataFolder, const std::string& defaults, std::string* error);
