/*
 * Sends a conversation to a server that speaks the OpenAI chat completions protocol and rebuilds
 * its answer from the event stream. On the way out, messages get their images, neighbours of the
 * same role are merged, and settings are laid over the body in a fixed order. On the way back, one
 * reading state per request takes the bytes as they arrive, passes text on at once and gathers
 * tool call fragments until the end. Only after the transfer has finished normally are those
 * fragments turned into calls. Errors surface as exceptions, while a requested stop returns the
 * partial text.
 */
#include "llm/adapters/openai_compatible.hpp"

#include <map>

#include "llm/adapters/images.hpp"
#include "llm/adapters/transfert.hpp"
#include "llm/domain/catalogue.hpp"
#include "llm/domain/erreurs.hpp"
#include "llm/domain/texte.hpp"

namespace orvalin::llm::adapters {

namespace {

using commun::Json;
using commun::JsonOrdonne;
using domain::ErreurLLM;
using kernel::Message;
using kernel::Role;

const auto& journal() {
  static const auto j = commun::journal("orvalin.llm");
  return j;
}

JsonOrdonne partie_texte(const std::string& texte) { return JsonOrdonne{{"type", "text"}, {"text", texte}}; }

JsonOrdonne message_converti(const Message& m, const std::string& texte) {
  // A tool result is tied to its call by the identifier, so each one stays a message of its own.
  if (m.role == Role::OUTIL)
    return JsonOrdonne{{"role", "tool"}, {"tool_call_id", m.id_appel.value_or("")}, {"content", texte}};
  // The protocol carries arguments as a string holding JSON, not as a nested object, hence the
  // serialisation inside the message.
  if (m.role == Role::ASSISTANT && !m.appels.empty()) {
    JsonOrdonne appels = JsonOrdonne::array();
    for (const auto& a : m.appels)
      appels.push_back(JsonOrdonne{
          {"id", a.id},
          {"type", "function"},
          {"function", {{"name", a.nom}, {"arguments", commun::ecrire_json(a.arguments, commun::FormeJson::lisible())}}}});
    return JsonOrdonne{{"role", "assistant"}, {"content", texte}, {"tool_calls", std::move(appels)}};
  }
  return JsonOrdonne{{"role", std::string(kernel::code_de_role(m.role))}, {"content", texte}};
}

// The messages with their joined images. A tool result's images wait for a user
// message placed right after the results of the same turn, since the tool role
// admits only text.
std::vector<JsonOrdonne> avec_images(const std::vector<Message>& messages, bool vision) {
  const auto retenues = images_retenues(messages);
  std::vector<JsonOrdonne> sortie;
  JsonOrdonne en_attente = JsonOrdonne::array();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    // Held images go out before the first message that is not a tool result. Two results with one
    // image each give tool, tool, then one user message holding caption, image, caption, image.
    if (m.role != Role::OUTIL && !en_attente.empty()) {
      sortie.push_back(JsonOrdonne{{"role", "user"}, {"content", en_attente}});
      en_attente = JsonOrdonne::array();
    }
    // Without vision the text goes out alone, with no line about the images.
    if (m.images.empty() || !vision) {
      sortie.push_back(message_converti(m, m.texte));
      continue;
    }
    std::string texte = m.texte;
    JsonOrdonne parties = JsonOrdonne::array();
    for (std::size_t j = 0; j < m.images.size(); ++j) {
      const auto& image = m.images[j];
      const auto rang = retenues.find({i, j});
      // An image that was not retained, being from an earlier turn or beyond the bound, leaves
      // only its note in the text.
      if (rang == retenues.end()) {
        texte += "\n" + note_d_image_ancienne(image);
        continue;
      }
      parties.push_back(partie_texte(legende_d_image(image, rang->second)));
      parties.push_back(JsonOrdonne{
          {"type", "image_url"}, {"image_url", {{"url", "data:" + image.mime + ";base64," + image.donnees}}}});
    }
    // When no image is joined, content stays a plain string, with any notes already appended.
    if (parties.empty()) {
      sortie.push_back(message_converti(m, texte));
    } else if (m.role == Role::OUTIL) {
      sortie.push_back(message_converti(m, texte));
      // Each caption is moved along with the image after it, so the ranks stay next to what they
      // name.
      for (auto& p : parties) en_attente.push_back(std::move(p));
    } else {
      JsonOrdonne converti = message_converti(m, texte);
      // The text becomes the first part and the captioned images follow it, since one content
      // field cannot hold both a string and parts.
      JsonOrdonne contenu = JsonOrdonne::array({partie_texte(texte)});
      for (auto& p : parties) contenu.push_back(std::move(p));
      converti["content"] = std::move(contenu);
      sortie.push_back(std::move(converti));
    }
  }
  if (!en_attente.empty()) sortie.push_back(JsonOrdonne{{"role", "user"}, {"content", en_attente}});
  return sortie;
}

// Gives both sides of a merge the same shape: a string becomes one text part, and content that is
// neither string nor array becomes an empty one.
JsonOrdonne en_parties(const JsonOrdonne& contenu) {
  if (contenu.is_array()) return contenu;
  return JsonOrdonne::array({partie_texte(contenu.is_string() ? contenu.get<std::string>() : std::string())});
}

// Strict chat templates of local models demand that user and assistant alternate.
std::vector<JsonOrdonne> alternes(std::vector<JsonOrdonne> messages) {
  std::vector<JsonOrdonne> sortie;
  for (auto& m : messages) {
    if (!sortie.empty()) {
      JsonOrdonne& precedent = sortie.back();
      const auto role = m["role"].get<std::string>();
      // Tool results are never merged, each answering its own call. An assistant message with
      // calls is not extended either, because its results must come right after it.
      if (role == precedent["role"].get<std::string>() && (role == "user" || role == "assistant") &&
          !precedent.contains("tool_calls")) {
        JsonOrdonne contenu;
        if (precedent["content"].is_string() && m["content"].is_string()) {
          contenu = precedent["content"].get<std::string>() + "\n\n" + m["content"].get<std::string>();
        } else {
          contenu = en_parties(precedent["content"]);
          for (const auto& p : en_parties(m["content"])) contenu.push_back(p);
        }
        // The merged content goes into the later message, which then replaces the earlier one.
        // This way an assistant text followed by an assistant message with calls keeps those
        // calls.
        m["content"] = std::move(contenu);
        precedent = std::move(m);
        continue;
      }
    }
    sortie.push_back(std::move(m));
  }
  return sortie;
}

// Replaces whole values and does not merge nested objects: whoever writes a key last wins.
void poser(JsonOrdonne& corps, const JsonOrdonne& champs) {
  for (const auto& [cle, valeur] : champs.items()) corps[cle] = valeur;
}

// A missing, non-integer or misplaced count reads as 0, so an incomplete usage report does not
// fail the answer.
std::int64_t entier(const Json& objet, const char* cle) {
  if (!objet.is_object()) return 0;
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

std::string texte_de_la_valeur(const Json& valeur) {
  return valeur.is_string() ? valeur.get<std::string>() : commun::ecrire_json(valeur, commun::FormeJson::lisible());
}

// A tool call being received: its fragments glued in order of arrival.
struct AppelEnCours {
  std::string id{};
  std::string nom{};
  std::string arguments{};
};

// The state of one streamed answer, read line by line.
struct Lecture {
  std::string reste{};  // bytes after the last line feed
  std::string texte{};
  std::int64_t jetons_entree = 0;
  std::int64_t jetons_sortie = 0;
  std::int64_t jetons_du_cache = 0;
  std::optional<std::string> raison_de_fin{};
  // Keyed by the index the server gives, so interleaved fragments reach their own call and the
  // calls come out in index order.
  std::map<std::int64_t, AppelEnCours> appels{};
  bool fini = false;  // "[DONE]" seen

  void ligne(std::string_view brute, const kernel::SurTexte& sur_texte) {
    const std::string decodee = domain::decoder_utf8(brute);
    // The trimmed view points into the decoded string, which must therefore live until the end of
    // the method.
    const auto l = domain::rogner(decodee);
    // Blank separators, comments and other event-stream fields carry no data and are skipped.
    if (!l.starts_with("data:")) return;
    const auto charge = domain::rogner(l.substr(5));
    if (charge == "[DONE]") {
      fini = true;
      return;
    }
    auto lu = commun::lire_json(charge);
    if (!lu.ok() || !lu->is_object())
      throw ErreurLLM("morceau illisible : " + commun::tronquer_utf8(charge, 200));
    const Json& morceau = *lu;
    // A server can report an error inside a stream that began with a success status, so every
    // piece is checked for one.
    if (morceau.contains("error")) throw ErreurLLM("erreur du serveur : " + texte_de_la_valeur(morceau["error"]));
    // Counts are replaced, not added up, so the last report stands. It is read before the choices
    // because the piece that carries usage may have none.
    if (const auto u = morceau.find("usage"); u != morceau.end() && u->is_object() && !u->empty()) {
      jetons_entree = entier(*u, "prompt_tokens");
      jetons_sortie = entier(*u, "completion_tokens");
      jetons_du_cache = u->contains("prompt_tokens_details") ? entier((*u)["prompt_tokens_details"], "cached_tokens") : 0;
    }
    const auto choix = morceau.find("choices");
    if (choix == morceau.end() || !choix->is_array()) return;
    for (const auto& c : *choix) {
      if (!c.is_object()) continue;
      // The reason is null while the answer is still being produced; it is kept only once it has a
      // value.
      if (const auto f = c.find("finish_reason"); f != c.end() && !f->is_null()) raison_de_fin = texte_de_la_valeur(*f);
      const auto delta = c.find("delta");
      if (delta == c.end() || !delta->is_object()) continue;
      if (const auto t = delta->find("content"); t != delta->end() && t->is_string() && !t->get<std::string>().empty()) {
        texte += t->get<std::string>();
        if (sur_texte) sur_texte(t->get<std::string>());
      }
      const auto fragments = delta->find("tool_calls");
      if (fragments == delta->end() || !fragments->is_array()) continue;
      for (const auto& f : *fragments) {
        if (!f.is_object()) continue;
        // A fragment without an index goes to call 0. The entry is created at the first fragment
        // and found again by the following ones.
        AppelEnCours& appel = appels[entier(f, "index")];
        // Usually only the first fragment carries the identifier and the name; an empty value in a
        // later one must not erase them.
        if (const auto id = f.find("id"); id != f.end() && id->is_string() && !id->get<std::string>().empty())
          appel.id = id->get<std::string>();
        const auto fonction = f.find("function");
        if (fonction == f.end() || !fonction->is_object()) continue;
        if (const auto n = fonction->find("name"); n != fonction->end() && n->is_string() && !n->get<std::string>().empty())
          appel.nom = n->get<std::string>();
        // Arguments are appended: {"a": followed by 1} gives {"a":1}. No single fragment has to be
        // valid JSON.
        if (const auto a = fonction->find("arguments"); a != fonction->end() && a->is_string())
          appel.arguments += a->get<std::string>();
      }
    }
  }

  // Cuts the received bytes on line feeds; a line is decoded only once whole.
  void morceau(std::string_view octets, const kernel::SurTexte& sur_texte) {
    reste.append(octets);
    std::size_t debut = 0;
    // After "data: x\ndata: y" the first line is handled and "data: y" waits for more bytes. A
    // multi-byte character split between two receptions is thus whole when decoded. Lines after
    // the end marker are not read.
    for (std::size_t fin; !fini && (fin = reste.find('\n', debut)) != std::string::npos; debut = fin + 1)
      ligne(std::string_view(reste).substr(debut, fin - debut), sur_texte);
    reste.erase(0, debut);
  }

  // Leaves out the tool calls, whose arguments may have been cut halfway; text and counts are
  // returned as far as they got.
  kernel::ReponseLLM interrompue() const {
    return kernel::ReponseLLM{.texte = texte,
                              .jetons_entree = jetons_entree,
                              .jetons_sortie = jetons_sortie,
                              .interrompue = true,
                              .jetons_du_cache = jetons_du_cache};
  }
};

kernel::AppelOutil appel_fini(const AppelEnCours& a) {
  std::string brut(domain::rogner(a.arguments));
  // A call to a tool without parameters may come with no arguments at all, which stands for an
  // empty object.
  if (brut.empty()) brut = "{}";
  auto lu = commun::lire_json(brut, kernel::LECTURE_DES_ARGUMENTS);
  // Text that is not a JSON object does not raise: it is kept raw under a reserved key, so the
  // call survives and its arguments can still be seen.
  Json arguments = (lu.ok() && lu->is_object()) ? std::move(lu).valeur() : Json{{"_arguments_illisibles", brut}};
  // The result message refers to its call by identifier, so a missing one is replaced by a random
  // one.
  return kernel::AppelOutil{.id = a.id.empty() ? "appel-" + commun::hex_aleatoire(6) : a.id,
                            .nom = a.nom,
                            .arguments = std::move(arguments)};
}

[[noreturn]] void refus_http(long statut, const std::string& corps_brut) {
  const std::string corps = domain::decoder_utf8(corps_brut);
  if (auto lu = commun::lire_json(corps); lu.ok() && lu->is_object()) {
    const Json& erreur = (*lu).contains("error") ? (*lu)["error"] : Json();
    // A prompt too long for the model's context gets its own exception, with the prompt size and
    // the context size, so that callers can tell it from other refusals. The type is checked to be
    // a string before it is compared.
    if (erreur.is_object() && erreur.value("type", Json()).is_string() &&
        erreur["type"].get<std::string>() == "exceed_context_size_error")
      throw domain::ErreurContexteDepasse(entier(erreur, "n_prompt_tokens"), entier(erreur, "n_ctx"));
  }
  throw ErreurLLM("HTTP " + std::to_string(statut) + " : " + commun::tronquer_utf8(corps, 500));
}

}  // namespace

JsonOrdonne corps_de_requete(const kernel::RequeteLLM& requete, std::string_view modele, bool vision,
                             const JsonOrdonne& reglages) {
  JsonOrdonne corps = JsonOrdonne::object();
  corps["model"] = std::string(modele);
  JsonOrdonne messages = JsonOrdonne::array({JsonOrdonne{{"role", "system"}, {"content", requete.systeme}}});
  // Images are placed before the merge, because the user message made for tool images may be
  // followed by a real user message, and the two must become one.
  for (auto& m : alternes(avec_images(requete.messages, vision))) messages.push_back(std::move(m));
  corps["messages"] = std::move(messages);
  JsonOrdonne outils = JsonOrdonne::array();
  for (const auto& s : requete.outils)
    outils.push_back(JsonOrdonne{
        {"type", "function"},
        {"function", {{"name", s.nom}, {"description", s.description}, {"parameters", JsonOrdonne(s.parametres)}}}});
  corps["tools"] = std::move(outils);
  corps["stream"] = true;
  corps["stream_options"] = JsonOrdonne{{"include_usage", true}};
  if (requete.format_json)
    corps["response_format"] = JsonOrdonne{
        {"type", "json_schema"}, {"json_schema", {{"name", "reponse"}, {"schema", JsonOrdonne(*requete.format_json)}}}};
  // The order of these steps sets priority: the settings can override anything above, the token
  // ceiling for requests with tools overrides the settings, and the sampling chosen by nature
  // overrides both.
  if (reglages.is_object()) poser(corps, reglages);
  if (!requete.outils.empty()) corps["max_tokens"] = domain::PLAFOND_DE_LA_BOUCLE;
  if (requete.nature) {
    if (const auto echantillonnage = domain::echantillonnage_par_nature(*requete.nature))
      poser(corps, *echantillonnage);
    if (*requete.nature == "raisonner") {
      // Replaces any template arguments brought by the settings, since the assignment is not a
      // merge.
      corps["chat_template_kwargs"] = JsonOrdonne{{"enable_thinking", true}};
      corps["reasoning_budget_tokens"] = domain::BUDGET_DE_RAISONNEMENT;
    }
  }
  return corps;
}

// Trailing slashes are dropped so the route is not doubled: "hote//" gives
// "hote/v1/chat/completions".
ClientOpenAI::ClientOpenAI(std::string_view adresse, OptionsOpenAI options) : options_(std::move(options)) {
  while (adresse.ends_with('/')) adresse.remove_suffix(1);
  endpoint_ = std::string(adresse) + "/v1/chat/completions";
}

kernel::ReponseLLM ClientOpenAI::completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                                           const kernel::SurTexte& sur_texte, const kernel::SurEffacement&) {
  RequeteHttp http;
  http.adresse = endpoint_;
  http.corps = commun::ecrire_json(corps_de_requete(requete, options_.modele, options_.vision, options_.reglages),
                                   commun::FormeJson::compacte());
  http.entetes = {"Content-Type: application/json", "Accept: text/event-stream"};
  if (options_.cle) http.entetes.push_back("Authorization: Bearer " + *options_.cle);
  http.delai = std::chrono::milliseconds(static_cast<std::int64_t>(options_.delai_s * 1000));

  Lecture lecture;
  const auto issue = poster_en_flux(http, arret, [&](std::string_view octets) {
    lecture.morceau(octets, sur_texte);
    // The end marker completes the answer, so the transfer is given up there without waiting for
    // the server to close the connection.
    return lecture.fini ? Suite::ABANDONNER : Suite::CONTINUER;
  });

  switch (issue.etat) {
    case IssueHttp::Etat::ARRETE:
      return lecture.interrompue();
    case IssueHttp::Etat::REFUSE:
      // This call never returns, so control does not fall into the next case.
      refus_http(issue.statut, issue.corps_d_erreur);
    case IssueHttp::Etat::ECHEC_RESEAU:
      // Status 0 means no HTTP answer was received; otherwise the stream had begun and broke on
      // the way.
      if (issue.statut == 0) throw ErreurLLM("serveur injoignable : " + issue.erreur);
      throw ErreurLLM("flux interrompu : " + issue.erreur);
    case IssueHttp::Etat::TERMINE:
      // The last line may come without its line feed.
      if (!lecture.fini && !lecture.reste.empty()) lecture.ligne(lecture.reste, sur_texte);
      break;
    case IssueHttp::Etat::ABANDONNE:
      // Reached when the callback itself ended the transfer after the end marker: a normal end.
      break;
  }
  // A stop raised just as the stream ended still counts, so the calls already received are not
  // returned.
  if (arret.est_leve()) return lecture.interrompue();

  // A stream that closed without giving a reason is treated like one that hit the token limit. The
  // answer is still returned, marked as cut.
  const bool coupee = !lecture.raison_de_fin || *lecture.raison_de_fin == "length";
  if (coupee)
    journal()->warn("réponse du modèle local coupée (finish_reason : {})", lecture.raison_de_fin.value_or("None"));
  kernel::ReponseLLM reponse{.texte = lecture.texte,
                             .jetons_entree = lecture.jetons_entree,
                             .jetons_sortie = lecture.jetons_sortie,
                             .coupee = coupee,
                             .jetons_du_cache = lecture.jetons_du_cache};
  for (const auto& [index, appel] : lecture.appels) reponse.appels.push_back(appel_fini(appel));
  return reponse;
}

}  // namespace orvalin::llm::adapters
