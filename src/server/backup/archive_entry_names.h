#pragma once
// Which names of a data folder a backup archive may hold, and so which entries a restore accepts: the
// files of the data folder itself, its folders (documents, delivery notes, trash, history, ...) and the
// files directly in them, each named by a single file-name component of printable characters; nothing
// deeper, no hidden folder. The disk space the server keeps for its next saves (spares) and the
// temporary files of saves under way are no data: backups leave them out, restores skip them.
#include <string>

// True for a spare or a temporary file's name (the last component of a path).
bool IsWorkingFileName(const std::string& name);
// True when relative (a path inside the data folder, "Factures/FA10001.db", "Poubelle") names a folder
// (isFolder) or a file that a data folder may hold.
bool IsDataFolderEntry(const std::string& relative, bool isFolder);
