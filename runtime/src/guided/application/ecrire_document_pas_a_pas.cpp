// The guided path of `write_document`, in the order the code holds it: the
// model answers short steps, the code reads, numbers, computes, assembles and
// calls `create_document` once.

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "guided/application/calculs_du_document.hpp"
#include "guided/application/decisions_du_document.hpp"
#include "guided/application/ecrire_document.hpp"
#include "guided/application/habillage_du_document.hpp"
#include "guided/application/inventaire_du_document.hpp"
#include "guided/application/lecture_du_document.hpp"
#include "guided/application/passages_du_document.hpp"
#include "guided/application/plan_du_document.hpp"
#include "guided/application/questions_du_document.hpp"
#include "guided/application/tableau_de_bord.hpp"
#include "guided/domain/document_faits.hpp"
#include "guided/domain/genres.hpp"

namespace orvalin::guided::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

namespace {

std::string nom_de(const std::string& chemin) { return fs::path(chemin).filename().string(); }

// Counts characters of the note texts alone; extracts are left out. The total is held against
// NOTES_SANS_CONTENU.
std::size_t taille_des_textes(const std::vector<Note>& notes) {
  std::size_t n = 0;
  for (const auto& note : notes) n += commun::longueur_utf8(note.texte);
  return n;
}

// Leaves the note numbers as they were, so the joined list can hold the same number twice. Each
// caller passes the outcome through `renumeroter` before the numbers are used.
std::vector<Note> concatener(std::vector<Note> a, const std::vector<Note>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compares what the paths point to, so two spellings or a symbolic link still match. With the
// error code nothing is thrown: a folder that does not exist counts as different.
bool meme_dossier(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// The charts' source: the readable names of the computations' files.
std::string source_de_la_figure(const domain::FigureDOffice& figure, const std::vector<CalculDuDocument>& calculs) {
  // Keeps the order in which the figure lists its computations and skips an index out of range.
  // Names are compared once made readable: "ventes_2023.csv" and "ventes-2023.xlsx" both read
  // "Ventes 2023" and are written once.
  std::vector<std::string> noms;
  for (const auto i : figure.calculs) {
    if (i >= calculs.size()) continue;
    const std::string nom = piece_lisible(calculs[i].fichier);
    if (std::find(noms.begin(), noms.end(), nom) == noms.end()) noms.push_back(nom);
  }
  std::string source;
  for (const auto& n : noms) source += (source.empty() ? "" : " ; ") + n;
  return commun::tronquer_utf8(source, 200);
}

// The sentences of each file the reading cut into passages, for the label
// lines of the masthead.
std::vector<PhrasesDUnFichier> phrases_des_plages(const std::vector<Plage>& plages) {
  std::vector<PhrasesDUnFichier> lues;
  for (const auto& plage : plages) {
    // Only the previous group is looked at, so the passages of one file must follow each other; a
    // file that came back after another would open a second group.
    if (lues.empty() || lues.back().fichier != plage.fichier) lues.push_back({.fichier = plage.fichier});
    lues.back().phrases.insert(lues.back().phrases.end(), plage.phrases.begin(), plage.phrases.end());
  }
  return lues;
}

// The stages of a call as the run shows them; the reading also tells each of
// its passages ("lecture 3 sur 24").
constexpr std::array<std::string_view, 8> ETAPES_DU_DOCUMENT{
    "décision", "lecture des fichiers", "calculs", "réponses", "plan", "rédaction", "relecture", "document"};

// `etape` is the zero-based index in ETAPES_DU_DOCUMENT and must stay below its size; the display
// counts from one, so 3 is announced as step 4 of 8, "réponses".
void annoncer(const kernel::ContexteOutil& contexte, std::size_t etape) {
  contexte.avancer(static_cast<std::int64_t>(etape) + 1, static_cast<std::int64_t>(ETAPES_DU_DOCUMENT.size()),
                   std::string(ETAPES_DU_DOCUMENT[etape]));
}

}  // namespace

// Runs the steps in a fixed order because each one leans on the numbers the earlier ones gave.
// Notes may be put in front and renumbered up to step 13; from step 15 on their numbers are final,
// since the plan, the facts' map, the sections and the dressing all refer to notes by number.
kernel::ResultatOutil EcrireDocument::executer_avec(const kernel::Arguments& arguments,
                                                    const kernel::ContexteOutil& contexte) {
  Mesures mesures;
  Guide guide{*llm_, contexte, mesures};

  // 1–2. The request, and the follow-up of the conversation's document.
  std::string demande = demande_du_contexte(contexte);
  // A result here ends the call: only the layout was to change. Otherwise `demande` may have been
  // rewritten, which is why the language is taken from it afterwards.
  if (auto suite = suivre(demande, contexte, guide)) return *suite;
  const langues::Langue langue = domain::langue_de(demande);

  // 3. The inventory: from the joined files only when the folder is the Documents folder.
  const fs::path chemin_donne(arguments.texte("path"));
  const std::string dossier = arguments.texte("folder");
  const std::vector<std::string> joints = arguments.textes("files");
  // An empty folder is tested first, so it is never compared. It then gets the same treatment as
  // the shared one: the inventory receives an empty path and works from the joined files.
  const bool partage = !dossier.empty() && dossier_partage_ && meme_dossier(dossier, *dossier_partage_);
  const std::vector<std::string> fichiers =
      inventaire(partage || dossier.empty() ? fs::path() : fs::path(dossier), joints, contexte.lisible);
  std::vector<std::string> noms_des_fichiers;
  for (const auto& f : fichiers) noms_des_fichiers.push_back(nom_de(f));

  // 4. Decision.
  annoncer(contexte, 0);
  // Without a key the call ends as a success that changed nothing, and its text tells the model to
  // answer by itself. This comes before the costly reading.
  const auto cle = decider(demande, fichiers, guide);
  if (!cle) {
    kernel::ResultatOutil libre;
    libre.ok = true;
    libre.mutation = false;
    libre.libere = true;
    libre.contenu = std::string(SANS_DOCUMENT);
    return libre;
  }
  // The call's own genre, as step 5 may take a role out of it. The dereference relies on `decider`
  // returning only keys that `genre_de` knows.
  domain::Genre genre = *domain::genre_de(*cle);

  // 5. Dashboard page.
  std::optional<Pilotage> page;
  if (genre.rendu == "dashboard") {
    std::vector<std::string> tables;
    for (const auto& f : fichiers)
      if (est_un_tableau(f)) tables.push_back(f);
    // The page may be refused even for a dashboard genre. The "indicators" role then stays in the
    // genre, and step 16 makes the automatic figures as for other documents.
    page = tableau_de_bord(tables, langue, demande);
    if (page) std::erase_if(genre.roles, [](const domain::Role& r) { return r.cle == "indicators"; });
  }

  // 6. Reading, guided by the questions when the genre has forms.
  annoncer(contexte, 1);
  // Left empty for a genre without forms. The function holds references to this call's locals, so
  // it must not be kept after `lire` returns.
  Questionner questionner;
  if (genre.formes)
    questionner = [&](const std::string& cas) { return questions_du_document(demande, genre, fichiers, cas, guide); };
  const Lecture lecture = application::lire(guide, demande, genre, fichiers, questionner);
  std::vector<Note> notes = lecture.notes;
  // 7. The reading turns' notes the sorting keeps go first.
  if (contexte.local) notes = renumeroter(concatener(trier_la_lecture(guide, demande), notes));
  // 8. The PDF tables' figure facts first.
  if (genre.formes) notes = renumeroter(concatener(chiffres_des_pdf(fichiers, langue), notes));

  // 9–10. Computations and their facts.
  annoncer(contexte, 2);
  const CalculsDuDocument calculs = calculer_le_document(demande, genre, fichiers, guide);
  const std::vector<std::vector<std::string>> faits = faits_des_calculs(calculs.calculs, calculs.noms, langue);

  // 11–13. Answers over the notes and the facts, decisions over the notes.
  std::vector<Note> reponses;
  std::vector<Note> decisions;
  if (!lecture.questions.empty()) {
    annoncer(contexte, 3);
    // A copy, so that the facts serve the answers without entering `notes` yet. Numbering goes on
    // from the last note: after 10 notes the first fact is 11. Step 15 adds the facts for good,
    // under other numbers if answers or decisions were put in front.
    std::vector<Note> avec_les_faits = notes;
    for (const auto& f : faits)
      for (const auto& texte : f)
        avec_les_faits.push_back(Note{.numero = static_cast<std::int64_t>(avec_les_faits.size()) + 1,
                                      .texte = texte,
                                      .fichier = std::string(CALCUL)});
    reponses = repondre(demande, lecture.questions, avec_les_faits, guide);
    decisions = decider_les_regles(demande, notes, guide);
  }
  // The final order is answers, decisions, PDF figures, notes of the reading turns, then notes of
  // the files. Renumbering makes each number equal to its place again, which step 15 counts on.
  if (!reponses.empty() || !decisions.empty())
    notes = renumeroter(concatener(concatener(std::move(reponses), decisions), notes));

  // 14. Notes too thin to write from: the document is written without files.
  if (calculs.calculs.empty() && taille_des_textes(notes) < NOTES_SANS_CONTENU) notes.clear();

  // 15. The facts as notes of compute_data.
  std::vector<std::optional<std::int64_t>> premiers_faits;
  std::map<std::int64_t, std::string> fichier_des_faits;
  // `faits` and `calculs.calculs` run in parallel. With 12 notes and computations giving 2, 0 and
  // 1 facts, the first facts are 13, nothing and 15. The empty entry is needed so that index i
  // still means computation i.
  for (std::size_t i = 0; i < faits.size(); ++i) {
    premiers_faits.push_back(faits[i].empty() ? std::nullopt
                                              : std::optional<std::int64_t>(static_cast<std::int64_t>(notes.size()) + 1));
    for (const auto& texte : faits[i]) {
      const auto numero = static_cast<std::int64_t>(notes.size()) + 1;
      notes.push_back(Note{.numero = numero, .texte = texte, .fichier = std::string(CALCUL)});
      fichier_des_faits[numero] = calculs.calculs[i].fichier;
    }
  }

  // 16. Automatic figures, their charts sourced by the computations' files.
  std::vector<domain::FigureDOffice> figures;
  // A dashboard page brings its own blocks, so no automatic figure is added beside it.
  if (!page) {
    std::vector<std::string> sorties;
    for (const auto& c : calculs.calculs) sorties.push_back(c.sortie);
    figures = domain::figures_d_office(sorties, calculs.noms, langue);
    for (auto& f : figures) f.graphique["source"] = source_de_la_figure(f, calculs.calculs);
  }

  // 17.
  journaliser_les_notes(notes);

  // 18. Plan; the articles of a contract.
  annoncer(contexte, 4);
  Plan plan = planifier(guide, demande, genre, notes);
  // The section at index 0 keeps its title; the one at index 1 becomes "Article 1 — …", so the
  // article number is the section's index.
  if (genre.rendu == "contract")
    for (std::size_t i = 1; i < plan.sections.size(); ++i)
      plan.sections[i].titre = "Article " + std::to_string(i) + " — " + plan.sections[i].titre;

  // 19. Masthead.
  JsonOrdonne masthead = JsonOrdonne::object();
  const auto champs = champs_du_cartouche(genre.rendu);
  if (!champs.empty()) {
    // The system clock counts in UTC, so this is the UTC day: just after midnight in a zone ahead
    // of UTC it is still the day before.
    const auto maintenant = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    masthead = cartouche(guide, demande, genre, notes, entetes(phrases_des_plages(lecture.plages)),
                         std::chrono::year_month_day(maintenant));
    // The plan's title fills the subject only when this genre's masthead has that field and the
    // step left it out.
    if (std::find(champs.begin(), champs.end(), "subject") != champs.end() && !masthead.contains("subject") &&
        !plan.titre.empty())
      masthead["subject"] = plan.titre;
  }

  // 20. Every note, extract and output as a source of the document's checks.
  std::string sources = demande;
  for (const auto& n : notes) {
    sources += "\n" + n.texte;
    if (!n.extrait.empty()) sources += "\n" + n.extrait;
  }
  for (const auto& c : calculs.calculs) sources += "\n" + c.sortie;
  if (page) {
    // The page's figures were read from the tables apart from the notes; without these lines
    // `sources` would lack them.
    for (const auto& f : page->faits) sources += "\n" + f;
    for (const auto& l : page->lignes) sources += "\n" + l;
  }

  // 21. Sections.
  annoncer(contexte, 5);
  // Same order as `calculs.calculs` and `premiers_faits`, so one index designates the same
  // computation in all three.
  std::vector<CalculVu> vus;
  for (const auto& c : calculs.calculs) vus.push_back({c.choix.value("operation", std::string()), c.sortie});
  Redaction redaction = rediger(guide, demande, genre, plan, notes, vus, figures, premiers_faits);
  std::vector<JsonOrdonne> blocs = std::move(redaction.blocs);
  // Falls back by degrees when no section gave a block: the first 12 notes, then the request cut
  // at 900 characters, then a dash, so at least one block goes on to the next steps.
  if (blocs.empty()) {
    for (std::size_t i = 0; i < notes.size() && i < 12; ++i)
      blocs.push_back(JsonOrdonne{{"type", "paragraph"}, {"text", notes[i].texte}});
    if (blocs.empty())
      blocs.push_back(JsonOrdonne{
          {"type", "paragraph"},
          {"text", demande.empty() ? std::string("—") : commun::tronquer_utf8(demande, 900)}});
  }

  // 22–23. Check, then dressing.
  annoncer(contexte, 6);
  // The check goes before the dressing, so that a sentence it removes can no longer be chosen as a
  // key point or a point to watch.
  if (a_verifier(genre)) blocs = verifier(guide, demande, std::move(blocs), redaction.notes);
  blocs = habiller(guide, demande, genre, std::move(blocs), redaction.notes, fichier_des_faits);

  // 24. The dashboard page first; its tiles stand for the key figures.
  if (page) {
    std::vector<JsonOrdonne> avec_la_page = page->blocs;
    for (auto& b : blocs)
      if (!bloc_de_type(b, "key_figures")) avec_la_page.push_back(std::move(b));
    blocs = std::move(avec_la_page);
  }

  // 25–28. The one create_document call.
  annoncer(contexte, 7);
  const fs::path cible = chemin_de_la_cible(plan.titre, chemin_donne);
  // Without a plan title, the stem of the target file serves as the title, so the field is filled
  // from the name the file really gets.
  Json appel{{"path", cible.string()},
             {"title", commun::tronquer_utf8(plan.titre.empty() ? cible.stem().string() : plan.titre,
                                             TITRE_DU_DOCUMENT_MAX)},
             {"genre", std::string(genre.rendu)}};
  Json liste = Json::array();
  // Json and JsonOrdonne are distinct types, so each block is passed from one to the other through
  // its text.
  for (const auto& b : blocs) liste.push_back(Json::parse(b.dump()));
  appel["blocks"] = std::move(liste);
  if (!masthead.empty()) appel["masthead"] = Json::parse(masthead.dump());
  // No "style" key is sent when the genre sets no density.
  if (const auto densite = domain::densite_du_genre(genre.rendu)) appel["style"] = Json{{"densite", *densite}};
  kernel::ResultatOutil resultat = produire(*creer_, appel, contexte, sources);

  // 29. The header.
  const std::string entete = entete_du_document({.genre = std::string(genre.cle),
                                                 .notes = notes.size(),
                                                 .fichiers = noms_des_fichiers,
                                                 .calculs = calculs.calculs.size(),
                                                 .sections = plan.sections.size()},
                                                mesures);
  // The header goes on top whether or not the creation succeeded. Its count of notes includes the
  // facts added at step 15.
  resultat.contenu = entete + "\n" + resultat.contenu;
  return resultat;
}

}  // namespace orvalin::guided::application
