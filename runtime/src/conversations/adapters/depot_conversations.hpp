#pragma once
// Conversations on disk, one folder each under the active workspace's root:
// the metadata, the history the model reads, and one journal per run.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::conversations::adapters {

inline constexpr int VERSION_DES_METADONNEES = 1;
inline constexpr std::string_view TEMOIN = ".espaces";

// An id that cannot become a folder name: "identifiant invalide : 'x'".
class IdentifiantInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A write of the store that failed: the conversation's folder, and whether the
// disk was full. What was on disk before it stays whole.
class EcritureImpossible : public std::runtime_error {
 public:
  EcritureImpossible(std::filesystem::path dossier, bool disque_plein, const std::string& detail)
      : std::runtime_error(detail), dossier_(std::move(dossier)), disque_plein_(disque_plein) {}
  const std::filesystem::path& dossier() const { return dossier_; }
  bool disque_plein() const { return disque_plein_; }

 private:
  std::filesystem::path dossier_;
  bool disque_plein_;
};

class DepotConversations {
 public:
  // Every file and folder it creates is its owner's alone. `appels` are the
  // system calls its writes go through (tests inject failures there).
  explicit DepotConversations(std::filesystem::path racine,
                              commun::AppelsFichier appels = commun::AppelsFichier::du_systeme());

  std::filesystem::path racine() const;
  void changer_de_racine(std::filesystem::path racine);

  // Appends one trace entry to the run's journal; only `run_finished` is
  // forced to disk, unless the caller does it later with `synchroniser` (a
  // caller holding its own lock over many runs keeps the flush out of it).
  // A tail torn by a crash is cut off first. Each journal has a lock of its
  // own: an append never waits for another conversation's write, nor for a
  // metadata or history file being written and flushed.
  void ajouter(std::string_view conversation_id, std::string_view run_id, const kernel::EntreeTrace& entree,
               bool forcer_la_fin = true);
  // Forces the run's journal to disk, outside the store's lock.
  void synchroniser(std::string_view conversation_id, std::string_view run_id) const;
  // The run's whole entries in order (a torn last line is left out).
  std::vector<kernel::EntreeTrace> journal(std::string_view conversation_id, std::string_view run_id) const;
  std::optional<std::string> conversation_de(std::string_view run_id) const;

  std::vector<kernel::Message> messages(std::string_view conversation_id) const;
  void enregistrer_messages(std::string_view conversation_id, const std::vector<kernel::Message>& messages);

  bool existe(std::string_view conversation_id) const;
  std::vector<std::string> runs(std::string_view conversation_id) const;

  commun::JsonOrdonne metadonnees(std::string_view conversation_id) const;
  // Merges `champs` (an object) into the metadata, writes it whole, returns it.
  commun::JsonOrdonne changer_metadonnees(std::string_view conversation_id, const commun::JsonOrdonne& champs);
  // Every conversation as `id` followed by its metadata, latest activity first.
  std::vector<commun::JsonOrdonne> lister() const;

 private:
  std::filesystem::path dossier(std::string_view conversation_id) const;
  std::filesystem::path chemin_du_journal(std::string_view conversation_id, std::string_view run_id) const;

  // A failed write of the conversation's store, as the exception callers read.
  [[noreturn]] void echec_d_ecriture(std::string_view conversation_id, int code_systeme,
                                     const std::string& detail) const;

  const commun::AppelsFichier appels_;
  // Held across a metadata change, its reading and its synced write, so that
  // two changes never lose one another. Never taken by a journal append.
  mutable std::recursive_mutex verrou_;
  // The root alone, held only to read or change it: an append finds its
  // journal's path while another conversation's metadata is being synced.
  mutable std::mutex verrou_de_la_racine_;
  std::filesystem::path racine_;  // guarded by verrou_de_la_racine_

  // One per journal file, made on first use and kept: its lock, and whether
  // its folder is made and its tail known whole (guarded by that lock). Only
  // the first append of a journal in this process, and the first after a
  // failed write or a reading that found a torn tail, pays for making the
  // folder and checking the tail; the others open, write and close.
  struct EtatDuJournal {
    std::mutex verrou;
    bool pret = false;
  };
  std::shared_ptr<EtatDuJournal> etat_du_journal(const std::filesystem::path& chemin) const;
  mutable std::mutex verrou_des_journaux_;
  mutable std::map<std::string, std::shared_ptr<EtatDuJournal>> journaux_;  // guarded by verrou_des_journaux_
};

// The folder of a workspace's conversations: `racine` / `espace`.
std::filesystem::path dossier_de_l_espace(const std::filesystem::path& racine, std::string_view espace);

// Moves the conversations kept before workspaces existed into the personal
// workspace's folder, once per conversations folder; returns how many moved.
int migrer_vers_mon_espace(const std::filesystem::path& racine, std::string_view personnel);

}  // namespace orvalin::conversations::adapters
