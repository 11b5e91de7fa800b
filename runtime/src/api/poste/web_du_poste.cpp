/*
 * Decides which web tools, closing checks, hooks and imposed searches an agent gets, from the
 * tools its sheet lists and from whether its model is local. An agent listing neither `web_search`
 * nor `fetch_url` gets none of them. The company's own data comes from the profile, the
 * attachments and the user's requests: `donnee` holds a query against the first two, while
 * `appui_hors_web` joins all three into the text the closing checks receive. One page register,
 * `options_.pages`, links the online tools to the citation check.
 */
#include "api/poste/web_du_poste.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orvalin::api {
namespace fs = std::filesystem;

namespace {

bool liste(const agents::FicheAgent& fiche, std::string_view outil) {
  return std::find(fiche.outils.begin(), fiche.outils.end(), outil) != fiche.outils.end();
}

bool a_le_web(const agents::FicheAgent& fiche) { return liste(fiche, "web_search") || liste(fiche, "fetch_url"); }

bool publique(std::string_view cle) {
  return std::find(CHAMPS_PUBLICS.begin(), CHAMPS_PUBLICS.end(), cle) != CHAMPS_PUBLICS.end();
}

// An all-blank text returns early, since `substr` would throw from `npos`. Otherwise the length
// counts both ends: in "  Acme " the first kept index is 2 and the last 5, so 5 - 2 + 1 = 4
// characters are taken.
std::string sans_blancs_aux_bouts(const std::string& texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1);
}

// Strings and whole numbers, depth first; `garder` receives each as written.
// A boolean is neither, and a decimal number names no one.
template <typename Garder>
void parcourir(const commun::JsonOrdonne& valeur, bool sauter_les_publics, const Garder& garder) {
  // The public-key test applies at every depth, and a skipped key takes its whole subtree with it.
  // Array elements have no key, so they are always entered.
  if (valeur.is_object()) {
    for (const auto& [cle, sous] : valeur.items())
      if (!(sauter_les_publics && publique(cle))) parcourir(sous, sauter_les_publics, garder);
  } else if (valeur.is_array()) {
    for (const auto& element : valeur) parcourir(element, sauter_les_publics, garder);
  } else if (valeur.is_string()) {
    garder(valeur.get<std::string>());
  } else if (valeur.is_number_integer()) {
    // `dump` gives the digits as text, so 75001 reaches `garder` as "75001".
    garder(valeur.dump());
  }
}

}  // namespace

// Sorts the non-public values by length, measured after trimming. A value of exactly `TEXTE_LONG`
// characters still counts as short. The short ones become `sensibles`, the long ones join
// `textes`.
ValeursDuProfil valeurs_du_profil(const commun::JsonOrdonne& profil) {
  ValeursDuProfil valeurs;
  parcourir(profil, true, [&](const std::string& texte) {
    std::string nette = sans_blancs_aux_bouts(texte);
    (commun::longueur_utf8(nette) > TEXTE_LONG ? valeurs.longues : valeurs.courtes).push_back(std::move(nette));
  });
  return valeurs;
}

// Unlike `valeurs_du_profil`, keeps the public fields and leaves the blanks in place: this feeds
// the text an answer may lean on, not the screening of queries.
std::vector<std::string> tout_le_profil(const commun::JsonOrdonne& profil) {
  std::vector<std::string> valeurs;
  parcourir(profil, false, [&](const std::string& texte) { valeurs.push_back(texte); });
  return valeurs;
}

WebDuPoste::WebDuPoste(OptionsWebDuPoste options) : options_(std::move(options)) {
  // The other sources (`pieces`, `demandes`, `fichiers_du_profil`) may be absent; they are tested
  // where they are used.
  if (!options_.adresses || !options_.lecteur || !options_.moteur || !options_.profil || !options_.court)
    throw std::invalid_argument("WebDuPoste : registre d'adresses, lecteur, moteur, profil et modèle court requis");
  // Must be settled before `citations_` is built below, so that the check and the tools made later
  // hold the same register.
  if (!options_.pages) options_.pages = std::make_shared<tools::PagesLues>();
  if (!options_.lecteur_pieces) options_.lecteur_pieces = std::make_shared<knowledge::LecteurDuPoste>();
  // The controls outlive no run of this facility: they may hold it.
  const auto appui = [this](const std::string& conversation) { return appui_hors_web(conversation); };
  // Both checks are built once and handed to all runs. Through `appui` they keep a raw pointer to
  // this object, so it must neither move nor be destroyed while they are in use.
  faits_locaux_ = std::make_shared<kernel::ControleDesFaitsDuWeb>(
      appui,
      [](const std::string& texte, const std::string& hors_web) {
        return tools::adapters::sans_valeur_non_trouvee(texte, hors_web);
      },
      [](const std::string& avant, const std::string& apres) { return tools::amputee(avant, apres); });
  citations_ = std::make_shared<tools::ControleDesCitations>(options_.pages, appui);
}

