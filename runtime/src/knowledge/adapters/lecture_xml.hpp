#pragma once
// XML read as a stream with the settings every reader of the program shares:
// no network, no external DTD, no entity substitution, nothing printed. A DTD
// or an entity reference ends the walk: the caller refuses it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _xmlTextReader xmlTextReader;

namespace orvalin::knowledge::adapters {

// How a walk over an XML text ended.
struct LectureXml {
  enum class Fin {
    complete,  // the whole text was read
    arretee,   // `visiter` asked to stop
    dtd,       // a DOCTYPE or an entity reference was met
    erreur,    // the reader failed: not well-formed, or the source failed
  };
  Fin fin = Fin::complete;
  // The reader's first error, even one it read past (an unbound namespace
  // prefix): "message, ligne L, colonne C".
  std::optional<std::string> premiere_erreur{};
};

// Bytes handed to the reader: fills `tampon` with at most `taille` bytes and
// returns how many, 0 at the end, -1 on failure.
using SourceXml = int (*)(void* contexte, char* tampon, int taille);

// Walks the XML from `lire`, calling `visiter` on each node; `visiter`
// returns false to stop.
LectureXml parcourir_xml(SourceXml lire, void* contexte, const std::function<bool(xmlTextReader*)>& visiter);
// The same over a text in memory.
LectureXml parcourir_xml(std::string_view texte, const std::function<bool(xmlTextReader*)>& visiter);

// Helpers over the streaming reader's current node.
std::string_view nom_local(xmlTextReader* lecteur);
std::optional<std::string> attribut(xmlTextReader* lecteur, const char* nom);
// The attribute by its local name, whatever its namespace prefix.
std::optional<std::string> attribut_local(xmlTextReader* lecteur, std::string_view nom);
std::string valeur_du_noeud(xmlTextReader* lecteur);

}  // namespace orvalin::knowledge::adapters
