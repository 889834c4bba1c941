#pragma once
// The files and folders the server keeps, relative to its working directory, named once here.

// The data folder: everything the business keeps is under it.
inline constexpr const char* CONST_DATA_FOLDER = "./Data";

// The document indexes, one per kind.
inline constexpr const char* CONST_FACTURES_XML = "./Data/Factures.xml";
inline constexpr const char* CONST_DEVIS_XML = "./Data/Devis.xml";
inline constexpr const char* CONST_AVOIRS_XML = "./Data/Avoirs.xml";

// The folders of the documents' line files (each ending with "/"), the trash of deleted line files and
// the delivery notes.
inline constexpr const char* CONST_FACTURES_REP = "./Data/Factures/";
inline constexpr const char* CONST_DEVIS_REP = "./Data/Devis/";
inline constexpr const char* CONST_AVOIRS_REP = "./Data/Avoirs/";
inline constexpr const char* CONST_POUBELLE_REP = "./Data/Poubelle/";
inline constexpr const char* CONST_BONSDELIVRAISON_REP = "./Data/BonsDeLivraison/";

// The settings of the server.
inline constexpr const char* CONST_PARAMETRES_INI = "./Data/Parametres.ini";
// The code reservations of the clients, kept across restarts.
inline constexpr const char* CONST_RESERVATIONS_FILE = "./Data/CodesReserves.db";
// The copy of the request log.
inline constexpr const char* CONST_LOG_FILE = "./Data/logsGestion_Server.txt";
// Where a request that changes several files lists its changes while it makes them (see
// platform/file_transaction.h); empty between requests.
inline constexpr const char* CONST_JOURNAL_FILE = "./Data/RequeteEnCours.journal";

// The redo journal of the indexes: what the requests changed in them since their files were last
// written (see server/index_journal.h), and the marker of the checkpoint being written.
inline constexpr const char* CONST_INDEX_JOURNAL_FILE = "./Data/Index.journal";
inline constexpr const char* CONST_INDEX_CHECKPOINT_FILE = "./Data/Index.checkpoint";

// Held exclusively by the one server that serves the data folder.
inline constexpr const char* CONST_LOCK_FILE = "./lock";
