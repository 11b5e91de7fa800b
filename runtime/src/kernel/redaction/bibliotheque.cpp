// The library's data: reading its files, the contexts and triggers that make a
// paragraph a candidate, the stable choice of a wording, the slots a trade's
// library asks of the register, and the number rule of the library's texts.

#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/liens.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque_interne.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace bibliotheque_donnees {

std::string guillemets(std::string_view texte) { return "« " + std::string(texte) + " »"; }

// A listed item as text: a number as the file wrote it, a boolean as true or false.
std::string texte_de_l_element(const commun::JsonOrdonne& element, std::string_view champ, std::string_view qui) {
  // Integers go through dump and keep their digits, while decimals and booleans go through
  // ecrire_json. A null, a nested list or a table reaches the throw below, which names both the
  // field and the paragraph.
  if (element.is_string()) return element.get<std::string>();
  if (element.is_number_integer()) return element.dump();
  if (element.is_number_float() || element.is_boolean()) return commun::ecrire_json(element);
  throw DonneesInvalides(std::string(qui) + " : " + guillemets(champ) + " n'est pas une liste de textes");
}

// Reads an optional list field. When champ_de_table finds nothing the result is an empty list. A
// field that is found but is not an array throws, so a lone text such as "couvre": "x" is refused
// rather than read as a list of one.
std::vector<std::string> liste_de_textes(const commun::JsonOrdonne& entree, std::string_view champ,
                                         std::string_view qui) {
  std::vector<std::string> sortie;
  const commun::JsonOrdonne* it = champ_de_table(entree, champ);
  if (!it) return sortie;
  if (!it->is_array())
    throw DonneesInvalides(std::string(qui) + " : " + guillemets(champ) + " n'est pas une liste de textes");
  for (const auto& element : *it) sortie.push_back(texte_de_l_element(element, champ, qui));
  return sortie;
}

// The roots of each context of the tender file, accent-free and in lower case.
struct Contexte {
  std::string_view nom;
  std::vector<std::string_view> racines;
};

// Built on the first call and kept for the life of the program; the views point at string
// literals, so they stay valid. The order of the rows has no effect on contextes_du_dce, which
// gathers names in a sorted set.
const std::vector<Contexte>& contextes() {
  static const std::vector<Contexte> table = {
      {"sante", {"patient", "hopital", "hospitali", "centre hospitalier", "soins", "nosocomial", "ehpad"}},
      {"psychiatrie", {"psychiatr", "sante mentale"}},
      {"site_occupe", {"site occupe", "milieu occupe", "locaux occupes", "en presence", "occupation"}},
      {"erp", {"erp", "etablissement recevant du public", "etablissements recevant du public"}},
      {"scolaire", {"ecole", "college", "lycee", "creche", "scolaire", "eleves"}},
      {"logement_occupe", {"logement occupe", "logements occupes", "locataire", "residents"}},
      {"rehabilitation", {"rehabilitation", "renovation"}},
      {"neuf", {"construction neuve", "batiment neuf", "batiments neufs", "ouvrage neuf"}},
  };
  return table;
}

// A trigger part that starts with this prefix is compared with the nature of the requirement's
// document; the other parts are looked for in the requirement's text.
constexpr std::string_view PREFIXE_DE_NATURE = "piece:";

// The parts of one trigger, each trimmed.
std::vector<std::string> parts_du_declencheur(std::string_view declencheur) {
  // The result holds at least one part, even for an empty trigger, which gives a single empty
  // part. declenche relies on this: std::all_of over no parts would be true and the trigger would
  // fire on the first requirement. "a + b" gives "a" and "b"; "a+" gives "a" and an empty part.
  std::vector<std::string> parts;
  std::size_t debut = 0;
  while (true) {
    const std::size_t plus = declencheur.find('+', debut);
    // For the last part the count passed to substr is npos, which takes everything up to the end
    // of the trigger.
    parts.push_back(rogne(declencheur.substr(debut, plus == std::string_view::npos ? plus : plus - debut)));
    if (plus == std::string_view::npos) break;
    debut = plus + 1;
  }
  return parts;
}

bool part_tenue(const std::string& part, const ExigenceDeDeclenchement& exigence) {
  // An empty part (a stray "+") holds nowhere: it would otherwise hold everywhere.
  if (part.empty()) return false;
  // What follows the prefix is trimmed again, so blanks after the colon do not matter. The
  // comparison with the nature is then exact: a part of the name is not enough, and nothing here
  // folds case or accents.
  if (part.starts_with(PREFIXE_DE_NATURE))
    return rogne(std::string_view(part).substr(PREFIXE_DE_NATURE.size())) == exigence.nature;
  return indice_present(part, exigence.texte);
}

