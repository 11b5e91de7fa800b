#pragma once
// The closing fact check of the local model's web answers. The small local
// model writes its final answer from the passages `web_research` copied; code
// then keeps only the sentences whose facts read on one page the run read,
// dates the figures a dated table gives, and writes the list of sources
// itself. An answer these removals leave without substance is replaced by one
// code writes from the copied passages, never shown cut.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/application/ports.hpp"

namespace orvalin::kernel::application {

// Conversations whose earlier web support is remembered, and support texts kept for each.
inline constexpr std::size_t CONVERSATIONS_SUIVIES = 16;
inline constexpr std::size_t APPUIS_PAR_CONVERSATION = 8;

inline constexpr std::string_view ENTETE_DES_SOURCES = "Sources :";
inline constexpr std::string_view ENTETE_DES_ILLISIBLES =
    "Pages non lisibles (le site en refuse la lecture ; jamais contournées) :";

// What the answer of `web_research` says, read back from its fixed format.
struct RenduLu {
  // Per source number: its header line, then its indented lines.
  std::map<std::int64_t, std::vector<std::string>> sources{};
  // Per source number: the short answer the citation step gave.
  std::map<std::int64_t, std::string> reponses{};
  // The note lines about pages that cannot be read, as written.
  std::vector<std::string> illisibles{};
};

RenduLu lire_le_rendu(std::string_view texte);

// One object serves every run of the process: as a hook it records what the
// tools of a run that called `web_research` returned; as a closing control it
// rewrites that run's final answer. It never asks for a repair turn.
class ControleDesFaitsDuWeb final : public ControleDeCloture, public Crochet {
 public:
  // The conversation's own material (profile, documents, requests): facts that need no page.
  using AppuiHorsWeb = std::function<std::string(const std::string& conversation_id)>;
  // The answer less the values it declares not found.
  using Nettoyer = std::function<std::string(const std::string& texte, const std::string& appui_hors_web)>;
  // Whether the removals left the answer mutilated.
  using Amputee = std::function<bool(const std::string& avant, const std::string& apres)>;

  explicit ControleDesFaitsDuWeb(AppuiHorsWeb appui_hors_web = {}, Nettoyer nettoyer = {}, Amputee amputee = {});

  std::optional<std::string> avant(const AppelOutil& appel, const ContexteOutil& contexte) override;
  ResultatOutil apres(const AppelOutil& appel, ResultatOutil resultat, const ContexteOutil& contexte) override;
  Examen examiner(const std::string& conversation_id, const std::string& run_id,
                  const std::string& texte) override;

  // The runs whose record is kept, waiting for their final answer.
  std::size_t runs_suivis() const;

 private:
  struct SuiviDeRun {
    std::vector<std::string> appui{};
    std::vector<std::string> questions{};
    std::set<std::string> lues{};
    RenduLu rendu{};
    bool web = false;
  };

  AppuiHorsWeb appui_hors_web_;
  Nettoyer nettoyer_;
  Amputee amputee_;

  mutable std::mutex verrou_;
  // Per run id; guarded by verrou_.
  std::map<std::string, SuiviDeRun> runs_;
  // Run ids, the run recorded first first; guarded by verrou_.
  std::deque<std::string> ordre_des_runs_;
  // Per conversation, its last support texts, the least recently examined first; guarded by verrou_.
  std::deque<std::pair<std::string, std::deque<std::string>>> memoires_;
};

}  // namespace orvalin::kernel::application
