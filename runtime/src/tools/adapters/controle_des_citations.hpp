#pragma once
// The citation control of a web answer on the hub model. As a hook it keeps,
// per run, the sentences fetch_url copied from the pages; as a closing control
// it holds the final answer to the pages really read: meta-dialogue, values
// the answer says it did not find, source lines and addresses of pages that
// were neither read nor given by the user all go; a paragraph that still
// states a figure or a standard without a reference to a page read asks for
// one repair turn; and an answer the corrections mutilated gives way to the
// copied sentences themselves. The model chooses what to say, code decides
// what may be cited.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/domain/politique_web.hpp"

namespace orvalin::tools::adapters {

// The texts code writes in place of an answer it cannot keep: the kernel's, so
// that both closing controls of web answers speak alike.
inline constexpr std::string_view PHRASE_CADRE_CLOUD = kernel::PHRASE_CADRE;
inline constexpr std::string_view RIEN_TROUVE_CLOUD = kernel::RIEN_TROUVE;

// The marks left in an answer where code took out what no page read supports.
inline constexpr std::string_view SOURCE_NON_LUE = "[{n} : source non lue]";
inline constexpr std::string_view ADRESSE_NON_LUE = "(adresse non lue retirée)";

inline constexpr std::string_view REPARATION_DES_CITATIONS =
    "Ta réponse donne des faits venus du web (chiffres, normes) sans [n] vers une page que tu as lue (fetch_url "
    "réussi). Réécris ta réponse finale complète pour l'utilisateur : elle remplacera la précédente, qu'il ne verra "
    "pas. Ne parle ni de la réponse précédente ni de cette consigne, ne t'excuse pas, ne commente pas ta correction. "
    "Chaque chiffre ou norme cite la page lue qui le dit, avec sa ligne dans « Sources : » ; ce qu'aucune page lue "
    "ne dit, écris que tu ne l'as pas trouvé dans une source lue. Une page non lue (403, robots.txt) ne se cite "
    "jamais, et une page sur un produit voisin ne vaut pas source pour un autre.";

// A sentence that speaks of the previous answer or of its own correction; its
// "^" anchors at the start of the text tested (a line or a sentence).
inline constexpr std::string_view _META =
    "(?i)vous avez raison|r[ée]ponse pr[ée]c[ée]dente|pr[ée]c[ée]dente r[ée]ponse|^\\W*correction\\s*:"
    "|\\bje (?:corrige|retire|rectifie)\\b|\\bdoi(?:t|vent) (?:donc )?[êe]tre retir[ée]e?s?\\b"
    "|\\bcette pr[ée]cision doit\\b|\\bje ne peux pas sourcer\\b|\\bcomme (?:vous l'avez|demand[ée])\\b";
inline constexpr std::string_view _URL = "https?://[^\\s)\\]>»]+";
// A numbered source line; its group is the number.
inline constexpr std::string_view _SOURCE = "^\\s*[-*]?\\s*\\[(\\d+)\\]";
// Any digit, or the name of a standard series.
inline constexpr std::string_view _FAIT = "\\d|\\b(?:NF|EN|DTU|ISO|CCAG|RE ?20\\d\\d)\\b";
// Tested on one line: the line that opens a sources list, and what shows a line belongs to one.
inline constexpr std::string_view _LISTE_DE_SOURCES = "(?i)^[^\\w\\n]*Sources?\\b[^\\n]*$";
inline constexpr std::string_view _LIGNE_DE_SOURCE = "(?i)\\[\\s*\\d+\\s*\\]|https?://|aucune";
// The "Sources :" label a source line may begin with.
inline constexpr std::string_view _ETIQUETTE_DE_SOURCE = "(?i)^[^\\w\\n\\[]*Sources?\\W*?:\\s*";

class ControleDesCitations final : public kernel::ControleDeCloture, public kernel::Crochet {
 public:
  // Everything of a conversation that does not come from the web (profile values, its files' names and texts, the user's messages).
  using AppuiHorsWeb = std::function<std::string(const std::string& conversation_id)>;

  // std::invalid_argument without the pages read.
  explicit ControleDesCitations(std::shared_ptr<domain::PagesLues> pages, AppuiHorsWeb appui_hors_web = {});

  // Never refuses.
  std::optional<std::string> avant(const kernel::AppelOutil&, const kernel::ContexteOutil&) override;
  // Records the sentences a successful fetch_url copied; the result goes on unchanged.
  kernel::ResultatOutil apres(const kernel::AppelOutil&, kernel::ResultatOutil, const kernel::ContexteOutil&) override;
  kernel::Examen examiner(const std::string& conversation_id, const std::string& run_id,
                          const std::string& texte) override;

  // The answer without its meta-dialogue sentences; a sentence that carries a
  // figure stays, even when it comments the previous answer.
  static std::string sans_meta_dialogue(std::string_view texte);
  // Where the answer's own sources list begins (the kernel's rule).
  static std::optional<std::size_t> debut_des_sources(std::string_view texte);

 private:
  // A page's head line (title, address, date) and the sentences copied from it.
  using Recopie = std::pair<std::string, std::vector<std::string>>;

  // Takes the run's copied sentences out of the control.
  std::vector<Recopie> _retirer(const std::string& run_id);
  std::string _remplacement(const std::string& run_id);

  std::shared_ptr<domain::PagesLues> pages_;
  AppuiHorsWeb appui_hors_web_;
  std::mutex verrou_;
  // In the order each run first recorded, at most kernel::RUNS_SUIVIS runs.
  std::vector<std::pair<std::string, std::vector<Recopie>>> recopiees_;  // guarded by verrou_
};

}  // namespace orvalin::tools::adapters
