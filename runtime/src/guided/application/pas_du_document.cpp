/*
 * Puts one question to the model and reads the answer as a JSON object, with what surrounds such a
 * step: schemas for the answer's shape, filters for the numbers it gives, and the text of notes
 * for prompts and the log. pas is pas_vu without images, so either way a measure lands in
 * guide.mesures, which resume_des_mesures adds up by step name. An unreadable answer becomes an
 * empty object, from which numeros_choisis gives no list, so a caller can tell a failed answer
 * from an empty choice.
 */
#include "guided/application/pas_du_document.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace orvalin::guided::application {

namespace {

// The bound includes the ellipsis: with 100, a longer text keeps 99 characters and "…". It must be
// at least 1, or the subtraction wraps.
std::string au_plan(std::string_view texte, std::size_t borne) {
  if (commun::longueur_utf8(texte) <= borne) return std::string(texte);
  return commun::tronquer_utf8(texte, borne - 1) + "…";
}

// An answer is placed by its question, a decision by its label alone, any other note by file and
// page, as in "plan.pdf p. 3".
std::string lieu_de(const Note& note) {
  if (note.fichier == REPONSE) return "answer to: " + note.question;
  if (note.fichier == DECISION) return std::string(DECISION);
  std::string lieu = note.fichier;
  if (note.page) lieu += " p. " + std::to_string(*note.page);
  return lieu;
}

// Failure and a non-object both give an empty object, so callers look up keys without handling an
// error.
JsonOrdonne objet_lu(const std::string& texte) {
  auto lu = commun::lire_json_ordonne(texte);
  if (!lu.ok() || !lu.valeur().is_object()) return JsonOrdonne::object();
  return std::move(lu).valeur();
}

}  // namespace

std::string ligne_au_plan(const Note& note) {
  const std::size_t borne = note.fichier == DECISION ? DECISION_AU_PLAN : NOTE_AU_PLAN;
  return "[" + std::to_string(note.numero) + "] (" + lieu_de(note) + ") " + au_plan(note.texte, borne);
}

// Numbers follow one another from depuis, replacing those the notes had.
std::vector<Note> renumeroter(std::vector<Note> notes, std::int64_t depuis) {
  for (auto& n : notes) n.numero = depuis++;
  return notes;
}

std::string resume_des_mesures(const Mesures& mesures) {
  struct Somme {
    std::int64_t n = 0, lus = 0, ecrits = 0;
    double secondes = 0;
  };
  // Keeps the names in the order they first ran; the map alone would list them alphabetically.
  std::vector<std::string> ordre;
  std::map<std::string, Somme> sommes;
  for (const auto& p : mesures.pas) {
    if (!sommes.contains(p.nom)) ordre.push_back(p.nom);
    auto& s = sommes[p.nom];
    ++s.n;
    s.lus += p.lus;
    s.ecrits += p.ecrits;
    s.secondes += p.secondes;
  }
  std::string texte = "Passes guidées — ";
  bool premier = true;
  for (const auto& nom : ordre) {
    const auto& s = sommes[nom];
    // Seconds are rounded on the sum, not per step: three steps of 0.4 s show as 1 s, not 0.
    texte += (premier ? "" : " ; ") + nom + " ×" + std::to_string(s.n) + " : " + std::to_string(s.lus) +
             " jetons lus, " + std::to_string(s.ecrits) + " écrits, " +
             std::to_string(static_cast<std::int64_t>(std::nearbyint(s.secondes))) + " s";
    premier = false;
  }
  // Written even when the count is zero, unlike the two that follow.
  texte += (premier ? "" : " ; ") + std::to_string(mesures.retirees) + " phrase(s) retirée(s) : nombre sans note";
  if (mesures.non_lues != 0)
    texte += " ; " + std::to_string(mesures.non_lues) + " à la relecture : non lue(s) dans les notes";
  if (mesures.redites != 0) texte += " ; " + std::to_string(mesures.redites) + " redite(s) de section";
  return texte;
}

JsonOrdonne pas_vu(Guide& guide, std::string_view nom, std::string_view consigne, std::string_view matiere,
                   const JsonOrdonne& schema, std::vector<kernel::ImageVue> images, kernel::NaturePas nature) {
  // Read before the images are moved away. With images, the step's nature is EXTRAIRE whatever the
  // caller passed, and its measure goes under "vision", so such steps are summed apart from the
  // named ones.
  const bool vu = !images.empty();
  const auto requete =
      kernel::requete_de_pas(consigne, matiere, schema, vu ? kernel::NaturePas::EXTRAIRE : nature, std::move(images));
  // A steady clock, so a change of the system time cannot distort the duration.
  const auto debut = std::chrono::steady_clock::now();
  const auto reponse = guide.llm.completer(requete, guide.contexte.arret, {});
  const std::chrono::duration<double> duree = std::chrono::steady_clock::now() - debut;
  // Recorded before the answer is parsed, so an unreadable answer still counts its tokens and
  // time.
  guide.mesures.pas.push_back(MesureDePas{.nom = vu ? std::string("vision") : std::string(nom),
                                          .lus = reponse.jetons_entree,
                                          .ecrits = reponse.jetons_sortie,
                                          .secondes = duree.count()});
  return objet_lu(reponse.texte);
}

