#pragma once
// The paragraph library of a trade: the know-how written in advance for each
// point of its method frame, the contexts and triggers that make a paragraph a
// candidate, the stable choice of its wording, and the filling of its slots
// from the register with the sentence rules (the elements rule above all).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

struct ParagrapheDeBibliotheque {
  std::string id{};
  std::vector<std::string> textes{};  // the main text, then the variants; never empty
  std::int64_t ordre = 50;
  bool socle = false;
  std::vector<std::string> couvre{};
  std::vector<std::string> sources{};
  std::vector<std::string> exige{};
  std::vector<std::string> contextes{};
  std::vector<std::string> declencheurs{};
  std::string sens{};
  bool operator==(const ParagrapheDeBibliotheque&) const = default;
};

// Point title → its paragraphs, sorted by `ordre` (stable).
using Bibliotheque = std::map<std::string, std::vector<ParagrapheDeBibliotheque>>;

// One parsed library file with the name it was read from (errors name it).
struct FichierDeBibliotheque {
  std::string nom{};
  commun::JsonOrdonne table{};
};

// The seven schedule keys.
inline constexpr std::array<std::string_view, 7> HORAIRES = {
    "horaire_toute_heure", "horaire_chaque_matin", "horaire_chaque_jour",  "horaire_fin_de_journee",
    "horaire_jour_meme",   "horaire_chaque_semaine", "horaire_veille"};
// The elements that belong to the site rather than to the company.
inline constexpr std::array<std::string_view, 10> ELEMENTS_DU_DCE = {
    "badges",           "onduleurs",         "equipe_hygiene",      "locaux_du_site",       "coordonnateur_ssi",
    "gestion_technique", "groupe_electrogene", "electricien_du_site", "controleur_technique", "sources_de_remplacement"};

// One entry of `paragraphes`; a missing `id` or `texte`, an `ordre` that is
// not a whole number (50.5, "50") or a field of another type than its own
// fails with DonneesInvalides. Listed numbers and booleans are read as text.
ParagrapheDeBibliotheque paragraphe_depuis(const commun::JsonOrdonne& entree);
// The files of one trade in the given order; an unreadable one fails with
// DonneesInvalides naming it.
Bibliotheque bibliotheque_depuis(const std::vector<FichierDeBibliotheque>& fichiers);

// The contexts (sante, site_occupe…) the tender file's texts carry.
std::set<std::string> contextes_du_dce(const std::vector<std::string>& textes);
// One requirement of the lot carries one of the paragraph's triggers.
bool declenche(const ParagrapheDeBibliotheque& paragraphe, const std::vector<Exigence>& exigences_du_lot);
// A requirement as triggers read it: the canonical form of its text, a space
// and its quotation, and the nature of its document. Read once, it serves
// every paragraph of a section.
struct ExigenceDeDeclenchement {
  std::string texte{};
  std::string nature{};
};
std::vector<ExigenceDeDeclenchement> exigences_de_declenchement(const std::vector<Exigence>& exigences_du_lot);
bool declenche(const ParagrapheDeBibliotheque& paragraphe, const std::vector<ExigenceDeDeclenchement>& exigences_du_lot);
// The paragraph's text chosen for the seed, the same on every run.
std::string variante(const ParagrapheDeBibliotheque& paragraphe, std::string_view graine);

// The electrical qualification symbols a text names (B0, B1V, H2…), a letter O
// written for the zero read as a zero, without repeats, in order.
std::vector<std::string> symboles_exiges(std::string_view texte);
// The slot names of a text (`{name}`), in order, with repeats.
std::vector<std::string> emplacements_du_texte(std::string_view texte);

// The 53 element keys, in table order.
const std::vector<std::string>& cles_des_elements();
// Key → "oui" for each given element key that the texts name.
std::map<std::string, std::string> elements_portes(const std::vector<std::string>& textes,
                                                   const std::vector<std::string>& cles);
// The elements the sentence commits to and the register does not declare.
std::vector<std::string> elements_non_declares(std::string_view phrase, const Registre& registre,
                                               std::string_view sources = {});

// A text of the paragraph filled from the register, or nothing when the
// paragraph cannot be placed or nothing of it remains.
std::optional<std::string> remplir(std::string_view texte, const ParagrapheDeBibliotheque& paragraphe,
                                   const Registre& registre);
// The slots of the text replaced by their values, in one pass (a value is
// never read again); every slot must have one, or std::invalid_argument.
std::string inserer(std::string_view texte, const Registre& valeurs);
// The paragraph without its leading sentences that open on a pronoun.
std::string sans_anaphore_orpheline(std::string_view texte);
// Every slot the texts of a trade's library use, sorted, once each.
std::vector<std::string> emplacements_demandes(const Bibliotheque& bibliotheque);
// The numbers of a paragraph's texts that its sources do not carry (a check of
// the library's data, apart from the engine's unsourced-number check).
std::vector<std::string> nombres_sans_source(const ParagrapheDeBibliotheque& paragraphe);

}  // namespace orvalin::kernel::redaction
