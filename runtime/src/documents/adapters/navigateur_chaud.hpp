#pragma once
// The browser kept warm for the process: one headless browser started at the
// first render and driven over its debugging pipe (the runtime writes commands
// on the child's descriptor 3 and reads the replies on its descriptor 4, each
// message a JSON text ended by a NUL byte). Every pass opens a fresh tab of
// its own, so renders from several threads share the one browser; the tab of
// a measured page is kept for its capture, which then needs neither a second
// load nor a second run of the page's scripts. A measuring pass gives the
// page's `mesure` element alone when it has one (the whole document
// otherwise). A browser
// that dies or stops answering is killed and the pass gives nothing: the
// caller then falls back to a browser started for the pass. Closed after two
// idle minutes and when the runtime stops.
//
// Beside those passes, one tab is kept with a page loaded once (the diagrams'
// frame), lent to one caller at a time (`CadresDuNavigateur`). Its crash is
// heard from the browser; a tab that crashed, failed a work or outlived its
// browser is closed, and the next lend loads the page again.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "documents/adapters/passes_du_navigateur.hpp"

namespace orvalin::documents::adapters {

// Idle time after which the warm browser is closed.
inline constexpr std::chrono::seconds REPOS_DU_NAVIGATEUR{120};
// Time the page's scripts have to write their measure.
inline constexpr std::chrono::milliseconds ATTENTE_DE_LA_MESURE{6000};
// Longest wait for any reply of the browser, its start included.
inline constexpr std::chrono::milliseconds DELAI_DE_REPONSE{15000};
// Measured tabs kept for their capture; the oldest is closed beyond.
inline constexpr std::size_t ONGLETS_GARDES = 4;
// Longest wait for the kept tab while another caller holds it.
inline constexpr std::chrono::milliseconds ATTENTE_DU_CADRE{3000};
// Longest wait for a script call in the kept tab, its reply included: a
// page's time for its scripts and a reply's.
inline constexpr std::chrono::milliseconds DELAI_D_UN_APPEL = ATTENTE_DE_LA_MESURE + DELAI_DE_REPONSE;

struct OptionsDesPassesChaudes {
  // The browser's path; nothing when there is none.
  std::function<std::optional<std::string>()> trouver_le_navigateur{};
  std::chrono::milliseconds repos = REPOS_DU_NAVIGATEUR;
  std::chrono::milliseconds attente_de_la_mesure = ATTENTE_DE_LA_MESURE;
  std::chrono::milliseconds delai_de_reponse = DELAI_DE_REPONSE;
  std::chrono::milliseconds attente_du_cadre = ATTENTE_DU_CADRE;
  std::chrono::milliseconds delai_d_un_appel = DELAI_D_UN_APPEL;
};

class PassesChaudes final : public PassesDuNavigateur, public CadresDuNavigateur {
 public:
  explicit PassesChaudes(OptionsDesPassesChaudes options = {});
  ~PassesChaudes() override;
  PassesChaudes(const PassesChaudes&) = delete;
  PassesChaudes& operator=(const PassesChaudes&) = delete;

  std::optional<std::string> dom(const std::filesystem::path& page, int largeur, int hauteur,
                                 const ArretDuRendu& arret) override;
  bool capture(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
               const std::filesystem::path& sortie, const ArretDuRendu& arret) override;
  // The kept tab waits `attente_du_cadre` at most for another caller; its
  // loading is timed as a page's, and each script call has `delai_d_un_appel`.
  IssueDuCadre dans_le_cadre(const std::string& page, int largeur, int hauteur,
                             const std::function<bool(OngletDuCadre&)>& travail, const ArretDuRendu& arret) override;
  void preparer_le_cadre(const std::string& page, int largeur, int hauteur) override;

  // Starts the browser ahead of a render, in the background: returns at once.
  void prechauffer();
  // Closes the browser now; the next pass starts a new one.
  void fermer();
  // The running browser's process id, when one runs.
  std::optional<pid_t> processus() const;
  // Browsers started since this object was made.
  int demarrages() const;
  // Captures made in the tab their page was measured in.
  int captures_sans_rechargement() const;
  // Loads of the kept tab's page, and works it served.
  int chargements_du_cadre() const;
  int services_du_cadre() const;

