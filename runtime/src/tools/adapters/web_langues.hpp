#pragma once
// The web rules bound to the language tables: the request patterns of a
// language and the classification of requests, the manufacturer's page, the
// values an answer declares not found, and the pages set aside for their
// language or regime.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "langues/langues.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters {

using domain::MotifsDeDemande;

// The request patterns of a language, read once; null when any of the nine is empty.
std::shared_ptr<const MotifsDeDemande> motifs_de_demande(langues::Langue langue);
// Those of the text's language; null (noted as not verified) when it has none.
std::shared_ptr<const MotifsDeDemande> _motifs(std::string_view texte);

// The request rules with the patterns of the text's language (none: false).
bool question_de_fait(std::string_view texte);
// True only when some shipped language has patterns and the rule holds under
// every one that has them: a short request is a poor witness of its language,
// and a verb of production in either keeps it a request for a deliverable.
bool question_sans_livrable(std::string_view texte);
// With the stop words of the question's language (none without patterns).
bool question_sur_ses_fichiers(std::string_view question, const std::vector<std::string>& chemins);
bool relance(std::string_view texte);
// With the patterns of the follow-up's language; `de_fait` judges the previous question.
bool suite_d_une_question_de_fait(std::string_view question, std::string_view precedente,
                                  const domain::DeFait& de_fait);
// With the stop words of the previous question's language.
std::string referent(std::string_view precedente, std::string_view question);

// The manufacturer's or official page, with the question's own `fait` pattern.
bool page_officielle(std::string_view question, std::string_view url);
// The answer without the values it declares not found, for French and then the answer's language.
std::string sans_valeur_non_trouvee(std::string_view texte, std::string_view appui = {});
// Why a read page is no source for the question (old regime, foreign language), or nothing.
std::optional<std::string> page_a_ecarter(std::string_view question, std::string_view url,
                                          const std::vector<std::string>& phrases,
                                          langues::Langue marche = langues::LANGUE_DU_MARCHE);

}  // namespace orvalin::tools::adapters
