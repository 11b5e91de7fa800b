/*
 * Sends a conversation to the hub as one streamed HTTP request and turns the reply into a
 * ReponseLLM. corps_du_hub flattens the messages into a single text and adds the images, the tools
 * and the cache key. completer posts that body, retries when it can, and passes complete lines
 * both to the live display and to a buffer. Once the stream has ended, lire_decision reads the
 * whole buffer and keeps the last "decision" line. The buffer restarts at each attempt, and the
 * display must be emptied before a request is replayed.
 */
#include "llm/adapters/hub.hpp"

#include "commun/commun.hpp"

#include <algorithm>

#include "llm/adapters/images.hpp"
#include "llm/adapters/transfert.hpp"
#include "llm/domain/erreurs.hpp"
#include "llm/domain/texte.hpp"

namespace orvalin::llm::adapters {

namespace {

using commun::Json;
using commun::JsonOrdonne;
using domain::ErreurLLM;
using kernel::Message;
using kernel::Role;

// Counts the first attempt too, so at most four waits take place and entries 0 to 3 of
// reglages_.attentes are read; raising it needs more entries there. An attempt spent on renewing
// the token counts as well.
constexpr int ESSAIS = 5;
// An error body is read whole to find the credit cap in it, up to this size.
constexpr std::size_t CORPS_D_ERREUR_MAX = 64 * 1024;

const auto& journal_du_hub() {
  static const auto j = commun::journal("orvalin.llm.hub");
  return j;
}

// A string comes back without its JSON quotes, any other value as JSON text: the number 12 gives
// "12".
std::string texte_de(const Json& valeur) {
  return valeur.is_string() ? valeur.get<std::string>() : commun::ecrire_json(valeur, commun::FormeJson::lisible());
}

using commun::joindre;

// A received line that is a JSON object, else nothing (heartbeats, plain text).
std::optional<Json> objet_de_ligne(std::string_view ligne) {
  ligne = domain::rogner(ligne);
  if (!ligne.starts_with("{")) return std::nullopt;
  // Cut, not refused, past the bound: a decision whose arguments nest too
  // deep keeps its calls, and each gets its answer.
  auto lu = commun::lire_json(ligne, commun::LectureJson::elaguee(commun::IMBRICATION_MAX));
  if (!lu.ok() || !lu->is_object()) return std::nullopt;
  return std::move(lu).valeur();
}

// A missing type, or one that is not a string, gives an empty string, which matches none of the
// types the callers look for.
std::string type_de(const Json& objet) {
  const auto t = objet.find("type");
  return (t != objet.end() && t->is_string()) ? t->get<std::string>() : std::string();
}

// Works on integers so that no cent is lost to rounding: -1205 gives 12 and 5, hence "-12,05 €".
// The sign is set apart because -5 / 100 is 0 and would lose it. A missing or non-integer amount
// reads as zero.
std::string euros(const Json& objet, const char* cle) {
  std::int64_t centimes = 0;
  if (const auto it = objet.find(cle); it != objet.end() && it->is_number_integer()) centimes = it->get<std::int64_t>();
  const std::string signe = centimes < 0 ? "-" : "";
  const std::int64_t absolu = centimes < 0 ? -centimes : centimes;
  const std::int64_t reste = absolu % 100;
  return signe + std::to_string(absolu / 100) + "," + (reste < 10 ? "0" : "") + std::to_string(reste) + " €";
}

std::int64_t entier_positif(const Json& objet, const char* cle) {
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_number_integer()) return 0;
  const auto v = it->get<std::int64_t>();
  return v >= 0 ? v : 0;
}

// What a stopped call hands back: the text on display, else the plain-text lines
// received (an answer without tools comes as plain text), never the JSON lines.
std::string texte_interrompu(const std::vector<std::string>& montre, std::string_view recu) {
  if (!montre.empty()) return joindre(montre);
  std::string texte;
  std::size_t debut = 0;
  while (debut < recu.size()) {
    auto fin = recu.find('\n', debut);
    // A last line without a newline runs to the end of the text; debut then passes the size and
    // the loop stops.
    if (fin == std::string_view::npos) fin = recu.size();
    const auto ligne = recu.substr(debut, fin - debut);
    if (!objet_de_ligne(ligne)) texte.append(ligne).append("\n");
    debut = fin + 1;
  }
  return std::string(domain::rogner(texte));
}

// The division drops the remainder, so a text shorter than CARACTERES_PAR_JETON counts for zero
// tokens.
std::int64_t estimation(std::size_t caracteres) {
  return static_cast<std::int64_t>(caracteres) / CARACTERES_PAR_JETON;
}

}  // namespace