  // The running browser, one caller's commands to it, the kept tab.
  class Navigateur;
  class Echanges;
  struct Cadre;

 private:
  // A measured page's tab, waiting for its capture.
  struct OngletGarde {
    std::shared_ptr<Navigateur> navigateur;
    std::filesystem::path page;
    std::string cible;
    std::string session;
  };

  // The DOM (`sortie` null) or "" once the capture is written; nothing on failure.
  std::optional<std::string> passe(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
                                   const std::filesystem::path* sortie, const ArretDuRendu& arret);
  std::optional<std::string> passe_avec(const std::shared_ptr<Navigateur>& navigateur,
                                        const std::filesystem::path& page, int largeur, int hauteur, double echelle,
                                        const std::filesystem::path* sortie, const ArretDuRendu& arret,
                                        bool& mort_au_depart, std::optional<OngletGarde> repris);
  // The kept tab of that page, taken out of the kept ones.
  std::optional<OngletGarde> reprendre(const std::filesystem::path& page);
  void garder(OngletGarde onglet);
  // Makes the browser start (the watcher's thread, outside the lock).
  void demarrer_d_avance();
  // The running browser, started when none runs (`neuf` then true); null when none can start.
  std::shared_ptr<Navigateur> prendre(bool& neuf);
  void rendre(const std::shared_ptr<Navigateur>& navigateur, bool abandonne);
  void veiller();
  // The kept tab, loaded with `page` in its window, ready for a work; the
  // following three under verrou_du_cadre_.
  bool cadre_pret(Echanges& echanges, const std::shared_ptr<Navigateur>& navigateur, const std::string& page,
                  int largeur, int hauteur);
  bool charger_le_cadre(Echanges& echanges, const std::shared_ptr<Navigateur>& navigateur, const std::string& page,
                        int largeur, int hauteur);
  void fermer_le_cadre();
  // Closes a browser taken out of use, and the kept tab with it unless a
  // caller holds it (that caller then finds its browser dead).
  void eteindre(const std::shared_ptr<Navigateur>& navigateur);
  // The kept tab loaded ahead (the watcher's thread), unless a caller holds it.
  void preparer_d_avance(const std::string& page, int largeur, int hauteur);

  OptionsDesPassesChaudes options_;
  mutable std::mutex verrou_;
  std::condition_variable signal_;
  std::shared_ptr<Navigateur> navigateur_;  // guarded by verrou_
  int en_cours_ = 0;                        // passes under way, guarded by verrou_
  std::chrono::steady_clock::time_point dernier_usage_{};
  bool fin_ = false;
  bool a_prechauffer_ = false;              // guarded by verrou_
  int demarrages_ = 0;                      // guarded by verrou_
  int captures_reprises_ = 0;               // guarded by verrou_
  std::deque<OngletGarde> gardes_;          // guarded by verrou_
  // The kept tab's page to load ahead, guarded by verrou_.
  std::optional<std::tuple<std::string, int, int>> cadre_a_preparer_{};
  int chargements_du_cadre_ = 0;            // guarded by verrou_
  int services_du_cadre_ = 0;               // guarded by verrou_
  // Held by the kept tab's borrower; taken before verrou_, never under it.
  std::timed_mutex verrou_du_cadre_;
  std::unique_ptr<Cadre> cadre_;            // guarded by verrou_du_cadre_
  std::thread veilleur_;  // closes the idle browser, starts one ahead
};

// The process-wide warm browser shared by every render.
std::shared_ptr<PassesDuNavigateur> passes_chaudes();
// Closes the process-wide warm browser, when one runs (the runtime's stop).
void fermer_le_navigateur_chaud();
// Starts the process-wide warm browser in the background, when none runs.
void prechauffer_le_navigateur_chaud();

}  // namespace orvalin::documents::adapters
