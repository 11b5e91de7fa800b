/*
 * Turns files and the run's thread into notes. lire cuts files into passages, takes short files
 * whole within a sentence budget and asks the model about the rest, one passage at a time; the
 * answer names sentence numbers and the code copies those sentences, so only facts read in page
 * images carry the model's wording. trier_la_lecture has another source, the model's own texts in
 * the thread, which lectures_par_texte cuts into groups. chiffres_des_pdf asks the model nothing.
 * Both loops that question the model test the stop flag before each step and keep what they
 * already gathered.
 */
#include "guided/application/lecture_du_document.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "commun/commun.hpp"
#include "guided/adapters/document_tableaux.hpp"
#include "guided/application/classement_de_lecture.hpp"
#include "guided/application/inventaire_du_document.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/points.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::application {

namespace {

namespace fs = std::filesystem;

auto journal_de_la_lecture() { return commun::journal("orvalin.tools.document"); }

// "lecture 3 sur 24": the step `i` (from 0) of `n` told to the run.
void annoncer_le_pas(Guide& guide, std::string_view nom, std::size_t i, std::size_t n) {
  guide.contexte.avancer(static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(n),
                         std::string(nom) + " " + std::to_string(i + 1) + " sur " + std::to_string(n));
}

// Notes, prompts and the case text carry the file name alone; the full path serves to open the
// file and to log it.
std::string nom_de_piece(const std::string& chemin) { return fs::path(chemin).filename().string(); }

// Compared in lower case, so "Plan.PDF" counts. The lambda takes an unsigned char because tolower
// is undefined for negative values.
bool est_un_pdf_a_lire(const std::string& chemin) {
  std::string extension = fs::path(chemin).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".pdf";
}

// The result is a view into the caller's text, so that text must outlive it. Bytes of multi-byte
// UTF-8 characters never match a blank, so a cut cannot split one.
std::string_view sans_espaces_autour(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return texte;
}

// Counts code points, not bytes. The loop has no step of its own: it ends because point_suivant
// moves i past each point it reads.
std::size_t lettres_de_la_note(std::string_view texte) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texte.size();)
    if (domain::est_lettre(domain::point_suivant(texte, i))) ++n;
  return n;
}

// "A › B › C" gives "C"; a thread with a single heading comes back whole. The separator's size is
// in bytes, as rfind and substr expect.
std::string dernier_titre(const std::string& fil) {
  static constexpr std::string_view SEPARATEUR = " › ";
  const std::size_t i = fil.rfind(SEPARATEUR);
  return i == std::string::npos ? fil : fil.substr(i + SEPARATEUR.size());
}

// The note of sentence `i` of the passage: framed by what introduces it (the
// passage's previous sentences serving too), under its heading thread.
Note note_de_phrase(const Plage& plage, const std::vector<std::string>& contexte, std::size_t i) {
  // contexte is plage.avant followed by plage.phrases, hence the shift: with two previous
  // sentences, sentence 0 of the passage sits at index 2.
  std::string texte = avec_son_intro(contexte, plage.avant.size() + i);
  // fils may be shorter than phrases. The choice yields a temporary string, which the reference
  // keeps alive to the end of the function.
  const std::string& fil = i < plage.fils.size() ? plage.fils[i] : std::string();
  // The thread is left out when the text already opens with its last heading, which would
  // otherwise appear twice.
  if (!fil.empty() && !texte.starts_with(dernier_titre(fil))) texte = fil + " › " + texte;
  return Note{.texte = std::move(texte), .fichier = nom_de_piece(plage.fichier), .page = plage.page};
}

// A file's passages with their totals: lire tells short from long by the characters, and orders
// and budgets the short ones by the sentences.
struct PieceLue {
  std::string chemin{};
  std::vector<Plage> plages{};
  std::size_t phrases = 0;
  std::size_t caracteres = 0;
};

