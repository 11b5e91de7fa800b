#pragma once
// The workshop the document tools share. It keeps the state of every document
// `create_document` produced (its cleaned composition, its export and the
// style asked), remembers which documents each conversation produced, and
// runs the one production pipeline every document goes through: clean-ups
// and refusals, the genre's title block, the PDF render, the page rule that
// drops a cover or a table of contents from a short report, the DOCX export,
// the state files and the report the agent reads.
//
// The state lives under the application's data, never beside the user's
// deliverable: the user's folder receives only the PDF and its DOCX.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "documents/application/refus.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "langues/langues.hpp"
#include "provenance/provenance.hpp"

namespace orvalin::documents::application {

struct Tracabilite;

// Paths kept in a conversation's index.
inline constexpr std::size_t DOCUMENTS_PAR_CONVERSATION = 20;
// Productions refused for unsourced numbers in one run before they are let through.
inline constexpr int REFUS_DE_NOMBRES = 2;
// Control turns with defects after which the remaining defects are only reported.
inline constexpr int TOURS_DE_CORRECTION = 2;
// Citations that do not hold listed in a report.
inline constexpr std::size_t CITATIONS_RAPPORTEES = 8;
// Fill share under which a page other than the last is hollow.
inline constexpr double CREUSE = 0.6;
// Characters of the request handed to the figure proposals.
inline constexpr std::size_t DEMANDE_MAX = 2000;

// --- What later parts of the pipeline answer --------------------------------
// Each port may be absent; an absent port adds nothing to the report and never
// claims a check that did not run.

// What the document control examines.
struct DemandeDeControle {
  const domain::Composition& composition;  // the cleaned composition
  // The PDF written: the requested path, or the copy beside it when the
  // system refused to write that one.
  std::filesystem::path chemin;
  commun::Json grille;                     // the conversation's requirement records
  std::vector<std::pair<std::string, std::string>> images;  // (path, description) of the profile
  bool numerotation = true;
  const domain::StyleDocument& style;  // the chosen style
  std::string demande;                 // the run's request, uncut
  // The fill share of each page of that PDF, measured once after its final
  // render; absent when the measure failed.
  std::optional<std::vector<double>> remplissages{};
};

class ControleDuDocument {
 public:
  virtual ~ControleDuDocument() = default;
  // The defects found, in the control's order. Throwing ends the control
  // silently: no control line at all.
  virtual std::vector<std::string> controler(const DemandeDeControle& demande) = 0;
};

// The figure plan of a document with a genre and the proposals that follow it.
struct PlanDeFigures {
  std::vector<std::string> lignes{};  // the plan's report lines
  commun::Json series = commun::Json::array();
};

class FiguresDuDocument {
 public:
  virtual ~FiguresDuDocument() = default;
  // The plan over the cleaned composition and the texts of the thread that do
  // not come from the model.
  virtual PlanDeFigures plan(const domain::Composition& composition, const std::vector<std::string>& textes) = 0;
  // The proposal lines for the composition, the request and the plan's series.
  virtual std::vector<std::string> proposees(const domain::Composition& composition, std::string_view demande,
                                             const commun::Json& series) = 0;
  // The defect of a document that lacks the figure its plan calls for.
  virtual std::vector<std::string> sans_figure(const domain::Composition& composition,
                                               const PlanDeFigures& plan) = 0;
};

// The visual review of a produced PDF: page sheets shown to the model and the
// instruction that goes with them.
struct Revue {
  std::vector<kernel::ImageVue> planches{};
  std::string instruction{};
};

class RevueVisuelle {
 public:
  virtual ~RevueVisuelle() = default;
  virtual Revue passe(const std::string& run_id, const std::filesystem::path& pdf,
                      const std::vector<int>& pages_creuses) = 0;
};

// The DOCX twin of a document, written whole at `chemin`.
class ExportDocx {
 public:
  virtual ~ExportDocx() = default;
  virtual commun::Resultat<bool> exporter(const domain::Composition& composition, const domain::StyleDocument& style,
                                          const std::map<std::string, std::vector<int>>& pages_des_titres,
                                          langues::Langue langue, const std::filesystem::path& chemin) = 0;
};

// The DOCX twin written by the renderer (its module's, unless one is given).
std::shared_ptr<ExportDocx> docx_du_moteur(std::shared_ptr<MoteurDeRendu> moteur = moteur_du_module());

struct OptionsDeLAtelier {
  // The user's default layout, asked afresh at each use.
  std::function<domain::StyleDocument()> style_par_defaut = [] { return domain::StyleDocument{}; };
  // Export used when a call names none ("docx" or nothing).
  std::optional<std::string> export_par_defaut{};
  // The conversation's requirement grid, handed to the control.
  std::function<commun::Json(const std::string& conversation_id)> grille = [](const std::string&) {
    return commun::Json::array();
  };
  // The user's documents folder, named in the description of `create_document`.
  std::optional<std::filesystem::path> dossier_des_documents{};
  // Where SVG logos' renders are kept for the process (owner-only); absent,
  // an SVG logo is left out.
  std::optional<std::filesystem::path> dossier_des_logos{};
  // The described images of the company profile, handed to the control.
  std::function<std::vector<std::pair<std::string, std::string>>()> images = [] {
    return std::vector<std::pair<std::string, std::string>>();
  };
  // The output language of the deliverable's own texts.
  std::function<langues::Langue()> langue_de_sortie = [] { return langues::Langue::FR; };
  // The traced production: every value the document shows is judged against
  // the sources its block cites and found again on the pages written; the
  // record is kept beside the state as `tracabilite.json`.
  bool tracer = false;
  // What each conversation was served; read only when tracing (absent:
  // nothing was served).
  std::shared_ptr<provenance::RegistreDesSources> registre{};
  // Re-reads a cited file page by page; used only when tracing (absent: the
  // workstation's reader).
  std::shared_ptr<knowledge::LecteurDePieces> lecteur{};

