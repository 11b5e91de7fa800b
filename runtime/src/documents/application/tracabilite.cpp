/*
 * Ties each value placed in a composition to a box on the rendered PDF and to a verdict on its
 * source, and carries that record to and from JSON. `produire` renders first, then `tracer`
 * measures all the values in one search and judges them one by one. The search flattens the pages
 * into a single normalized stream, with a parallel list saying which page characters each stream
 * character came from, and moves forward only, so values must come in reading order. On the JSON
 * side the reading helpers throw at the first bad member, and `depuis_json` turns that into an
 * error result.
 */
#include "documents/application/tracabilite.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::application {

// Names of their own: this file shares its compilation unit with its neighbours.
namespace traces {
namespace {

using commun::Json;
using commun::JsonOrdonne;

// --- The file -------------------------------------------------------------------

constexpr std::string_view CODE_ILLISIBLE = "tracabilite_illisible";

// A record that does not read; caught at the edge of `depuis_json`.
struct Illisible {
  std::string message;
};

// Never returns, which is why the helpers below can use a value straight after their check without
// an else branch.
[[noreturn]] void refuser(const std::string& quoi) { throw Illisible{"tracabilite.json illisible : " + quoi}; }

// The reference points into `objet`, which must outlive it. `ou` is the end of the error sentence
// that locates the fault, such as " (zone 3)", and is empty at the top level.
const Json& membre(const Json& objet, const char* cle, const std::string& ou) {
  const auto it = objet.find(cle);
  if (it == objet.end()) refuser("clé « " + std::string(cle) + " » absente" + ou);
  return *it;
}

std::string texte_de(const Json& valeur, const char* cle, const std::string& ou) {
  if (!valeur.is_string()) refuser("« " + std::string(cle) + " » n'est pas un texte" + ou);
  return valeur.get<std::string>();
}

int entier_de(const Json& valeur, const char* cle, const std::string& ou) {
  if (!valeur.is_number_integer()) refuser("« " + std::string(cle) + " » n'est pas un entier" + ou);
  // Large unsigned values are compared as unsigned, since reading them as int64 could wrap them to
  // negatives that pass the bounds. 3000000000 is refused here; negative integers take the signed
  // path below.
  if (valeur.is_number_unsigned()) {
    const auto n = valeur.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT32_MAX)) refuser("« " + std::string(cle) + " » hors des bornes" + ou);
    return static_cast<int>(n);
  }
  const auto n = valeur.get<std::int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) refuser("« " + std::string(cle) + " » hors des bornes" + ou);
  return static_cast<int>(n);
}

// Integers are accepted as well: 12 reads as 12.0.
double reel_de(const Json& valeur, const char* cle, const std::string& ou) {
  if (!valeur.is_number()) refuser("« " + std::string(cle) + " » n'est pas un nombre" + ou);
  return valeur.get<double>();
}

const Json& liste_de(const Json& valeur, const char* cle, const std::string& ou) {
  if (!valeur.is_array()) refuser("« " + std::string(cle) + " » n'est pas une liste" + ou);
  return valeur;
}

// Inside a source only `page` may be missing or null; `piece`, `extrait` and `empreinte` must be
// present as texts, or the whole record is refused.
std::optional<provenance::SourceRouverte> source_de(const Json& zone, const std::string& ou) {
  const auto it = zone.find("source");
  if (it == zone.end() || it->is_null()) return std::nullopt;
  const std::string dans = " dans la source" + ou;
  if (!it->is_object()) refuser("« source » n'est ni un objet ni null" + ou);
  provenance::SourceRouverte s;
  s.piece = texte_de(membre(*it, "piece", dans), "piece", dans);
  const auto page = it->find("page");
  if (page != it->end() && !page->is_null()) s.page = entier_de(*page, "page", dans);
  s.extrait = texte_de(membre(*it, "extrait", dans), "extrait", dans);
  s.empreinte = texte_de(membre(*it, "empreinte", dans), "empreinte", dans);
  return s;
}