// Gives nothing when the file is to be skipped. Two handlers are needed because invalid_argument
// is a logic_error, outside the runtime_error family that file system errors belong to; other
// exceptions pass through to the caller.
std::optional<PieceLue> piece_lue(const std::string& chemin) {
  PieceLue piece{.chemin = chemin};
  try {
    piece.plages = plages(chemin);
  } catch (const std::invalid_argument& e) {
    journal_de_la_lecture()->info("lecture : {} écarté ({})", chemin, e.what());
    return std::nullopt;
  } catch (const std::runtime_error& e) {
    // The file system's errors and the readers' own refusals.
    journal_de_la_lecture()->info("lecture : {} écarté ({})", chemin, e.what());
    return std::nullopt;
  }
  for (const Plage& plage : piece.plages)
    for (const std::string& phrase : plage.phrases) {
      ++piece.phrases;
      piece.caracteres += commun::longueur_utf8(phrase);
    }
  // A file without a sentence has zero characters: kept, it would pass for a short one and put a
  // bare file name in the case text.
  if (piece.phrases == 0) return std::nullopt;
  return piece;
}

// The pages of the passage that hold a chart or a table, rendered and
// prepared for the model, while the document's images last.
struct VuesDePlage {
  // Both lists go together: sources[k] names the file and page of images[k].
  std::vector<kernel::ImageVue> images{};
  std::vector<std::string> sources{};
};

// Carries the document's image budget and the pages worth showing, so one object has to serve all
// the passages of a reading.
class RegardSurLesPages {
 public:
  VuesDePlage pour(const Plage& plage) {
    VuesDePlage vues;
    if (prises_ >= VUES_MAX || !est_un_pdf_a_lire(plage.fichier)) return vues;
    // The empty set goes in before the pages are looked up. If the lookup fails it stays there, so
    // the next passages of that file find no page and do not try again.
    auto [place, nouvelle] = a_voir_.try_emplace(plage.fichier);
    if (nouvelle) {
      auto pages = knowledge::pages_a_voir(plage.fichier);
      if (pages.ok()) place->second = std::move(pages.valeur());
    }
    for (const std::int64_t page : plage.pages) {
      if (vues.images.size() >= VUES_PAR_PLAGE || prises_ >= VUES_MAX) break;
      if (!place->second.contains(static_cast<int>(page))) continue;
      auto rendu = knowledge::rendu_de_page(plage.fichier, static_cast<int>(page));
      if (!rendu.ok()) continue;
      std::string source = nom_de_piece(plage.fichier) + ", page " + std::to_string(page);
      auto vue = tools::image_vue(rendu.valeur(), source);
      if (!vue.ok()) continue;
      vues.images.push_back(std::move(vue.valeur()));
      vues.sources.push_back(std::move(source));
      // Counted only once the page is both rendered and prepared, so a page that fails uses up
      // none of VUES_MAX.
      ++prises_;
    }
    return vues;
  }

 private:
  std::map<std::string, std::set<int>> a_voir_;  // computed once per file; an unreadable one has none
  std::size_t prises_ = 0;
};

// The numbers allowed are those matiere_de_lecture prints: a passage of 12 sentences accepts 1 to
// 12, at most PHRASES_LUES of them.
commun::JsonOrdonne schema_de_lecture(const Plage& plage, bool vue) {
  commun::JsonOrdonne schema = schema_numeros("sentences", static_cast<std::int64_t>(plage.phrases.size()),
                                              PHRASES_LUES, "numbers of the useful sentences");
  if (vue) {
    // Not required: a page may show no chart nor table.
    commun::JsonOrdonne figures = schema_liste(schema_texte(FIGURE_MAX), FIGURES_LUES);
    figures["description"] = "facts the charts and tables in the page images give";
    schema["properties"]["figures"] = std::move(figures);
  }
  return schema;
}

// Sentences are printed from 1 while the vector starts at 0; faits_lus takes the 1 off again. The
// image names are listed in the order the images are sent.
std::string matiere_de_lecture(std::string_view demande, const domain::Genre& genre, const Plage& plage,
                               const std::vector<std::string>& sources) {
  std::string matiere = "Request:\n" + std::string(demande) + "\nDocument to make: " + std::string(genre.quoi);
  if (!sources.empty()) matiere += "\nImages: " + commun::joindre(sources, ", ");
  matiere += "\n\nPassage of " + nom_de_piece(plage.fichier);
  if (plage.page) matiere += ", from page " + std::to_string(*plage.page);
  matiere += ":";
  for (std::size_t i = 0; i < plage.phrases.size(); ++i)
    matiere += "\n[" + std::to_string(i + 1) + "] " + plage.phrases[i];
  return matiere;
}