// Writes the conversation as labelled blocks separated by blank lines. Messages added at the end
// only lengthen the text, so the part already sent stays identical, which the hub's cache relies
// on; a label or number that depended on later messages would break this.
std::string transcription(const std::vector<Message>& messages) {
  std::vector<std::string> blocs;
  int tour = 0;
  for (const auto& m : messages) {
    switch (m.role) {
      case Role::UTILISATEUR:
        blocs.push_back("[Utilisateur]\n" + m.texte);
        break;
      case Role::ASSISTANT:
        // Turns are numbered from 1 over the assistant messages alone, and the heading is written
        // even when the message holds only tool calls.
        blocs.push_back("[Tour " + std::to_string(++tour) + "]");
        if (!m.texte.empty()) blocs.push_back("[Toi]\n" + m.texte);
        for (const auto& a : m.appels)
          blocs.push_back("[Ton appel d'outil " + a.id + "] " + a.nom + " " +
                          commun::ecrire_json(a.arguments, commun::FormeJson::lisible()));
        break;
      case Role::OUTIL:
        blocs.push_back("[Résultat de l'appel " + m.id_appel.value_or("") + " (" + m.nom_outil.value_or("") + ")]\n" +
                        m.texte);
        break;
    }
  }
  return joindre(blocs, "\n\n");
}

// corps_du_hub writes the same ending itself, since it has to slip the image list between the
// transcript and the sentinel; the two endings must stay alike.
std::string transcription_avec_frontiere(const std::vector<Message>& messages) {
  return transcription(messages) + "\n\n" + std::string(SENTINELLE_DU_CACHE);
}

std::string cle_de_cache(const kernel::RequeteLLM& requete) {
  // The start context (profile, notebook, files) opens each run but is never
  // stored with the conversation: the next run, in this process or after a
  // relaunch, begins with the user's first message, which keys them all.
  const auto premier = std::find_if(requete.messages.begin(), requete.messages.end(),
                                    [](const Message& m) { return !m.contexte; });
  // When there are only context messages the text is empty, and the key depends on the system
  // prompt alone.
  const std::string texte = premier == requete.messages.end() ? std::string() : premier->texte;
  // The 8-character prefix and 40 hexadecimal digits make a 48-character key. Two conversations
  // with the same system prompt and the same first message share it.
  return "orvalin-" + commun::sha256_hex(requete.systeme + "\n" + texte).substr(0, 40);
}