Zone zone_de(const Json& z, std::size_t rang) {
  // Counted from 1 for the reader of the message: the first element is "zone 1".
  const std::string ou = " (zone " + std::to_string(rang + 1) + ")";
  if (!z.is_object()) refuser("une zone n'est pas un objet" + ou);
  const auto texte = [&](const char* cle) { return texte_de(membre(z, cle, ou), cle, ou); };
  const auto reel = [&](const char* cle) { return reel_de(membre(z, cle, ou), cle, ou); };
  Zone zone;
  zone.page = entier_de(membre(z, "page", ou), "page", ou);
  zone.l = reel("l");
  zone.t = reel("t");
  zone.w = reel("w");
  zone.h = reel("h");
  zone.valeur = texte("valeur");
  zone.genre = texte("genre");
  zone.etat = texte("etat");
  zone.encadre = texte("encadre");
  // The key may be missing, but a `motif` that is present must be a text: null is refused, unlike
  // for `source`.
  if (const auto motif = z.find("motif"); motif != z.end()) zone.motif = texte_de(*motif, "motif", ou);
  zone.source = source_de(z, ou);
  return zone;
}

// Stops at the first refused member by throwing, so a half-filled record never reaches the caller.
// Keys it does not ask for are passed over.
Tracabilite record_de(const Json& objet) {
  if (!objet.is_object()) refuser("le texte n'est pas un objet");
  Tracabilite t;
  t.document = texte_de(membre(objet, "document", ""), "document", "");
  t.pages = entier_de(membre(objet, "pages", ""), "pages", "");
  const Json& zones = liste_de(membre(objet, "zones", ""), "zones", "");
  for (std::size_t i = 0; i < zones.size(); ++i) t.zones.push_back(zone_de(zones[i], i));
  for (const Json& v : liste_de(membre(objet, "non_retrouvees", ""), "non_retrouvees", ""))
    t.non_retrouvees.push_back(texte_de(v, "non_retrouvees", ""));
  for (const Json& paire : liste_de(membre(objet, "citations_non_verifiees", ""), "citations_non_verifiees", "")) {
    // The size is checked first because indexing a constant array past its end is undefined.
    if (!paire.is_array() || paire.size() != 2) refuser("une citation non vérifiée n'est pas une paire");
    t.citations_non_verifiees.emplace_back(texte_de(paire[0], "citations_non_verifiees", ""),
                                           texte_de(paire[1], "citations_non_verifiees", ""));
  }
  return t;
}

// The order of the assignments is the order of the keys in the file. `source` and its `page` are
// written as null when absent, a form `source_de` reads back as absent.
JsonOrdonne json_de(const Zone& z) {
  JsonOrdonne source = nullptr;
  if (z.source) {
    source = JsonOrdonne::object();
    source["piece"] = z.source->piece;
    source["page"] = z.source->page ? JsonOrdonne(*z.source->page) : JsonOrdonne(nullptr);
    source["extrait"] = z.source->extrait;
    source["empreinte"] = z.source->empreinte;
  }
  JsonOrdonne o = JsonOrdonne::object();
  o["page"] = z.page;
  o["l"] = z.l;
  o["t"] = z.t;
  o["w"] = z.w;
  o["h"] = z.h;
  o["valeur"] = z.valeur;
  o["genre"] = z.genre;
  o["etat"] = z.etat;
  o["encadre"] = z.encadre;
  o["motif"] = z.motif;
  o["source"] = std::move(source);
  return o;
}

// --- The pages as one stream ----------------------------------------------------

// Beside each stream character, the page and the range of that page's
// characters it stands for (several when NFC composed them into one);
// `page` < 0 for a blank.
struct Origine {
  // Indices count from 0, while `Boite` and `Zone` count pages from 1. `dernier` is included in
  // the range.
  std::int32_t page = -1;
  std::int32_t premier = 0;
  std::int32_t dernier = 0;
};

constexpr char32_t BLANC = U' ';

// No-break, narrow no-break and thin spaces count as plain ones, so "12 500" matches whichever of
// them separates the thousands. U+0002 and U+FFFE are treated as blanks too. The stream and the
// searched texts must both go through this test, or they stop matching.
bool est_un_blanc(char32_t c) {
  switch (c) {
    case U' ': case U'\t': case U'\r': case U'\n': case U'\u00A0': case U'\u202F': case U'\u2009':
    case U'\u0002': case U'\uFFFE':
      return true;
    default:
      return false;
  }
}