// The facts the model read in the page images, each a note of the first page the passage covers.
std::vector<Note> figures_lues(const Plage& plage, const commun::JsonOrdonne& reponse) {
  std::vector<Note> notes;
  const auto figures = reponse.find("figures");
  if (figures == reponse.end() || !figures->is_array()) return notes;
  // Counts the entries looked at, not the notes kept: if two of the first eight are blank or not
  // strings, six notes come out and a ninth entry is not read.
  std::size_t vues = 0;
  for (const auto& figure : *figures) {
    if (vues++ >= FIGURES_LUES) break;
    if (!figure.is_string()) continue;
    const std::string_view texte = sans_espaces_autour(figure.get_ref<const std::string&>());
    if (texte.empty()) continue;
    // Cut here as well as limited in the schema, so a note stays within FIGURE_MAX even if the
    // answer does not.
    notes.push_back(Note{.texte = commun::tronquer_utf8(texte, FIGURE_MAX),
                         .fichier = nom_de_piece(plage.fichier),
                         .page = plage.pages.empty() ? plage.page : std::optional<std::int64_t>(plage.pages.front())});
  }
  return notes;
}

// A line that names a file or folder: "C:\…", "/…", "./…", "../…", or one
// word holding a slash.
bool ligne_de_chemin(std::string_view ligne) {
  const std::string_view l = sans_espaces_autour(ligne);
  if (l.empty()) return false;
  const auto barre = [](char c) { return c == '/' || c == '\\'; };
  // The size is tested first so that the three characters can be read.
  if (l.size() >= 3 && std::isalpha(static_cast<unsigned char>(l[0])) && l[1] == ':' && barre(l[2])) return true;
  if (barre(l[0]) || l.starts_with("./") || l.starts_with("../")) return true;
  const bool un_mot = std::none_of(l.begin(), l.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  // "src/main.cpp" is a path line, "see src/main.cpp" is not, as it holds a space.
  return un_mot && std::any_of(l.begin(), l.end(), barre);
}

// Accepts both line endings: "a\r\nb" gives "a" and "b". The loop goes one past the end to emit
// the last line, so an empty text gives one empty line.
std::vector<std::string> lignes_du_texte(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= texte.size(); ++i)
    if (i == texte.size() || texte[i] == '\n') {
      std::string_view ligne = texte.substr(debut, i - debut);
      if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
      lignes.emplace_back(ligne);
      debut = i + 1;
    }
  return lignes;
}

bool a_une_ligne_de_chemin(std::string_view texte) {
  const auto lignes = lignes_du_texte(texte);
  return std::any_of(lignes.begin(), lignes.end(), [](const std::string& l) { return ligne_de_chemin(l); });
}

// The line as plain text: no bold nor code marks, no heading or list marks
// before it, a table row as its cells.
std::string sans_markdown(std::string_view ligne) {
  // First pass: backticks and double asterisks go, a lone asterisk stays. "**Prix** : `12`"
  // becomes "Prix : 12".
  std::string texte;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    if (ligne[i] == '`') continue;
    if (ligne[i] == '*' && i + 1 < ligne.size() && ligne[i + 1] == '*') {
      ++i;
      continue;
    }
    texte += ligne[i];
  }
  // Second pass, on the leading marks only. The bullet takes three bytes in UTF-8, so it is
  // compared and skipped as three.
  std::size_t debut = 0;
  while (debut < texte.size()) {
    if (texte[debut] == '#' || texte[debut] == '*' || texte[debut] == '-' || texte[debut] == ' ' ||
        texte[debut] == '\t') {
      ++debut;
    } else if (texte.compare(debut, 3, "•") == 0) {
      debut += 3;
    } else {
      break;
    }
  }
  texte.erase(0, debut);
  // Table row: "| a | b |" becomes "a ; b", the empty pieces outside the outer bars being dropped.
  if (texte.find('|') == std::string::npos) return texte;
  std::vector<std::string> cases;
  std::size_t d = 0;
  for (std::size_t i = 0; i <= texte.size(); ++i)
    if (i == texte.size() || texte[i] == '|') {
      const std::string_view c = sans_espaces_autour(std::string_view(texte).substr(d, i - d));
      if (!c.empty()) cases.emplace_back(c);
      d = i + 1;
    }
  return commun::joindre(cases, " ; ");
}

