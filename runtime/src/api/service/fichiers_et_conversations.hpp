#pragma once
// What the runs leave behind: produced and certified files, the source links
// of a run's texts, and the conversations' documents and productions. Every
// operation is called under the service lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/service/dependances_du_service.hpp"
#include "api/service/ports.hpp"
#include "kernel/kernel.hpp"
#include "tools/tools.hpp"

namespace orvalin::api {

class AccesEtContexte;

// The largest image the viewer shows.
inline constexpr std::uintmax_t IMAGE_VISIBLE_MAX_OCTETS = 15'000'000;

inline constexpr const char* NI_PRODUIT_NI_CITE = "ce fichier n'a pas été produit ni cité par l'agent";

// The media type of an image the viewer shows as it is, by lower-case
// extension; none for any other file.
std::optional<std::string> type_d_image_visible(const std::string& extension);

// What a click may open: the tools' one rule for produced files.
using tools::cible_d_ouverture;

// A path as the platform compares paths: absolute, normalised, folded the
// platform's way (case kept on Linux).
std::string cle_de_chemin(const std::string& chemin);

// The live state of a conversation: its run's state (`running`, `awaiting`)
// and its last progress.
struct EtatVivant {
  std::string etat;
  std::optional<std::int64_t> etape{};
  std::optional<std::int64_t> total{};
};
using EtatDeLaConversation = std::function<std::optional<EtatVivant>(const std::string& id_conversation)>;

// The citations of a text resolved into links (`match`, `kind`, `path`,
// `name`, `page`, `page_count`): the text, the candidate files, the files
// read during the run, the readability test and the PDF page counter.
using TrouveurDeLiens = std::function<Champs(
    const std::string& texte, const std::vector<std::string>& candidats, const std::vector<std::string>& lus,
    const std::function<bool(const std::string&)>& lisible,
    const std::function<std::optional<int>(const std::string&)>& pages)>;

class FichiersEtConversations {
 public:
  explicit FichiersEtConversations(DependancesDuService& dependances);
  FichiersEtConversations(DependancesDuService& dependances, AccesEtContexte& acces);
  FichiersEtConversations(const FichiersEtConversations&) = delete;
  FichiersEtConversations& operator=(const FichiersEtConversations&) = delete;

  // The access helper, which the source links and the watch need.
  void relier(AccesEtContexte& acces) { acces_ = &acces; }

  // The files a `tool_result` produced: marked as produced, noted as the
  // conversation's documents and productions at `horodatage`.
  void noter_les_productions(const std::string& id_conversation, const std::vector<std::string>& chemins,
                             const std::string& horodatage);

  // Marks each source that is an existing file as certified.
  void certifier(const std::vector<std::string>& sources);

  // The links of the citations of a run's text, resolved against the files
  // the run has read so far (kept by the caller, so a long run or a replay
  // does not re-read every entry for every text); empty when there is none.
  // Each step may throw: the caller logs it and sends the text without links.
  // Three steps, so that the search, which reads the conversation's file list
  // and the cited files, holds no lock: what it needs is taken under the
  // service lock (none without a resolver), the search runs without it, and
  // its targets are certified under it again.
  struct RechercheDeLiens {
    std::string texte;
    std::vector<std::string> lus;
    std::vector<std::string> candidats;  // the pieces granted so far; the conversation's files join them
    std::string id_conversation;
    std::shared_ptr<kernel::Permissions> permissions;
  };
  std::optional<RechercheDeLiens> preparer_les_liens(const std::string& id_conversation, const std::string& texte,
                                                     const std::vector<std::string>& lus);
  // Reads only the store and the resolver, both set when the service is composed.
  Champs chercher_les_liens(const RechercheDeLiens& recherche) const;
  void certifier_les_liens(const Champs& liens);

  // The file a `tool_call` entry reads: its absolute `path` argument, if any.
  static std::optional<std::string> fichier_lu(const kernel::EntreeTrace& entree);
  // The same, from an entry's type and its data already read.
  static std::optional<std::string> fichier_lu(std::string_view type, const commun::Json& donnees);

  // --- Produced files the user may open ---
  void ouvrir_fichier(const std::string& chemin);
  void montrer_fichier(const std::string& chemin);
  std::string enregistrer_sous(const std::string& chemin, const std::string& destination);
  // `file_view` fields.
  Champs voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page);

  // --- Productions ---
  // The productions page: the `files` list of `productions`.
  Champs productions();
  // The existing PDF and DOCX documents produced in a conversation.
  std::vector<std::string> documents_produits(const std::string& id_conversation);
  // A conversation's productions (`path`, `at`), newest first; rebuilt from
  // its journals once when the conversation is older than the index.
  commun::JsonOrdonne productions_de(const std::string& id_conversation);

  // --- Conversations ---
  // The summaries: the `conversations` list of `conversations`.
  Champs conversations(const EtatDeLaConversation& etat_vivant = {});
  void renommer(const std::string& id_conversation, const std::string& titre);
  // Emits `conversation`, then replays each of its runs from the start.
  void ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation,
                           const Emettre& emettre, const std::function<void(const std::string& id_run)>& rejouer);
  // The member whose notebook serves the conversation (none: the single notebook).
  std::optional<std::string> carnet_de_la_conversation(const std::string& id_conversation);

  // --- Pass-through to the facilities ---
  Champs apercu(const std::string& chemin);
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page);
  Champs memoire(const std::optional<std::string>& id_agent);
  void effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent);
  Profil& le_profil();
  Champs veille_etat(const std::optional<std::string>& vue);
  Champs veille_marquer(const std::string& id_avis, const std::string& action, const std::optional<std::string>& vue);
  // `emettre` sends the final `tenders` fields when the pass ends.
  Champs veille_lancer(const std::optional<Champs>& criteres, const Emettre& emettre);
  Champs veille_preparer(const std::string& id_avis);

  // Machine actions, replaceable (tests): open with the associated
  // application, show in the file manager.
  std::function<void(const std::filesystem::path&)> ouvreur;
  std::function<void(const std::filesystem::path&)> montreur;
  // The citation resolver; without one, texts carry no links.
  TrouveurDeLiens trouveur_de_liens{};

 private:
  bool admis(const std::string& chemin, bool dossiers_admis);
  void exiger_admis(const std::string& chemin, bool dossiers_admis);
  std::optional<std::string> carnet_demande(const std::optional<std::string>& id_agent);
  Veille& la_veille();

  DependancesDuService& dependances_;
  AccesEtContexte* acces_ = nullptr;
  std::set<std::string> produits_;   // keys; guarded by the service lock
  std::set<std::string> certifies_;  // keys; guarded by the service lock
};

}  // namespace orvalin::api
