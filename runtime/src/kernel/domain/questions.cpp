/*
 * Describes the ask_user tool to the model, checks the questions it sends and turns the user's
 * answers back into text or JSON. normaliser reads the arguments, passing each question to
 * lire_une_question, and returns either the normalised questions or the text of the first fault
 * found, without throwing for it. The rendre functions write the answers for reading and
 * en_contrat writes them as data. Answers are tied to questions by the question's text alone,
 * which is why two questions with the same text are refused.
 */
#include "kernel/domain/questions.hpp"

#include <optional>
#include <set>

#include "kernel/domain/permissions.hpp"
#include "kernel/domain/schemas.hpp"

namespace orvalin::kernel::domain {

using commun::Json;
using commun::JsonOrdonne;

namespace {

// Removes ASCII white space only: the space and the characters from tab to carriage return. A
// no-break space stays, unlike in est_blanc, which counts it as blank.
std::string rogner_le_texte(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

// A member read as a trimmed text; anything but a string reads as empty.
std::string texte_de(const Json& objet, const char* cle) {
  // Accepts any JSON value, so an option that isn't an object reads as having an empty label and
  // is refused for that by lire_une_question.
  if (!objet.is_object()) return {};
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return {};
  return rogner_le_texte(it->get_ref<const std::string&>());
}

std::size_t longueur(std::string_view texte) { return commun::longueur_utf8(texte); }

const std::string TROP_LONGUE = "ask_user : une question tient en 1000 caractères ; pose-la plus court.";

std::string entete_court(const std::string& entete) {
  if (longueur(entete) <= ENTETE_MAX) return entete;
  // Cuts one below the limit to leave room for the ellipsis. Spaces left at the cut are dropped so
  // that the ellipsis follows a word.
  std::string court = commun::tronquer_utf8(entete, ENTETE_MAX - 1);
  while (!court.empty() && court.back() == ' ') court.pop_back();
  return court + "…";
}

// One question read: the normalised object, or the text of its fault.
std::variant<JsonOrdonne, std::string> lire_une_question(const Json& element) {
  using Faute = std::string;
  if (!element.is_object()) return Faute("ask_user : chaque question est un objet (question, header, options, multiSelect).");
  const std::string question = texte_de(element, "question");
  if (question.empty()) return Faute("ask_user : chaque question a un texte `question`.");
  if (longueur(question) > QUESTION_MAX) return Faute(TROP_LONGUE);
  const std::string entete = texte_de(element, "header");
  // Only an empty header is a fault; one that is too long is shortened by entete_court further
  // down.
  if (entete.empty()) return Faute("ask_user : `header` est une étiquette de 1 à 12 caractères ('').");
  const auto options = element.find("options");
  if (options == element.end() || !options->is_array() || options->size() < OPTIONS_MIN ||
      options->size() > OPTIONS_MAX)
    return Faute("ask_user : chaque question porte 2 à 4 options (" + question + ").");
  JsonOrdonne lues = JsonOrdonne::array();
  // Labels already seen in this question, in lower case: "Oui" and "oui" count as the same choice.
  std::set<std::string> vus;
  for (const Json& option : *options) {
    const std::string label = texte_de(option, "label");
    const std::string description = texte_de(option, "description");
    if (label.empty()) return Faute("ask_user : chaque option a un `label` non vide (" + question + ").");
    if (longueur(label) > LABEL_MAX || longueur(description) > DESCRIPTION_MAX)
      return Faute("ask_user : un libellé tient en 200 caractères, une description en 1000 (" +
             commun::tronquer_utf8(question, 80) + ").");
    if (!vus.insert(minuscules(label)).second)
      return Faute("ask_user : les libellés des options doivent être distincts (" + question + ").");
    JsonOrdonne lue = JsonOrdonne::object();
    lue["label"] = label;
    // A missing description isn't a fault; it is kept as an empty text, so the member is present
    // in every option.
    lue["description"] = description;
    lues.push_back(std::move(lue));
  }
  const auto choix_multiple = element.find("multiSelect");
  JsonOrdonne normalisee = JsonOrdonne::object();
  normalisee["question"] = question;
  normalisee["header"] = entete_court(entete);
  normalisee["options"] = std::move(lues);
  // Anything but a true boolean reads as false, the text "true" included; a wrong type here
  // doesn't refuse the question.
  normalisee["multiSelect"] = choix_multiple != element.end() && choix_multiple->is_boolean() &&
                              choix_multiple->get<bool>();
  return normalisee;
}

// The answer part of one question's line.
std::string reponse_lisible(const ReponseAQuestion& reponse) {
  // Chosen labels come first, then the free text if it isn't blank. Choices A and B with "demain"
  // written give "A, B ; réponse libre : « demain »".
  std::vector<std::string> labels;
  for (const auto& choix : reponse.choix) labels.push_back(libelle(choix));
  std::vector<std::string> parties;
  if (!labels.empty()) parties.push_back(commun::joindre(labels, ", "));
  const std::string autre = reponse.autre ? rogner_le_texte(*reponse.autre) : std::string();
  if (!autre.empty()) parties.push_back("réponse libre : « " + autre + " »");
  return parties.empty() ? std::string("sans réponse") : commun::joindre(parties, " ; ");
}

}  // namespace

SpecOutil carte_ask_user() {
  // The schema is built from the inside out, option then question then list, because each piece is
  // moved into the one that holds it and can't be used afterwards.
  JsonOrdonne proprietes_d_option = JsonOrdonne::object();
  proprietes_d_option["label"] = texte_decrit("Le choix, en 1 à 5 mots.");
  proprietes_d_option["description"] = texte_decrit("Ce que ce choix implique.");
  JsonOrdonne option = objet_ferme(std::move(proprietes_d_option));

  JsonOrdonne options = liste_bornee(
      "2 à 4 choix courts et distincts. Si tu en recommandes un, mets-le en premier et finis son libellé par « "
      "(Recommandé) ».",
      OPTIONS_MIN, OPTIONS_MAX, std::move(option));

  JsonOrdonne multiple = JsonOrdonne::object();
  multiple["type"] = "boolean";
  multiple["description"] = "true si plusieurs choix sont permis.";

  JsonOrdonne proprietes_de_question = JsonOrdonne::object();
  proprietes_de_question["question"] = texte_decrit("La question, claire, finie par « ? ».");
  proprietes_de_question["header"] = texte_decrit("Étiquette courte (12 caractères au plus).");
  proprietes_de_question["options"] = std::move(options);
  proprietes_de_question["multiSelect"] = std::move(multiple);
  JsonOrdonne question = objet_ferme(std::move(proprietes_de_question));

  JsonOrdonne questions = liste_bornee(
      "Les questions (1 à 4), posées l'une après l'autre ; l'utilisateur peut toujours écrire sa propre réponse (« "
      "Autre ») : n'ajoute pas d'option « Autre ».",
      1, QUESTIONS_MAX, std::move(question));

  // No list of required members is set: `questions` or `question` alone is enough, which this
  // schema leaves to normaliser to check. The limits used above are the constants
  // lire_une_question and normaliser test, so a change reaches both sides.
  JsonOrdonne parametres = JsonOrdonne::object();
  parametres["type"] = "object";
  parametres["properties"] = JsonOrdonne::object();
  parametres["properties"]["questions"] = std::move(questions);
  parametres["properties"]["question"] =
      texte_decrit("Une question ouverte seule, sans choix (réponse libre) ; préfère `questions`.");
  parametres["additionalProperties"] = false;

  return SpecOutil{
      .nom = "ask_user",
      .description =
          "Pose des questions à l'utilisateur quand une information indispensable manque (un emplacement, un "
          "destinataire, un choix) : 1 à 4 questions, chacune avec 2 à 4 choix préfaits ; l'utilisateur peut "
          "toujours écrire sa propre réponse. La tâche se met en pause jusqu'à ses réponses.",
      .parametres = std::move(parametres),
      .effet = Effet::PAROLE,
      .avertissement = std::nullopt};
}

// Accepts a list in `questions`, or one question given directly in the arguments. The result has
// an empty list of questions when the user is to answer freely.
std::variant<QuestionsNormalisees, std::string> normaliser(const Json& arguments) {
  const auto liste = arguments.is_object() ? arguments.find("questions") : arguments.end();
  // A null list counts as absent and falls back to `question`. Arguments that aren't an object
  // come here too; texte_de then reads an empty text and the fault is returned.
  if (liste == arguments.end() || liste->is_null()) {
    const std::string ouverte = texte_de(arguments, "question");
    if (ouverte.empty()) return "ask_user : `questions` (1 à 4 questions à choix) ou `question` (texte) est requis.";
    if (longueur(ouverte) > QUESTION_MAX) return TROP_LONGUE;
    // Options given beside `question` are read as one full question. If they have a fault it isn't
    // reported: the options are dropped and the question is asked as an open one. contains is
    // reached only with an object, since `ouverte` isn't empty.
    if (arguments.contains("options"))
      if (auto une = lire_une_question(arguments); std::holds_alternative<JsonOrdonne>(une)) {
        const JsonOrdonne& lue = std::get<JsonOrdonne>(une);
        return QuestionsNormalisees{.texte = lue["question"].get<std::string>(), .questions = {lue}};
      }
    return QuestionsNormalisees{.texte = ouverte, .questions = {}};
  }
  if (!liste->is_array() || liste->empty() || liste->size() > QUESTIONS_MAX)
    return "ask_user : `questions` porte 1 à 4 questions.";
  QuestionsNormalisees lues;
  std::set<std::string> vues;
  std::vector<std::string> textes;
  for (const Json& element : *liste) {
    auto une = lire_une_question(element);
    // The first fault refuses the whole call; the questions already read are discarded.
    if (auto* erreur = std::get_if<std::string>(&une)) return std::move(*erreur);
    JsonOrdonne& lue = std::get<JsonOrdonne>(une);
    // Copied before `lue` is moved into the result, since the text is still needed for the joined
    // form.
    const std::string texte = lue["question"].get<std::string>();
    // Compared in lower case, which is stricter than the exact comparison in rendre, so an answer
    // can't fit two questions.
    if (!vues.insert(minuscules(texte)).second) return "ask_user : les questions doivent être distinctes.";
    textes.push_back(texte);
    lues.questions.push_back(std::move(lue));
  }
  lues.texte = commun::joindre(textes, "\n");
  return lues;
}

// Removes the recommendation mark from the end of a label, then the spaces it leaves. A label
// without the exact mark is returned unchanged, not even trimmed.
std::string libelle(std::string_view label) {
  if (!label.ends_with(RECOMMANDE)) return std::string(label);
  label.remove_suffix(RECOMMANDE.size());
  return rogner_le_texte(label);
}

// The questions aren't repeated, as the sentence refers to them as being above; the parameter only
// picks this form of rendre.
std::string rendre(const std::vector<JsonOrdonne>& /*questions*/, const std::string& reponse_libre) {
  return "L'utilisateur a écrit une réponse libre aux questions ci-dessus : « " + reponse_libre + " »";
}

// Follows the order of the questions, not of the answers. A question without a matching answer is
// still listed, as "sans réponse", and an answer whose text matches no question is left out.
std::string rendre(const std::vector<JsonOrdonne>& questions, const Reponses& reponses) {
  std::vector<std::string> lignes{"Réponses de l'utilisateur :"};
  for (const auto& question : questions) {
    const std::string texte = question.value("question", std::string());
    std::string partie = "sans réponse";
    for (const auto& reponse : reponses.reponses)
      if (reponse.question == texte) {
        // The first answer with this text is used; later ones for the same question are ignored.
        partie = reponse_lisible(reponse);
        break;
      }
    lignes.push_back("« " + texte + " » → " + partie);
  }
  return commun::joindre(lignes, "\n");
}

// Keeps the answers in their own order and the choices as received, with any recommendation mark,
// unlike the readable form, which goes through libelle. A blank free text becomes null, so "other"
// is present in each entry.
Json en_contrat(const Reponses& reponses) {
  Json liste = Json::array();
  for (const auto& reponse : reponses.reponses) {
    const std::string autre = reponse.autre ? rogner_le_texte(*reponse.autre) : std::string();
    liste.push_back(Json{{"question", reponse.question},
                         {"choices", reponse.choix},
                         {"other", autre.empty() ? Json(nullptr) : Json(autre)}});
  }
  return liste;
}

}  // namespace orvalin::kernel::domain