// A sentence ending with ":" or ";" goes with the next one while they fit in a note.
std::vector<std::string> phrases_de_lecture(std::string_view ligne) {
  // The joining space counts in the limit of 260: a sentence of 200 characters takes one of 59,
  // not one of 60. A joined sentence that again ends with ":" or ";" may take the next one too.
  std::vector<std::string> jointes;
  for (std::string& phrase : domain::phrases(sans_markdown(ligne))) {
    if (!jointes.empty() && (jointes.back().ends_with(':') || jointes.back().ends_with(';')) &&
        commun::longueur_utf8(jointes.back()) + 1 + commun::longueur_utf8(phrase) <= NOTE_DE_LECTURE_MAX) {
      jointes.back() += " " + phrase;
    } else {
      jointes.push_back(std::move(phrase));
    }
  }
  return jointes;
}

}  // namespace

// An answer without a usable list gives no note, just like one that chooses nothing.
std::vector<Note> faits_lus(const Plage& plage, const commun::JsonOrdonne& reponse) {
  const auto n = static_cast<std::int64_t>(plage.phrases.size());
  // No limit here: the list must be whole when it is sorted, and only then cut. An answer running
  // from 10 down to 1 keeps sentences 1 to 8; cut first, it would keep 3 to 10.
  auto choisis = numeros_choisis(reponse, "sentences", n, std::numeric_limits<std::size_t>::max());
  if (!choisis) return {};
  std::sort(choisis->begin(), choisis->end());
  if (choisis->size() > PHRASES_LUES) choisis->resize(PHRASES_LUES);

  std::vector<std::string> contexte = plage.avant;
  contexte.insert(contexte.end(), plage.phrases.begin(), plage.phrases.end());
  std::vector<Note> notes;
  std::set<std::size_t> copiees;  // a bullet chosen with the line that announces it is copied once
  for (const std::int64_t numero : *choisis) {
    // numeros_choisis lets through only 1 to n, so the index is within the passage and the
    // subtraction cannot wrap.
    const auto i = static_cast<std::size_t>(numero - 1);
    std::vector<std::size_t> phrases{i};
    // The bullets replace the announcing sentence, up to INTRO_RECUL of them, stopping at the
    // first sentence that is not one. With no bullet after it in this passage, the sentence itself
    // is kept.
    if (annonce_une_suite(plage.phrases[i])) {
      std::vector<std::size_t> puces;
      for (std::size_t j = i + 1; j < plage.phrases.size() && puces.size() < INTRO_RECUL && est_puce(plage.phrases[j]);
           ++j)
        puces.push_back(j);
      if (!puces.empty()) phrases = std::move(puces);
    }
    for (const std::size_t j : phrases)
      if (copiees.insert(j).second) notes.push_back(note_de_phrase(plage, contexte, j));
  }
  return notes;
}