  // Later parts of the pipeline; absent until they exist.
  std::shared_ptr<ControleDuDocument> controle{};
  std::shared_ptr<FiguresDuDocument> figures{};
  std::shared_ptr<RevueVisuelle> revue{};
  std::shared_ptr<ExportDocx> docx{};  // absent: no DOCX is written
  std::shared_ptr<const VerificationDesFigures> verification = std::make_shared<FiguresNonVerifiees>();
  // The PDF renderer: the module's, unless one is given.
  std::shared_ptr<MoteurDeRendu> moteur = moteur_du_module();
};

// The stored state of a document cannot be read: never produced, or damaged.
struct EtatIllisible {
  std::string message;
};

template <typename T>
using ResultatDEtat = commun::Resultat<T, EtatIllisible>;

// Every text of a composition: the title, then block by block and field by
// field every text, every text of a tuple and of a tuple's tuples (table
// rows, key-figure pairs, field pairs), joined by "\n". Records (series,
// tasks, nodes, links, events, sources, cells) and numbers are not entered.
std::string textes_de(const domain::Composition& composition);

// The key of a path or a conversation id: the first 24 hex digits of the
// SHA-256 of its UTF-8 bytes.
std::string cle_de(std::string_view texte);
// A document path made absolute; case is folded only where the file system
// folds it (never here).
std::string chemin_normalise(const std::filesystem::path& chemin);

// The DOCX twin of a document: its path with the suffix ".docx".
std::filesystem::path jumeau_docx(const std::filesystem::path& pdf);

// Why `chemin` cannot name a document: a control character (a line break, a
// tab…) in it, which no file name should carry. Nothing when it can.
std::optional<std::string> refus_du_nom(std::string_view chemin);

class Atelier {
 public:
  Atelier(std::filesystem::path donnees, OptionsDeLAtelier options = {});

  const OptionsDeLAtelier& options() const { return options_; }
  const std::filesystem::path& donnees() const { return donnees_; }
  // The current default style.
  domain::StyleDocument style_par_defaut() const { return options_.style_par_defaut(); }

  // The path a document is known under: the path itself, unless it is a
  // `.docx` without state whose `.pdf` twin has state.
  std::filesystem::path chemin_du_document(const std::filesystem::path& chemin) const;

  // The stored composition, export and style (the stored style merged over the
  // current default) of a produced document.
  ResultatDEtat<domain::Composition> composition_de(const std::filesystem::path& chemin) const;
  ResultatDEtat<std::optional<std::string>> export_de(const std::filesystem::path& chemin) const;
  ResultatDEtat<domain::StyleDocument> style_de(const std::filesystem::path& chemin) const;
  // The traceability record kept beside the document's state; a record never
  // written, or one that does not read, is an unreadable state.
  ResultatDEtat<Tracabilite> tracabilite_de(const std::filesystem::path& chemin) const;

  // Renders the stored composition of a produced document again at `cible`,
  // as its production rendered it: its stored style with the genre's rules
  // and title block, a short report's page rule, in the current output
  // language. Fails with the state's or the renderer's sentence.
  commun::Resultat<adapters::PagesEtTitres> rendre_a_nouveau(const std::filesystem::path& chemin,
                                                             const std::filesystem::path& cible) const;

  // The conversation's documents, oldest first, those whose state still exists.
  std::vector<std::filesystem::path> documents_de(const std::string& conversation_id) const;

  // What a production at `chemin` with the export in force `export_` would
  // write over that this workshop did not produce: the PDF when something
  // stands at its path without state, its DOCX twin (with the DOCX export)
  // unless the twin has state of its own or the PDF's state records that
  // export. A file of the user's is never replaced unasked.
  std::vector<std::filesystem::path> fichiers_d_autrui(const std::filesystem::path& chemin,
                                                       const std::optional<std::string>& export_) const;

  // Moves the state of `ancien` to the key of `nouveau` when the first exists
  // and the second does not; otherwise does nothing.
  void deplacer(const std::filesystem::path& ancien, const std::filesystem::path& nouveau);

  // Runs the pipeline. `chemin` is the requested PDF; `export_` is "docx" or
  // nothing (the default export); `style` the style asked (nothing: the
  // default); `avant` the composition already produced, given by every edit.
  kernel::ResultatOutil produire(const domain::Composition& composition, const std::filesystem::path& chemin,
                                 const std::optional<std::string>& export_, const kernel::ContexteOutil& contexte,
                                 const std::optional<domain::StyleDocument>& style = std::nullopt,
                                 const std::optional<domain::Composition>& avant = std::nullopt);

  // The deliverable of the guided proposal writing: cover, table of contents
  // and numbered headings forced, the cover texts the layout leaves empty
  // filled from `couverture` (`emetteur`, `sous_titre`, `destinataire`).
  kernel::ResultatOutil produire_avec_garde(
      const kernel::ContexteOutil& contexte, const std::filesystem::path& chemin, const std::string& titre,
      const commun::Json& blocs, const commun::Json& couverture,
      const std::function<domain::Composition(domain::Composition)>& pour_l_acheteur = {});

 private:
  struct Etat;
  std::filesystem::path donnees_;
  OptionsDeLAtelier options_;
  std::shared_ptr<Etat> etat_;
};

}  // namespace orvalin::documents::application
