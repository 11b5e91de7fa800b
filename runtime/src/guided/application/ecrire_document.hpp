#pragma once
// `write_document`: a whole document made on the small local model in one
// tool call. The code holds the method (reading, notes, computations, plan,
// sections, checks, the one `create_document` call); the model only answers
// short guided steps. Also here: the imposed sequence's values that make the
// engine play this tool, and the follow-up of a conversation's document.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "guided/application/pas_du_document.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::guided::application {

inline constexpr std::string_view ECRIRE_DOCUMENT = "write_document";
inline constexpr std::string_view DESCRIPTION_ECRIRE =
    "Makes the whole document in one call: the system reads the user's files, has you take notes, plan the "
    "document and write each section in short steps, then builds and checks the document. Call it once with the "
    "output path; then report what it returns.";

// The imposed sequence: reading turns, then the call, then the report.
inline const std::vector<std::string> OUTILS_DE_LECTURE_LOCALE{"list_directory", "read_file", "view_image",
                                                               "search_documents"};
inline constexpr std::int64_t TOURS_DE_LECTURE_LOCALE = 8;
inline constexpr std::string_view CONSIGNE_DE_LECTURE_LOCALE =
    "Before the document is written, read what the request needs, as a professional would: list the folder, read "
    "the key files in parts (read_file with pages or offset), and look at the pages that hold charts or tables "
    "(view_image with path and page). After each read, write in one or two short sentences the facts you found "
    "that the document needs, with their figures exactly as written, the file and the page: they become notes of "
    "the document. When you have what the document needs, call write_document.";
inline constexpr std::string_view RENDRE_COMPTE_DU_DOCUMENT =
    "The document is made: the tool result above says what it holds. Tell the user, in the language of their "
    "request and in a few sentences, what the document contains, where it is, and what is missing or to check; "
    "say only what the result says, without calling a tool.";
inline constexpr std::int64_t TOURS_DU_COMPTE_RENDU = 3;

inline constexpr std::size_t DEMANDE_MAX = 2000;
inline constexpr std::size_t NOTES_SANS_CONTENU = 200;
inline constexpr std::size_t TITRE_DU_DOCUMENT_MAX = 120;
inline constexpr std::size_t NOM_DE_CIBLE_MAX = 60;
inline constexpr int ESSAIS_DE_CREATION = 3;

inline constexpr std::string_view SANS_DOCUMENT =
    "No document asked: answer the user directly, with your tools if needed.";

inline constexpr std::string_view CONSIGNE_SUITE =
    "The user already has a document from this conversation. Say whether the new message asks to change it and, "
    "if so, a number of pages to fit in (0 if none), the density (aeree for airier, standard, compacte for "
    "denser, or empty), the text larger or smaller (or empty), the margins narrower or wider (or empty); content "
    "is true only if it asks to add, remove or rewrite what the document says.";

// The request: the context's, else the first text of the thread that does
// not come from the model; at most DEMANDE_MAX characters.
std::string demande_du_contexte(const kernel::ContexteOutil& contexte);

// The imposed call's arguments: `path` the folder joined with "document.pdf",
// `folder` the folder, `files` the joined files.
commun::Json depart_du_document(const std::string& dossier, const std::vector<std::string>& fichiers,
                                const std::string& demande);

// Where the document goes: named from the plan's title (or the given path's
// stem), in the given path's folder, "-2", "-3"… added while a PDF or its
// DOCX twin of that name exists.
std::filesystem::path chemin_de_la_cible(std::string_view titre, const std::filesystem::path& chemin_donne);

// The title's file name: NFKD, ASCII, lower case, other runs made "-", at
// most 60 characters; "document" when nothing is left.
std::string nom_de_la_cible(std::string_view titre);

// The two header lines of the result.
struct EnTeteDuDocument {
  std::string genre{};
  std::size_t notes = 0;
  std::vector<std::string> fichiers{};  // inventory file names
  std::size_t calculs = 0;
  std::size_t sections = 0;
};
std::string entete_du_document(const EnTeteDuDocument& entete, const Mesures& mesures);

// What the follow-up step answered, read with its defaults.
struct SuiteDemandee {
  bool sur_le_document = false;
  bool contenu = false;
  std::int64_t pages = 0;
  std::string densite{};
  std::string texte{};    // "larger", "smaller" or empty
  std::string marges{};   // "narrower", "wider" or empty
};
SuiteDemandee suite_lue(const commun::JsonOrdonne& reponse);
commun::JsonOrdonne schema_de_la_suite();

// The settings a follow-up asks, laid over the document's effective ones.
commun::JsonOrdonne reglages_voulus(const SuiteDemandee& suite, const commun::JsonOrdonne& en_vigueur);

// The tiers tried to fit a page count, each laid over the wanted settings.
extern const std::vector<commun::JsonOrdonne> PALIERS_POUR_TENIR;

// The layout of a conversation's document set through `edit_document`:
// `appliquer` applies one setting set and returns the edit's result;
// `pages` counts the document's pages (nothing when unknown); `en_vigueur`
// reads its effective settings. The result is the follow-up's.
struct Reglage {
  std::function<kernel::ResultatOutil(const commun::JsonOrdonne& style)> appliquer;
  std::function<std::optional<std::int64_t>()> pages;
  std::function<commun::JsonOrdonne()> en_vigueur;
};
kernel::ResultatOutil regler_la_mise_en_page(const SuiteDemandee& suite, const std::filesystem::path& document,
                                             std::int64_t pages_au_depart, Reglage& reglage);

// The `create_document` call, seen from the document's checks with every note,
// extract and computation output as a source: the context's sources and
// thread gain `sources`. Tried up to ESSAIS_DE_CREATION times while it fails;
// arguments it refuses end the call (an exception), as its own exceptions do.
kernel::ResultatOutil produire(kernel::Outil& creer, const commun::Json& arguments,
                               const kernel::ContexteOutil& contexte, const std::string& sources);

// `ArgsEcrire`, the arguments of `write_document`.
const kernel::Modele& args_ecrire();

class EcrireDocument final : public kernel::OutilGenerique {
 public:
  // `creer` is the run's `create_document`; `dossier_partage` the user's
  // Documents folder, whose files are never read as material.
  EcrireDocument(std::shared_ptr<kernel::PortLLM> llm, std::shared_ptr<kernel::Outil> creer,
                 std::optional<std::filesystem::path> dossier_partage = std::nullopt);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  // The PDF at write level, the folder at read level.
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  // The follow-up of the conversation's document: the edit's result when it
  // only asks a new layout; otherwise nothing, `demande` possibly replaced.
  std::optional<kernel::ResultatOutil> suivre(std::string& demande, const kernel::ContexteOutil& contexte,
                                              Guide& guide);

  std::shared_ptr<kernel::PortLLM> llm_;
  std::shared_ptr<kernel::Outil> creer_;
  std::optional<std::filesystem::path> dossier_partage_;
};

}  // namespace orvalin::guided::application
