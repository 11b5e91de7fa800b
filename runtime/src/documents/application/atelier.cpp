/*
 * Turns a composition into a PDF and, on request, a Word twin, and keeps a state folder per
 * document from which it can be read back, rendered again or moved. Both public production methods
 * lead to `Etat::produire`, which cleans the composition, refuses what it must, then renders,
 * traces, exports and writes the state under that document's lock, and last composes the report
 * for the model. The folder is named by a hash of the normalised path, and its composition.json is
 * what tells the workshop's files from the user's. Counters and locks live in memory in `Etat`;
 * locks are taken document first, then conversation index.
 */
#include "documents/application/atelier.hpp"

#include <unistd.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <sstream>
#include <system_error>

#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/application/tracabilite.hpp"
#include "documents/domain/cartouche_par_genre.hpp"
#include "documents/domain/couverture.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using kernel::ContexteOutil;
using kernel::ResultatOutil;

namespace {

// Besides holding the composition, this file's presence marks a path as produced by the workshop:
// `fichiers_d_autrui` looks for it before allowing a replacement.
constexpr std::string_view COMPOSITION_JSON = "composition.json";
constexpr std::string_view COPIES_JSON = "copies.json";
constexpr std::string_view TRACABILITE_JSON = "tracabilite.json";
// Sits among the document folders without clashing with them, since those are named with 24
// hexadecimal digits.
constexpr std::string_view CONVERSATIONS = "conversations";
// Characters of a removed letter heading, and of a cleared reminder, in the report.
constexpr std::size_t INTERTITRE_RAPPORTE = 60;
constexpr std::size_t RAPPEL_RAPPORTE = 80;

// The progress steps of a production: clean-ups, render, page-rule render, state.
constexpr std::int64_t ETAPES = 4;

// --- Texts ------------------------------------------------------------------------

void ajouter(std::vector<std::string>& textes, const std::string& texte) { textes.push_back(texte); }
// The overloads let `textes_du_bloc` pass a field of whatever shape, one text, a list, pairs or
// table rows, and get its strings appended in reading order.
void ajouter(std::vector<std::string>& textes, const std::vector<std::string>& elements) {
  textes.insert(textes.end(), elements.begin(), elements.end());
}
void ajouter(std::vector<std::string>& textes, const std::vector<domain::Paire>& paires) {
  for (const auto& [a, b] : paires) {
    textes.push_back(a);
    textes.push_back(b);
  }
}
void ajouter(std::vector<std::string>& textes, const std::vector<std::vector<std::string>>& lignes) {
  for (const auto& ligne : lignes) ajouter(textes, ligne);
}

// Collects a block's strings for `textes_de`, which feeds the check for glyphs the font lacks. The
// branches are resolved at compile time and there is no final else: a new block type compiles
// without a branch, but its characters then escape that check.
void textes_du_bloc(const domain::Bloc& bloc, std::vector<std::string>& t) {
  std::visit(
      [&t](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, domain::Titre>) {
          ajouter(t, b.texte), ajouter(t, b.exigences), ajouter(t, b.rappel);
        } else if constexpr (std::is_same_v<B, domain::Paragraphe>) {
          ajouter(t, b.texte);
        } else if constexpr (std::is_same_v<B, domain::Liste>) {
          ajouter(t, b.elements);
        } else if constexpr (std::is_same_v<B, domain::Tableau>) {
          ajouter(t, b.colonnes), ajouter(t, b.lignes), ajouter(t, b.titre), ajouter(t, b.source), ajouter(t, b.note);
        } else if constexpr (std::is_same_v<B, domain::Encadre>) {
          ajouter(t, b.texte), ajouter(t, b.titre), ajouter(t, b.style), ajouter(t, b.role);
        } else if constexpr (std::is_same_v<B, domain::Citation>) {
          ajouter(t, b.texte), ajouter(t, b.auteur);
        } else if constexpr (std::is_same_v<B, domain::Image>) {
          ajouter(t, b.chemin), ajouter(t, b.legende), ajouter(t, b.position), ajouter(t, b.alignement);
          ajouter(t, b.source);
        } else if constexpr (std::is_same_v<B, domain::Champs>) {
          ajouter(t, b.paires);
        } else if constexpr (std::is_same_v<B, domain::Synthese>) {
          ajouter(t, b.titre);
        } else if constexpr (std::is_same_v<B, domain::ChiffresCles>) {
          ajouter(t, b.chiffres), ajouter(t, b.comparaisons), ajouter(t, b.statuts);
        } else if constexpr (std::is_same_v<B, domain::Graphique>) {
          ajouter(t, b.style), ajouter(t, b.libelles), ajouter(t, b.legende), ajouter(t, b.unite);
          ajouter(t, b.position), ajouter(t, b.largeur), ajouter(t, b.source), ajouter(t, b.mises_en_avant);
          ajouter(t, b.annoter), ajouter(t, b.commentaire);
        } else if constexpr (std::is_same_v<B, domain::Gantt> || std::is_same_v<B, domain::Frise>) {
          ajouter(t, b.legende), ajouter(t, b.position), ajouter(t, b.source);
        } else if constexpr (std::is_same_v<B, domain::Schema>) {
          ajouter(t, b.nature), ajouter(t, b.legende), ajouter(t, b.mermaid), ajouter(t, b.position);
          ajouter(t, b.source), ajouter(t, b.commentaire);
        } else if constexpr (std::is_same_v<B, domain::Dessin>) {
          ajouter(t, b.svg), ajouter(t, b.legende), ajouter(t, b.position), ajouter(t, b.source);
          ajouter(t, b.commentaire);
        } else if constexpr (std::is_same_v<B, domain::TeteDeLettre>) {
          ajouter(t, b.expediteur), ajouter(t, b.destinataire), ajouter(t, b.lieu_date), ajouter(t, b.mentions);
        } else if constexpr (std::is_same_v<B, domain::Signatures>) {
          ajouter(t, b.signataires), ajouter(t, b.formule);
        }
        // Columns hold only cell records; breaks, spacers and grid markers hold no text.
      },
      bloc);
}

// Each text cut to `n` characters between French quotes, joined by " ; ".
std::string cites(const std::vector<std::string>& textes, std::size_t n) {
  std::vector<std::string> entre_guillemets;
  for (const auto& t : textes) entre_guillemets.push_back("« " + commun::tronquer_utf8(t, n) + " »");
  return commun::joindre(entre_guillemets, " ; ");
}

std::string en_utf8(char32_t c) {
  // Four bytes is the longest UTF-8 sequence; the macro advances `i` by what it wrote and the
  // string is cut to that, so é (U+00E9) leaves two bytes. The macro checks nothing, so `c` must
  // be a valid code point.
  std::string s(4, '\0');
  std::int32_t i = 0;
  U8_APPEND_UNSAFE(s.data(), i, static_cast<UChar32>(c));
  s.resize(static_cast<std::size_t>(i));
  return s;
}

// --- Files ------------------------------------------------------------------------

std::optional<std::string> lire_le_fichier(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::ostringstream contenu;
  // On an empty file this sets the failure bit of `contenu`, not of `flux`, so an empty file comes
  // back as an empty string and not as an unreadable one.
  contenu << flux.rdbuf();
  if (flux.bad()) return std::nullopt;
  return std::move(contenu).str();
}

// Failure is thrown, not returned. During a production the exception unwinds through
// `EcritsSansEtat`, which removes the new files that would otherwise be left without a state.
void ecrire_ou_echouer(const fs::path& chemin, std::string_view contenu) {
  auto ecrit = commun::ecrire_atomiquement(chemin, contenu, commun::AppelsFichier::du_systeme(), std::nullopt,
                                           commun::Droits::PRIVES);
  if (!ecrit) throw std::runtime_error(ecrit.erreur().message);
}

