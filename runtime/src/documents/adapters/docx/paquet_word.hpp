#pragma once
// A WordprocessingML package built in memory: each XML part a libxml2 tree,
// started from a blank package authored here (the styles a document needs,
// a bulleted and a numbered list definition, settings, core and app
// properties), zipped with libzip and written whole.
//
// Relationship ids and drawing ids are counted once for the whole package, so
// that the cover, the body and the running header never share one.
//
// One package belongs to one export on one thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "commun/commun.hpp"

namespace orvalin::documents::adapters::docx {

using Noeud = xmlNode*;

inline constexpr std::string_view NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view NS_WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view NS_PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";

// The abstract numbering definitions of the blank package.
inline constexpr int PUCES = 0;
inline constexpr int NUMEROS = 1;

// The size of a package's parts once serialised, for the benchmarks.
struct Serialisation {
  std::string octets;     // the zip
  double ms_xml = 0.0;    // serialising the trees
  double ms_zip = 0.0;    // building the archive
};

// The four faces a word processor looks for under one font name.
enum class FaceWord { normale, grasse, italique, grasse_italique };

// The 32 first bytes of a font file XORed with the 16 bytes of its key, the
// GUID "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" read from its last hexadecimal
// pair to its first, twice over: what Word stores as `.odttf`. The same call
// undoes it.
std::string face_obscurcie(std::string octets, std::string_view cle);

class PaquetWord {
 public:
  PaquetWord();
  ~PaquetWord();
  PaquetWord(const PaquetWord&) = delete;
  PaquetWord& operator=(const PaquetWord&) = delete;

  // The main part's document element, its body, the final section (the
  // body's last child, kept there whatever is added).
  Noeud document() const;
  Noeud corps() const;
  Noeud section() const;
  Noeud styles() const;      // w:styles
  Noeud numerotation() const;  // w:numbering
  Noeud reglages() const;    // w:settings

  // A new `w:p` or `w:tbl` at the end of a container (the body, a cell, a
  // header or footer), before the body's final section.
  Noeud ajouter(Noeud conteneur, std::string_view nom);

  // Ends the current section with the paragraph `p` (its properties receive
  // the section's properties) and opens a new section starting on a new page,
  // with the same page size; returns the new section's properties.
  Noeud nouvelle_section(Noeud p);

  // A header or footer part for `section` (`w:headerReference` /
  // `w:footerReference` of type default); returns its `w:hdr` / `w:ftr`.
  Noeud entete(Noeud section);
  Noeud pied(Noeud section);

  // An image part (PNG or JPEG bytes) related from the part holding `noeud`;
  // returns the relationship id.
  std::string relier_une_image(Noeud noeud, std::string octets, bool png);
  // The next drawing id (`wp:docPr` `id`), unique in the package.
  int prochain_identifiant_de_dessin();

  // The parts holding text: the document, then the headers and footers.
  std::vector<Noeud> recits() const;

  // A font's faces carried in the package (Word's embedded fonts): each face's
  // file obfuscated under a key drawn from its bytes, listed under the font's
  // name in the font table; the settings then ask the word processor to keep
  // them. One call per font name, its faces in the order of `FaceWord`.
  struct FaceIncorporee {
    FaceWord face;
    std::string octets;  // the TrueType file
  };
  void incorporer_une_police(std::string_view nom, std::vector<FaceIncorporee> faces);

  // A new `w:num` bound to the abstract definition, restarting at 1; its id.
  int nouvelle_liste(int abstraite);

  // Core properties.
  void proprietes(std::string_view createur, std::string_view titre, std::string_view description,
                  std::string_view mots_cles);

  // The zip package.
  commun::Resultat<Serialisation> serialiser() const;

  struct Parties;

 private:
  std::unique_ptr<Parties> parties_;
};

}  // namespace orvalin::documents::adapters::docx
