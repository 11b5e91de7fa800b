/*
 * Walks an XML document node by node with libxml2's streaming reader and hands each node to a
 * visitor, without building a tree. Both forms of parcourir_xml share one loop; the one taking a
 * text feeds it through a read callback over memory. The result tells how the walk ended and keeps
 * the first error met. The helpers below the loop copy names, attributes and values out of the
 * reader while it stands on a node.
 */
#include "knowledge/adapters/lecture_xml.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace orvalin::knowledge::adapters {

namespace {

void initialiser_libxml() {
  // The parser's global state is set up once, even when several threads start reading together.
  static std::once_flag fait;
  std::call_once(fait, [] { xmlInitParser(); });
}

struct LibererLecteur {
  void operator()(xmlTextReader* l) const { xmlFreeTextReader(l); }
};

// The source belongs to the caller, so there is nothing to close; 0 reports success.
int sans_fermeture(void*) { return 0; }

// Keeps the first error of level error or worse; warnings pass.
void retenir_l_erreur(void* contexte, xmlErrorPtr erreur) {
  auto* retenue = static_cast<std::optional<std::string>*>(contexte);
  // Later errors are often consequences of the first, so they do not replace it.
  if (retenue->has_value() || !erreur || erreur->level < XML_ERR_ERROR) return;
  std::string message = erreur->message ? erreur->message : "erreur XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  *retenue = message + ", ligne " + std::to_string(erreur->line) + ", colonne " + std::to_string(erreur->int2);
}

// A view, not a copy: the text has to outlive the walk.
struct Memoire {
  std::string_view reste;
};

// Gives out the text in pieces and returns 0 once it is used up, which libxml2 takes as the end:
// 10 bytes through a buffer of 4 give 4, 4, 2, then 0.
int lire_memoire(void* contexte, char* tampon, int taille) {
  auto* memoire = static_cast<Memoire*>(contexte);
  const std::size_t n = std::min(memoire->reste.size(), static_cast<std::size_t>(std::max(taille, 0)));
  std::memcpy(tampon, memoire->reste.data(), n);
  memoire->reste.remove_prefix(n);
  return static_cast<int>(n);
}

}  // namespace

LectureXml parcourir_xml(SourceXml lire, void* contexte, const std::function<bool(xmlTextReader*)>& visiter) {
  initialiser_libxml();
  LectureXml lecture;
  // No network, no external DTD, no entity substitution, no message on stderr.
  std::unique_ptr<xmlTextReader, LibererLecteur> lecteur(
      xmlReaderForIO(lire, sans_fermeture, contexte, nullptr, nullptr,
                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!lecteur) {
    lecture.fin = LectureXml::Fin::erreur;
    lecture.premiere_erreur = "lecteur XML indisponible";
    return lecture;
  }
  // Installed before the first read so that no parsing error is missed. The reader keeps a pointer
  // into lecture, which is declared first and therefore outlives it.
  xmlTextReaderSetStructuredErrorHandler(lecteur.get(), retenir_l_erreur, &lecture.premiere_erreur);
  for (;;) {
    const int r = xmlTextReaderRead(lecteur.get());
    if (r == 0) break;
    if (r < 0) {
      lecture.fin = LectureXml::Fin::erreur;
      // The handler's message is more precise, so the general one serves only when there is none.
      if (!lecture.premiere_erreur) lecture.premiere_erreur = "lecture interrompue";
      break;
    }
    const int type = xmlTextReaderNodeType(lecteur.get());
    // Stops before the visitor sees the node. A document type comes ahead of the root element, so
    // no element of such a document is visited.
    if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE) {
      lecture.fin = LectureXml::Fin::dtd;
      break;
    }
    if (!visiter(lecteur.get())) {
      lecture.fin = LectureXml::Fin::arretee;
      break;
    }
  }
  return lecture;
}

LectureXml parcourir_xml(std::string_view texte, const std::function<bool(xmlTextReader*)>& visiter) {
  Memoire memoire{texte};
  return parcourir_xml(lire_memoire, &memoire, visiter);
}

// The view points to memory owned by the reader and must not outlive it.
std::string_view nom_local(xmlTextReader* lecteur) {
  const xmlChar* nom = xmlTextReaderConstLocalName(lecteur);
  return nom ? std::string_view(reinterpret_cast<const char*>(nom)) : std::string_view();
}

// libxml2 returns an allocated copy, released here once copied. An absent attribute gives nothing,
// while a present but empty one gives the empty text.
std::optional<std::string> attribut(xmlTextReader* lecteur, const char* nom) {
  xmlChar* valeur = xmlTextReaderGetAttribute(lecteur, reinterpret_cast<const xmlChar*>(nom));
  if (!valeur) return std::nullopt;
  std::string texte(reinterpret_cast<const char*>(valeur));
  xmlFree(valeur);
  return texte;
}

// Ignores the namespace prefix, so "id" finds "r:id"; the first match wins.
std::optional<std::string> attribut_local(xmlTextReader* lecteur, std::string_view nom) {
  std::optional<std::string> trouve;
  if (xmlTextReaderMoveToFirstAttribute(lecteur) != 1) return trouve;
  do {
    if (nom_local(lecteur) == nom) {
      const xmlChar* v = xmlTextReaderConstValue(lecteur);
      trouve = v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
      break;
    }
  } while (xmlTextReaderMoveToNextAttribute(lecteur) == 1);
  // Moves back from the attribute to its element; otherwise the visitor's next questions about
  // node type, name or emptiness would concern the attribute.
  xmlTextReaderMoveToElement(lecteur);
  return trouve;
}

// Copied because the reader's own value does not last beyond the next read.
std::string valeur_du_noeud(xmlTextReader* lecteur) {
  const xmlChar* v = xmlTextReaderConstValue(lecteur);
  return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
}

}  // namespace orvalin::knowledge::adapters
