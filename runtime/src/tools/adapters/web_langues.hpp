#pragma once
// The web rules bound to the language tables: the request patterns of a
// language, the manufacturer's page, the values an answer declares not found,
// and the pages set aside for their language or regime.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "langues/langues.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters {

// The request patterns of one language (entries `demande.*` of its table).
struct MotifsDeDemande {
  std::shared_ptr<const commun::Motif> interrogatif;
  std::shared_ptr<const commun::Motif> fait;
  std::shared_ptr<const commun::Motif> sur_l_utilisateur;
  std::shared_ptr<const commun::Motif> consigne;
  std::shared_ptr<const commun::Motif> production;
  std::shared_ptr<const commun::Motif> sur_l_agent;
  std::shared_ptr<const commun::Motif> article;
  std::shared_ptr<const commun::Motif> texte_officiel;
  std::shared_ptr<const commun::Motif> relance;
  std::set<std::string> mots_vides_de_requete;
};

// The request patterns of a language, read once; null when any of the nine is empty.
std::shared_ptr<const MotifsDeDemande> motifs_de_demande(langues::Langue langue);
// Those of the text's language; null (noted as not verified) when it has none.
std::shared_ptr<const MotifsDeDemande> _motifs(std::string_view texte);

// The manufacturer's or official page, with the question's own `fait` pattern.
bool page_officielle(std::string_view question, std::string_view url);
// The answer without the values it declares not found, for French and then the answer's language.
std::string sans_valeur_non_trouvee(std::string_view texte, std::string_view appui = {});
// Why a read page is no source for the question (old regime, foreign language), or nothing.
std::optional<std::string> page_a_ecarter(std::string_view question, std::string_view url,
                                          const std::vector<std::string>& phrases,
                                          langues::Langue marche = langues::LANGUE_DU_MARCHE);

}  // namespace orvalin::tools::adapters