// ICU owns this shared instance, which must not be deleted; the static is initialized once, even
// when several threads arrive together.
const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode statut = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(statut);
  }();
  return *instance;
}

// A code point that is NFC on its own.
bool deja_compose(char32_t c) {
  // Only a definite NO sends a lone code point to the composition, as with U+212B, which becomes
  // U+00C5. A MAYBE, such as a combining accent, depends on what precedes it and is unchanged when
  // alone.
  return c < 0x300 || u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) != UNORM_NO;
}

// The code points of a UTF-8 text, each invalid byte as U+FFFD.
template <typename Faire>
void pour_chaque_point(std::string_view texte, Faire&& faire) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto n = static_cast<std::int32_t>(texte.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    // The macro advances `i` itself and gives a negative `c` for an ill-formed sequence.
    U8_NEXT(octets, i, n, c);
    faire(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
}

// The stream in NFC: code points gather from one that starts a normalization
// segment to the next, and a segment that is not already NFC is composed
// whole, each code point it gives standing for all of the segment's characters.
class Flux {
 public:
  // A code point that may combine with what precedes it stays in the open segment. With "e" at
  // index 4 and U+0301 at index 5, no boundary comes before the accent, so both leave as a single
  // "é" whose range is 4 to 5.
  void caractere(char32_t c, Origine origine) {
    if (est_un_blanc(c)) {
      blanc();
      return;
    }
    if (!segment_.empty() && nfc().hasBoundaryBefore(static_cast<UChar32>(c))) vider();
    segment_.emplace_back(c, origine);
  }

  // Closes the open segment before adding the blank, so pending letters keep their place. Runs of
  // blanks become one and leading ones vanish, though the stream may end with one.
  void blanc() {
    vider();
    if (!texte_.empty() && texte_.back() != BLANC) {
      texte_.push_back(BLANC);
      origines_.push_back(Origine{});
    }
  }

  // Both lists have the same length and are read index by index. Characters still in the open
  // segment are missing from them until `blanc()` is called.
  const std::u32string& texte() const { return texte_; }
  const std::vector<Origine>& origines() const { return origines_; }

 private:
  // Every character pushed to `texte_` needs its entry in `origines_`; a push to one alone would
  // shift all the boxes that follow.
  void vider() {
    if (segment_.empty()) return;
    if (segment_.size() == 1 && deja_compose(segment_.front().first)) {
      texte_.push_back(segment_.front().first);
      origines_.push_back(segment_.front().second);
    } else {
      icu::UnicodeString brut;
      // Takes the page of the first character, which holds for the whole segment because the
      // caller puts a blank between pages.
      Origine ensemble = segment_.front().second;
      for (const auto& [c, o] : segment_) {
        brut.append(static_cast<UChar32>(c));
        ensemble.premier = std::min(ensemble.premier, o.premier);
        ensemble.dernier = std::max(ensemble.dernier, o.dernier);
      }
      UErrorCode statut = U_ZERO_ERROR;
      const icu::UnicodeString compose = nfc().normalize(brut, statut);
      // If ICU fails, the characters are kept uncomposed rather than lost.
      const icu::UnicodeString& sortie = U_SUCCESS(statut) ? compose : brut;
      // Steps by code point, since one outside the basic plane takes two UTF-16 units.
      for (std::int32_t i = 0; i < sortie.length(); i = sortie.moveIndex32(i, 1)) {
        texte_.push_back(static_cast<char32_t>(sortie.char32At(i)));
        origines_.push_back(ensemble);
      }
    }
    segment_.clear();
  }

  std::vector<std::pair<char32_t, Origine>> segment_;
  std::u32string texte_;
  std::vector<Origine> origines_;
};

// A value text as the stream has it: NFC, blanks made one, none at the ends.
std::u32string aplati(std::string_view texte) {
  UErrorCode statut = U_ZERO_ERROR;
  const icu::UnicodeString brut = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<std::int32_t>(texte.size())));
  const icu::UnicodeString compose = nfc().normalize(brut, statut);
  const icu::UnicodeString& source = U_SUCCESS(statut) ? compose : brut;
  std::u32string sortie;
  for (std::int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(source.char32At(i));
    // Collapses blanks as `Flux` does, and also drops the last one, so a value can match when no
    // blank follows it on the page. A text made only of blanks comes out empty.
    if (est_un_blanc(c)) {
      if (!sortie.empty() && sortie.back() != BLANC) sortie.push_back(BLANC);
    } else {
      sortie.push_back(c);
    }
  }
  if (!sortie.empty() && sortie.back() == BLANC) sortie.pop_back();
  return sortie;
}