// The numbers of a library text: *15-100* and *59.1* are one number each.
const commun::Motif& nombre_du_texte() {
  // The lookbehind stops a match from starting inside a number or just after "." or ",". A
  // separator belongs to the number only when a digit follows it, so "12." at the end of a
  // sentence gives 12. A letter in front is accepted: "B15" gives 15.
  static const commun::Motif motif(R"((?<![0-9.,])[0-9]+(?:[.,-][0-9]+)*)");
  return motif;
}

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// The number occurs whole in the sources: no digit, "." or "," before it; no
// digit, nor "." or "," then a digit, after it.
bool nombre_source(std::string_view nombre, std::string_view sources) {
  // One badly placed occurrence does not settle the answer: the search goes on from the next byte.
  // For 15 in "2015, 15-100", the first hit follows the digit 0 and is passed over; the second
  // follows a space and is followed by a hyphen, so it counts.
  for (std::size_t i = sources.find(nombre); i != std::string_view::npos; i = sources.find(nombre, i + 1)) {
    if (i > 0 && (est_chiffre(sources[i - 1]) || sources[i - 1] == '.' || sources[i - 1] == ',')) continue;
    const std::size_t fin = i + nombre.size();
    if (fin < sources.size()) {
      if (est_chiffre(sources[fin])) continue;
      // A point or comma rules the occurrence out only when a digit follows it: 12 is not found in
      // "12.5" but is found in "12." or "12, 14".
      if ((sources[fin] == '.' || sources[fin] == ',') && fin + 1 < sources.size() && est_chiffre(sources[fin + 1]))
        continue;
    }
    return true;
  }
  return false;
}

}  // namespace bibliotheque_donnees
}  // namespace

namespace bibliotheque_interne {


// The words are views into the given text, so the text must outlive the result. Runs of blanks,
// and blanks at either end, give no empty word.
std::vector<std::string_view> mots_par_les_blancs(std::string_view texte) {
  std::vector<std::string_view> mots;
  std::size_t i = 0;
  while (i < texte.size()) {
    while (i < texte.size() && est_blanc(texte[i])) ++i;
    std::size_t fin = i;
    while (fin < texte.size() && !est_blanc(texte[fin])) ++fin;
    if (fin > i) mots.push_back(texte.substr(i, fin - i));
    i = fin;
  }
  return mots;
}

}  // namespace bibliotheque_interne

std::vector<std::string> emplacements_du_texte(std::string_view texte) {
  std::vector<std::string> noms;
  // groupes[0] is the first capture group, not the whole match, so the name comes without its
  // braces. The names are copied and do not depend on the text staying alive.
  for (const auto& c : EMPLACEMENT().toutes(texte))
    noms.emplace_back(texte.substr(c.groupes[0]->first, c.groupes[0]->second - c.groupes[0]->first));
  return noms;
}