// The order of the stages matters: the questions need the case text, the choice of passages needs
// the questions, and numbering waits for the final list of notes.
Lecture lire(Guide& guide, std::string_view demande, const domain::Genre& genre,
             const std::vector<std::string>& fichiers, const Questionner& questionner) {
  std::vector<PieceLue> pieces;
  for (const std::string& chemin : fichiers) {
    if (est_un_tableau(chemin)) continue;
    if (auto piece = piece_lue(chemin)) pieces.push_back(std::move(*piece));
  }

  // These pointers aim into pieces, which must neither grow nor give up its passages until their
  // last use.
  std::vector<const PieceLue*> courtes;
  std::vector<const PieceLue*> longues;
  std::vector<std::string> lignes_du_cas;
  for (const PieceLue& piece : pieces) {
    if (piece.caracteres > COURT) {
      longues.push_back(&piece);
      continue;
    }
    // The case text is built before the sort by size, so it follows the order of the files. It
    // holds every short file, even those later read by passages.
    courtes.push_back(&piece);
    std::vector<std::string> phrases;
    for (const Plage& plage : piece.plages) phrases.insert(phrases.end(), plage.phrases.begin(), plage.phrases.end());
    lignes_du_cas.push_back("(" + nom_de_piece(piece.chemin) + ") " + commun::joindre(phrases, " "));
  }
  const std::string cas = commun::joindre(lignes_du_cas, "\n");

  Lecture lecture;
  // An empty questionner is tested for because calling it would throw.
  if (genre.formes && questionner) lecture.questions = questionner(cas);

  // Short files, the smallest first, are taken whole while they fit; the
  // others are read like the long ones, before them.
  std::stable_sort(courtes.begin(), courtes.end(),
                   [](const PieceLue* a, const PieceLue* b) { return a->phrases < b->phrases; });
  std::vector<Note> entieres;
  std::vector<std::vector<Plage>> par_fichier;
  std::size_t prises = 0;
  bool pleines = false;
  for (const PieceLue* piece : courtes) {
    // Once a file does not fit, the later ones, at least as long, are turned away too. Files of
    // 20, 30 and 50 sentences: the first two make 50, the third would make 100, above 90, and is
    // read by passages.
    if (pleines || prises + piece->phrases > COURTES_MAX) {
      pleines = true;
      par_fichier.push_back(piece->plages);
      continue;
    }
    prises += piece->phrases;
    for (const Plage& plage : piece->plages)
      for (const std::string& phrase : plage.phrases)
        entieres.push_back(Note{.texte = phrase, .fichier = nom_de_piece(piece->chemin), .page = plage.page});
  }
  for (const PieceLue* piece : longues) par_fichier.push_back(piece->plages);

  // With questions, this text ranks the passages; with or without them, it also ranks the notes
  // below.
  std::string requete(demande);
  for (const std::string& question : lecture.questions) requete += " " + question;
  const std::vector<Plage> a_lire = lecture.questions.empty()
                                        ? plages_retenues(par_fichier, PLAGES_MAX, genre.tete)
                                        : plages_pertinentes(par_fichier, requete, PLAGES_MAX, genre.tete);

  // Made outside the loop so that its image budget covers the whole document.
  RegardSurLesPages regard;
  std::vector<std::vector<Note>> par_plage;
  for (std::size_t i = 0; i < a_lire.size(); ++i) {
    // Leaves only the loop: notes gathered before the stop are still ranked and numbered.
    if (guide.contexte.arret.est_leve()) break;
    const Plage& plage = a_lire[i];
    annoncer_le_pas(guide, "lecture", i, a_lire.size());
    VuesDePlage vues = guide.contexte.voit_les_images ? regard.pour(plage) : VuesDePlage{};
    // True only if an image was really obtained; the instruction, the schema and the reading of
    // figures all depend on it. Taken before the images are moved away.
    const bool vue = !vues.images.empty();
    const std::string consigne = std::string(CONSIGNE_LECTURE) + (vue ? std::string(LECTURE_VUE) : std::string());
    const std::string matiere = matiere_de_lecture(demande, genre, plage, vues.sources);
    const commun::JsonOrdonne reponse =
        pas_vu(guide, "lecture", consigne, matiere, schema_de_lecture(plage, vue), std::move(vues.images));
    std::vector<Note> notes = faits_lus(plage, reponse);
    if (vue)
      for (Note& figure : figures_lues(plage, reponse)) notes.push_back(std::move(figure));
    par_plage.push_back(std::move(notes));
  }

  // Notes of whole files come first, so the final cut would fall on the ranked ones. The limits
  // agree: 90 sentences and 90 ranked notes make the 180 of NOTES_EN_TOUT.
  std::vector<Note> notes = std::move(entieres);
  for (Note& note : notes_triees(par_plage, NOTES_MAX, requete)) notes.push_back(std::move(note));
  if (notes.size() > NOTES_EN_TOUT) notes.resize(NOTES_EN_TOUT);
  lecture.notes = renumeroter(std::move(notes));
  // The passages can be moved out now, since the pointers into pieces are no longer used.
  for (PieceLue& piece : pieces)
    lecture.plages.insert(lecture.plages.end(), std::make_move_iterator(piece.plages.begin()),
                          std::make_move_iterator(piece.plages.end()));
  return lecture;
}