// The callbacks given to the tools capture `this`, so the tools must not be used after this object
// is gone. The agent's web policy is read here and copied into the tools.
std::vector<std::shared_ptr<kernel::Outil>> WebDuPoste::outils(const agents::FicheAgent& fiche,
                                                               std::shared_ptr<kernel::PortLLM> modele,
                                                               bool local) const {
  if (!a_le_web(fiche)) return {};
  const tools::PolitiqueWeb politique = tools::PolitiqueWeb::depuis(fiche.web);
  // A local model gets one combined search-and-read tool in place of the two, even when the sheet
  // lists just one of them.
  if (local) {
    kernel::OptionsRechercheWebLocale o;
    o.chercher = tools::chercher_pour_le_local(options_.moteur, politique);
    o.lire = tools::lire_pour_le_local(options_.lecteur, politique);
    o.requete_sensible = [this](const std::string& requete, const std::string& conversation) {
      return donnee(requete, conversation);
    };
    o.recherches_par_run = politique.recherches;
    o.lectures_par_run = politique.lectures;
    o.ordonner = [](const std::string& question, const std::vector<kernel::ResultatDeRecherche>& choisis,
                    const std::vector<kernel::ResultatDeRecherche>& tous) {
      return tools::ordonner(question, choisis, tous);
    };
    o.voisins = [](const std::string& question, const std::string& titre, const std::string& url) {
      // Passing through the set gives the words sorted and without duplicates.
      const std::set<std::string> mots = tools::variantes_hors_question(question, titre, url);
      return std::vector<std::string>(mots.begin(), mots.end());
    };
    o.reserve = [](const std::vector<std::string>& phrases) { return tools::reserve_des_phrases(phrases); };
    o.officielle = [](const std::string& question, const std::string& url) {
      return tools::adapters::page_officielle(question, url);
    };
    o.ecarter = [](const std::string& question, const std::string& url, const std::vector<std::string>& phrases) {
      return tools::adapters::page_a_ecarter(question, url, phrases);
    };
    return {std::make_shared<kernel::RechercheWebLocale>(std::move(modele), std::move(o))};
  }

  std::vector<std::shared_ptr<kernel::Outil>> outils;
  // The short profile values are taken now and stay fixed for the life of the tool, whereas the
  // long texts are fetched through the callback when the tool asks for them.
  if (liste(fiche, "web_search"))
    outils.push_back(std::make_shared<tools::RechercheWeb>(tools::OptionsRechercheWeb{
        .adresses = options_.adresses,
        .moteur = options_.moteur,
        .politique = politique,
        .sensibles = sensibles(),
        .textes_de_l_utilisateur = [this](const std::string& conversation) { return textes(conversation); },
        .pages = options_.pages}));
  if (liste(fiche, "fetch_url"))
    outils.push_back(std::make_shared<tools::LirePage>(tools::OptionsLirePage{
        .adresses = options_.adresses,
        .lecteur = options_.lecteur,
        // The short model reads when signed in; else the run's own model.
        .llm = [court = options_.court, modele]() -> std::shared_ptr<kernel::PortLLM> {
          // `court` is asked at each call, so signing in or out takes effect without rebuilding
          // the tool.
          auto lecteur = court();
          return lecteur ? lecteur : modele;
        },
        .politique = politique,
        .transport = {},
        .resoudre = {},
        .pages = options_.pages}));
  return outils;
}

std::vector<std::shared_ptr<kernel::ControleDeCloture>> WebDuPoste::controles(const agents::FicheAgent& fiche,
                                                                             bool local) const {
  if (!a_le_web(fiche)) return {};
  if (local) return {faits_locaux_};
  return {citations_};
}

// Returns the very objects `controles` returns, so one instance serves both as hook and as closing
// check. The two methods must keep choosing alike.
std::vector<std::shared_ptr<kernel::Crochet>> WebDuPoste::crochets(const agents::FicheAgent& fiche, bool local) const {
  if (!a_le_web(fiche)) return {};
  if (local) return {faits_locaux_};
  return {citations_};
}