// Turns one table into a paragraph, or throws at the first bad field. The `id` is read first so
// that the later messages can name the paragraph. Fields that are not looked up here are ignored
// without an error.
ParagrapheDeBibliotheque paragraphe_depuis(const commun::JsonOrdonne& entree) {
  namespace db = bibliotheque_donnees;
  if (!entree.is_object()) throw DonneesInvalides("un paragraphe n'est pas une table");
  ParagrapheDeBibliotheque p;
  const auto id = entree.find("id");
  if (id == entree.end() || !id->is_string() || bibliotheque_interne::est_vide(id->get<std::string>()))
    throw DonneesInvalides("paragraphe sans « id »");
  p.id = id->get<std::string>();
  const std::string qui = "paragraphe " + db::guillemets(p.id);

  const auto texte = entree.find("texte");
  if (texte == entree.end() || !texte->is_string() || bibliotheque_interne::est_vide(texte->get<std::string>()))
    throw DonneesInvalides(qui + " sans « texte »");
  // The main text must go in before the variants: variante picks by position, so the order of this
  // list decides which wording a given seed gets.
  p.textes.push_back(rogne(texte->get<std::string>()));
  for (const auto& v : db::liste_de_textes(entree, "variantes", qui)) p.textes.push_back(rogne(v));

  if (const auto ordre = entree.find("ordre"); ordre != entree.end()) {
    // An unsigned value is also compared with the largest signed 64-bit integer, because the
    // conversion below would otherwise change it: 9223372036854775807 passes, 9223372036854775808
    // is refused. When the field is absent, `ordre` keeps its default of 50.
    const bool entier = ordre->is_number_integer() &&
                        (!ordre->is_number_unsigned() ||
                         ordre->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!entier)
      throw DonneesInvalides(qui + " : « ordre » n'est pas un nombre entier : " + commun::ecrire_json(*ordre));
    p.ordre = ordre->get<std::int64_t>();
  }
  if (const auto socle = entree.find("socle"); socle != entree.end()) {
    if (!socle->is_boolean()) throw DonneesInvalides(qui + " : « socle » n'est pas un booléen");
    p.socle = socle->get<bool>();
  }
  if (const auto sens = entree.find("sens"); sens != entree.end()) {
    if (!sens->is_string()) throw DonneesInvalides(qui + " : « sens » n'est pas un texte");
    p.sens = sens->get<std::string>();
  }
  p.couvre = db::liste_de_textes(entree, "couvre", qui);
  p.sources = db::liste_de_textes(entree, "sources", qui);
  p.exige = db::liste_de_textes(entree, "exige", qui);
  p.contextes = db::liste_de_textes(entree, "contextes", qui);
  // Triggers are stored as written; they are split on "+" and trimmed only when declenche reads
  // them.
  p.declencheurs = db::liste_de_textes(entree, "declencheurs", qui);
  return p;
}

// Files that give the same `point` add to one list, in the order they are passed. The first
// invalid file or entry stops the whole load, so no partial library is returned.
Bibliotheque bibliotheque_depuis(const std::vector<FichierDeBibliotheque>& fichiers) {
  Bibliotheque bibliotheque;
  for (const auto& fichier : fichiers) {
    const std::string illisible = "bibliothèque illisible : " + fichier.nom + " : ";
    const auto& table = fichier.table;
    if (!table.is_object()) throw DonneesInvalides(illisible + "le fichier n'est pas une table");
    const auto point = table.find("point");
    if (point == table.end()) throw DonneesInvalides(illisible + "fichier sans « point »");
    if (!point->is_string()) throw DonneesInvalides(illisible + "« point » n'est pas un texte");
    // This creates the point even when the file turns out to have no paragraphs, so the point
    // stays in the library with an empty list.
    auto& paragraphes = bibliotheque[point->get<std::string>()];
    const auto entrees = table.find("paragraphes");
    // A missing `paragraphes` and a null one are both accepted as no paragraphs; another type that
    // is not a list is an error.
    if (entrees == table.end() || entrees->is_null()) continue;
    if (!entrees->is_array()) throw DonneesInvalides(illisible + "« paragraphes » n'est pas une liste de tables");
    std::size_t rang = 0;
    for (const auto& entree : *entrees) {
      ++rang;
      try {
        paragraphes.push_back(paragraphe_depuis(entree));
      } catch (const DonneesInvalides& e) {
        // The message is rebuilt with the file and the entry's rank, counted from 1, since an
        // entry without an `id` could not be located otherwise.
        throw DonneesInvalides(illisible + e.what() + " (entrée " + std::to_string(rang) + " de « paragraphes »)");
      }
    }
  }
  // Sorting waits until all files are read, because a point may be spread over several. Equal
  // orders keep their reading order: 50 from a first file, then 50 and 10 from a second, come out
  // as 10, 50 (first file), 50 (second file).
  for (auto& [point, paragraphes] : bibliotheque)
    std::stable_sort(paragraphes.begin(), paragraphes.end(),
                     [](const auto& a, const auto& b) { return a.ordre < b.ordre; });
  return bibliotheque;
}

std::set<std::string> contextes_du_dce(const std::vector<std::string>& textes) {
  // The texts are joined with a space so that the last word of one does not fuse with the first
  // word of the next.
  const std::string normal = normaliser(commun::joindre(textes, " "));
  std::set<std::string> sortie;
  for (const auto& contexte : bibliotheque_donnees::contextes())
    for (const auto racine : contexte.racines)
      if (en_debut_de_mot(normal, racine)) {
        // One root is enough for a context, so its remaining roots are skipped.
        sortie.emplace(contexte.nom);
        break;
      }
  return sortie;
}