// 12.34567 becomes 12.346.
double au_millieme(double x) { return std::round(x * 1000.0) / 1000.0; }

// The box of the stream's characters [debut, fin), on the page of its first character.
std::optional<Boite> boite_de(const std::vector<knowledge::PageLue>& pages, const std::vector<Origine>& origines,
                              std::size_t debut, std::size_t fin) {
  std::int32_t page = -1;
  double gauche = 0, bas = 0, droite = 0, haut = 0;
  for (std::size_t i = debut; i < fin; ++i) {
    const Origine& o = origines[i];
    if (o.page < 0) continue;
    if (page < 0) {
      page = o.page;
      // Starts the extremes from a real corner; starting from zero would stretch the box to the
      // page's origin.
      const auto& b = pages[static_cast<std::size_t>(page)].caracteres[static_cast<std::size_t>(o.premier)].boite;
      gauche = droite = b.gauche;
      bas = haut = b.bas;
    }
    // The rest of a match that runs onto another page is left out, as its coordinates belong to
    // that other page.
    if (o.page != page) continue;
    const auto& caracteres = pages[static_cast<std::size_t>(page)].caracteres;
    for (std::int32_t k = o.premier; k <= o.dernier; ++k) {
      const auto& b = caracteres[static_cast<std::size_t>(k)].boite;
      // Both edges are compared on each axis, so a character box given with its sides swapped
      // still measures right.
      gauche = std::min({gauche, b.gauche, b.droite});
      droite = std::max({droite, b.gauche, b.droite});
      bas = std::min({bas, b.bas, b.haut});
      haut = std::max({haut, b.bas, b.haut});
    }
  }
  if (page < 0) return std::nullopt;
  const double largeur = pages[static_cast<std::size_t>(page)].largeur;
  const double hauteur = pages[static_cast<std::size_t>(page)].hauteur;
  // Written as negations so that a NaN size is refused along with zero and negative ones, before
  // the divisions.
  if (!(largeur > 0) || !(hauteur > 0)) return std::nullopt;
  gauche -= MARGE_PT;
  bas -= MARGE_PT;
  droite += MARGE_PT;
  haut += MARGE_PT;
  // Heights are measured from the bottom of the page, but the box from its top, hence `hauteur -
  // haut`. On a 600 by 800 page, ink from 60 to 120 across and 700 to 712 up grows to 59.5–120.5
  // and 699.5–712.5, giving l 9.917, t 10.938, w 10.167 and h 1.625.
  return Boite{page + 1, au_millieme(gauche / largeur * 100.0), au_millieme((hauteur - haut) / hauteur * 100.0),
               au_millieme((droite - gauche) / largeur * 100.0), au_millieme((haut - bas) / hauteur * 100.0)};
}

// A piece reader that keeps each piece's pages, or its failure, for its own life.
class LecteurDUneProduction final : public knowledge::LecteurDePieces {
 public:
  explicit LecteurDUneProduction(std::shared_ptr<knowledge::LecteurDePieces> lecteur) : lecteur_(std::move(lecteur)) {}

