/*
 * Binds the language-neutral request and page rules of the domain to the patterns of one language.
 * Most wrappers detect the language of one of their texts, fetch its patterns through the shared
 * cache and hand them to the domain function of the same name. When a language has no patterns it
 * is noted as not verified, and the answer falls back to false, to an empty word set or to a
 * pattern that never matches.
 */
#include "tools/adapters/web_langues.hpp"

#include <array>
#include <map>
#include <mutex>

namespace orvalin::tools::adapters {

namespace {

using langues::Langue;

// The order is load-bearing: `lire_motifs` fills `MotifsDeDemande` by position from this array, so
// an entry moved here without moving its member binds a pattern to the wrong rule.
constexpr std::array<std::string_view, 9> CHAMPS{"interrogatif", "fait",    "sur_l_utilisateur", "consigne", "production",
                                                 "sur_l_agent",  "article", "texte_officiel",    "relance"};

// All or nothing for the patterns: the first one missing gives null. The stop words are not part
// of that test, so an empty list still yields usable patterns.
std::shared_ptr<const MotifsDeDemande> lire_motifs(Langue langue) {
  std::array<std::shared_ptr<const commun::Motif>, CHAMPS.size()> lus;
  for (std::size_t i = 0; i < CHAMPS.size(); ++i) {
    lus[i] = langues::motif(langue, "demande." + std::string(CHAMPS[i]));
    if (!lus[i]) return nullptr;
  }
  const auto& vides = langues::mots(langue, "demande.mots_vides_de_requete");
  return std::make_shared<const MotifsDeDemande>(MotifsDeDemande{
      lus[0], lus[1], lus[2], lus[3], lus[4], lus[5], lus[6], lus[7], lus[8],
      std::set<std::string>(vides.begin(), vides.end())});
}

// A pattern that never matches: no fact word is excluded without the patterns.
const commun::Motif& jamais() {
  static const commun::Motif m("(?!)");
  return m;
}

const std::set<std::string>& aucun_mot() {
  static const std::set<std::string> vide;
  return vide;
}

}  // namespace

// The lock covers the lookup and the reading, so each language is read once even when threads
// race. A null result is cached too, and is not retried later. `lire_motifs` must not call back
// here, since the mutex is not recursive.
std::shared_ptr<const MotifsDeDemande> motifs_de_demande(Langue langue) {
  static std::mutex verrou;
  static std::map<Langue, std::shared_ptr<const MotifsDeDemande>> lus;
  std::lock_guard garde(verrou);
  auto it = lus.find(langue);
  if (it == lus.end()) it = lus.emplace(langue, lire_motifs(langue)).first;
  return it->second;
}

std::shared_ptr<const MotifsDeDemande> _motifs(std::string_view texte) {
  const Langue langue = langues::langue_du_texte(texte);
  auto motifs = motifs_de_demande(langue);
  if (!motifs) langues::non_verifie(langue);
  return motifs;
}

bool question_de_fait(std::string_view texte) {
  const auto motifs = _motifs(texte);
  return motifs && domain::question_de_fait(texte, *motifs);
}

bool question_sans_livrable(std::string_view texte) {
  // Stays false when every language was skipped; without it the loop would end with no objection
  // and answer true on no evidence.
  bool sous_des_motifs = false;
  for (const Langue langue : langues::LANGUES_LIVREES) {
    const auto motifs = motifs_de_demande(langue);
    if (!motifs) {
      langues::non_verifie(langue);
      continue;
    }
    if (!domain::question_sans_livrable(texte, *motifs)) return false;
    sous_des_motifs = true;
  }
  return sous_des_motifs;
}

bool question_sur_ses_fichiers(std::string_view question, const std::vector<std::string>& chemins) {
  const auto motifs = _motifs(question);
  // Without patterns the rule still runs, with no stop words, where `question_de_fait` would
  // answer false.
  return domain::question_sur_ses_fichiers(question, chemins, motifs ? motifs->mots_vides_de_requete : aucun_mot());
}

bool relance(std::string_view texte) {
  const auto motifs = _motifs(texte);
  return motifs && domain::relance(texte, *motifs);
}

bool suite_d_une_question_de_fait(std::string_view question, std::string_view precedente,
                                  const domain::DeFait& de_fait) {
  const auto motifs = _motifs(question);
  return motifs && domain::suite_d_une_question_de_fait(question, precedente, de_fait, *motifs);
}

std::string referent(std::string_view precedente, std::string_view question) {
  const auto motifs = _motifs(precedente);
  return domain::referent(precedente, question, motifs ? motifs->mots_vides_de_requete : aucun_mot());
}

bool page_officielle(std::string_view question, std::string_view url) {
  const auto motifs = _motifs(question);
  // Dereferencing `fait` needs no check, because `lire_motifs` gives null rather than a set with a
  // pattern missing.
  return domain::page_officielle(question, url, motifs ? *motifs->fait : jamais());
}

std::string sans_valeur_non_trouvee(std::string_view texte, std::string_view appui) {
  // A French text gets one pass, a text in another language two, the second working on what the
  // French pass left.
  std::vector<Langue> ordre{Langue::FR};
  if (const Langue du_texte = langues::langue_du_texte(texte); du_texte != Langue::FR) ordre.push_back(du_texte);
  std::string corrige(texte);
  for (const Langue langue : ordre) {
    const auto non_trouvee = langues::motif(langue, "reponse.non_trouvee");
    const auto anaphore = langues::motif(langue, "reponse.anaphore");
    if (!non_trouvee || !anaphore) {
      langues::non_verifie(langue);
      continue;
    }
    corrige = domain::sans_valeur_non_trouvee(corrige, appui, *non_trouvee, *anaphore);
  }
  return corrige;
}

std::optional<std::string> page_a_ecarter(std::string_view question, std::string_view url,
                                          const std::vector<std::string>& phrases, Langue marche) {
  if (auto raison = domain::ancien_regime(question, phrases)) return raison;
  // The foreign-language test needs the market language's function words; without them the page is
  // kept. The old-regime test above does not depend on them.
  if (langues::mots(marche, "detection.mots_outils").empty()) {
    langues::non_verifie(marche);
    return std::nullopt;
  }
  const auto comptes = langues::comptes_de_mots_outils(commun::joindre(phrases, " "));
  const auto etrangere = domain::langue_etrangere(comptes.mots, comptes.par_langue, marche);
  if (!etrangere) return std::nullopt;
  return langues::remplir(langues::texte(Langue::FR, "web.page_etrangere"),
                          {{"langue", langues::nom_de_langue(*etrangere, Langue::FR)},
                           {"hote", domain::hote(url)},
                           {"marche", langues::adjectif_de_langue(marche, Langue::FR)}});
}

}  // namespace orvalin::tools::adapters
