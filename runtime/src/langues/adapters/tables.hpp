#pragma once
// The language tables: one TOML document per shipped language carrying every
// word, pattern and sentence a check or a text builder needs, so that no check
// writes a language's words in its own code.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "commun/commun.hpp"
#include "langues/domain/langue.hpp"

namespace orvalin::langues::adapters {

using domain::Langue;

// A table file that is missing or malformed. Not remembered: the next lookup
// in that language reads the file again.
class TableIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key that the table of a language does not hold (or holds with another kind).
class CleAbsente : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The shared PCRE2 wrapper: a table pattern that does not compile is a
// MotifInvalide; patterns have Unicode semantics (UTF + UCP).
using commun::Correspondance;
using commun::Motif;
using commun::MotifInvalide;

// Every key that the code reads from the tables; each shipped table must hold
// them all (the tests check it). A caller that reads a new key adds it here.
inline constexpr std::string_view CLES_DES_TABLES[] = {
    "noms", "adjectifs", "sortie.ligne", "parade.exemples", "parade.rappels",
    "controles.non_verifie", "detection.mots_outils", "pieces.obligation",
    "consignes.formulations_proscrites",
    "demande.interrogatif", "demande.fait", "demande.sur_l_utilisateur", "demande.consigne",
    "demande.production", "demande.sur_l_agent", "demande.article", "demande.texte_officiel",
    "demande.relance", "demande.mots_vides_de_requete",
    "demande.periode_trimestres", "demande.periode_mois", "demande.mesure_stock", "demande.mesure_moyenne",
    "reponse.non_trouvee", "reponse.anaphore", "web.page_etrangere",
    "livrables.sommaire", "livrables.page", "livrables.a_l_attention_de", "livrables.presente_par",
    "livrables.colonnes_de_synthese", "livrables.colonnes_de_consultation", "livrables.mention_ia_courte",
    "livrables.mention_ia", "livrables.mots_cles_ia", "livrables.mois", "livrables.mois_abreges",
    "livrables.cartouche", "livrables.statuts", "livrables.tableau", "livrables.source", "livrables.essentiel",
    "livrables.statut_ok", "livrables.statut_vigilance", "livrables.statut_alerte",
    "livrables.video_avant", "livrables.video_apres", "livrables.video_appel", "livrables.video_depuis",
    "livrables.video_variation", "livrables.video_plus_haut", "livrables.video_moyenne",
    "livrables.faits_deux_points", "livrables.faits_en", "livrables.faits_soit", "livrables.faits_liste", "livrables.faits_par", "livrables.faits_tout", "livrables.faits_bas", "livrables.faits_haut", "livrables.faits_pourcent", "livrables.faits_periode", "livrables.faits_autres", "livrables.faits_total", "livrables.faits_ecarts", "livrables.faits_perimetre", "livrables.faits_annees", "livrables.faits_count", "livrables.faits_sum", "livrables.faits_mean", "livrables.faits_median", "livrables.faits_min", "livrables.faits_max", "livrables.faits_share", "livrables.faits_change", "livrables.faits_top",
    "livrables.cartouche.references", "livrables.cartouche.objet", "livrables.cartouche.objet_doc",
    "livrables.cartouche.destinataire", "livrables.cartouche.expediteur", "livrables.cartouche.date",
    "livrables.cartouche.diffusion", "livrables.cartouche.perimetre", "livrables.cartouche.version",
    "livrables.cartouche.redacteur", "livrables.cartouche.verificateur", "livrables.cartouche.approbateur",
    "livrables.cartouche.revision", "livrables.cartouche.le", "livrables.cartouche.pieces",
    "livrables.cartouche.arrete", "livrables.cartouche.fait_a", "livrables.cartouche.fait",
    "livrables.cartouche.en", "livrables.cartouche.exemplaires",
    "livrables.statuts.ok", "livrables.statuts.watch", "livrables.statuts.alert",
    "livrables.tableau_fait",
    "livrables.pilotage_reference", "livrables.pilotage_periode", "livrables.pilotage_fait_total", "livrables.pilotage_fait_total_sans_budget", "livrables.pilotage_contre", "livrables.pilotage_contre_budget", "livrables.pilotage_fait_suivi", "livrables.pilotage_courbe", "livrables.pilotage_fait_groupe", "livrables.pilotage_fait_groupe_sans_budget", "livrables.pilotage_reel", "livrables.pilotage_budget", "livrables.pilotage_ecart", "livrables.pilotage_total", "livrables.pilotage_tableau", "livrables.pilotage_barres", "livrables.pilotage_pont", "livrables.pilotage_suivi",
    "factures.compte_douteux",
    "livrables.chronologie", "livrables.attention", "livrables.attentions", "documents.creuses", "documents.restes",
    "documents.public_jeune",
    "documents.renvois", "documents.renvois_en_bloc",
    "livrables.delai_unites", "livrables.delai_unites.ouvres", "livrables.delai_unites.ouvrables",
    "livrables.delai_unites.francs", "livrables.delai_unites.jours", "livrables.delai_unites.mois",
    "livrables.delai_retard", "livrables.delai_avance", "livrables.delai_le_jour", "livrables.delai_feries",
    "livrables.delai_phrase",
    "livrables.decision_phrase", "livrables.decision_manque", "livrables.decision_applique",
    "livrables.decision_n_applique_pas", "livrables.decision_indeterminee",
    "delais.delai", "delais.nombres", "delais.date_lettres", "delais.date_chiffres",
    "livrables.sources", "livrables.page_abregee",
};

// The folder that holds fr.toml and en.toml in the shipped data.
std::filesystem::path dossier_des_tables();

// The whole table of a language, loaded once and kept for the process.
// Fails with TableIllisible.
const toml::table& table(Langue langue);

// The value at a dotted path ("controles.non_verifie"). Fails with CleAbsente.
const toml::node& section(Langue langue, std::string_view chemin);

// Typed readers over `section`; a value of another kind fails with CleAbsente.
std::string texte(Langue langue, std::string_view chemin);
std::vector<std::string> liste(Langue langue, std::string_view chemin);
std::map<std::string, std::string> carte(Langue langue, std::string_view chemin);

// The texts of a list entry as a set (empty for an empty list), kept per path.
const std::set<std::string>& mots(Langue langue, std::string_view chemin);

// The compiled pattern of an entry, kept per path; null when its text is empty.
std::shared_ptr<const Motif> motif(Langue langue, std::string_view chemin);

// A template with its "{nom}" placeholders filled; unknown placeholders stay.
std::string remplir(std::string_view modele, const std::map<std::string, std::string>& valeurs);

// The language's name or adjective, written in `dans` ("anglais", "French").
std::string nom_de_langue(Langue langue, Langue dans = domain::LANGUE_DU_MARCHE);
std::string adjectif_de_langue(Langue langue, Langue dans = domain::LANGUE_DU_MARCHE);

// The sentence saying a check was not verified in `langue`, written in `dans`;
// also logged at information level.
std::string non_verifie(Langue langue, Langue dans = domain::LANGUE_DU_MARCHE);

// The patterns a check applies to a text of language `langue`: the base
// language's when it has one (never dropped), plus the text's own language's
// when it differs; a missing one is reported with `non_verifie`.
std::vector<std::shared_ptr<const Motif>> motifs_pour(std::string_view chemin, Langue langue,
                                                      Langue base = domain::LANGUE_DU_MARCHE);

// The line of a run's instructions that names its output language, written in
// the language of the agent's instructions.
std::string ligne_de_langue_de_sortie(Langue sortie, Langue consignes = domain::LANGUE_DU_MARCHE);

// (example sentence, reminder at the end of the user's last message) for the
// output language, from the instructions language's table.
std::pair<std::string, std::string> parade_de_langue(Langue sortie, Langue consignes = domain::LANGUE_DU_MARCHE);

// Each shipped language's function words.
std::map<Langue, std::set<std::string>> mots_outils();

struct ComptesDeMotsOutils {
  std::size_t mots = 0;
  std::map<Langue, std::size_t> par_langue;
};

// Words of a text (runs of a-z and à-ÿ after lower-casing) and, per shipped
// language, how many are its function words.
ComptesDeMotsOutils comptes_de_mots_outils(std::string_view texte);

// The language with strictly the most function words; `defaut` on a tie or none.
Langue langue_du_texte(std::string_view texte, Langue defaut = domain::LANGUE_DU_MARCHE);

}  // namespace orvalin::langues::adapters
