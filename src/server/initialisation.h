#pragma once
// The one-shot start-up initialisation of the main window's derived state: the three listings, the
// look-alike invoice list and the numbering counters, built in that order from the indexes.
#include <string_view>

class TBorvanServer_Form;

// Titles written to the request log before each numbering step.
inline constexpr std::string_view CONST_TITRE_NUMERO_FACTURE =
    "Recherche du Premier Numero de Facture Disponible";
inline constexpr std::string_view CONST_TITRE_NUMERO_DEVIS = "Recherche du Dernier Numéro de Devis utilisé";
inline constexpr std::string_view CONST_TITRE_NUMERO_AVOIR = "Recherche du Dernier Numéro d'Avoir utilisé";

// Runs the sequence on the window. False when a listing's first load failed: the server must stop,
// and no later step ran.
bool RunInitialisationSequence(TBorvanServer_Form& form);