JsonOrdonne corps_du_hub(const kernel::RequeteLLM& requete, std::string_view modele, std::string_view effort,
                         std::int64_t jetons_max) {
  // Maps (message index, image index) to the rank under which the image is attached; an image
  // absent from it is not sent again.
  const auto retenues = images_retenues(requete.messages);
  // Each image is cited in place, the same from one request to the next, so the
  // hub's cache keeps reading the earlier part of the conversation.
  std::vector<Message> cites = requete.messages;
  // The captions go into a copy, so the cache key, computed from the request itself, does not
  // depend on them.
  for (auto& m : cites)
    for (const auto& image : m.images) m.texte += "\n" + legende_d_image(image);

  std::string texte = transcription(cites);
  JsonOrdonne images = JsonOrdonne::array();
  // With no image kept, neither the list nor the notes are written; the captions placed in the
  // messages remain.
  if (!retenues.empty()) {
    std::vector<std::pair<int, const kernel::ImageVue*>> jointes;
    std::vector<std::string> notes;
    // The indexes must follow requete.messages exactly, because they are the keys of retenues. The
    // pointers stored in jointes refer to the request's own images, which outlive this function.
    for (std::size_t i = 0; i < requete.messages.size(); ++i)
      for (std::size_t j = 0; j < requete.messages[i].images.size(); ++j) {
        const auto& image = requete.messages[i].images[j];
        if (const auto r = retenues.find({i, j}); r != retenues.end())
          jointes.emplace_back(r->second, &image);
        else
          notes.push_back(note_d_image_ancienne(image));
      }
    // The captions and content_images are filled by the same loop below, so this order by rank is
    // what makes a caption's number match the position of its image.
    std::sort(jointes.begin(), jointes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The list depends on which images are kept for this request, so it comes after the
    // transcript; placed before it, it would change the start of the text from one request to the
    // next.
    texte += "\n\nImages jointes à cette requête, dans l'ordre :";
    for (const auto& [rang, image] : jointes) {
      texte += "\n" + legende_d_image(*image, rang);
      images.push_back(image->donnees);
    }
    for (const auto& note : notes) texte += "\n" + note;
  }

  JsonOrdonne corps = JsonOrdonne::object();
  corps["content_system"] = requete.systeme;
  corps["content_user"] = texte + "\n\n" + std::string(SENTINELLE_DU_CACHE);
  corps["max_tokens"] = jetons_max;
  corps["model"] = std::string(modele);
  corps["mode"] = "agent";
  corps["reasoning_effort"] = std::string(effort);
  corps["prompt_cache_key"] = cle_de_cache(requete);
  if (!images.empty()) corps["content_images"] = std::move(images);
  if (requete.format_json)
    corps["response_format"] = JsonOrdonne{
        {"type", "json_schema"}, {"json_schema", {{"name", "reponse"}, {"schema", JsonOrdonne(*requete.format_json)}}}};
  // The tool fields are sent together or not at all. completer passes the same condition to
  // lire_decision, which accepts a plain-text answer only when no tools were offered.
  if (!requete.outils.empty()) {
    JsonOrdonne outils = JsonOrdonne::array();
    for (const auto& s : requete.outils)
      outils.push_back(JsonOrdonne{
          {"type", "function"},
          {"function", {{"name", s.nom}, {"description", s.description}, {"parameters", JsonOrdonne(s.parametres)}}}});
    corps["tools"] = std::move(outils);
    corps["tool_choice"] = "auto";
    corps["texte_en_flux"] = true;
  }
  return corps;
}

// Recognises the credit cap in a refused request's body as well as in an "error" line of the
// stream, and gives the sentence to show, or nothing when the object speaks of something else.
std::optional<std::string> plafond_atteint(const Json& corps) {
  if (!corps.is_object()) return std::nullopt;
  // The fields of "detail" are laid over a copy of the top level and win on a clash, so both
  // shapes are read alike: a "detail" with used_cents 1205 and cap_cents 1000 gives "12,05 € sur
  // 10,00 €".
  Json champs = corps;
  if (const auto d = corps.find("detail"); d != corps.end() && d->is_object())
    for (const auto& [cle, valeur] : d->items()) champs[cle] = valeur;
  const auto dit = [&](const char* cle) {
    const auto it = champs.find(cle);
    return it != champs.end() && it->is_string() && it->get<std::string>() == "credit_cap_reached";
  };
  if (!dit("code") && !dit("error") && !dit("message")) return std::nullopt;
  return "Plafond de crédits atteint pour ce mois dans cet espace (" + euros(champs, "used_cents") + " sur " +
         euros(champs, "cap_cents") + "). Demandez une augmentation depuis la page Espace.";
}

std::string erreur_du_hub(long statut, std::string_view corps) {
  auto lu = commun::lire_json(corps);
  // A body that is not JSON becomes an empty object, so the message falls back to the bare status,
  // such as "hub : HTTP 503".
  const Json objet = lu.ok() ? std::move(lu).valeur() : Json::object();
  if (auto phrase = plafond_atteint(objet)) return *phrase;
  return "hub : HTTP " + std::to_string(statut);
}

// Goes through the received lines first, then decodes the last decision found. It throws ErreurLLM
// on an "error" line, even when a decision came before it, and skips lines that are not JSON
// objects.
DecisionLue lire_decision(std::string_view recu, bool outils) {
  std::optional<Json> derniere;
  std::size_t debut = 0;
  while (debut < recu.size()) {
    auto fin = recu.find('\n', debut);
    if (fin == std::string_view::npos) fin = recu.size();
    auto objet = objet_de_ligne(recu.substr(debut, fin - debut));
    debut = fin + 1;
    if (!objet) continue;
    const std::string type = type_de(*objet);
    if (type == "error") {
      if (auto phrase = plafond_atteint(*objet)) throw ErreurLLM(*phrase);
      const auto m = objet->find("message");
      // A message that is missing, null or empty would leave the user without a reason, so the
      // whole object is written out instead.
      const bool a_message = m != objet->end() && !m->is_null() && !(m->is_string() && m->get<std::string>().empty());
      throw ErreurLLM("hub : " + (a_message ? texte_de(*m) : commun::ecrire_json(*objet, commun::FormeJson::lisible())));
    }
    if (type == "decision") derniere = std::move(objet);
  }

  DecisionLue lue;
  // Without a decision line, a request without tools takes the received text as its answer. With
  // tools the text stays empty, and the answer counts as cut.
  if (!derniere) {
    if (!outils) lue.texte = std::string(domain::rogner(recu));
    lue.coupee = lue.texte.empty();
    return lue;
  }
  const Json& d = *derniere;
  bool illisible = false;
  if (const auto appels = d.find("tool_calls"); appels != d.end() && appels->is_array()) {
    std::size_t position = 0;
    for (const auto& a : *appels) {
      // An entry that is not an object is read as an empty one, so each entry of the array still
      // yields a call: empty name, arguments {} and an id made from its position.
      const Json entree = a.is_object() ? a : Json::object();
      kernel::AppelOutil appel;
      const Json brut = entree.value("arguments", Json());
      // Arguments come either as an object or as JSON text. The object has already been parsed, so
      // it is pruned here to the nesting limit of LECTURE_DES_ARGUMENTS, the options used to read
      // the text form.
      if (brut.is_object()) {
        appel.arguments = brut;
        commun::elaguer(appel.arguments, kernel::LECTURE_DES_ARGUMENTS.imbrication_max);
      } else {
        std::string texte = brut.is_string() ? brut.get<std::string>() : (brut.is_null() ? "" : texte_de(brut));
        // Null or empty arguments stand for a call without parameters, not for an unreadable one.
        if (texte.empty()) texte = "{}";
        auto lu = commun::lire_json(texte, kernel::LECTURE_DES_ARGUMENTS);
        if (lu.ok() && lu->is_object()) {
          appel.arguments = std::move(lu).valeur();
        } else {
          // The raw text is kept under this key and the call stays in the list, while illisible
          // marks the whole decision as cut.
          appel.arguments = Json{{"_arguments_illisibles", texte}};
          illisible = true;
        }
      }
      const Json id = entree.value("id", Json());
      // Results are tied to calls by id, so a missing or empty one is replaced by the position:
      // the second call becomes "h1". An id that is not a string is turned into text, 7 giving
      // "7".
      appel.id = (id.is_null() || (id.is_string() && id.get<std::string>().empty())) ? "h" + std::to_string(position)
                                                                                      : texte_de(id);
      const Json nom = entree.value("name", Json());
      appel.nom = nom.is_null() ? std::string() : texte_de(nom);
      lue.appels.push_back(std::move(appel));
      ++position;
    }
  }
  if (const auto t = d.find("text"); t != d.end() && !t->is_null()) lue.texte = texte_de(*t);
  const Json raison = d.value("finish_reason", Json());
  // Three cases count as cut: unreadable arguments, a stop at the length limit, and a decision
  // with neither text nor calls.
  lue.coupee = illisible || (raison.is_string() && raison.get<std::string>() == "length") ||
               (domain::rogner(lue.texte).empty() && lue.appels.empty());
  // Without a usage object the field stays empty, which tells completer to estimate the counts; a
  // missing or negative count inside it reads as 0.
  if (const auto u = d.find("usage"); u != d.end() && u->is_object())
    lue.usage = UsageHub{.input = entier_positif(*u, "input"),
                         .output = entier_positif(*u, "output"),
                         .cache_read = entier_positif(*u, "cache_read"),
                         .cache_write = entier_positif(*u, "cache_write")};
  return lue;
}

// Reads as for a request without tools, so plain text is accepted as the answer; the cut flag and
// the usage are dropped.
std::pair<std::string, std::vector<kernel::AppelOutil>> decision(std::string_view recu) {
  auto lue = lire_decision(recu, false);
  return {std::move(lue.texte), std::move(lue.appels)};
}

ClientHub::ClientHub(std::shared_ptr<application::SourceDeJetons> jetons, ReglagesHub reglages)
    : jetons_(std::move(jetons)), reglages_(std::move(reglages)) {
  // Reads the member because the parameter has been moved from. Trailing slashes are removed, so
  // the setting gives the same address with or without them.
  std::string_view adresse = reglages_.adresse;
  while (adresse.ends_with('/')) adresse.remove_suffix(1);
  url_generer_ = std::string(adresse) + std::string(CHEMIN_GENERER);
}

namespace {

// The token source belongs to another domain: any failure of it reaches the
// engine as a model failure.
std::string jeton_de(application::SourceDeJetons& jetons) {
  // ErreurLLM is caught first so that it passes through unchanged; from other exceptions only the
  // message is kept.
  try {
    return jetons.acces();
  } catch (const ErreurLLM&) {
    throw;
  } catch (const std::exception& e) {
    throw ErreurLLM(e.what());
  }
}

}  // namespace

// Runs the call to its end on the calling thread. A stop gives an interrupted answer and a network
// cut after displayed text gives a cut one, both without token counts; final refusals, an
// unreachable hub and "error" lines throw ErreurLLM.
kernel::ReponseLLM ClientHub::completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                                        const kernel::SurTexte& sur_texte,
                                        const kernel::SurEffacement& sur_effacement) {
  // The model and effort are read once here, so a replay sends the same body even if the settings
  // change meanwhile.
  const JsonOrdonne corps =
      corps_du_hub(requete, reglages_.modele(), reglages_.effort(), reglages_.jetons_max);
  const std::string content_user = corps["content_user"].get<std::string>();
  const bool avec_outils = !requete.outils.empty();

  RequeteHttp http;
  http.adresse = url_generer_;
  http.corps = commun::ecrire_json(corps, commun::FormeJson::compacte());
  http.delai = reglages_.delai;
  std::string jeton = jeton_de(*jetons_);

  // The pieces on display; guarded by nothing: only this thread touches them.
  std::vector<std::string> montre;
  const auto effacer = [&] {
    if (montre.empty()) return;
    montre.clear();
    if (sur_effacement) sur_effacement();
  };
  // Acts only on the display. Decision and error lines pass without effect here and are read from
  // recu by lire_decision once the stream is complete.
  const auto gerer_ligne = [&](const std::string& ligne) {
    const auto objet = objet_de_ligne(ligne);
    if (!objet) return;
    const std::string type = type_de(*objet);
    if (type == "text_delta") {
      const auto t = objet->find("text");
      if (t == objet->end() || !t->is_string() || t->get<std::string>().empty()) return;
      montre.push_back(t->get<std::string>());
      if (sur_texte) sur_texte(montre.back());
    } else if (type == "reset") {
      effacer();
    }
  };

  std::string recu;
  // Allows a single renewal per call: a second 401 goes to the general rule for refusals and
  // throws.
  bool reauthentifie = false;
  bool complet = false;
  IssueHttp derniere;
  for (int essai = 0; essai < ESSAIS && !complet; ++essai) {
    // Lines from a failed attempt must not mix with the new reply, where an old decision or error
    // would be read as current.
    recu.clear();
    // Holds the unfinished line between two pieces: after "{..}\n{\"ty" the first line is handled
    // and "{\"ty" waits for the rest.
    std::string reste;
    // Rebuilt at each attempt because the token may have been renewed since the last one.
    http.entetes = {"Content-Type: application/json", "Authorization: Bearer " + jeton};
    const auto issue = poster_en_flux(
        http, arret,
        [&](std::string_view piece) {
          reste.append(piece);
          std::size_t debut = 0;
          for (std::size_t fin; (fin = reste.find('\n', debut)) != std::string::npos; debut = fin + 1) {
            // Decoded only once whole, so that a character is never cut in two.
            const std::string ligne = domain::decoder_utf8(std::string_view(reste).substr(debut, fin - debut));
            recu += ligne + "\n";
            gerer_ligne(ligne);
          }
          reste.erase(0, debut);
          return Suite::CONTINUER;
        },
        CORPS_D_ERREUR_MAX);
    derniere = issue;

    switch (issue.etat) {
      case IssueHttp::Etat::TERMINE:
        // The last line may arrive without a newline; it joins recu here for lire_decision,
        // without going through gerer_ligne.
        recu += domain::decoder_utf8(reste);
        complet = true;
        // Inside the switch, continue applies to the for loop, which then ends on complet without
        // reaching the replay steps below.
        continue;
      case IssueHttp::Etat::ARRETE:
      case IssueHttp::Etat::ABANDONNE:
        return kernel::ReponseLLM{.texte = texte_interrompu(montre, recu), .interrompue = true};
      case IssueHttp::Etat::REFUSE:
        if (issue.statut == 401 && !reauthentifie) {
          reauthentifie = true;
          journal_du_hub()->info("hub : jeton refusé, nouveau jeton demandé");
          // The refused token is dropped before another is requested. The next attempt follows at
          // once, with no wait.
          jetons_->oublier();
          jeton = jeton_de(*jetons_);
          continue;
        }
        // A status below 500 other than 429 throws at once, so a 400 ends the call on the first
        // attempt; 429 and 5xx are retried, and throw on the fifth.
        if ((issue.statut < 500 && issue.statut != 429) || essai == ESSAIS - 1)
          throw ErreurLLM(erreur_du_hub(issue.statut, domain::decoder_utf8(issue.corps_d_erreur)));
        break;
      case IssueHttp::Etat::ECHEC_RESEAU:
        if (!montre.empty()) {
          // Replaying would show the text a second time; the engine relaunches
          // the model on a cut answer instead.
          journal_du_hub()->warn("hub : coupure après du texte affiché, réponse rendue coupée");
          return kernel::ReponseLLM{.texte = joindre(montre), .coupee = true};
        }
        if (essai == ESSAIS - 1)
          throw ErreurLLM("hub injoignable après " + std::to_string(essai + 1) + " essais : ErreurReseau(" +
                          (issue.code_curl ? "curl " + std::to_string(issue.code_curl) + ", " : std::string()) +
                          issue.erreur + ")");
        break;
    }
    // A replayed request restarts the generation: whatever is still on display
    // must go first, or it would be shown twice.
    effacer();
    // essai starts at 0 and the message names the coming attempt, hence + 2: after the first
    // failure it says 2.
    journal_du_hub()->warn("hub : requête rejouée (essai {})", essai + 2);
    // A stop during the wait returns no text, since effacer has just emptied the display.
    if (arret.attendre(reglages_.attentes[static_cast<std::size_t>(essai)]))
      return kernel::ReponseLLM{.interrompue = true};
  }

  // A first 401 on the last attempt leaves no attempt for the new token.
  if (!complet) throw ErreurLLM(erreur_du_hub(derniere.statut, domain::decoder_utf8(derniere.corps_d_erreur)));

  // Runs after the retry loop, so an "error" line in a complete stream throws without a replay.
  const DecisionLue lue = lire_decision(recu, avec_outils);
  // A plain-text answer has no "text_delta" lines, so nothing has been shown yet and the whole
  // text is handed over in one go; when pieces are on display, it would repeat them.
  if (!lue.texte.empty() && montre.empty() && sur_texte) sur_texte(lue.texte);

  kernel::ReponseLLM reponse{.texte = lue.texte, .appels = lue.appels, .coupee = lue.coupee};
  if (lue.usage) {
    reponse.jetons_entree = lue.usage->input;
    reponse.jetons_sortie = lue.usage->output;
    reponse.jetons_du_cache = lue.usage->cache_read;
  } else {
    // Estimated from the characters of the system prompt and the user content; tool definitions
    // and attached images are not counted, and the cache count keeps its default.
    reponse.jetons_entree = estimation(commun::longueur_utf8(requete.systeme) + commun::longueur_utf8(content_user));
    std::size_t sortie = commun::longueur_utf8(lue.texte);
    // For calls, only the arguments enter the estimate, at their escaped length; names and ids are
    // left out.
    for (const auto& a : lue.appels)
      sortie += domain::longueur_echappee(commun::ecrire_json(a.arguments, commun::FormeJson::lisible()));
    reponse.jetons_sortie = estimation(sortie);
  }
  return reponse;
}

}  // namespace orvalin::llm::adapters