// The paths of a conversation's index; empty when it is missing or unreadable.
std::vector<std::string> lire_l_index(const fs::path& fichier) {
  std::vector<std::string> chemins;
  const auto texte = lire_le_fichier(fichier);
  if (!texte) return chemins;
  const auto lu = commun::lire_json(*texte);
  if (!lu || !lu->is_array()) return chemins;
  for (const auto& element : *lu)
    if (element.is_string()) chemins.push_back(element.get<std::string>());
  return chemins;
}

// True when the system refuses to write that existing file for us.
bool ecriture_refusee_d_avance(const fs::path& chemin) {
  std::error_code ec;
  // The link is followed first, so the rights tested are those of the file that would really be
  // written. A missing target or anything but a regular file gives false, and the write itself
  // then decides.
  const fs::path cible = kernel::resoudre(chemin);
  if (!fs::is_regular_file(cible, ec)) return false;
  const auto droits = fs::status(cible, ec).permissions();
  if (ec) return false;
  // A file with no write bit at all counts as refused even for a process the system would let
  // through, such as one run by root: the read-only mark is respected.
  if ((droits & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
    return true;
  // `errno` is read straight after the call and only for the codes that mean a refusal; another
  // failure of the test does not send the document to a numbered copy.
  return ::access(cible.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

// True when a writer's failure is the system refusing the write: a target
// without write bit, or a folder that refuses it.
bool refus_du_systeme(const commun::Erreur& erreur) {
  if (erreur.code == adapters::CODE_ECRITURE_REFUSEE) return true;
  // An error without the dedicated code is recognised by the system's own wording, so a writer
  // must keep the `strerror` text in its message for the numbered copy to be tried.
  for (const int code : {EACCES, EPERM, EROFS})
    if (erreur.message.find(std::strerror(code)) != std::string::npos) return true;
  return false;
}

// `rapport.pdf` → `rapport (n).pdf`, beside it.
fs::path copie_numero(const fs::path& cible, int n) {
  return cible.parent_path() / (cible.stem().string() + " (" + std::to_string(n) + ")" + cible.extension().string());
}

// The copies this workshop wrote beside a document: path → SHA-256 of the bytes written.
using Copies = std::map<std::string, std::string>;

// An unreadable file gives no hash, which compares unequal to any recorded one: in
// `ecrire_ou_copie` it is then treated as a file somebody changed and left alone.
std::optional<std::string> empreinte_du_fichier(const fs::path& chemin) {
  const auto octets = lire_le_fichier(chemin);
  if (!octets) return std::nullopt;
  return commun::sha256_hex(*octets);
}

// The outcome of a write together with the path it really went to, which is not the requested one
// when a numbered copy was used. Callers must go on with `chemin` from here.
template <typename T>
struct Ecrit {
  fs::path chemin;
  commun::Resultat<T> resultat;
};

// Writes through `ecrire` at `cible`; when the system refuses, beside it under
// the first numbered name that is free or holds a copy this workshop wrote and
// nobody changed since. A user's own file under a numbered name is never
// overwritten. The copies written are added to `copies`.
template <typename T, typename Ecrire>
Ecrit<T> ecrire_ou_copie(const fs::path& cible, Ecrire&& ecrire, Copies& copies) {
  if (!ecriture_refusee_d_avance(cible)) {
    auto resultat = ecrire(cible);
    // Success and failures other than a refusal stop here: a layout error would come back the same
    // under another name. As `ecrire` may be called several times with different paths, it must
    // write only to the path it is given.
    if (resultat || !refus_du_systeme(resultat.erreur())) return {cible, std::move(resultat)};
  }
  // Numbering starts at 2, the original standing for 1: a locked `rapport.pdf` gives `rapport
  // (2).pdf`, then `rapport (3).pdf` if the former belongs to the user.
  for (int n = 2;; ++n) {
    const fs::path copie = copie_numero(cible, n);
    std::error_code ec;
    const bool existe = fs::exists(copie, ec);
    if (existe) {
      const auto connue = copies.find(copie.string());
      // A file absent from `copies`, or whose bytes no longer match the recorded hash, is
      // somebody's work, so the next number is tried.
      if (connue == copies.end() || empreinte_du_fichier(copie) != connue->second) continue;
      if (ecriture_refusee_d_avance(copie)) continue;
    }
    auto resultat = ecrire(copie);
    if (resultat) {
      // The hash is taken from the file as it stands on disk, so that the next production
      // recognises this copy and replaces it instead of adding another number.
      if (auto empreinte = empreinte_du_fichier(copie)) copies[copie.string()] = *empreinte;
      return {copie, std::move(resultat)};
    }
    // When a free name fails, the search ends: in a folder that refuses writes, each further
    // number would fail too and the loop would have no end. Only a refusal on an existing copy
    // moves on to the next number.
    if (!existe || !refus_du_systeme(resultat.erreur())) return {copie, std::move(resultat)};
  }
}

// A missing or malformed record gives an empty map. Earlier copies then look like the user's files
// and are kept, and new ones take higher numbers.
Copies lire_les_copies(const fs::path& fichier) {
  Copies copies;
  const auto texte = lire_le_fichier(fichier);
  if (!texte) return copies;
  const auto lu = commun::lire_json(*texte);
  if (!lu || !lu->is_object()) return copies;
  for (const auto& [chemin, empreinte] : lu->items())
    if (empreinte.is_string()) copies[chemin] = empreinte.get<std::string>();
  return copies;
}

ResultatOutil echec(std::string texte) {
  ResultatOutil r;
  r.ok = false;
  r.contenu = std::move(texte);
  return r;
}

std::string couper(std::string_view texte, std::size_t n) { return commun::tronquer_utf8(texte, n); }

// The run's request for the proposals: the request, else the first text of
// the thread the model did not write, cut to DEMANDE_MAX.
std::string demande_de(const ContexteOutil& contexte) {
  if (!contexte.demande.empty()) return couper(contexte.demande, DEMANDE_MAX);
  for (const auto& [du_modele, texte] : contexte.fil())
    if (!du_modele) return couper(texte, DEMANDE_MAX);
  return {};
}

std::string avec_majuscule(std::string texte) {
  // Changes the first byte only, enough for the plain ASCII words given to it. The cast to
  // unsigned is needed because a negative value passed to `toupper` is undefined.
  if (!texte.empty()) texte[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(texte[0])));
  return texte;
}

// Says nothing when the palette has fewer than two styles, as there is no choice to make, or when
// each callout has a role or a known style. A style name the palette does not hold counts as no
// style at all.
std::optional<std::string> ligne_de_la_palette(const domain::Composition& composition,
                                               const domain::StyleDocument& style) {
  const auto palette = adapters::theme_de(style).styles_d_encadre;
  if (palette.size() < 2) return std::nullopt;
  std::size_t sans_style = 0;
  for (const auto& bloc : composition.blocs) {
    const auto* encadre = std::get_if<domain::Encadre>(&bloc);
    if (encadre == nullptr || !encadre->role.empty()) continue;
    const bool nomme = std::any_of(palette.begin(), palette.end(),
                                   [&](const domain::StyleDEncadre& s) { return s.nom == encadre->style; });
    if (!nomme) ++sans_style;
  }
  if (sans_style == 0) return std::nullopt;
  std::vector<std::string> styles;
  for (const auto& s : palette) styles.push_back("« " + s.nom + " » (" + s.forme + ", fond " + s.fond + ")");
  return "Styles d'encadré de la mise en page : " + commun::joindre(styles, " ; ") + ". " +
         std::to_string(sans_style) +
         " encadré(s) sans `style` prennent le premier ; donne à chaque encadré le style qui convient à son rôle "
         "(edit_document), comme le document dont la mise en page est copiée.";
}

std::optional<std::string> ligne_des_glyphes(MoteurDeRendu& moteur, const domain::Composition& composition,
                                             const domain::StyleDocument& style) {
  const std::string police = style.police.value_or("");
  const auto absents = moteur.glyphes_absents(textes_de(composition), police);
  if (absents.empty()) return std::nullopt;
  std::vector<std::string> caracteres;
  for (const char32_t c : absents) caracteres.push_back(en_utf8(c));
  // An empty font name means the default theme's, so the message names that theme's body font
  // rather than showing a blank.
  const std::string nom = police.empty() ? adapters::theme_de(domain::StyleDocument{}).police_corps : police;
  return "Caractères absents de la police " + nom + ", remplacés dans le PDF : " + commun::joindre(caracteres, " ") +
         ". Écris-les autrement (mot, symbole courant) si leur sens compte.";
}

// `valeur` in capital hexadecimal digits, `chiffres` of them, after `avant`.
std::string hexadecimal(std::string_view avant, unsigned valeur, int chiffres) {
  std::array<char, 16> tampon{};
  // The width is a minimum filled with zeros: 7 on two digits gives `07`, 0x85 on four gives
  // `0085`. `snprintf` keeps within the buffer whatever the width asked.
  std::snprintf(tampon.data(), tampon.size(), "%0*X", chiffres, valeur);
  return std::string(avant) + tampon.data();
}

// The fill share of each page of a PDF; none when the measure fails.
std::optional<std::vector<double>> remplissages_de(MoteurDeRendu& moteur, const fs::path& pdf) {
  try {
    auto parts = moteur.remplissage_des_pages(pdf);
    if (parts) return std::move(parts).valeur();
  } catch (...) {
    // No measure: the checks that read it say nothing.
  }
  return std::nullopt;
}

// The pages other than the last whose fill share is under CREUSE, from 1.
std::vector<int> pages_creuses(const std::optional<std::vector<double>>& parts) {
  std::vector<int> creuses;
  if (!parts) return creuses;
  // Comparing `i + 1` with the size leaves the last page out, as a document may end anywhere on
  // it, and stays correct for an empty list, where `size() - 1` would wrap around.
  for (std::size_t i = 0; i + 1 < parts->size(); ++i)
    if ((*parts)[i] < CREUSE) creuses.push_back(static_cast<int>(i + 1));
  return creuses;
}

}  // namespace

// --- Free functions ---------------------------------------------------------------

std::string textes_de(const domain::Composition& composition) {
  std::vector<std::string> textes{composition.titre};
  for (const auto& bloc : composition.blocs) textes_du_bloc(bloc, textes);
  return commun::joindre(textes, "\n");
}

// Swaps the extension whatever it was: `rapport.pdf` gives `rapport.docx`, and a name without one
// gets it added.
fs::path jumeau_docx(const fs::path& pdf) { return fs::path(pdf).replace_extension(".docx"); }

// Returns nothing for an acceptable name. Otherwise it rebuilds the path with each control
// character replaced by a visible sign, so the refusal can quote it without carrying the character
// into the message.
std::optional<std::string> refus_du_nom(std::string_view chemin) {
  // C0 controls and DEL, and the C1 controls U+0080 to U+009F (0xC2 0x80-0x9F in UTF-8).
  std::string montre;
  std::vector<std::string> vus;
  for (std::size_t i = 0; i < chemin.size(); ++i) {
    const auto o = static_cast<unsigned char>(chemin[i]);
    std::string signe;
    if (o == '\n') {
      signe = "\\n";
    } else if (o == '\r') {
      signe = "\\r";
    } else if (o == '\t') {
      signe = "\\t";
    } else if (o < 0x20 || o == 0x7F) {
      signe = hexadecimal("\\x", o, 2);
    } else if (o == 0xC2 && i + 1 < chemin.size() && static_cast<unsigned char>(chemin[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(chemin[i + 1]) <= 0x9F) {
      // For these characters the second UTF-8 byte equals the code point: 0xC2 0x85 is U+0085. The
      // increment consumes that byte, which would otherwise be copied alone and leave broken UTF-8
      // in the message.
      signe = hexadecimal("U+", static_cast<unsigned char>(chemin[++i]), 4);
    } else {
      // Other bytes go through one by one, so accented letters and longer sequences come out
      // whole.
      montre += chemin[i];
      continue;
    }
    montre += signe;
    // Each sign is listed once however often it occurs: two tabs and a newline give "\t, \n" in
    // the order met, and the plural.
    if (std::find(vus.begin(), vus.end(), signe) == vus.end()) vus.push_back(signe);
  }
  if (vus.empty()) return std::nullopt;
  return "le chemin « " + montre + " » contient " + (vus.size() > 1 ? "des caractères" : "un caractère") +
         " de contrôle (" + commun::joindre(vus, ", ") +
         ") : choisis un nom sans retour à la ligne, tabulation ni autre caractère de contrôle";
}

// Names the state folders and the conversation indexes. Changing the hash, the cut or the text
// given to it would leave the states already on disk unreachable, and their documents would then
// read as the user's own.
std::string cle_de(std::string_view texte) { return commun::sha256_hex(texte).substr(0, 24); }

// The text that identifies a document for both its state folder and its lock: `/a/x/../b.pdf` and
// `/a/b.pdf` give the same one. The work is on the text alone and links are not followed, so two
// routes to one file through a link count as two documents.
std::string chemin_normalise(const fs::path& chemin) {
  std::error_code ec;
  fs::path absolu = fs::absolute(chemin, ec);
  if (ec) absolu = chemin;
  std::string normal = absolu.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// --- The workshop's state ---------------------------------------------------------

struct Atelier::Etat {
  // The in-memory tables; every read-modify-write holds `verrou`.
  std::mutex verrou;
  std::map<std::string, int> refus_de_nombres;  // run id → productions refused for numbers
  std::map<std::string, std::set<std::pair<std::string, std::int64_t>>> tours;  // document → (run, turn)
  std::set<std::pair<std::string, std::string>> plans_montres;                   // (run, document)
  // One lock per document, held from the render to the state write.
  std::map<std::string, std::shared_ptr<std::mutex>> verrous_des_documents;
  // A conversation's index is read, changed and written back under its own lock.
  std::map<std::string, std::shared_ptr<std::mutex>> verrous_des_index;

  // The caller must hold `verrou`, since the map may grow here. The pointer is shared so that the
  // mutex stays valid for its holder whatever becomes of the map.
  static std::shared_ptr<std::mutex> verrou_de(std::map<std::string, std::shared_ptr<std::mutex>>& verrous,
                                               const std::string& cle) {
    auto& v = verrous[cle];
    if (!v) v = std::make_shared<std::mutex>();
    return v;
  }
  // Hands the mutex over unlocked. `verrou` is released on return, so waiting for a long
  // production of one document does not block the tables for the others.
  std::shared_ptr<std::mutex> verrou_du_document(const std::string& document) {
    const std::lock_guard garde(verrou);
    return verrou_de(verrous_des_documents, document);
  }
  std::shared_ptr<std::mutex> verrou_de_l_index(const std::string& conversation_id) {
    const std::lock_guard garde(verrou);
    return verrou_de(verrous_des_index, conversation_id);
  }

  // The pipeline; a guarded production leaves the page rule out.
  ResultatOutil produire(const Atelier& atelier, const domain::Composition& composition, const fs::path& chemin,
                         const std::optional<std::string>& export_, const ContexteOutil& contexte,
                         const std::optional<domain::StyleDocument>& style,
                         const std::optional<domain::Composition>& avant, bool regle_des_pages);
};

namespace {

fs::path dossier_d_etat(const fs::path& donnees, const fs::path& chemin) {
  return donnees / cle_de(chemin_normalise(chemin));
}

// A missing state file means nothing was produced at this path, and the message says so; a file
// that is there but is not a JSON object is reported with its own location.
ResultatDEtat<JsonOrdonne> lire_l_etat(const fs::path& donnees, const fs::path& chemin) {
  const fs::path fichier = dossier_d_etat(donnees, chemin) / COMPOSITION_JSON;
  const auto texte = lire_le_fichier(fichier);
  if (!texte) return EtatIllisible{"aucun document produit à " + chemin.string()};
  auto lu = commun::lire_json_ordonne(*texte);
  if (!lu || !lu->is_object())
    return EtatIllisible{"état illisible pour " + chemin.string() + " : " + fichier.string()};
  return std::move(*lu);
}

// What the pipeline renders of a cleaned composition and the style asked: the
// genre's style, and the composition with the genre's title block and, under
// numbered headings, without the numbers the model copied into them.
struct RenduSelonLeGenre {
  domain::StyleDocument style;
  domain::Composition composition;
  std::vector<std::string> retires;  // the headings and boxes the genre leaves out
};

RenduSelonLeGenre rendu_selon_le_genre(const domain::Composition& nette, const domain::StyleDocument& style_donne,
                                       langues::Langue langue) {
  // The genre's style comes first because the steps below read the genre, the title block and the
  // numbering from it, not from the style as given.
  RenduSelonLeGenre r{domain::style_selon_le_genre(style_donne), {}, {}};
  domain::LibellesDuCartouche libelles = domain::textes_du_livrable(langue).cartouche;
  libelles["essentiel"] = langues::texte(langue, "livrables.essentiel");
  auto avec_cartouche = domain::avec_le_cartouche(nette, r.style.genre, r.style.cartouche, libelles);
  r.composition = std::move(avec_cartouche.first);
  r.retires = std::move(avec_cartouche.second);
  // Without numbered headings, the numbers typed into the titles are the only ones the reader
  // gets, so they stay.
  if (r.style.numerotation) r.composition = domain::sans_numero_recopie(std::move(r.composition));
  return r;
}

// The style a short report keeps once a render of it counted `pages` pages.
domain::StyleDocument style_selon_le_rendu(const domain::StyleDocument& choisi, int pages) {
  // Cover and contents are counted as one page each: 5 pages with both make 3 pages of content. A
  // single page with both flags set would give -1, hence the floor of zero before the conversion
  // to an unsigned count.
  const int contenu = pages - (choisi.page_de_garde ? 1 : 0) - (choisi.sommaire ? 1 : 0);
  return domain::style_selon_les_pages(choisi, static_cast<std::size_t>(std::max(contenu, 0)));
}

}  // namespace

// --- Atelier ----------------------------------------------------------------------

namespace {

// Lets the rendering engine serve as the Word exporter the workshop expects: an error is passed on
// as it is, and a successful result is reduced to true because the caller only needs to know that
// the file was written.
class DocxDuMoteur final : public ExportDocx {
 public:
  explicit DocxDuMoteur(std::shared_ptr<MoteurDeRendu> moteur) : moteur_(std::move(moteur)) {}

  commun::Resultat<bool> exporter(const domain::Composition& composition, const domain::StyleDocument& style,
                                  const std::map<std::string, std::vector<int>>& pages_des_titres,
                                  langues::Langue langue, const fs::path& chemin) override {
    auto ecrit = moteur_->exporter_docx(composition, style, pages_des_titres, langue, chemin);
    if (!ecrit) return std::move(ecrit).erreur();
    return true;
  }

 private:
  std::shared_ptr<MoteurDeRendu> moteur_;
};

}  // namespace

std::shared_ptr<ExportDocx> docx_du_moteur(std::shared_ptr<MoteurDeRendu> moteur) {
  return std::make_shared<DocxDuMoteur>(std::move(moteur));
}

Atelier::Atelier(fs::path donnees, OptionsDeLAtelier options)
    : donnees_(std::move(donnees)), options_(std::move(options)), etat_(std::make_shared<Etat>()) {
  if (options_.dossier_des_logos) adapters::fixer_le_dossier_des_logos(*options_.dossier_des_logos);
}

// Finds the document a path stands for when the user names the Word twin. A `.docx` with a state
// of its own stands for itself; failing that, `rapport.docx` leads to `rapport.pdf` if that one
// has a state; any other path comes back unchanged.
fs::path Atelier::chemin_du_document(const fs::path& chemin) const {
  std::string extension = chemin.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".docx") return chemin;
  std::error_code ec;
  if (fs::exists(dossier_d_etat(donnees_, chemin), ec)) return chemin;
  fs::path pdf = chemin;
  pdf.replace_extension(".pdf");
  if (fs::exists(dossier_d_etat(donnees_, pdf), ec)) return pdf;
  return chemin;
}

// Lists the files a production would overwrite without having made them. It relies on the state on
// disk, so `produire` calls it while holding the document's lock, when no other production of that
// path can be between its file and its state.
std::vector<fs::path> Atelier::fichiers_d_autrui(const fs::path& chemin,
                                                 const std::optional<std::string>& export_) const {
  std::vector<fs::path> d_autrui;
  std::error_code ec;
  const bool pdf_produit = fs::exists(dossier_d_etat(donnees_, chemin) / COMPOSITION_JSON, ec);
  // The link's own status is examined, so a link whose target is gone still counts as something
  // that stands at the path.
  if (!pdf_produit && fs::exists(fs::symlink_status(chemin, ec))) d_autrui.push_back(chemin);
  if (export_ == "docx") {
    const fs::path docx = jumeau_docx(chemin);
    const auto exporte = [&] {
      const auto produit = export_de(chemin);
      return produit && *produit == std::optional<std::string>("docx");
    };
    const bool a_son_etat = fs::exists(dossier_d_etat(donnees_, docx) / COMPOSITION_JSON, ec);
    // The Word file is the workshop's if it has its own state, or if the PDF's state records a
    // Word export. A PDF produced alone beside a `rapport.docx` typed by the user therefore leaves
    // the latter protected. The recorded export is read last, only when the cheaper tests have not
    // settled it.
    if (fs::exists(fs::symlink_status(docx, ec)) && !a_son_etat && !(pdf_produit && exporte()))
      d_autrui.push_back(docx);
  }
  return d_autrui;
}

ResultatDEtat<domain::Composition> Atelier::composition_de(const fs::path& chemin) const {
  auto etat = lire_l_etat(donnees_, chemin);
  if (!etat) return std::move(etat).erreur();
  const auto it = etat->find("composition");
  if (it == etat->end()) return EtatIllisible{"état sans composition pour " + chemin.string()};
  // The stored composition goes through the same schema reading as a fresh one, so a state edited
  // or damaged on disk gives an error here and not a failure later in the renderer.
  auto composition = domain::composition_depuis(Json(*it));
  if (!composition)
    return EtatIllisible{"composition enregistrée invalide pour " + chemin.string() + " : " +
                         composition.erreur().texte};
  return std::move(composition).valeur();
}

// Two levels of absence: an error means there is no readable state, while a success holding
// nothing means the document was produced without an extra format.
ResultatDEtat<std::optional<std::string>> Atelier::export_de(const fs::path& chemin) const {
  auto etat = lire_l_etat(donnees_, chemin);
  if (!etat) return std::move(etat).erreur();
  const auto it = etat->find("export");
  if (it == etat->end() || !it->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>{it->get<std::string>()};
}

ResultatDEtat<domain::StyleDocument> Atelier::style_de(const fs::path& chemin) const {
  auto etat = lire_l_etat(donnees_, chemin);
  if (!etat) return std::move(etat).erreur();
  const auto it = etat->find("style");
  // A state without a style passes a null value, with the workshop's default style as the base to
  // read it against.
  const JsonOrdonne style = it == etat->end() ? JsonOrdonne() : *it;
  return domain::StyleDocument::depuis(style, style_par_defaut());
}

ResultatDEtat<Tracabilite> Atelier::tracabilite_de(const fs::path& chemin) const {
  const fs::path fichier = dossier_d_etat(donnees_, chemin) / TRACABILITE_JSON;
  const auto texte = lire_le_fichier(fichier);
  if (!texte) return EtatIllisible{"aucune traçabilité pour " + chemin.string()};
  auto lue = depuis_json(*texte);
  if (!lue) return EtatIllisible{lue.erreur().message + " (" + fichier.string() + ")"};
  return std::move(lue).valeur();
}

// Renders the stored document to `cible` without touching its state. What is stored is the
// composition before the genre's changes and the style as asked, so the genre and the page rule
// are both applied again here. The language is the one in force now.
commun::Resultat<adapters::PagesEtTitres> Atelier::rendre_a_nouveau(const fs::path& chemin,
                                                                    const fs::path& cible) const {
  auto composition = composition_de(chemin);
  if (!composition) return commun::Erreur::de("etat_illisible", composition.erreur().message);
  const auto style = style_de(chemin);
  if (!style) return commun::Erreur::de("etat_illisible", style.erreur().message);
  const langues::Langue langue = options_.langue_de_sortie();
  // Images the user removed since are left out, as a production leaves them.
  const RenduSelonLeGenre selon_le_genre =
      rendu_selon_le_genre(sans_images_illisibles(std::move(composition).valeur()).first, *style, langue);
  auto rendu = options_.moteur->rendre(selon_le_genre.composition, cible, selon_le_genre.style, langue, {});
  if (!rendu) return rendu;
  const domain::StyleDocument selon_les_pages = style_selon_le_rendu(selon_le_genre.style, rendu->pages);
  // When the page count changes nothing in the style, the first render stands; otherwise a second
  // one overwrites it at the same place.
  if (selon_les_pages == selon_le_genre.style) return rendu;
  return options_.moteur->rendre(selon_le_genre.composition, cible, selon_les_pages, langue, {});
}

std::vector<fs::path> Atelier::documents_de(const std::string& conversation_id) const {
  std::vector<fs::path> documents;
  const fs::path index = donnees_ / CONVERSATIONS / (cle_de(conversation_id) + ".json");
  for (const auto& chemin : lire_l_index(index)) {
    std::error_code ec;
    // The index may still name documents whose state has gone, so each is checked before it is
    // listed.
    if (fs::is_directory(dossier_d_etat(donnees_, chemin), ec)) documents.emplace_back(chemin);
  }
  return documents;
}

// Moves the state only, not the document's own files. Nothing happens when there is no state to
// move or when one already stands at the destination, which is thus not overwritten.
void Atelier::deplacer(const fs::path& ancien, const fs::path& nouveau) {
  const fs::path de = dossier_d_etat(donnees_, ancien);
  const fs::path vers = dossier_d_etat(donnees_, nouveau);
  // Two spellings of one path end here. This matters for the locks as well: both names would give
  // the same mutex, and locking it twice below would be an error.
  if (de == vers) return;
  // Not while either document is being produced.
  const auto verrou_de = etat_->verrou_du_document(chemin_normalise(ancien));
  const auto verrou_vers = etat_->verrou_du_document(chemin_normalise(nouveau));
  // Takes both locks with the standard deadlock avoidance, so a move from A to B and another from
  // B to A at the same moment cannot wait for each other for ever.
  const std::scoped_lock les_deux(*verrou_de, *verrou_vers);
  std::error_code ec;
  if (!fs::exists(de, ec) || fs::exists(vers, ec)) return;
  fs::rename(de, vers, ec);
}

// --- The pipeline -----------------------------------------------------------------

namespace {

// Puts `chemin` at the end of the conversation's index, keeping the last ones
// whose state still exists.
void noter(const fs::path& donnees, const std::string& conversation_id, const fs::path& chemin) {
  const fs::path index = donnees / CONVERSATIONS / (cle_de(conversation_id) + ".json");
  std::vector<std::string> chemins;
  for (auto& c : lire_l_index(index)) {
    std::error_code ec;
    // The path itself is dropped here and added again at the end, so it appears once and the index
    // stays in order of last production. The caller must hold the index's lock, as the file is
    // read, changed and rewritten.
    if (c != chemin.string() && fs::is_directory(dossier_d_etat(donnees, c), ec)) chemins.push_back(std::move(c));
  }
  chemins.push_back(chemin.string());
  // Cuts from the front, where the oldest productions are.
  if (chemins.size() > DOCUMENTS_PAR_CONVERSATION)
    chemins.erase(chemins.begin(), chemins.end() - static_cast<std::ptrdiff_t>(DOCUMENTS_PAR_CONVERSATION));
  ecrire_ou_echouer(index, commun::ecrire_json(Json(chemins), commun::FormeJson::lisible()));
}

// The refusal of a production over files the workshop did not produce.
std::string refus_d_autrui(const std::vector<fs::path>& fichiers) {
  std::vector<std::string> noms;
  for (const auto& f : fichiers) noms.push_back("« " + f.string() + " »");
  const bool un = fichiers.size() == 1;
  return commun::joindre(noms, " et ") +
         (un ? " existe déjà et ne vient pas de create_document : ce fichier de l'utilisateur n'est pas remplacé ; "
               "choisis un autre nom de fichier (si l'utilisateur veut remplacer le sien, qu'il le renomme ou le "
               "supprime d'abord)"
             : " existent déjà et ne viennent pas de create_document : ces fichiers de l'utilisateur ne sont pas "
               "remplacés ; choisis un autre nom de fichier (si l'utilisateur veut remplacer les siens, qu'il les "
               "renomme ou les supprime d'abord)");
}

// Files a production wrote where nothing stood, removed unless the production
// reaches its state (it then clears the list).
struct EcritsSansEtat {
  std::vector<fs::path> chemins;
  // Copying is forbidden because each copy would remove the files when destroyed, even after the
  // original list had been cleared.
  EcritsSansEtat() = default;
  EcritsSansEtat(const EcritsSansEtat&) = delete;
  EcritsSansEtat& operator=(const EcritsSansEtat&) = delete;
  // Runs on early returns and exceptions alike. Removal errors are ignored, and a file that was
  // never written is simply not there to remove.
  ~EcritsSansEtat() {
    for (const auto& c : chemins) {
      std::error_code ec;
      fs::remove(c, ec);
    }
  }
};

std::vector<std::string> textes_hors_modele(const ContexteOutil& contexte) {
  std::vector<std::string> textes;
  for (const auto& [du_modele, texte] : contexte.fil())
    if (!du_modele) textes.push_back(texte);
  return textes;
}

// The identifiers and e-mail addresses placed in `composition` that no
// request typed and no source served holds: distinct, sorted.
std::set<std::string> identifiants_jamais_lus(const domain::Composition& composition,
                                              const provenance::SourcesServies& servies,
                                              knowledge::LecteurDePieces& lecteur) {
  std::set<std::string> jamais_lus;
  // A value placed several times is looked up again only as long as it has not failed, which
  // spares the pieces a repeated reading for one already listed.
  for (const auto& placee : domain::valeurs_placees(composition))
    if (!jamais_lus.contains(placee.valeur.surface) &&
        provenance::identifiant_jamais_lu(placee.valeur, servies, lecteur))
      jamais_lus.insert(placee.valeur.surface);
  return jamais_lus;
}

}  // namespace

ResultatOutil Atelier::produire(const domain::Composition& composition, const fs::path& chemin,
                                const std::optional<std::string>& export_, const ContexteOutil& contexte,
                                const std::optional<domain::StyleDocument>& style,
                                const std::optional<domain::Composition>& avant) {
  return etat_->produire(*this, composition, chemin, export_, contexte, style, avant, true);
}

// Every refusal before the render leaves the disk as it was. Refusals and failed renders come back
// as a result with `ok` false, whereas a state that cannot be written is thrown. `avant` is handed
// to the figure and number checks only; the rest of the work depends on `composition`.
ResultatOutil Atelier::Etat::produire(const Atelier& atelier, const domain::Composition& composition,
                                      const fs::path& chemin, const std::optional<std::string>& export_,
                                      const ContexteOutil& contexte,
                                      const std::optional<domain::StyleDocument>& style,
                                      const std::optional<domain::Composition>& avant, bool regle_des_pages) {
  Etat& etat = *this;
  const OptionsDeLAtelier& options = atelier.options_;
  if (auto refus = refus_du_nom(chemin.string())) return echec("Document non produit : " + *refus + ".");
  const std::string document = chemin_normalise(chemin);
  const domain::StyleDocument style_donne = style ? *style : atelier.style_par_defaut();

  // Theme, clean-ups.
  contexte.avancer(1, ETAPES, "Nettoyage de la composition");
  const domain::Theme theme = adapters::theme_de(style_donne);
  auto lisibles = sans_images_illisibles(composition);
  domain::Composition nette = std::move(lisibles.first);
  const std::vector<std::string> illisibles = std::move(lisibles.second);
  std::vector<std::string> rappels;
  // Only a style given by the caller with a genre triggers these two clean-ups; the default style
  // does not, even if it names one. The reminders removed are kept aside for the report.
  if (style && !style->genre.empty()) {
    auto [sans_rappels, effaces] = sans_rappels_absents_du_fil(std::move(nette), contexte);
    nette = sans_premier_titre_redit(std::move(sans_rappels));
    rappels = std::move(effaces);
  }

  // Refusals.
  std::vector<std::string> refus = refus_d_images(nette);
  static const FiguresNonVerifiees non_verifiees;
  const VerificationDesFigures& verification = options.verification ? *options.verification : non_verifiees;
  for (auto& r : refus_des_figures(nette, contexte, avant, theme, verification)) refus.push_back(std::move(r));
  std::vector<std::string> laisses;
  // Unsourced numbers block only the first REFUS_DE_NOMBRES productions of a run. After that they
  // go to `laisses` and are listed in the report, so a run cannot stay stuck on a number the model
  // fails to correct.
  if (auto nombres = nombres_sans_source_des_blocs(nette, contexte, avant); !nombres.empty()) {
    bool refuser = false;
    {
      const std::lock_guard garde(etat.verrou);
      // The count is read and raised under one lock; otherwise two productions of the same run
      // could both take the last refusal.
      int& compte = etat.refus_de_nombres[contexte.run_id];
      if (compte < REFUS_DE_NOMBRES) {
        ++compte;
        refuser = true;
      }
    }
    if (refuser)
      refus.insert(refus.end(), nombres.begin(), nombres.end());
    else
      laisses = std::move(nombres);
  }
  if (!refus.empty()) return echec("Document non produit : " + commun::joindre(refus, " ; ") + ".");

  // The style, the labels and the composition to render.
  const langues::Langue langue = options.langue_de_sortie();
  // The three references below point into this object, so it must live until the end of the
  // production and not be reassigned.
  RenduSelonLeGenre selon_le_genre = rendu_selon_le_genre(nette, style_donne, langue);
  const domain::StyleDocument& demande = selon_le_genre.style;
  // A copy that the page rule may change, while `demande` stays as asked: comparing the two later
  // tells which parts were taken away.
  domain::StyleDocument choisi = demande;
  const domain::Composition& a_rendre = selon_le_genre.composition;
  const std::vector<std::string>& retires = selon_le_genre.retires;
  const std::optional<std::string> export_en_vigueur = export_ ? export_ : options.export_par_defaut;

  // Traced, a value no source ever showed the model is refused before
  // anything is written, whichever tool asked.
  std::optional<Juge> juge;
  if (options.tracer) {
    const provenance::SourcesServies servies =
        options.registre ? options.registre->de(contexte.conversation_id) : provenance::SourcesServies{};
    const std::shared_ptr<knowledge::LecteurDePieces> lecteur =
        options.lecteur ? options.lecteur : std::make_shared<knowledge::LecteurDuPoste>();
    // Judged on the cleaned composition, before the genre adds its title block, so a refusal names
    // only what the composition itself contains.
    if (const auto jamais_lus = identifiants_jamais_lus(nette, servies, *lecteur); !jamais_lus.empty())
      return echec(
          "create_document refusé : identifiant ou adresse jamais lus dans une pièce, une page ou la demande : " +
          commun::joindre(std::vector<std::string>(jamais_lus.begin(), jamais_lus.end()), ", ") +
          ". Lis la pièce qui les porte, ou retire-les.");
    juge = juge_des_sources(servies, lecteur, contexte.lisible);
  }

  // From the render to the state write, one production of this document at a time.
  const auto verrou_du_document = etat.verrou_du_document(document);
  // A movable lock is used because it is released before the report. `ecrits_sans_etat` is
  // declared after it and so destroyed first: on a failure the files are removed while this
  // document is still locked.
  std::unique_lock production(*verrou_du_document);

  // A file of the user's at the path is never replaced: the agent picks
  // another name.
  const bool avec_docx = export_en_vigueur == "docx" && options.docx;
  const fs::path jumeau = jumeau_docx(chemin);
  if (const auto d_autrui = atelier.fichiers_d_autrui(chemin, avec_docx ? export_en_vigueur : std::nullopt);
      !d_autrui.empty())
    return echec("Document non produit : " + refus_d_autrui(d_autrui) + ".");
  // What this production writes where nothing stood goes again when it fails
  // before its state is written: a file without state would read as the user's.
  EcritsSansEtat ecrits_sans_etat;
  // Only paths where nothing stands are listed, so a failed production does not delete the version
  // written by an earlier one.
  for (const fs::path& p : avec_docx ? std::vector<fs::path>{chemin, jumeau} : std::vector<fs::path>{chemin}) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) ecrits_sans_etat.chemins.push_back(p);
  }

  const fs::path dossier = dossier_d_etat(atelier.donnees_, chemin);
  const fs::path fichier_des_copies = dossier / COPIES_JSON;
  Copies copies = lire_les_copies(fichier_des_copies);
  const std::size_t copies_connues = copies.size();

  // Traced or not, the render is the same; traced, the values are then found
  // on the pages of the final render, in the file actually written.
  int etape = 2;
  // `etape` is captured by reference: setting it to 3 before the second render is enough for the
  // page messages to move to that step.
  const adapters::ProgressionDuRendu progression = [&contexte, &etape](int passe, int page) {
    contexte.avancer(etape, ETAPES,
                     "Mise en page, passe " + std::to_string(passe) + " : page " + std::to_string(page));
  };
  const auto rendre = [&](const domain::StyleDocument& s) {
    return ecrire_ou_copie<adapters::PagesEtTitres>(
        chemin,
        [&](const fs::path& cible) { return options.moteur->rendre(a_rendre, cible, s, langue, progression); },
        copies);
  };
  auto rendu = rendre(choisi);
  if (!rendu.resultat) return echec(rendu.resultat.erreur().message);

  std::vector<std::string> retraits;
  if (regle_des_pages) {
    // The number of pages is known only after a first render, hence a second one for a short
    // document. A render of 4 pages with cover and contents counts as 2 of content, and that count
    // decides whether either is kept.
    const domain::StyleDocument selon_les_pages = style_selon_le_rendu(choisi, rendu.resultat->pages);
    if (!(selon_les_pages == choisi)) {
      choisi = selon_les_pages;
      etape = 3;
      contexte.avancer(3, ETAPES, "Nouvelle mise en page du document court");
      // If the first render went to a numbered copy, its hash is already in `copies`, so this one
      // recognises the file and overwrites it under the same number.
      rendu = rendre(choisi);
      if (!rendu.resultat) return echec(rendu.resultat.erreur().message);
      if (demande.page_de_garde && !choisi.page_de_garde) retraits.emplace_back("couverture");
      if (demande.sommaire && !choisi.sommaire) retraits.emplace_back("sommaire");
    }
  }
  const fs::path pdf_ecrit = rendu.chemin;
  std::optional<Tracabilite> trace;
  if (juge) {
    // Works on the file really written, after the last render, so that the positions recorded
    // match the pages the user opens.
    auto trace_ecrite = tracer(a_rendre, pdf_ecrit, rendu.resultat->pages, *juge);
    if (!trace_ecrite) return echec(trace_ecrite.erreur().message);
    trace = std::move(trace_ecrite).valeur();
  }
  const int pages = trace ? trace->pages : rendu.resultat->pages;

  // The file written is measured and checked on a thread of its own while
  // this one writes the Word twin: neither reads what the other writes. The
  // twin stays on the thread that laid the PDF out, whose measures it reuses.
  const bool revoir = options.revue && contexte.voit_les_images && !contexte.local;
  struct Examen {
    std::optional<std::vector<double>> remplissages;
    std::optional<std::vector<std::string>> defauts;  // none when the control threw or is absent
  };
  // May run on its own thread or wait until `get()`. It reads the locals above by reference, which
  // holds even on an early return: the future is destroyed before them, and the destructor of a
  // future from `std::async` waits for a thread that was started.
  auto examen_en_cours = std::async(std::launch::async | std::launch::deferred, [&]() {
    Examen examen;
    // One fill measure of the file written serves the control and the review.
    if (options.controle || revoir) examen.remplissages = remplissages_de(*options.moteur, pdf_ecrit);
    if (!options.controle) return examen;
    try {
      // The request is built inside the try, so a failure to obtain the grid or the images counts
      // as a failed control, not as a failed production.
      const DemandeDeControle demande_de_controle{nette, pdf_ecrit, options.grille(contexte.conversation_id),
                                                  options.images(), choisi.numerotation, choisi,
                                                  contexte.demande, examen.remplissages};
      examen.defauts = options.controle->controler(demande_de_controle);
    } catch (...) {
      // No control line at all: `defauts` stays empty.
    }
    return examen;
  });

  std::vector<fs::path> produits{pdf_ecrit};
  if (avec_docx) {
    // The heading pages are the plain render's; a traced one gives none.
    const auto pages_des_titres = trace ? std::map<std::string, std::vector<int>>{} : rendu.resultat->pages_par_titre;
    auto exporte = ecrire_ou_copie<bool>(
        jumeau,
        [&](const fs::path& cible) {
          // Given the style after the page rule, so that the Word file has or lacks its cover and
          // contents like the PDF.
          return options.docx->exporter(a_rendre, choisi, pages_des_titres, langue, cible);
        },
        copies);
    // A twin that cannot be written fails the whole production, and a PDF that was new at its path
    // is removed with it.
    if (!exporte.resultat) return echec(exporte.resultat.erreur().message);
    produits.push_back(exporte.chemin);
  }

  std::vector<std::string> noms_des_copies;
  for (const auto& p : produits)
    if (p.filename() != chemin.filename() && p.filename() != jumeau.filename())
      noms_des_copies.push_back(p.filename().string());

  // The state.
  contexte.avancer(4, ETAPES, "Enregistrement de l'état du document");
  {
    JsonOrdonne enregistre = JsonOrdonne::object();
    // What is saved is the cleaned composition and, below, the style as asked, not the versions
    // rendered. A document that lost its cover for being short can thus get it back once an edit
    // makes it longer.
    enregistre["composition"] = domain::composition_vers_dict(nette);
    enregistre["export"] = export_en_vigueur ? JsonOrdonne(*export_en_vigueur) : JsonOrdonne();
    enregistre["style"] = style_donne.vers_dict();
    ecrire_ou_echouer(dossier / COMPOSITION_JSON, commun::ecrire_json(enregistre, commun::FormeJson::lisible()));
    // The size alone would miss a copy rewritten under a number already known, whose hash has
    // changed; the second test covers that case.
    if (copies.size() != copies_connues || !noms_des_copies.empty())
      ecrire_ou_echouer(fichier_des_copies, commun::ecrire_json(Json(copies), commun::FormeJson::lisible()));
    // An untraced production leaves no record of an earlier render behind:
    // its boxes would stand over pages that changed.
    if (trace) {
      ecrire_ou_echouer(dossier / TRACABILITE_JSON, vers_json(*trace));
    } else {
      std::error_code ec;
      fs::remove(dossier / TRACABILITE_JSON, ec);
    }
    const auto verrou_de_l_index = etat.verrou_de_l_index(contexte.conversation_id);
    // Two documents of one conversation can be produced at once, each under its own lock; this one
    // keeps either from losing the other's line in the index. It is taken while the document's
    // lock is held, and nothing here takes them the other way round.
    const std::lock_guard index(*verrou_de_l_index);
    noter(atelier.donnees_, contexte.conversation_id, chemin);
  }
  // From here on the files have a state, so nothing that goes wrong in the report may remove them.
  ecrits_sans_etat.chemins.clear();
  // Released before the report, so that the control, the review and the figure proposals do not
  // hold up the next production of the document.
  production.unlock();

  // The report.
  std::vector<std::string> lignes;
  std::size_t titres = 0;
  for (const auto& bloc : nette.blocs) titres += std::holds_alternative<domain::Titre>(bloc) ? 1 : 0;
  std::vector<std::string> fichiers;
  for (const auto& p : produits) fichiers.push_back(p.string());
  lignes.push_back("Document produit : " + commun::joindre(fichiers, " et ") + " (" + std::to_string(pages) +
                   " page(s), " + std::to_string(nette.blocs.size()) + " blocs dont " + std::to_string(titres) +
                   " titres).");

  PlanDeFigures plan;
  bool montrer_le_plan = false;
  if (!choisi.genre.empty() && options.figures) {
    try {
      plan = options.figures->plan(nette, textes_hors_modele(contexte));
      const std::lock_guard garde(etat.verrou);
      // The insertion succeeds only the first time for this run and document, so the plan is shown
      // once. It is still computed at each production, because the control compares it with the
      // figures present.
      montrer_le_plan = etat.plans_montres.emplace(contexte.run_id, document).second;
    } catch (...) {
      // An empty plan takes the place of the failed one, as `sans_figure` still receives it below.
      plan = PlanDeFigures{};
      montrer_le_plan = false;
    }
  }
  if (montrer_le_plan) ajouter(lignes, plan.lignes);

  if (!noms_des_copies.empty())
    lignes.push_back(
        "Fichier ouvert dans une autre application (Word, Acrobat…) : le système en refuse l'écriture. "
        "La version à jour est écrite à côté : " +
        commun::joindre(noms_des_copies, ", ") +
        ". La modification est gardée ; dis à l'utilisateur de fermer le fichier, la prochaine modification de " +
        chemin.string() + " remplacera l'original.");

  if (!retraits.empty())
    lignes.push_back(avec_majuscule(commun::joindre(retraits, " et ")) + " retiré(s) par la mise en page : " +
                     std::to_string(pages) + " page(s) de contenu (comme un professionnel : couverture dès " +
                     std::to_string(domain::PAGES_POUR_UNE_COUVERTURE) + " pages, sommaire dès " +
                     std::to_string(domain::PAGES_POUR_UN_SOMMAIRE) +
                     ") ; le titre s'affiche en tête de la première page.");

  if (!retires.empty())
    lignes.push_back(
        "Intertitres et encadrés retirés : une lettre n'en a pas (ses paragraphes suivent l'ordre faits, fondement, "
        "demande, délai, suite ; ce qui s'adresse à l'utilisateur va dans ta réponse) : " +
        cites(retires, INTERTITRE_RAPPORTE));
  if (!rappels.empty())
    lignes.push_back(
        "Rappel(s) sous titre non rendu(s), absent(s) de la demande et des pièces lues (un rappel recopie la "
        "question posée, jamais une consigne d'écriture) : " +
        cites(rappels, RAPPEL_RAPPORTE));

  // Waits for the examination to end, or runs it now if it was deferred. A future gives its value
  // once, hence the single call and the local copy, which `remplissages` refers to until the
  // review.
  Examen examen = examen_en_cours.get();
  const std::optional<std::vector<double>>& remplissages = examen.remplissages;

  if (options.controle) {
    // A control that threw gives no control line at all.
    std::optional<std::vector<std::string>> defauts = std::move(examen.defauts);
    if (defauts) {
      try {
        // With a local model, missing figures and missing sources are not reported; the genre's
        // required fields are.
        if (!contexte.local) {
          if (options.figures) ajouter(*defauts, options.figures->sans_figure(nette, plan));
          ajouter(*defauts, sans_source(nette));
        }
        ajouter(*defauts, defauts_du_genre(nette, choisi, [](std::string_view genre, const domain::Cartouche& c) {
                  return domain::champs_manquants(genre, c);
                }));
      } catch (...) {
        // Drops the defects already found as well: a partial list, or a statement that there are
        // none, would mislead after a check that did not finish.
        defauts.reset();
      }
    }
    if (defauts && defauts->empty()) {
      lignes.emplace_back("Contrôle : aucun défaut relevé.");
    } else if (defauts) {
      std::size_t tour = 0;
      {
        const std::lock_guard garde(etat.verrou);
        auto& du_document = etat.tours[document];
        // The set holds (run, turn) pairs, so several productions in one turn count once. Only
        // productions with defects get here: defects in turns 3, 3 and 5 of a run make the last
        // one round 2. The entries of a document add up across runs.
        du_document.emplace(contexte.run_id, contexte.tour);
        tour = du_document.size();
      }
      // Past the limit the wording changes from asking for corrections to asking for delivery with
      // the remaining points told to the user, which ends the loop of edits.
      if (tour <= static_cast<std::size_t>(TOURS_DE_CORRECTION))
        lignes.push_back("Contrôle (tour " + std::to_string(tour) + " sur " + std::to_string(TOURS_DE_CORRECTION) +
                         ") — corrige ces points avec edit_document :");
      else
        lignes.emplace_back(
            "Contrôle : défauts restants après deux tours de correction — livre le document et dis à "
            "l'utilisateur ce qui reste :");
      for (const auto& d : *defauts) lignes.push_back("- " + d);
    }
  }

  if (montrer_le_plan) {
    try {
      // `montrer_le_plan` is true only when a planner exists and its plan succeeded, so the
      // pointer and the series can be used without another test.
      ajouter(lignes, options.figures->proposees(nette, demande_de(contexte), plan.series));
    } catch (...) {
      // No proposal: the plan's own lines stay.
    }
  }

  if (!illisibles.empty()) lignes.push_back(rapport_des_images_tombees(illisibles, contexte.lisible));

  if (!laisses.empty()) {
    lignes.emplace_back(
        "Nombres sans source laissés après deux refus — corrige-les avec edit_document (calcul par un outil, ou "
        "recopie de la source) ou dis à l'utilisateur qu'ils restent à vérifier :");
    for (const auto& l : laisses) lignes.push_back("- " + l);
  }

  if (auto palette = ligne_de_la_palette(nette, choisi)) lignes.push_back(std::move(*palette));
  if (auto glyphes = ligne_des_glyphes(*options.moteur, nette, choisi)) lignes.push_back(std::move(*glyphes));

  if (trace && !trace->citations_non_verifiees.empty()) {
    lignes.emplace_back(
        "Citations qui ne tiennent pas (corrige l'extrait ou la page si l'information vient de là) :");
    // The list is cut to CITATIONS_RAPPORTEES lines to keep the report short; the full one stays
    // in the trace saved with the state.
    const std::size_t rapportees = std::min(trace->citations_non_verifiees.size(), CITATIONS_RAPPORTEES);
    for (std::size_t i = 0; i < rapportees; ++i) {
      const auto& [valeur, raison] = trace->citations_non_verifiees[i];
      lignes.push_back("- " + valeur + " : " + raison);
    }
  }

  ResultatOutil resultat;
  if (revoir) {
    try {
      // Passes the numbers of the thinly filled pages along with the file. The list is empty when
      // no measure could be made.
      Revue revue = options.revue->passe(contexte.run_id, pdf_ecrit, pages_creuses(remplissages));
      resultat.images = std::move(revue.planches);
      if (!revue.instruction.empty()) lignes.push_back(std::move(revue.instruction));
    } catch (...) {
      // The document is already written and saved, so a failed review costs only its pictures and
      // the result is still a success.
      resultat.images.clear();
    }
  }

  resultat.ok = true;
  resultat.contenu = commun::joindre(lignes, "\n");
  // Set even when defects are listed, because files on disk have changed. The paths returned are
  // those really written, numbered copies included.
  resultat.mutation = true;
  for (const auto& p : produits) resultat.fichiers_produits.push_back(p.string());
  return resultat;
}

// Production of a drafted deliverable: the blocks are checked against the schema first, the
// optional buyer step then adds its chapter, and `garantir` comes last, so that it sees the whole
// composition.
ResultatOutil Atelier::produire_avec_garde(const ContexteOutil& contexte, const fs::path& chemin,
                                           const std::string& titre, const Json& blocs, const Json& couverture,
                                           const std::function<domain::Composition(domain::Composition)>& pour_l_acheteur) {
  auto lue = domain::composition_depuis(Json{{"title", titre}, {"blocks", blocs}});
  if (!lue) return echec("Document non produit : " + lue.erreur().texte);
  domain::Composition composition = std::move(lue).valeur();
  if (pour_l_acheteur) composition = pour_l_acheteur(std::move(composition));
  // Anything unexpected in the cover data, no object, a missing key or a value that is not text,
  // gives an empty text and does not stop the production.
  const auto texte_de = [&couverture](const char* cle) {
    if (!couverture.is_object()) return std::string();
    const auto it = couverture.find(cle);
    return it != couverture.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const domain::Couverture textes{texte_de("emetteur"), texte_de("sous_titre"), texte_de("destinataire"), ""};
  auto [gardee, style] = domain::garantir(std::move(composition), style_par_defaut(), textes);
  // A drafted deliverable keeps the cover and contents it was promised, however short it is.
  return etat_->produire(*this, gardee, chemin, std::nullopt, contexte, style, std::nullopt, false);
}

}  // namespace orvalin::documents::application