  knowledge::Pages pages(const std::string& chemin) override {
    // Held during the read itself, so two calls for the same piece cause one read, and reads of
    // different pieces also take turns.
    std::lock_guard verrou(verrou_);
    const auto it = lues_.find(chemin);
    if (it != lues_.end()) {
      if (it->second.echec) std::rethrow_exception(it->second.echec);
      return it->second.pages;
    }
    Lue lue;
    try {
      // A missing reader goes through the same path as a failed read, so it is remembered and
      // rethrown alike.
      if (!lecteur_) throw knowledge::PieceIllisible("aucun lecteur de pièces");
      lue.pages = lecteur_->pages(chemin);
    } catch (...) {
      lue.echec = std::current_exception();
    }
    const Lue& gardee = lues_.emplace(chemin, std::move(lue)).first->second;
    if (gardee.echec) std::rethrow_exception(gardee.echec);
    return gardee.pages;
  }

 private:
  struct Lue {
    knowledge::Pages pages;
    // Null when the read succeeded; when set, `pages` holds nothing useful.
    std::exception_ptr echec;
  };
  std::shared_ptr<knowledge::LecteurDePieces> lecteur_;
  std::mutex verrou_;
  std::map<std::string, Lue> lues_;  // guarded by verrou_
};

}  // namespace
}  // namespace traces

int bleues(const Tracabilite& tracabilite) {
  return static_cast<int>(std::count_if(tracabilite.zones.begin(), tracabilite.zones.end(),
                                        [](const Zone& z) { return z.encadre == "bleu"; }));
}

std::string vers_json(const Tracabilite& tracabilite) {
  commun::JsonOrdonne zones = commun::JsonOrdonne::array();
  for (const Zone& z : tracabilite.zones) zones.push_back(traces::json_de(z));
  commun::JsonOrdonne citations = commun::JsonOrdonne::array();
  for (const auto& [valeur, motif] : tracabilite.citations_non_verifiees)
    citations.push_back(commun::JsonOrdonne::array({valeur, motif}));
  commun::JsonOrdonne o = commun::JsonOrdonne::object();
  o["version"] = VERSION;
  o["document"] = tracabilite.document;
  o["pages"] = tracabilite.pages;
  o["zones"] = std::move(zones);
  o["non_retrouvees"] = tracabilite.non_retrouvees;
  o["citations_non_verifiees"] = std::move(citations);
  // Sorting stays off so that the keys keep the order in which they were assigned above.
  return commun::ecrire_json(o, commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1});
}

commun::Resultat<Tracabilite> depuis_json(std::string_view texte) {
  const commun::Json objet = ESSAYER(commun::lire_json(texte));
  // Only a record of the wrong shape is turned into `tracabilite_illisible` here; text that is not
  // JSON has already failed above with the reader's own error.
  try {
    return traces::record_de(objet);
  } catch (const traces::Illisible& e) {
    return commun::Erreur::de(std::string(traces::CODE_ILLISIBLE), e.message);
  }
}

Juge juge_des_sources(provenance::SourcesServies servies, std::shared_ptr<knowledge::LecteurDePieces> lecteur,
                      provenance::Lisible lisible) {
  // A `std::function` must be copyable and the caching reader, which holds a mutex, is not; shared
  // pointers allow it, and copies of the judge share one cache.
  auto servies_partagees = std::make_shared<const provenance::SourcesServies>(std::move(servies));
  auto lecteur_de_production = std::make_shared<traces::LecteurDUneProduction>(std::move(lecteur));
  return [servies_partagees, lecteur_de_production, lisible = std::move(lisible)](
             const provenance::Valeur& valeur, const std::string& phrase,
             const std::vector<provenance::Pointeur>& pointeurs) {
    return provenance::juger(valeur, phrase, pointeurs, *servies_partagees, *lecteur_de_production, lisible);
  };
}