std::vector<std::vector<Note>> lectures_par_texte(const kernel::ContexteOutil& contexte) {
  const kernel::Fil fil = contexte.fil ? contexte.fil() : kernel::Fil();
  // The model's texts count once the reading has begun: after a result that
  // answers a call naming a file. What it wrote before read nothing.
  std::vector<std::size_t> comptees;
  // Never goes back to false. In a thread of request, model text with a path line, result, model
  // text, only the last text can count: the flag rises at the result.
  bool commencee = false;
  for (std::size_t i = 0; i < fil.size(); ++i) {
    const auto& [du_modele, texte] = fil[i];
    if (!du_modele) {
      if (i > 0 && fil[i - 1].first && a_une_ligne_de_chemin(fil[i - 1].second)) commencee = true;
      continue;
    }
    if (commencee && commun::longueur_utf8(sans_espaces_autour(texte)) >= NOTE_DE_LECTURE_MIN) comptees.push_back(i);
  }

  // The latest texts first within the budget: they come after the most reading.
  std::vector<std::vector<Note>> groupes(comptees.size());
  // Budget in characters, shared by all the texts. Groups are filled from the last to the first,
  // each at its own index, so the result keeps the thread's order.
  std::size_t depense = 0;
  bool epuise = false;
  // The test comes before the decrement, so the body sees the last index down to 0 and is not
  // entered when there is no text.
  for (std::size_t g = comptees.size(); g-- > 0 && !epuise;) {
    for (const std::string& ligne : lignes_du_texte(fil[comptees[g]].second)) {
      if (epuise) break;
      if (ligne_de_chemin(ligne)) continue;
      for (std::string& phrase : phrases_de_lecture(ligne)) {
        if (lettres_de_la_note(phrase) < 3) continue;
        // One character is left for the ellipsis: 300 characters become 259 and "…", 260 in all.
        if (commun::longueur_utf8(phrase) > NOTE_DE_LECTURE_MAX)
          phrase = commun::tronquer_utf8(phrase, NOTE_DE_LECTURE_MAX - 1) + "…";
        const std::size_t n = commun::longueur_utf8(phrase);
        // The first phrase that does not fit ends the whole gathering, even if a shorter one would
        // still fit: at 3900 spent, a phrase of 150 stops it.
        if (depense + n > LECTURE_MAX) {
          epuise = true;
          break;
        }
        depense += n;
        groupes[g].push_back(Note{.texte = std::move(phrase), .fichier = std::string(LECTURE)});
      }
    }
  }
  // Texts beyond the budget or without a usable line leave empty groups; kept, each would cost a
  // model step with no note to choose.
  std::erase_if(groupes, [](const std::vector<Note>& groupe) { return groupe.empty(); });
  return groupes;
}

// A stop gives back the groups already sorted; the later ones are left out, not kept unsorted.
std::vector<Note> trier_la_lecture(Guide& guide, std::string_view demande) {
  const std::vector<std::vector<Note>> groupes = lectures_par_texte(guide.contexte);
  std::vector<Note> gardees;
  for (std::size_t g = 0; g < groupes.size(); ++g) {
    if (guide.contexte.arret.est_leve()) break;
    const auto& groupe = groupes[g];
    annoncer_le_pas(guide, "tri de la lecture", g, groupes.size());
    const auto n = static_cast<std::int64_t>(groupe.size());
    // Numbers restart at 1 in each group and are unrelated to the notes' own numero.
    std::string matiere = "Request:\n" + std::string(demande) + "\n\nNotes:";
    for (std::size_t i = 0; i < groupe.size(); ++i) matiere += "\n[" + std::to_string(i + 1) + "] " + groupe[i].texte;
    const commun::JsonOrdonne reponse = pas(guide, "tri de la lecture", CONSIGNE_TRI_DE_LECTURE, matiere,
                                            schema_numeros("notes", n, n, "numbers of the notes on the subject"));
    const auto choisis = numeros_choisis(reponse, "notes", n, groupe.size());
    // Only a missing list keeps the group whole; an empty list is a real answer and keeps nothing.
    if (!choisis) {
      gardees.insert(gardees.end(), groupe.begin(), groupe.end());
      continue;
    }
    // Going through the group rather than the answer keeps the notes in the order they were
    // written.
    const std::set<std::int64_t> retenus(choisis->begin(), choisis->end());
    for (std::size_t i = 0; i < groupe.size(); ++i)
      if (retenus.contains(static_cast<std::int64_t>(i) + 1)) gardees.push_back(groupe[i]);
  }
  return gardees;
}

// The tables of all the PDFs are gathered first, so faits_des_tableaux receives them together in
// one call.
std::vector<Note> chiffres_des_pdf(const std::vector<std::string>& fichiers, langues::Langue langue) {
  std::vector<adapters::TableauLu> tableaux;
  for (const std::string& chemin : fichiers) {
    if (!est_un_pdf_a_lire(chemin)) continue;
    for (auto& tableau : adapters::tableaux_du_pdf(chemin)) tableaux.push_back(std::move(tableau));
  }
  std::vector<Note> notes;
  for (auto& fait : adapters::faits_des_tableaux(tableaux, langue))
    notes.push_back(Note{.texte = std::move(fait.texte), .fichier = std::move(fait.fichier), .page = fait.page});
  return notes;
}

}  // namespace orvalin::guided::application