// The imposed search must name a tool that `outils` gives the same agent: the combined tool for a
// local model, `web_search` otherwise. An online agent with `fetch_url` alone therefore gets none.
// The local form passes an empty screening callback here because the combined tool carries its
// own, `requete_sensible`.
std::vector<std::shared_ptr<kernel::Amorce>> WebDuPoste::amorces(const agents::FicheAgent& fiche, bool local) const {
  const auto fichiers_de = [this](const std::string& conversation) { return fichiers(conversation); };
  const auto de_fait = [](const std::string& texte) { return tools::question_de_fait(texte); };
  if (local && a_le_web(fiche))
    return {std::make_shared<tools::RechercheImposee>(std::string(kernel::WEB_RESEARCH), "question", de_fait,
                                                      tools::RechercheImposee::Sensible{}, fichiers_de)};
  if (!local && liste(fiche, "web_search"))
    return {std::make_shared<tools::RechercheImposee>(
        "web_search", "query", de_fait,
        [this](const std::string& texte, const std::string& conversation) { return donnee(texte, conversation); },
        fichiers_de)};
  return {};
}

std::vector<std::string> WebDuPoste::sensibles() const { return valeurs_du_profil(options_.profil()).courtes; }

std::vector<std::string> WebDuPoste::pieces_de(const std::string& conversation_id) const {
  return options_.pieces ? options_.pieces(conversation_id) : std::vector<std::string>{};
}

// The long profile values, then the text of the attachments, all read again at each call.
std::vector<std::string> WebDuPoste::textes(const std::string& conversation_id) const {
  std::vector<std::string> textes = valeurs_du_profil(options_.profil()).longues;
  for (const auto& piece : pieces_de(conversation_id)) {
    // An attachment that fails in one of these ways is left out and the loop goes on to the next.
    // Other exceptions reach the caller.
    try {
      textes.push_back(options_.lecteur_pieces->pages(piece).joindre("\n"));
    } catch (const std::filesystem::filesystem_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::system_error&) {
    }
  }
  return textes;
}

std::vector<std::string> WebDuPoste::fichiers(const std::string& conversation_id) const {
  std::vector<std::string> chemins = options_.fichiers_du_profil ? options_.fichiers_du_profil()
                                                                  : std::vector<std::string>{};
  for (const auto& piece : pieces_de(conversation_id)) {
    std::error_code e;
    // With an error code the test answers false for a missing or unreadable path instead of
    // throwing, so such a path is kept in the list as a plain file.
    if (!fs::is_directory(piece, e)) {
      chemins.push_back(piece);
      continue;
    }
    std::vector<std::string> dedans;
    // Takes the regular files directly inside the folder and does not descend into subfolders. A
    // folder that cannot be opened yields no entry.
    for (const auto& entree : fs::directory_iterator(piece, e))
      if (entree.is_regular_file(e)) dedans.push_back(entree.path().string());
    // Directory iteration has no specified order; sorting keeps the list the same from one call to
    // the next.
    std::sort(dedans.begin(), dedans.end());
    chemins.insert(chemins.end(), dedans.begin(), dedans.end());
  }
  return chemins;
}

std::string WebDuPoste::appui_hors_web(const std::string& conversation_id) const {
  std::vector<std::string> morceaux = tout_le_profil(options_.profil());
  // The bare file name is added, without its folders, so an answer may name an attachment.
  for (const auto& piece : pieces_de(conversation_id)) morceaux.push_back(fs::path(piece).filename().string());
  for (auto& texte : textes(conversation_id)) morceaux.push_back(std::move(texte));
  if (options_.demandes)
    for (auto& demande : options_.demandes(conversation_id)) morceaux.push_back(std::move(demande));
  std::string appui;
  for (const auto& m : morceaux) {
    // The space keeps neighbouring values apart: "12" and "34" must not read as "1234".
    if (!appui.empty()) appui += ' ';
    appui += m;
  }
  return appui;
}

// Profile and attachments are read again for each query, so a change to either counts from the
// next one.
std::optional<std::string> WebDuPoste::donnee(const std::string& requete, const std::string& conversation_id) const {
  return tools::donnee_de_l_entreprise(requete, sensibles(), textes(conversation_id));
}

}  // namespace orvalin::api