JsonOrdonne pas(Guide& guide, std::string_view nom, std::string_view consigne, std::string_view matiere,
                const JsonOrdonne& schema, kernel::NaturePas nature) {
  return pas_vu(guide, nom, consigne, matiere, schema, {}, nature);
}

// Every property given here is required. An optional one has to be added to the finished schema,
// as schema_de_lecture does with figures.
JsonOrdonne schema_objet(std::vector<std::pair<std::string, JsonOrdonne>> proprietes) {
  JsonOrdonne schema = {{"type", "object"}};
  JsonOrdonne props = JsonOrdonne::object();
  JsonOrdonne requis = JsonOrdonne::array();
  for (auto& [cle, valeur] : proprietes) {
    requis.push_back(cle);
    props[cle] = std::move(valeur);
  }
  schema["properties"] = std::move(props);
  schema["required"] = std::move(requis);
  return schema;
}

// A minimum of 0 is left out, as it would constrain nothing.
JsonOrdonne schema_liste(JsonOrdonne element, std::int64_t max, std::int64_t min) {
  JsonOrdonne schema = {{"type", "array"}, {"items", std::move(element)}, {"maxItems", max}};
  if (min != 0) schema["minItems"] = min;
  return schema;
}

JsonOrdonne schema_texte(std::int64_t max) { return {{"type", "string"}, {"maxLength", max}}; }

JsonOrdonne schema_entier(std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
  JsonOrdonne schema = {{"type", "integer"}};
  if (min) schema["minimum"] = *min;
  if (max) schema["maximum"] = *max;
  return schema;
}

// Lists the allowed numbers one by one: n = 3 gives the enum 1, 2, 3.
JsonOrdonne schema_numeros(std::string_view cle, std::int64_t n, std::int64_t max, std::string_view description) {
  JsonOrdonne valeurs = JsonOrdonne::array();
  for (std::int64_t i = 1; i <= n; ++i) valeurs.push_back(i);
  JsonOrdonne liste = schema_liste({{"type", "integer"}, {"enum", std::move(valeurs)}}, max);
  liste["description"] = std::string(description);
  return schema_objet({{std::string(cle), std::move(liste)}});
}

// Keeps the answer's order. Entries that are refused, repeated or not integers are skipped without
// using up max: with 1 to 5 allowed and max 2, the list 9, 4, 4, 2, 1 gives 4, 2.
std::vector<std::int64_t> numeros_de_la_liste(const JsonOrdonne& liste, const std::function<bool(std::int64_t)>& permis,
                                              std::size_t max) {
  std::vector<std::int64_t> choisis;
  if (!liste.is_array()) return choisis;
  std::set<std::int64_t> vus;
  for (const auto& v : liste) {
    if (choisis.size() >= max) break;
    if (!v.is_number_integer()) continue;
    const auto i = v.get<std::int64_t>();
    if (!permis(i) || !vus.insert(i).second) continue;
    choisis.push_back(i);
  }
  return choisis;
}

// No value means the answer holds no such list; an empty vector means a list with nothing valid in
// it.
std::optional<std::vector<std::int64_t>> numeros_choisis(const JsonOrdonne& reponse, std::string_view cle,
                                                         std::int64_t n, std::size_t max) {
  if (!reponse.is_object()) return std::nullopt;
  const auto champ = reponse.find(std::string(cle));
  if (champ == reponse.end() || !champ->is_array()) return std::nullopt;
  return numeros_de_la_liste(*champ, [n](std::int64_t i) { return i >= 1 && i <= n; }, max);
}

void journaliser_les_notes(const std::vector<Note>& notes) {
  JsonOrdonne liste = JsonOrdonne::array();
  for (const auto& n : notes) {
    JsonOrdonne o = {{"numero", n.numero}, {"fichier", n.fichier}};
    // A missing page is written as null, so each logged note has the same keys.
    o["page"] = n.page ? JsonOrdonne(*n.page) : JsonOrdonne(nullptr);
    o["texte"] = n.texte;
    liste.push_back(std::move(o));
  }
  commun::journal("orvalin.tools.document")
      ->info("notes {} {}", notes.size(), commun::ecrire_json(liste, commun::FormeJson::lisible()));
}

}  // namespace orvalin::guided::application