std::vector<ExigenceDeDeclenchement> exigences_de_declenchement(const std::vector<Exigence>& exigences_du_lot) {
  std::vector<ExigenceDeDeclenchement> lues;
  lues.reserve(exigences_du_lot.size());
  for (const auto& e : exigences_du_lot)
    lues.push_back({canonique(e.texte + " " + e.citation), nature_de_la_piece(e.piece)});
  return lues;
}

// True as soon as one requirement holds all the parts of one trigger. Parts are not pooled across
// requirements: with trigger "a+b", one requirement that holds only a and another that holds only
// b do not fire it. A paragraph without triggers gives false.
bool declenche(const ParagrapheDeBibliotheque& paragraphe, const std::vector<ExigenceDeDeclenchement>& exigences_du_lot) {
  namespace db = bibliotheque_donnees;
  for (const auto& declencheur : paragraphe.declencheurs) {
    const auto parts = db::parts_du_declencheur(declencheur);
    for (const auto& exigence : exigences_du_lot)
      if (std::all_of(parts.begin(), parts.end(), [&](const auto& part) { return db::part_tenue(part, exigence); }))
        return true;
  }
  return false;
}

bool declenche(const ParagrapheDeBibliotheque& paragraphe, const std::vector<Exigence>& exigences_du_lot) {
  // Returns before the requirements are converted when the answer is already known to be false. To
  // test several paragraphs against the same requirements, convert once and call the other
  // overload.
  if (paragraphe.declencheurs.empty() || exigences_du_lot.empty()) return false;
  return declenche(paragraphe, exigences_de_declenchement(exigences_du_lot));
}

// The choice depends on the seed, the paragraph's `id` and the number of texts. Changing the `id`,
// or adding, removing or reordering variants, can therefore change the wording an existing seed
// gets. With a single text the seed plays no part.
std::string variante(const ParagrapheDeBibliotheque& paragraphe, std::string_view graine) {
  const std::size_t n = paragraphe.textes.size();
  if (n == 0) return {};
  if (n == 1) return paragraphe.textes.front();
  std::string source(graine);
  // The separator keeps seed and `id` apart: "ab" with "c" and "a" with "bc" would otherwise hash
  // the same bytes.
  source += '|';
  source += paragraphe.id;
  // The digest as a big-endian integer modulo n, reduced one hexadecimal digit at a time.
  std::size_t reste = 0;
  for (const char c : commun::sha256_hex(source)) {
    const std::size_t chiffre = c <= '9' ? static_cast<std::size_t>(c - '0') : static_cast<std::size_t>(c - 'a' + 10);
    // The remainder stays below n, so the full 256-bit value is never held. With n = 3, the digits
    // 1 then f give 1, then (1 × 16 + 15) % 3 = 1, the same as 31 % 3.
    reste = (reste * 16 + chiffre) % n;
  }
  return paragraphe.textes[reste];
}

// Variants are scanned along with the main texts, so a slot that only one variant uses is asked
// for too. The set does both the sorting and the removal of repeats.
std::vector<std::string> emplacements_demandes(const Bibliotheque& bibliotheque) {
  std::set<std::string> noms;
  for (const auto& [point, paragraphes] : bibliotheque)
    for (const auto& p : paragraphes)
      for (const auto& texte : p.textes)
        for (auto& nom : emplacements_du_texte(texte)) noms.insert(std::move(nom));
  return {noms.begin(), noms.end()};
}

std::vector<std::string> nombres_sans_source(const ParagrapheDeBibliotheque& paragraphe) {
  namespace db = bibliotheque_donnees;
  // The line break keeps the end of one source from joining the start of the next: "12" and "5"
  // must not read as 125.
  const std::string sources = commun::joindre(paragraphe.sources, "\n");
  std::vector<std::string> sortie;
  for (const auto& texte : paragraphe.textes) {
    // Slots are blanked before numbers are looked for, so digits in a slot's name are not taken
    // for numbers of the text. The space put in their place keeps the neighbours apart: "3{nom}4"
    // becomes "3 4", not 34.
    const std::string sans_emplacements =
        EMPLACEMENT().remplacer(texte, [](const commun::Correspondance&) { return " "; });
    for (const auto& c : db::nombre_du_texte().toutes(sans_emplacements)) {
      std::string nombre = sans_emplacements.substr(c.debut, c.fin - c.debut);
      // A number is reported once, at its first appearance, even when several variants repeat it.
      if (!db::nombre_source(nombre, sources) && std::find(sortie.begin(), sortie.end(), nombre) == sortie.end())
        sortie.push_back(std::move(nombre));
    }
  }
  return sortie;
}

}  // namespace orvalin::kernel::redaction