std::vector<std::optional<Boite>> boites_des_textes(const std::vector<knowledge::PageLue>& pages,
                                                    const std::vector<std::string>& textes) {
  traces::Flux flux;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& caracteres = pages[p].caracteres;
    for (std::size_t k = 0; k < caracteres.size(); ++k) {
      const traces::Origine origine{static_cast<std::int32_t>(p), static_cast<std::int32_t>(k),
                                    static_cast<std::int32_t>(k)};
      // A character without text separates words like a blank, and closes the open segment.
      if (caracteres[k].texte.empty()) {
        flux.blanc();
        continue;
      }
      // One page character may carry several code points, as a ligature can; all get the same
      // origin, so matching one of them boxes the whole character.
      traces::pour_chaque_point(caracteres[k].texte, [&](char32_t c) { flux.caractere(c, origine); });
    }
    // Keeps the last word of a page from joining the first of the next, and flushes the final
    // segment, without which the end of the last page would be missing from the stream.
    flux.blanc();
  }
  const std::u32string& texte = flux.texte();
  std::vector<std::optional<Boite>> boites;
  boites.reserve(textes.size());
  std::size_t curseur = 0;
  for (const std::string& t : textes) {
    const std::u32string cherche = traces::aplati(t);
    // An empty text would be found at once at the cursor and pass for a match, so it is set aside
    // as not found.
    const std::size_t trouve = cherche.empty() ? std::u32string::npos : texte.find(cherche, curseur);
    // The cursor stays where it was, so one missing value does not hinder the search for the next
    // ones.
    if (trouve == std::u32string::npos) {
      boites.emplace_back(std::nullopt);
      continue;
    }
    // Moving past the match gives repeated values their own boxes. In "10 % puis 10 %", the first
    // "10 %" is found at 0 and moves the cursor to 4, so the second is found at 10.
    curseur = trouve + cherche.size();
    boites.push_back(traces::boite_de(pages, flux.origines(), trouve, curseur));
  }
  return boites;
}

commun::Resultat<std::vector<std::optional<Boite>>> mesurer(const std::filesystem::path& chemin,
                                                            const std::vector<std::string>& textes) {
  const auto pages = ESSAYER(knowledge::caracteres_des_pages(chemin));
  return boites_des_textes(pages, textes);
}

commun::Resultat<Tracabilite> tracer(const domain::Composition& composition, const std::filesystem::path& chemin,
                                     int pages, const Juge& juge) {
  // `placees`, `surfaces` and `boites` share their indices, so each keeps one entry per placed
  // value, found or not.
  const auto placees = domain::valeurs_placees(composition);
  std::vector<std::string> surfaces;
  surfaces.reserve(placees.size());
  for (const auto& p : placees) surfaces.push_back(p.valeur.surface);
  // All surfaces go in one call: the PDF is read once, and the cursor carries over from one value
  // to the next.
  const auto boites = ESSAYER(mesurer(chemin, surfaces));
  Tracabilite t;
  t.document = chemin.string();
  t.pages = pages;
  for (std::size_t i = 0; i < placees.size(); ++i) {
    const auto& p = placees[i];
    // Judged before looking at the box, so a value not found on the pages can still be listed
    // among the unverified citations.
    const provenance::Verdict verdict = juge(p.valeur, p.phrase, p.pointeurs);
    const std::string encadre(verdict.encadre());
    // Only values whose block cites something enter this list; an orange value without any pointer
    // shows in its zone alone.
    if (!p.pointeurs.empty() && encadre != "bleu") t.citations_non_verifiees.emplace_back(p.valeur.surface, verdict.motif);
    if (!boites[i]) {
      t.non_retrouvees.push_back(p.valeur.surface);
      continue;
    }
    const Boite& b = *boites[i];
    t.zones.push_back(Zone{.page = b.page, .l = b.l, .t = b.t, .w = b.w, .h = b.h, .valeur = p.valeur.surface,
                           .genre = std::string(provenance::nom_du_genre(p.valeur.genre)), .etat = verdict.etat,
                           .encadre = encadre, .motif = verdict.motif, .source = verdict.source});
  }
  return t;
}

commun::Resultat<Tracabilite> produire(MoteurDeRendu& moteur, const domain::Composition& composition,
                                       const std::filesystem::path& chemin, const Juge& juge,
                                       const std::optional<domain::StyleDocument>& style, langues::Langue langue) {
  // The render must finish first, because the tracing reads the characters back from the file at
  // `chemin`; the page count recorded is the one the render reports.
  const auto rendu = ESSAYER(moteur.rendre(composition, chemin, style, langue, {}));
  return tracer(composition, chemin, rendu.pages, juge);
}

}  // namespace orvalin::documents::application
